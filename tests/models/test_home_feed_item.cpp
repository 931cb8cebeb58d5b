/*
 * Feeds small JSON texts through the readers of the home feed, from a single link value up to a
 * whole response, and checks the fields that come out. The readers are lenient: the wrong types,
 * nulls and missing members tried here lead to a default or an absent value, not to an error. A
 * response reads its items, and an item its page and its sells, so the rules checked for the parts
 * also shape the whole.
 */
#include <models/home_feed_item.h>
#include <utils/json_text.h>

#include <QTest>

namespace {

QCborMap objectFrom(const QByteArray &json)
{
    return JsonText::parse(json).toMap();
}

// The quotes keep a present empty text, shown as '', apart from an absent one. This lets one
// string column hold both kinds of result.
QString describe(const std::optional<QString> &text)
{
    return text ? QStringLiteral("'%1'").arg(*text) : QStringLiteral("<none>");
}

QString describe(const std::optional<qint64> &number)
{
    return number ? QString::number(*number) : QStringLiteral("<none>");
}

} // namespace

class TestHomeFeedItem : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The value is turned into text and trimmed before it is judged, which is why " null " counts
    // as null. Empty, "null" and "false" then mean no link. Other texts pass through without a
    // check for a real address, so even 42 gives "42".
    void cleanUrl_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("null") << QByteArray("null") << "<none>";
        QTest::newRow("text null") << QByteArray(R"("null")") << "<none>";
        QTest::newRow("text false") << QByteArray(R"("false")") << "<none>";
        QTest::newRow("boolean false") << QByteArray("false") << "<none>";
        QTest::newRow("only spaces") << QByteArray(R"("   ")") << "<none>";
        QTest::newRow("spaces around null") << QByteArray(R"(" null ")") << "<none>";
        QTest::newRow("trimmed") << QByteArray("\" https://x.test/a.png \"") << "'https://x.test/a.png'";
        QTest::newRow("number") << QByteArray("42") << "'42'";
        QTest::newRow("boolean true") << QByteArray("true") << "'true'";
    }

    void cleanUrl()
    {
        QFETCH(QByteArray, value);
        QFETCH(QString, expected);
        QCOMPARE(describe(detail::_cleanUrl(JsonText::parse(value))), expected);
        // A default QCborValue is undefined, which is what QCborMap returns for a key it does not
        // hold. This check does not depend on the row.
        QCOMPARE(describe(detail::_cleanUrl(QCborValue())), QStringLiteral("<none>")); // a missing member
    }

    void itemFields()
    {
        const HomeFeedItem item = HomeFeedItem::fromJson(objectFrom(R"({
            "id": 17, "type": "post", "title": "Hello", "excerpt": null,
            "photo": "null", "photo_small": "  ", "video_link": " /v/1 ", "link": "false",
            "is_story": "true", "is_video": true, "ago_days": " 3 ", "date_label": 2.0,
            "page": {"name": "shop"}, "sells": [{"id": 1}, "x", 7, {"id": 2}]
        })"));
        QCOMPARE(item.id, QStringLiteral("17"));
        QCOMPARE(item.uniqueKey, QStringLiteral("17")); // falls back to "id"
        QCOMPARE(item.kind, QStringLiteral("post"));    // falls back to "type"
        QCOMPARE(item.title, QStringLiteral("Hello"));
        // excerpt is plain text, so null becomes an empty string and not an absent value.
        QCOMPARE(item.excerpt, QString());
        QCOMPARE(describe(item.photo), QStringLiteral("<none>"));
        QCOMPARE(describe(item.photoSmall), QStringLiteral("<none>"));
        QCOMPARE(describe(item.videoLink), QStringLiteral("'/v/1'"));
        QCOMPARE(describe(item.link), QStringLiteral("<none>"));
        QVERIFY(!item.isStory); // only the JSON boolean counts
        QVERIFY(item.isVideo);
        QCOMPARE(describe(item.agoDays), QStringLiteral("3"));
        QCOMPARE(item.dateLabel, QStringLiteral("2.0"));
        QVERIFY(item.page);
        // The page has no "initial", so it is made from the first letter of "shop" in upper case.
        QCOMPARE(item.page->initial, QStringLiteral("S"));
        // "x" and 7 are no objects and are skipped, so the entry with id 2 moves up from index 3
        // to index 1.
        QCOMPARE(item.sells.size(), 2);
        QCOMPARE(item.sells.at(1).id, 2);
    }

    void itemAlternativeKeys_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("uniqueKey");
        QTest::addColumn<QString>("kind");
        QTest::newRow("own keys win") << QByteArray(R"({"id":1,"uniquekey":"u-1","kind":"story","type":"post"})") << "u-1" << "story";
        // null counts as missing and moves on to the other key, but an empty text counts as
        // present and stops there, as the next row shows.
        QTest::newRow("null falls back") << QByteArray(R"({"id":"a","uniquekey":null,"kind":null,"type":"post"})") << "a" << "post";
        QTest::newRow("empty text is present") << QByteArray(R"({"id":"a","uniquekey":"","kind":"","type":"post"})") << "" << "";
        QTest::newRow("nothing") << QByteArray("{}") << "" << "";
    }

    void itemAlternativeKeys()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, uniqueKey);
        QFETCH(QString, kind);
        const HomeFeedItem item = HomeFeedItem::fromJson(objectFrom(json));
        QCOMPARE(item.uniqueKey, uniqueKey);
        QCOMPARE(item.kind, kind);
    }

    // A value that cannot be read stays absent and does not become 0, so the two remain distinct.
    // 5.0 counts as unreadable although it is whole, while a negative number is accepted.
    void itemAgoDays_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("expected");
        QTest::newRow("integer") << QByteArray(R"({"ago_days":5})") << "5";
        QTest::newRow("text with sign") << QByteArray(R"({"ago_days":"-2"})") << "-2";
        QTest::newRow("real") << QByteArray(R"({"ago_days":5.0})") << "<none>";
        QTest::newRow("not a number") << QByteArray(R"({"ago_days":"5d"})") << "<none>";
        QTest::newRow("null") << QByteArray(R"({"ago_days":null})") << "<none>";
        QTest::newRow("missing") << QByteArray("{}") << "<none>";
    }

    void itemAgoDays()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, expected);
        QCOMPARE(describe(HomeFeedItem::fromJson(objectFrom(json)).agoDays), expected);
    }

    // Neither a text nor an array makes a page, yet an empty object does, so a present page may
    // still lack its name and the rest. A lone object under "sells" is not taken as a list of one.
    void itemPageOnlyFromAnObject()
    {
        QVERIFY(!HomeFeedItem::fromJson(objectFrom(R"({"page":"shop"})")).page);
        QVERIFY(!HomeFeedItem::fromJson(objectFrom(R"({"page":[{"name":"shop"}]})")).page);
        QVERIFY(HomeFeedItem::fromJson(objectFrom(R"({"page":{}})")).page);
        QVERIFY(HomeFeedItem::fromJson(objectFrom(R"({"sells":{"id":1}})")).sells.isEmpty());
    }

    // The initial comes from "initial" if that is present and not null, otherwise from the name,
    // and "?" stands in when the name is empty or missing as well. Letters are put in upper case.
    // A present but empty "initial" is kept, so the field can be empty.
    void pageInitial_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("initial");
        QTest::newRow("empty name, no initial") << QByteArray(R"({"name":""})") << "?";
        QTest::newRow("no name") << QByteArray("{}") << "?";
        QTest::newRow("name shop") << QByteArray(R"({"name":"shop"})") << "S";
        QTest::newRow("initial x") << QByteArray(R"({"name":"shop","initial":"x"})") << "X";
        QTest::newRow("initial null") << QByteArray(R"({"name":"shop","initial":null})") << "S";
        QTest::newRow("initial empty text") << QByteArray(R"({"name":"shop","initial":""})") << "";
        QTest::newRow("initial number") << QByteArray(R"({"initial":7})") << "7";
        // The emoji takes two UTF-16 units in a QString, so cutting off the first QChar would
        // leave half a character.
        QTest::newRow("name begins with an emoji") << QByteArray("{\"name\":\"\xF0\x9F\x8D\x95 Pizza\"}")
                                                  << QString::fromUtf8("\xF0\x9F\x8D\x95");
        // The letter and its combining accent are two code points but one visible character, and
        // both must be kept. A hex escape runs on as long as hex digits follow; the "t" after \x81
        // is what ends it here.
        QTest::newRow("name begins with a combined accent") << QByteArray("{\"name\":\"e\xCC\x81te\"}")
                                                           << QString::fromUtf8("E\xCC\x81");
    }

    void pageInitial()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, initial);
        QCOMPARE(HomeFeedPage::fromJson(objectFrom(json)).initial, initial);
    }

    void pageFields()
    {
        const HomeFeedPage page = HomeFeedPage::fromJson(
            objectFrom(R"({"name":"Shop","id":"12","photo":" /p.png ","link":"null","followed":"true"})"));
        QCOMPARE(page.name, QStringLiteral("Shop"));
        QCOMPARE(page.id, 12);
        QCOMPARE(describe(page.photo), QStringLiteral("'/p.png'"));
        QCOMPARE(describe(page.link), QStringLiteral("<none>"));
        QVERIFY(!page.followed);
        QVERIFY(HomeFeedPage::fromJson(objectFrom(R"({"followed":true})")).followed);
    }

    // Sells and pages have numeric ids, and 0 is the result for what cannot be read, real numbers
    // included even when whole. The id column holds raw JSON with its quotes, because it is pasted
    // into the object as it is.
    void wholeNumberIds_data()
    {
        QTest::addColumn<QByteArray>("id");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("text 12") << QByteArray(R"("12")") << qint64(12);
        QTest::newRow("integer") << QByteArray("12") << qint64(12);
        QTest::newRow("real 12.5") << QByteArray("12.5") << qint64(0);
        QTest::newRow("real 12.0") << QByteArray("12.0") << qint64(0);
        QTest::newRow("spaces and sign") << QByteArray(R"(" -4 ")") << qint64(-4);
        QTest::newRow("not a number") << QByteArray(R"("12a")") << qint64(0);
        QTest::newRow("null") << QByteArray("null") << qint64(0);
        // The largest qint64 is 9223372036854775807, which has 19 digits. These 20 digits must
        // give 0 and not a clamped or wrapped number.
        QTest::newRow("too large for 64 bits") << QByteArray(R"("99999999999999999999")") << qint64(0);
    }

    void wholeNumberIds()
    {
        QFETCH(QByteArray, id);
        QFETCH(qint64, expected);
        QCOMPARE(HomeFeedSell::fromJson(objectFrom("{\"id\":" + id + "}")).id, expected);
        QCOMPARE(HomeFeedPage::fromJson(objectFrom("{\"id\":" + id + "}")).id, expected);
    }

    void sellDefaults()
    {
        const HomeFeedSell bare = HomeFeedSell::fromJson({});
        // A missing or null table falls back to "products", while a missing price stays empty.
        QCOMPARE(bare.table, QStringLiteral("products"));
        QCOMPARE(bare.title, QString());
        QCOMPARE(bare.price, QString());
        QVERIFY(!bare.photo && !bare.link);

        const HomeFeedSell sell = HomeFeedSell::fromJson(objectFrom(
            R"({"table":null,"title":"Mug","price":9.5,"currency":"EUR","photo":"false","link":" /s/1 "})"));
        QCOMPARE(sell.table, QStringLiteral("products"));
        QCOMPARE(sell.price, QStringLiteral("9.5"));
        QCOMPARE(sell.currency, QStringLiteral("EUR"));
        QCOMPARE(describe(sell.photo), QStringLiteral("<none>"));
        QCOMPARE(describe(sell.link), QStringLiteral("'/s/1'"));
        QCOMPARE(HomeFeedSell::fromJson(objectFrom(R"({"table":"services"})")).table, QStringLiteral("services"));
    }

    // The tab is the first of "tab_effective" and "tab" that is present and not null, else
    // "foryou". Entries that are not objects are skipped, but an empty object still counts as an
    // item, so [{},{}] gives 2.
    void response_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("tab");
        QTest::addColumn<int>("items");
        QTest::addColumn<bool>("hasMore");
        QTest::newRow("tab_effective wins") << QByteArray(R"({"tab_effective":"foryou","tab":"following","items":[]})")
                                            << "foryou" << 0 << false;
        QTest::newRow("tab_effective null") << QByteArray(R"({"tab_effective":null,"tab":"following","items":[{},{}]})")
                                            << "following" << 2 << false;
        QTest::newRow("no tab keys") << QByteArray(R"({"items":[{}],"has_more":true})") << "foryou" << 1 << true;
        QTest::newRow("has_more as text") << QByteArray(R"({"has_more":"true"})") << "foryou" << 0 << false;
        QTest::newRow("items not an array") << QByteArray(R"({"items":{"id":1}})") << "foryou" << 0 << false;
        QTest::newRow("non-objects skipped") << QByteArray(R"({"items":[1,"a",null,{"id":1},[]]})") << "foryou" << 1 << false;
        QTest::newRow("tab as number") << QByteArray(R"({"tab":3})") << "3" << 0 << false;
    }

    void response()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, tab);
        QFETCH(int, items);
        QFETCH(bool, hasMore);
        const HomeFeedResponse response = HomeFeedResponse::fromJson(objectFrom(json));
        QCOMPARE(response.tab, tab);
        QCOMPARE(response.items.size(), items);
        QCOMPARE(response.hasMore, hasMore);
    }

    void emptyResponse()
    {
        // A default-constructed response and one read from an empty object must agree, so a
        // changed default has to hold for both.
        const HomeFeedResponse empty;
        QVERIFY(empty.items.isEmpty());
        QCOMPARE(empty.tab, QStringLiteral("foryou"));
        QVERIFY(!empty.hasMore);
        QCOMPARE(HomeFeedResponse::fromJson({}), empty);
    }
};

QTEST_GUILESS_MAIN(TestHomeFeedItem)
#include "test_home_feed_item.moc"
