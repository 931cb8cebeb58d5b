/*
 * Converts cart lines to and from JSON maps, and whole carts to and from one JSON text. Reading
 * runs from decodeList through fromJson to helpers that put a default in place of an absent value;
 * writing runs from encodeList through toJson. The key names are spelled out separately in each
 * direction, so a renamed key has to change in both or stored carts lose that field.
 */
#include "models/cart_item.h"

#include "utils/json_text.h"

#include <QCborArray>

namespace {

QString textOr(const QCborValue &value, const QString &fallback)
{
    return JsonText::optionalTextForm(value).value_or(fallback);
}

// The whole-number parse of the value's text form; 1 when that fails.
qint64 quantityOf(const QCborValue &value)
{
    if (JsonText::isAbsent(value))
        return 1;
    // The number 3 and the text "3" both give 3, while "two" gives 1. A zero or negative number
    // that parses is kept, as no range is applied here.
    return JsonText::parseWholeNumber(JsonText::textForm(value)).value_or(1);
}

} // namespace

CartItem CartItem::fromJson(const QCborMap &json)
{
    const auto member = [&json](const char *key) { return json.value(QLatin1String(key)); };
    // A default-built item supplies the fallbacks, so the default values live in the struct alone:
    // a missing currency reads as "$".
    const CartItem defaults;
    CartItem item;
    item.id = textOr(member("id"), defaults.id);
    item.type = textOr(member("type"), defaults.type);
    item.title = textOr(member("title"), defaults.title);
    item.price = textOr(member("price"), defaults.price);
    item.currency = textOr(member("currency"), defaults.currency);
    item.photo = JsonText::optionalTextForm(member("photo"));
    item.pageName = JsonText::optionalTextForm(member("pageName"));
    item.quantity = quantityOf(member("quantity"));
    item.pageLogo = textOr(member("pageLogo"), defaults.pageLogo);
    item.pageId = JsonText::optionalTextForm(member("pageId"));
    return item;
}

QCborMap CartItem::toJson() const
{
    QCborMap json;
    json.insert(QLatin1String("id"), id);
    json.insert(QLatin1String("type"), type);
    json.insert(QLatin1String("title"), title);
    json.insert(QLatin1String("price"), price);
    json.insert(QLatin1String("currency"), currency);
    json.insert(QLatin1String("photo"), JsonText::orNull(photo));
    json.insert(QLatin1String("pageName"), JsonText::orNull(pageName));
    json.insert(QLatin1String("quantity"), quantity);
    json.insert(QLatin1String("pageLogo"), pageLogo);
    json.insert(QLatin1String("pageId"), JsonText::orNull(pageId));
    return json;
}

QString CartItem::encodeList(const QList<CartItem> &items)
{
    QCborArray array;
    for (const CartItem &item : items)
        array.append(item.toJson());
    return QString::fromUtf8(JsonText::serialize(array));
}

QList<CartItem> CartItem::decodeList(const std::optional<QString> &text)
{
    if (!text || text->isEmpty())
        return {};
    const QCborValue json = JsonText::parse(text->toUtf8());
    if (!json.isArray())
        return {};
    QList<CartItem> items;
    for (const QCborValue &element : json.toArray()) {
        if (!element.isMap())
            continue;
        // The id is tested after the conversion because it may arrive as a number: {"id": 7} is
        // kept with the id "7", while an object without an id ends up with an empty one and is
        // skipped. The remaining elements keep their order.
        CartItem item = fromJson(element.toMap());
        if (!item.id.isEmpty())
            items.append(std::move(item));
    }
    return items;
}
