/*
 * Checks how a page is read from replies that spell the same field in several ways, and how it is
 * written back for storage. One large table gives a JSON text, a field name and the expected text;
 * fieldText() picks the field out, so fields of different types share one test. A malformed staff
 * list throws, while the other bad values tried here fall back to a default. The round trip then
 * checks that reading the written form gives an equal page and the same bytes.
 */
#include <models/page.h>
#include <utils/json_text.h>

#include <QTest>

namespace {

Page pageFrom(const QByteArray &json)
{
    return Page::fromJson(JsonText::parse(json).toMap());
}

// Quotes tell a present empty text from an absent one: '' against <absent>.
QString describe(const std::optional<QString> &text)
{
    return text ? QStringLiteral("'%1'").arg(*text) : QStringLiteral("<absent>");
}

// One field of a page as text, so a single table can cover fields of every type.
QString fieldText(const Page &page, const QString &field)
{
    if (field == QLatin1String("id"))
        return describe(page.id);
    if (field == QLatin1String("title"))
        return describe(page.title);
    if (field == QLatin1String("photo"))
        return describe(page.photo);
    if (field == QLatin1String("cover"))
        return describe(page.cover);
    if (field == QLatin1String("content"))
        return describe(page.content);
    if (field == QLatin1String("domain"))
        return describe(page.domain);
    if (field == QLatin1String("rating"))
        return QString::number(page.rating);
    // realText() keeps the decimal point, so a cost of 5 shows as "5.0".
    if (field == QLatin1String("shippingCost"))
        return page.shippingCost ? JsonText::realText(*page.shippingCost) : QStringLiteral("<absent>");
    if (field == QLatin1String("pack"))
        return describe(page.pack);
    if (field == QLatin1String("pageType"))
        return describe(page.pageType);
    if (field == QLatin1String("stripeConnected"))
        return page.stripeConnected ? (*page.stripeConnected ? QStringLiteral("true") : QStringLiteral("false"))
                                    : QStringLiteral("<absent>");
    // An empty but present list joins to an empty text, which differs from the marker for no list.
    if (field == QLatin1String("staff"))
        return page.staff ? page.staff->join(u'|') : QStringLiteral("<absent>");
    if (field == QLatin1String("shippingTables")) {
        QStringList ids;
        for (const ShippingTable &table : page.shippingTables)
            ids.append(table.id);
        return QStringLiteral("[%1]").arg(ids.join(u','));
    }
    // A misspelt field name in the table stops the whole program instead of looking like a wrong
    // value. qFatal() does not return, so no value is needed after it.
    qFatal("unknown field %s", qPrintable(field));
}

} // namespace

