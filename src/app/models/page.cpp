/*
 * Reads a site from JSON whose keys vary, and writes it back under one fixed set of keys. The
 * helpers differ in strictness, and the choice between them matters: firstText takes the first
 * value that is not null, even an empty text, whereas _readString and _readId go on to the next
 * key when a text is empty or stands for false. The order of the keys in each list is their
 * priority. toJson writes the first key of each list, so that key has to stay first for stored
 * pages to read back.
 */
#include "models/page.h"

#include "utils/json_text.h"

#include <QCborArray>
#include <stdexcept>

namespace {

const QString kFalse = QStringLiteral("false");
const QString kNull = QStringLiteral("null");

// The text form of the first key whose value is present and not null.
std::optional<QString> firstText(const QCborMap &json, std::initializer_list<const char *> keys)
{
    // An empty text ends the search: {"title": "", "name": "Shop"} gives an empty title, not
    // "Shop".
    for (const char *key : keys) {
        const QCborValue value = json.value(QLatin1String(key));
        if (!JsonText::isAbsent(value))
            return JsonText::textForm(value);
    }
    return std::nullopt;
}

QString _readId(const QCborMap &json)
{
    // An id of false or an empty text counts as missing, so {"id": false, "page_id": 12} gives
    // "12". The text is not trimmed, and an empty result means that no key held a usable id.
    for (const char *key : {"id", "page_id", "pageId", "id_page", "pid"}) {
        const QCborValue value = json.value(QLatin1String(key));
        if (JsonText::isAbsent(value))
            continue;
        const QString text = JsonText::textForm(value);
        if (!text.isEmpty() && text != kFalse)
            return text;
    }
    return QString();
}

std::optional<QString> _readString(const QCborMap &json, std::initializer_list<const char *> keys)
{
    for (const char *key : keys) {
        const QCborValue value = json.value(QLatin1String(key));
        if (JsonText::isAbsent(value))
            continue;
        // Trimming comes before the tests, so a blank value is passed over: with the keys
        // "page_type" and "type", {"page_type": " ", "type": " shop "} gives "shop".
        const QString text = JsonText::textForm(value).trimmed();
        if (!text.isEmpty() && text != kFalse && text != kNull)
            return text;
    }
    return std::nullopt;
}

std::optional<bool> _readBool(const QCborMap &json)
{
    // Three outcomes: true, false, and no value when neither key says anything. The caller can
    // thus tell an account known to be unconnected from one whose state was not sent.
    for (const char *key : {"stripe_connected", "stripeConnected"}) {
        const QCborValue value = json.value(QLatin1String(key));
        if (JsonText::isAbsent(value))
            continue;
        if (value.isBool())
            return value.toBool();
        const QString text = JsonText::textForm(value).trimmed().toLower();
        if (text.isEmpty())
            continue;
        // Any text that is not blank settles the answer, so "yes" gives false and the second key
        // is not consulted. The number 1 arrives here as "1" and gives true.
        return text == QLatin1String("true") || text == QLatin1String("1");
    }
    return std::nullopt;
}

QList<ShippingTable> _readShippingTables(const QCborMap &json)
{
    QCborValue raw = json.value(QLatin1String("shipping_tables"));
    // The second spelling is tried when the first is absent or null; an empty array under the
    // first key stands as the answer.
    if (JsonText::isAbsent(raw))
        raw = json.value(QLatin1String("shippingTables"));
    return ShippingTable::listFromRaw(raw);
}

std::optional<QStringList> readStaff(const QCborMap &json)
{
    const QCborValue value = json.value(QLatin1String("staff"));
    if (JsonText::isAbsent(value))
        return std::nullopt;
    // Strict where the other readers are lenient: a single element such as 7 among the names
    // rejects the page as a whole instead of being dropped. Null gives no list, which stays
    // distinct from an empty array.
    if (!value.isArray())
        throw std::invalid_argument("A page's \"staff\" must be a list of texts");
    QStringList staff;
    for (const QCborValue &member : value.toArray()) {
        if (!member.isString())
            throw std::invalid_argument("A page's \"staff\" must be a list of texts");
        staff.append(member.toString());
    }
    return staff;
}

} // namespace

