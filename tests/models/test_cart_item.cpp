/*
 * Pins down how a cart item is read from JSON and how lists of them are stored as text. Missing
 * members take defaults, numbers are turned into text or back where a field needs it, and unusable
 * list entries are dropped. The round trip at the end ties reading and writing together through
 * the equality of CartItem.
 */
#include <models/cart_item.h>
#include <utils/json_text.h>

#include <QTest>

namespace {
CartItem read(const QByteArray &json)
{
    return CartItem::fromJson(JsonText::parse(json).toMap());
}
} // namespace

class TestCartItem : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void emptyObjectGivesDefaults()
    {
        const CartItem item = read("{}");
        QCOMPARE(item.id, QString());
        QCOMPARE(item.type, QStringLiteral("products"));
        QCOMPARE(item.title, QString());
        QCOMPARE(item.price, QStringLiteral("0.00"));
        QCOMPARE(item.currency, QStringLiteral("$"));
        QVERIFY(!item.photo && !item.pageName && !item.pageId);
        QCOMPARE(item.quantity, qint64(1));
        QCOMPARE(item.pageLogo, QString());
        // An explicit null must read the same as a missing member.
        QCOMPARE(read(R"({"id":null,"type":null,"photo":null,"quantity":null})"), item);
    }

    // Text is trimmed and parsed as a whole number, so " 3 " gives 3. What does not parse gives
    // the default 1, and so does a real number even when it is whole, as 2.0 is. Zero and negative
    // values are kept as they come.
    void quantity_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<qint64>("quantity");
        QTest::newRow("text 3") << QByteArray(R"({"quantity":"3"})") << qint64(3);
        QTest::newRow("number 3") << QByteArray(R"({"quantity":3})") << qint64(3);
        QTest::newRow("text with spaces") << QByteArray(R"({"quantity":" 3 "})") << qint64(3);
        QTest::newRow("real 2.0") << QByteArray(R"({"quantity":2.0})") << qint64(1);
        QTest::newRow("text two") << QByteArray(R"({"quantity":"two"})") << qint64(1);
        QTest::newRow("zero") << QByteArray(R"({"quantity":0})") << qint64(0);
        QTest::newRow("text -2") << QByteArray(R"({"quantity":"-2"})") << qint64(-2);
    }

    void quantity()
    {
        QFETCH(QByteArray, json);
        QFETCH(qint64, quantity);
        QCOMPARE(read(json).quantity, quantity);
    }

    // Numbers keep the form they had in the JSON: 10 stays "10" and 4.0 stays "4.0". The title is
    // not trimmed.
    void textForms()
    {
        QCOMPARE(read(R"({"price":9.5})").price, QStringLiteral("9.5"));
        QCOMPARE(read(R"({"price":10})").price, QStringLiteral("10"));
        QCOMPARE(read(R"({"price":4.0,"id":7,"pageId":false})").price, QStringLiteral("4.0"));
        QCOMPARE(read(R"({"id":7,"pageId":false})").pageId, std::optional<QString>("false"));
        QCOMPARE(read(R"({"title":" Tea "})").title, QStringLiteral(" Tea "));
    }

    void decodeList_data()
    {
        // A QString column cannot express a missing text, so this flag makes the test pass
        // std::nullopt instead.
        QTest::addColumn<bool>("given");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("ids");
        QTest::newRow("no text") << false << QString() << QStringList();
        QTest::newRow("empty text") << true << QString() << QStringList();
        QTest::newRow("empty array") << true << QStringLiteral("[]") << QStringList();
        QTest::newRow("object") << true << QStringLiteral(R"({"id":"a1"})") << QStringList();
        QTest::newRow("number") << true << QStringLiteral("5") << QStringList();
        // Only the first entry survives: 5 is no object, the next has no id and the last has an
        // empty one.
        QTest::newRow("mixed array") << true << QStringLiteral(R"([{"id":"a1"},5,{"title":"x"},{"id":""}])")
                                     << QStringList{"a1"};
    }

    void decodeList()
    {
        QFETCH(bool, given);
        QFETCH(QString, text);
        QFETCH(QStringList, ids);
        QStringList decoded;
        for (const CartItem &item : CartItem::decodeList(given ? std::optional<QString>(text) : std::nullopt))
            decoded.append(item.id);
        QCOMPARE(decoded, ids);
    }

    // Valid JSON of the wrong shape gives an empty list, but text that is not JSON throws, so a
    // caller of decodeList() has to expect the exception.
    void notJsonRaises()
    {
        QVERIFY_THROWS_EXCEPTION(JsonText::JsonParseError, CartItem::decodeList(QStringLiteral("[{oops")));
    }

    void roundTrip()
    {
        QCOMPARE(CartItem::encodeList({}), QStringLiteral("[]"));
        const QList<CartItem> items{read(R"({"id":"a1","price":"12.50","quantity":2,"photo":"p.png"})"),
                                    read(R"({"id":"b2","pageId":"7","pageName":"Shop","pageLogo":"l.png"})")};
        const QString text = CartItem::encodeList(items);
        QCOMPARE(CartItem::decodeList(text), items);
        // Every key written, absent ones as null, the quantity as an integer.
        const QCborMap first = JsonText::parse(text.toUtf8()).toArray().at(0).toMap();
        QCOMPARE(first.size(), 10);
        QVERIFY(first.value(QLatin1String("pageId")).isNull());
        // A real would be read back as 1, as the "real 2.0" row shows, and the stored quantity
        // would be lost.
        QVERIFY(first.value(QLatin1String("quantity")).isInteger());
    }
};

QTEST_APPLESS_MAIN(TestCartItem)
#include "test_cart_item.moc"
