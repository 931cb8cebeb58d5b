/*
 * Checks how shipping tables and their zones are read from loosely typed JSON and written in one
 * fixed form. listFromRaw() takes a raw value that may be an array or a string holding JSON text,
 * and fromJson() reads a single table or zone from a map. The helpers json(), tableFrom() and
 * zoneFrom() turn literals into those inputs. Most tests are row tables that pair an input with
 * the fields expected from it, and the last ones cover toJson() and the way back.
 */
#include <models/shipping.h>
#include <utils/json_text.h>

#include <QTest>

namespace {

QCborValue json(const char *text)
{
    return JsonText::parse(QByteArray(text));
}

ShippingTable tableFrom(const char *text)
{
    return ShippingTable::fromJson(json(text).toMap());
}

ShippingZone zoneFrom(const char *text)
{
    return ShippingZone::fromJson(json(text).toMap());
}

} // namespace

class TestShipping : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void listFromRaw_data()
    {
        QTest::addColumn<QCborValue>("raw");
        QTest::addColumn<QStringList>("ids");
        QTest::newRow("null") << QCborValue(nullptr) << QStringList();
        QTest::newRow("text false") << QCborValue(QStringLiteral("false")) << QStringList();
        QTest::newRow("text null") << QCborValue(QStringLiteral("null")) << QStringList();
        QTest::newRow("text []") << QCborValue(QStringLiteral(" [] ")) << QStringList();
        QTest::newRow("only spaces") << QCborValue(QStringLiteral("   ")) << QStringList();
        QTest::newRow("not JSON") << QCborValue(QStringLiteral("[{oops")) << QStringList();
        // Text is parsed as JSON first, but the result must be an array: a lone object gives an
        // empty list and is not wrapped into a list of one.
        QTest::newRow("JSON text of an object") << QCborValue(QStringLiteral(R"({"id":"a"})")) << QStringList();
        QTest::newRow("number") << QCborValue(3) << QStringList();
        QTest::newRow("object") << json(R"({"id":"a"})") << QStringList();
        QTest::newRow("JSON text of two tables")
            << QCborValue(QStringLiteral(R"([{"id":"a"},{"id":"b"}])")) << QStringList{"a", "b"};
        // Elements that are not objects are dropped one by one, so a bad neighbour does not cost
        // the valid table "a".
        QTest::newRow("array with other elements") << json(R"([{"id":"a"}, 3, "x", null])") << QStringList{"a"};
    }

    void listFromRaw()
    {
        QFETCH(QCborValue, raw);
        QFETCH(QStringList, ids);
        QStringList got;
        for (const ShippingTable &table : ShippingTable::listFromRaw(raw))
            got.append(table.id);
        QCOMPARE(got, ids);
    }

    void tableTextFields_data()
    {
        QTest::addColumn<QByteArray>("object");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("currency");
        QTest::newRow("nothing") << QByteArray("{}") << "" << "" << "EUR";
        // Null counts as missing, so the currency falls back to EUR. An empty string is a value of
        // its own and stays empty, as the "empty currency" row shows.
        QTest::newRow("nulls") << QByteArray(R"({"id":null,"name":null,"currency":null})") << "" << "" << "EUR";
        QTest::newRow("lower-case currency") << QByteArray(R"({"id":5,"name":"Std","currency":"eur"})") << "5" << "Std" << "EUR";
        QTest::newRow("empty currency") << QByteArray(R"({"currency":""})") << "" << "" << "";
        // An id may be a number and is kept as text, with a real keeping its fraction: 5 becomes
        // "5" but 5.0 becomes "5.0".
        QTest::newRow("real id") << QByteArray(R"({"id":5.0})") << "5.0" << "" << "EUR";
    }

    void tableTextFields()
    {
        QFETCH(QByteArray, object);
        const ShippingTable table = ShippingTable::fromJson(JsonText::parse(object).toMap());
        QTEST(table.id, "id");
        QTEST(table.name, "name");
        QTEST(table.currency, "currency");
    }

    void isDefault_data()
    {
        QTest::addColumn<QByteArray>("object");
        QTest::addColumn<bool>("isDefault");
        QTest::newRow("true") << QByteArray(R"({"is_default":true})") << true;
        QTest::newRow("number 1") << QByteArray(R"({"is_default":1})") << true;
        QTest::newRow("text 1") << QByteArray(R"({"is_default":"1"})") << true;
        // Text is trimmed and compared without regard to case, so " TRUE " counts as true.
        QTest::newRow("TRUE with spaces") << QByteArray(R"({"is_default":" TRUE "})") << true;
        QTest::newRow("Yes") << QByteArray(R"({"is_default":"Yes"})") << true;
        QTest::newRow("false") << QByteArray(R"({"is_default":false})") << false;
        QTest::newRow("number 0") << QByteArray(R"({"is_default":0})") << false;
        QTest::newRow("no") << QByteArray(R"({"is_default":"no"})") << false;
        QTest::newRow("y") << QByteArray(R"({"is_default":"y"})") << false;
        QTest::newRow("on") << QByteArray(R"({"is_default":"on"})") << false;
        // The integer 1 means true but the real 1.0 does not, so the check depends on the number's
        // type as well as its value.
        QTest::newRow("real 1.0") << QByteArray(R"({"is_default":1.0})") << false;
        QTest::newRow("both missing") << QByteArray("{}") << false;
        QTest::newRow("null, then isDefault") << QByteArray(R"({"is_default":null,"isDefault":true})") << true;
        // The first key that is present and not null decides, even when it says false. The second
        // spelling is read only when the first is null or missing.
        QTest::newRow("first key settles") << QByteArray(R"({"is_default":false,"isDefault":true})") << false;
    }

    void isDefault()
    {
        QFETCH(QByteArray, object);
        QTEST(ShippingTable::fromJson(JsonText::parse(object).toMap()).isDefault, "isDefault");
    }

    void zonesSkipNonObjects()
    {
        // The two objects keep their order when 2 and "x" are dropped, so the zone with flat 3
        // moves from index 3 to index 1.
        const ShippingTable table = tableFrom(R"({"zones":[{"flat":1}, 2, "x", {"flat":3}]})");
        QCOMPARE(table.zones.size(), 2);
        QCOMPARE(table.zones[1].flat, 3.0);
        // Unlike the raw list, zones must be a real array: JSON text inside a string is not
        // unpacked.
        QVERIFY(tableFrom(R"({"zones":"[]"})").zones.isEmpty());
    }

    void countries()
    {
        const ShippingZone zone = zoneFrom(R"({"countries":[" it", "de ", "", null, 7]})");
        // Codes are trimmed and upper-cased, empty and null entries are dropped, and the number 7
        // is kept as the text "7".
        QCOMPARE(zone.countries, (QStringList{"IT", "DE", "7"}));
        QVERIFY(zoneFrom(R"({"countries":"IT"})").countries.isEmpty());
    }

    void amounts_data()
    {
        QTest::addColumn<QByteArray>("object");
        QTest::addColumn<double>("flat");
        QTest::addColumn<std::optional<double>>("freeOver");
        QTest::newRow("decimal comma") << QByteArray(R"({"flat":"4,50"})") << 4.5 << std::optional<double>();
        QTest::newRow("integer") << QByteArray(R"({"flat":3})") << 3.0 << std::optional<double>();
        QTest::newRow("word") << QByteArray(R"({"flat":"abc"})") << 0.0 << std::optional<double>();
        // A single comma is read as a decimal comma, so "4,50" is 4.5. With both a comma and a
        // point the text is not a number, and flat falls back to 0.0.
        QTest::newRow("thousands separator") << QByteArray(R"({"flat":"1,234.50"})") << 0.0 << std::optional<double>();
        QTest::newRow("boolean") << QByteArray(R"({"flat":true})") << 0.0 << std::optional<double>();
        QTest::newRow("missing") << QByteArray("{}") << 0.0 << std::optional<double>();
        QTest::newRow("free over text") << QByteArray(R"({"free_over":" 50 "})") << 0.0 << std::optional<double>(50.0);
        QTest::newRow("freeOver after null")
            << QByteArray(R"({"free_over":null,"freeOver":25.5})") << 0.0 << std::optional<double>(25.5);
        // Zero is a real threshold and must stay distinct from no threshold, which is what empty
        // text gives.
        QTest::newRow("free over zero") << QByteArray(R"({"free_over":0})") << 0.0 << std::optional<double>(0.0);
        QTest::newRow("free over empty text") << QByteArray(R"({"free_over":""})") << 0.0 << std::optional<double>();
    }

    void amounts()
    {
        QFETCH(QByteArray, object);
        const ShippingZone zone = ShippingZone::fromJson(JsonText::parse(object).toMap());
        QTEST(zone.flat, "flat");
        QTEST(zone.freeOver, "freeOver");
    }

    void zoneWritesFreeOverOnlyWhenPresent()
    {
        // Comparing the bytes pins key order and number form as well as content: the integer 3 is
        // written as 3.0, and free_over is left out when there is no value.
        QCOMPARE(JsonText::serialize(zoneFrom(R"({"countries":["it"],"flat":3})").toJson()),
                 QByteArray(R"({"countries":["IT"],"catch_all":false,"flat":3.0})"));
        // The alternative spelling catchAll is accepted on reading, but catch_all is what gets
        // written. A threshold of zero is present, so it is written too.
        QCOMPARE(JsonText::serialize(zoneFrom(R"({"catchAll":"yes","free_over":0})").toJson()),
                 QByteArray(R"({"countries":[],"catch_all":true,"flat":0.0,"free_over":0.0})"));
    }

    void roundTrip_data()
    {
        QTest::addColumn<QByteArray>("object");
        QTest::newRow("empty") << QByteArray("{}");
        QTest::newRow("full") << QByteArray(R"({"id":"t1","name":"Std","currency":"usd","isDefault":"1","zones":[
            {"countries":["it","fr"],"catch_all":false,"flat":"4,5","freeOver":100},
            {"countries":[],"catchAll":true,"flat":0.1,"free_over":0}]})");
    }

    void roundTrip()
    {
        QFETCH(QByteArray, object);
        const ShippingTable table = ShippingTable::fromJson(JsonText::parse(object).toMap());
        const QByteArray written = JsonText::serialize(table.toJson());
        // The tables are compared, not the texts, because writing normalises the input: "4,5"
        // comes out as the number 4.5 and freeOver as free_over.
        QCOMPARE(ShippingTable::fromJson(JsonText::parse(written).toMap()), table);
    }
};

QTEST_GUILESS_MAIN(TestShipping)
#include "test_shipping.moc"