Page Page::fromJson(const QCborMap &json)
{
    Page page;
    page.id = _readId(json);
    page.title = firstText(json, {"title", "name", "page_name"}).value_or(QStringLiteral("No Name"));
    page.photo = firstText(json, {"photo", "page_logo", "logo"});
    page.cover = firstText(json, {"cover", "cover_photo"});
    page.content = firstText(json, {"content", "description"});
    page.city = firstText(json, {"city"});
    // A missing rating takes the same path as a bad one: its text form does not parse as a whole
    // number, so the result is 0.
    page.rating = JsonText::parseWholeNumber(JsonText::textForm(json.value(QLatin1String("rating")))).value_or(0);
    page.domain = firstText(json, {"domain"});
    // This can raise, which abandons the local page, so the caller gets no half-filled one.
    page.staff = readStaff(json);
    page.address = firstText(json, {"address"});
    page.phone = firstText(json, {"phone"});
    page.zip = firstText(json, {"zip"});
    page.country = firstText(json, {"country"});
    // The cost goes through its text form, so the number 12.5 and the text "12.5" give the same
    // amount. Without the key the field stays unset, which differs from a cost of 0.
    if (const auto cost = firstText(json, {"shippingCost"}))
        page.shippingCost = JsonText::parseRealNumber(*cost);
    page.shippingTime = firstText(json, {"shippingTime"});
    page.shippingTables = _readShippingTables(json);
    page.defaultShippingTableId = _readString(json, {"default_shipping_table_id", "defaultShippingTableId"});
    page.brandKey = _readString(json, {"brand_key", "brandKey", "brand_group"});
    page.pageType = _readString(json, {"page_type", "pageType", "type"});
    page.pack = _readString(json, {"pack", "plan"});
    page.stripeConnected = _readBool(json);
    page.callerRole = _readString(json, {"caller_role", "role"});
    page.locale = _readString(json, {"locale", "lang"});
    return page;
}

QCborMap Page::toJson() const
{
    // A page without tables writes an empty array here, not null.
    QCborArray tables;
    for (const ShippingTable &table : shippingTables)
        tables.append(table.toJson());

    QCborMap json;
    json.insert(QStringLiteral("id"), id);
    json.insert(QStringLiteral("title"), title);
    json.insert(QStringLiteral("photo"), JsonText::orNull(photo));
    json.insert(QStringLiteral("cover"), JsonText::orNull(cover));
    json.insert(QStringLiteral("content"), JsonText::orNull(content));
    json.insert(QStringLiteral("city"), JsonText::orNull(city));
    json.insert(QStringLiteral("rating"), rating);
    json.insert(QStringLiteral("domain"), JsonText::orNull(domain));
    // An unset staff becomes null and an empty list becomes an empty array, which keeps apart the
    // two cases that readStaff distinguishes.
    json.insert(QStringLiteral("staff"), staff ? QCborValue(QCborArray::fromStringList(*staff)) : QCborValue(nullptr));
    json.insert(QStringLiteral("address"), JsonText::orNull(address));
    json.insert(QStringLiteral("phone"), JsonText::orNull(phone));
    json.insert(QStringLiteral("zip"), JsonText::orNull(zip));
    json.insert(QStringLiteral("country"), JsonText::orNull(country));
    json.insert(QStringLiteral("shippingCost"), shippingCost ? QCborValue(*shippingCost) : QCborValue(nullptr));
    json.insert(QStringLiteral("shippingTime"), JsonText::orNull(shippingTime));
    json.insert(QStringLiteral("shipping_tables"), tables);
    json.insert(QStringLiteral("default_shipping_table_id"), JsonText::orNull(defaultShippingTableId));
    json.insert(QStringLiteral("brand_key"), JsonText::orNull(brandKey));
    json.insert(QStringLiteral("page_type"), JsonText::orNull(pageType));
    json.insert(QStringLiteral("pack"), JsonText::orNull(pack));
    // The condition tests whether a value is held, not the value itself, so a known false is
    // written as false and null is left for unknown.
    json.insert(QStringLiteral("stripe_connected"), stripeConnected ? QCborValue(*stripeConnected) : QCborValue(nullptr));
    json.insert(QStringLiteral("caller_role"), JsonText::orNull(callerRole));
    json.insert(QStringLiteral("locale"), JsonText::orNull(locale));
    return json;
}