class TestPage : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readsReplyShapes_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("expected");

        // id: not trimmed; empty and "false" fall through, other texts do not
        QTest::newRow("id text false, page_id number") << QByteArray(R"({"id":"false","page_id":7})") << "id" << "'7'";
        // A boolean false is passed over like the text "false", and the next spelling of the key
        // is tried.
        QTest::newRow("id boolean false, pid text") << QByteArray(R"({"id":false,"pid":"x9"})") << "id" << "'x9'";
        QTest::newRow("id zero") << QByteArray(R"({"id":0})") << "id" << "'0'";
        QTest::newRow("id empty text") << QByteArray(R"({"id":""})") << "id" << "''";
        QTest::newRow("no id key") << QByteArray(R"({"title":"x"})") << "id" << "''";
        QTest::newRow("id a space") << QByteArray(R"({"id":" "})") << "id" << "' '";
        // Unlike the optional texts further down, an id does not treat the word "null" as missing.
        QTest::newRow("id text null") << QByteArray(R"({"id":"null"})") << "id" << "'null'";
        QTest::newRow("id null, pageId") << QByteArray(R"({"id":null,"pageId":"p"})") << "id" << "'p'";
        QTest::newRow("id_page") << QByteArray(R"({"id_page":12})") << "id" << "'12'";
        QTest::newRow("id real") << QByteArray(R"({"id":7.0})") << "id" << "'7.0'";

        // title: first present key, empty text counts
        QTest::newRow("title empty") << QByteArray(R"({"title":"","name":"Shop"})") << "title" << "''";
        QTest::newRow("name alone") << QByteArray(R"({"name":"Shop"})") << "title" << "'Shop'";
        QTest::newRow("title null, page_name number") << QByteArray(R"({"title":null,"page_name":12})") << "title" << "'12'";
        // "No Name" is used when no title key gives a value. An empty title is kept, as the first
        // row of this group shows.
        QTest::newRow("no title key") << QByteArray("{}") << "title" << "'No Name'";

        // photo, cover, content: first present value, as it is
        QTest::newRow("photo from page_logo") << QByteArray(R"({"photo":null,"page_logo":"a.png"})") << "photo" << "'a.png'";
        QTest::newRow("photo empty text kept") << QByteArray(R"({"photo":"","logo":"b.png"})") << "photo" << "''";
        QTest::newRow("cover_photo") << QByteArray(R"({"cover_photo":"c.png"})") << "cover" << "'c.png'";
        QTest::newRow("description") << QByteArray(R"({"description":" text "})") << "content" << "' text '";
        QTest::newRow("domain missing") << QByteArray("{}") << "domain" << "<absent>";
        QTest::newRow("domain null") << QByteArray(R"({"domain":null})") << "domain" << "<absent>";
        QTest::newRow("domain number") << QByteArray(R"({"domain":5})") << "domain" << "'5'";

        // rating: whole-number parse of the text form
        QTest::newRow("rating text") << QByteArray(R"({"rating":"7"})") << "rating" << "7";
        QTest::newRow("rating text with spaces") << QByteArray(R"({"rating":" 12 "})") << "rating" << "12";
        QTest::newRow("rating integer") << QByteArray(R"({"rating":-3})") << "rating" << "-3";
        QTest::newRow("rating text 4.5") << QByteArray(R"({"rating":"4.5"})") << "rating" << "0";
        // The text form is "4.0", which is no whole number, so the result is 0 and not 4.
        QTest::newRow("rating real 4.0") << QByteArray(R"({"rating":4.0})") << "rating" << "0";
        QTest::newRow("rating word") << QByteArray(R"({"rating":"abc"})") << "rating" << "0";
        QTest::newRow("rating null") << QByteArray(R"({"rating":null})") << "rating" << "0";

        // shippingCost: real-number parse of the text form
        QTest::newRow("cost text") << QByteArray(R"({"shippingCost":"5.50"})") << "shippingCost" << "5.5";
        QTest::newRow("cost integer") << QByteArray(R"({"shippingCost":5})") << "shippingCost" << "5.0";
        // A decimal comma is not accepted. A cost that cannot be read is absent and not 0, so it
        // is not mistaken for free shipping.
        QTest::newRow("cost decimal comma") << QByteArray(R"({"shippingCost":"5,50"})") << "shippingCost" << "<absent>";
        QTest::newRow("cost boolean") << QByteArray(R"({"shippingCost":true})") << "shippingCost" << "<absent>";
        QTest::newRow("cost null") << QByteArray(R"({"shippingCost":null})") << "shippingCost" << "<absent>";

        // optional texts read trimmed, "false" and "null" skipped, case-sensitive
        QTest::newRow("pack trimmed") << QByteArray(R"({"pack":" pro "})") << "pack" << "'pro'";
        QTest::newRow("pack text null, plan") << QByteArray(R"({"pack":"null","plan":"basic"})") << "pack" << "'basic'";
        // Only the exact lower-case words are skipped, so "False" is an ordinary value.
        QTest::newRow("pack False kept") << QByteArray(R"({"pack":"False"})") << "pack" << "'False'";
        QTest::newRow("pack only spaces") << QByteArray(R"({"pack":"   "})") << "pack" << "<absent>";
        QTest::newRow("pack boolean false, plan") << QByteArray(R"({"pack":false,"plan":"x"})") << "pack" << "'x'";
        QTest::newRow("type as third key") << QByteArray(R"({"pageType":"","type":"shop"})") << "pageType" << "'shop'";

        // stripeConnected: the first non-empty value settles it
        QTest::newRow("yes then true") << QByteArray(R"({"stripe_connected":"yes","stripeConnected":true})")
                                       << "stripeConnected" << "false";
        // The empty text is skipped, and 1 counts as true. In the row above, "yes" is not empty
        // and so settles the matter as false, even with a true behind it.
        QTest::newRow("empty then 1") << QByteArray(R"({"stripe_connected":"","stripeConnected":1})")
                                      << "stripeConnected" << "true";
        QTest::newRow("TRUE with spaces") << QByteArray(R"({"stripe_connected":" TRUE "})") << "stripeConnected" << "true";
        // The text form "1.0" is not "1", so this counts as false.
        QTest::newRow("real 1.0") << QByteArray(R"({"stripe_connected":1.0})") << "stripeConnected" << "false";
        // A boolean false is a real answer here, while for pack it means no value.
        QTest::newRow("boolean false") << QByteArray(R"({"stripe_connected":false})") << "stripeConnected" << "false";
        QTest::newRow("neither key") << QByteArray("{}") << "stripeConnected" << "<absent>";

        // staff and shipping tables
        QTest::newRow("staff list") << QByteArray(R"({"staff":["ann","bob"]})") << "staff" << "ann|bob";
        QTest::newRow("staff null") << QByteArray(R"({"staff":null})") << "staff" << "<absent>";
        QTest::newRow("shipping_tables null, shippingTables")
            << QByteArray(R"({"shipping_tables":null,"shippingTables":[{"id":"a"},{"id":"b"}]})") << "shippingTables" << "[a,b]";
        // A text holding "[]" is a present value, so it settles the matter and the second key is
        // not consulted, in contrast to the null above.
        QTest::newRow("shipping_tables text []") << QByteArray(R"({"shipping_tables":"[]","shippingTables":[{"id":"a"}]})")
                                                 << "shippingTables" << "[]";
        // The list may arrive as JSON inside a text. Once the C++ and JSON escapes are undone,
        // that text is [{"id":"t"}].
        QTest::newRow("shipping_tables JSON text") << QByteArray("{\"shipping_tables\":\"[{\\\"id\\\":\\\"t\\\"}]\"}")
                                                   << "shippingTables" << "[t]";
        // Broken text here gives an empty list, where a broken staff list would throw.
        QTest::newRow("shipping_tables malformed") << QByteArray("{\"shipping_tables\":\"[{\"}") << "shippingTables" << "[]";
    }

    void readsReplyShapes()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, field);
        QFETCH(QString, expected);
        QCOMPARE(fieldText(pageFrom(json), field), expected);
    }

    // staff has to be an array of texts. One wrong entry fails the whole page, even a null inside
    // the array, although a null in place of the array is accepted as no list.
    void badStaffFails_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("text and number") << QByteArray(R"({"staff":["ann",3]})");
        QTest::newRow("null inside") << QByteArray(R"({"staff":["ann",null]})");
        QTest::newRow("plain text") << QByteArray(R"({"staff":"ann"})");
        QTest::newRow("object") << QByteArray(R"({"staff":{"a":"ann"}})");
    }

    void badStaffFails()
    {
        QFETCH(QByteArray, json);
        // The rows are well-formed JSON, so the exception comes from the shape of staff and not
        // from the parser.
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, pageFrom(json));
    }

    void toJsonWritesEveryKeyInOrder()
    {
        const QCborMap json = pageFrom(R"({"id":"7","shippingCost":5,"rating":"3"})").toJson();
        QStringList keys;
        for (const QCborValue &key : json.keys())
            keys.append(key.toString());
        // The list is compared unsorted, so the order is checked along with the names. The extra
        // parentheses keep the preprocessor from splitting the braced list at its commas.
        QCOMPARE(keys, (QStringList{"id", "title", "photo", "cover", "content", "city", "rating", "domain", "staff",
                                    "address", "phone", "zip", "country", "shippingCost", "shippingTime",
                                    "shipping_tables", "default_shipping_table_id", "brand_key", "page_type", "pack",
                                    "stripe_connected", "caller_role", "locale"}));
        // rating was read from the text "3" and is written as a number, while a whole cost is
        // still written as a real. Absent fields are written too: photo as null, the shipping
        // tables as an array.
        QVERIFY(json.value(QStringLiteral("rating")).isInteger());
        QVERIFY(json.value(QStringLiteral("shippingCost")).isDouble());
        QVERIFY(json.value(QStringLiteral("photo")).isNull());
        QVERIFY(json.value(QStringLiteral("shipping_tables")).isArray());
        QVERIFY(JsonText::serialize(json).contains(R"("shippingCost":5.0)"));
    }

    void roundTripThroughStoredText_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("empty object") << QByteArray("{}");
        QTest::newRow("site list entry") << QByteArray(R"({"page_id":42,"name":"Shop","domain":"shop.example","rating":"4"})");
        // Uses alternative spellings such as "logo", "plan" and "lang", and gives the shipping
        // tables as text. The second read meets the spellings of toJson() instead, so both paths
        // must give the same page. The leading space in the id has to survive.
        QTest::newRow("every field") << QByteArray(
            "{\"id\":\" 7\",\"title\":\"\",\"logo\":\"l.png\",\"cover\":\"c\",\"content\":\"Hi\\nthere\","
            "\"city\":\"Roma\",\"rating\":-2,\"domain\":\"d\",\"staff\":[\"ann\",\"bob\"],\"address\":\"a\","
            "\"phone\":\"+39\",\"zip\":\"00100\",\"country\":\"IT\",\"shippingTime\":\"2d\",\"shippingCost\":4.0,"
            "\"shippingTables\":\"[{\\\"id\\\":\\\"t\\\",\\\"currency\\\":\\\"chf\\\",\\\"zones\\\":"
            "[{\\\"countries\\\":[\\\"ch\\\"],\\\"flat\\\":\\\"2,5\\\",\\\"freeOver\\\":50}]}]\","
            "\"defaultShippingTableId\":7,\"brand_group\":\" b \",\"type\":\"shop\",\"plan\":\"pro\","
            "\"stripeConnected\":\"1\",\"role\":\"owner\",\"lang\":\"it\"}");
        // Three values that are easily lost: false must not turn into absent, an empty staff list
        // must stay a list, and 1e-7 must survive being written as text.
        QTest::newRow("false stripe, empty staff") << QByteArray(R"({"stripe_connected":"no","staff":[],"shippingCost":1e-7})");
    }

    void roundTripThroughStoredText()
    {
        QFETCH(QByteArray, json);
        // The first read brings the varied input into one form. From then on reading and writing
        // must change nothing, neither the page nor a byte of its text.
        const Page page = pageFrom(json);
        const QByteArray stored = JsonText::serialize(page.toJson());
        QCOMPARE(pageFrom(stored), page);
        QCOMPARE(JsonText::serialize(pageFrom(stored).toJson()), stored);
    }

    void defaultPageIsThePageOfAnEmptyObject()
    {
        // Page() must therefore carry the title "No Name" as well, the fallback shown in the table
        // above.
        QCOMPARE(Page(), pageFrom("{}"));
    }
};

QTEST_GUILESS_MAIN(TestPage)
#include "test_page.moc"
