/*
 * Turns the home feed's JSON reply into plain value structs, from the outside in. HomeFeedResponse
 * reads its items, each item reads its page and its sells, and the small helpers at the top decide
 * what counts as usable. A bad field costs that field its value and a list element that is not an
 * object is skipped, so the rest of the reply still comes through.
 */
#include "models/home_feed_item.h"

#include "utils/json_text.h"

#include <QCborArray>
#include <QTextBoundaryFinder>

namespace detail {

std::optional<QString> _cleanUrl(const QCborValue &value)
{
    if (JsonText::isAbsent(value))
        return std::nullopt;
    const QString text = JsonText::textForm(value).trimmed();
    // The test works on the text form, so a JSON false and the quoted text "false" are both taken
    // as no address. Any other text is returned trimmed but otherwise unchecked.
    if (text.isEmpty() || text == QLatin1String("null") || text == QLatin1String("false"))
        return std::nullopt;
    return text;
}

} // namespace detail

namespace {

using detail::_cleanUrl;

QCborValue member(const QCborMap &json, const char *key)
{
    return json.value(QLatin1String(key));
}

// The first of the keys whose value is present.
QCborValue firstPresent(const QCborMap &json, const char *key, const char *fallback)
{
    // Presence decides, not content: an empty text under the first key still wins over a filled
    // one under the second.
    const QCborValue value = member(json, key);
    return JsonText::isAbsent(value) ? member(json, fallback) : value;
}

QString textOr(const QCborValue &value, const QString &fallback = QString())
{
    return JsonText::optionalTextForm(value).value_or(fallback);
}

// Every element that is an object, read by `read`; anything but an array gives none.
template<typename T>
QList<T> objectsOf(const QCborValue &value, T (*read)(const QCborMap &))
{
    // The order of the array is kept, but skipped elements close up, so a position in the result
    // need not match the one in the JSON.
    QList<T> list;
    if (!value.isArray())
        return list;
    for (const QCborValue &element : value.toArray()) {
        if (element.isMap())
            list.append(read(element.toMap()));
    }
    return list;
}

// The first character as the reader sees it, so a name that begins with an emoji or an
// accented letter written in two pieces keeps that character whole.
QString firstCharacterOf(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    // For an "e" followed by a combining accent the first boundary is at 2, so both code units are
    // kept. An empty text has no further boundary and comes back whole, that is, empty.
    const qsizetype end = finder.toNextBoundary();
    return text.left(end > 0 ? end : text.size());
}

} // namespace

HomeFeedPage HomeFeedPage::fromJson(const QCborMap &json)
{
    HomeFeedPage page;
    page.name = textOr(member(json, "name"));
    page.id = JsonText::wholeNumberOf(member(json, "id")).value_or(0);
    page.photo = _cleanUrl(member(json, "photo"));
    page.link = _cleanUrl(member(json, "link"));
    // Three steps: a given initial is used in upper case whatever its length, otherwise the name's
    // first character is taken, so "ana" gives "A". With neither, the struct's "?" stays.
    const std::optional<QString> initial = JsonText::optionalTextForm(member(json, "initial"));
    if (initial)
        page.initial = initial->toUpper();
    else if (!page.name.isEmpty())
        page.initial = firstCharacterOf(page.name).toUpper();
    // Holds for a JSON true alone; the number 1 or the text "true" reads as not followed. The
    // flags of the item and the response follow the same rule.
    page.followed = member(json, "followed").isTrue();
    return page;
}

HomeFeedSell HomeFeedSell::fromJson(const QCborMap &json)
{
    HomeFeedSell sell;
    sell.id = JsonText::wholeNumberOf(member(json, "id")).value_or(0);
    sell.table = textOr(member(json, "table"), sell.table);
    sell.title = textOr(member(json, "title"));
    sell.price = textOr(member(json, "price"));
    sell.currency = textOr(member(json, "currency"));
    sell.photo = _cleanUrl(member(json, "photo"));
    sell.link = _cleanUrl(member(json, "link"));
    return sell;
}

HomeFeedItem HomeFeedItem::fromJson(const QCborMap &json)
{
    HomeFeedItem item;
    item.id = textOr(member(json, "id"));
    // An item without its own unique key borrows its id, so {"id": 5} gives "5" for both fields.
    item.uniqueKey = textOr(firstPresent(json, "uniquekey", "id"));
    item.kind = textOr(firstPresent(json, "kind", "type"));
    item.title = textOr(member(json, "title"));
    item.excerpt = textOr(member(json, "excerpt"));
    item.photo = _cleanUrl(member(json, "photo"));
    item.photoSmall = _cleanUrl(member(json, "photo_small"));
    item.videoLink = _cleanUrl(member(json, "video_link"));
    item.link = _cleanUrl(member(json, "link"));
    item.isStory = member(json, "is_story").isTrue();
    item.isVideo = member(json, "is_video").isTrue();
    // Stays optional so that an unknown age is not mistaken for 0 days.
    item.agoDays = JsonText::wholeNumberOf(member(json, "ago_days"));
    item.dateLabel = textOr(member(json, "date_label"));
    const QCborValue page = member(json, "page");
    if (page.isMap())
        item.page = HomeFeedPage::fromJson(page.toMap());
    item.sells = objectsOf<HomeFeedSell>(member(json, "sells"), &HomeFeedSell::fromJson);
    return item;
}

HomeFeedResponse HomeFeedResponse::fromJson(const QCborMap &json)
{
    HomeFeedResponse response;
    response.items = objectsOf<HomeFeedItem>(member(json, "items"), &HomeFeedItem::fromJson);
    // The tab under "tab_effective" goes before the one under "tab"; with neither present the
    // struct's default remains.
    response.tab = textOr(firstPresent(json, "tab_effective", "tab"), response.tab);
    response.hasMore = member(json, "has_more").isTrue();
    return response;
}
