/*
 * Checks how a decoded plan object becomes a plan name and a storage allowance. Each row's JSON
 * text runs through JsonText::parse before KivPlan::fromJson sees it, so the expected values also
 * rest on that parser keeping whole numbers, reals and texts apart. Missing or unusable fields
 * give defaults rather than an error.
 */
#include <services/kiv_plan.h>

#include <utils/json_text.h>
#include <QtTest>

class TestKivPlan : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void fromJson_data()
    {
        QTest::addColumn<QByteArray>("feedback");
        QTest::addColumn<QString>("plan");
        QTest::addColumn<qint64>("storageBytes");

        // 100 * 1024 * 1024, the allowance expected when storage_bytes is not a usable whole
        // number.
        const qint64 fallback = 104857600;
        QTest::newRow("empty") << QByteArray("{}") << "free" << fallback;
        QTest::newRow("full") << QByteArray(R"({"plan":"pro","storage_bytes":1073741824,"pack":"x","ai_daily_limit":5})")
                              << "pro" << qint64(1073741824);
        // 10 * 2^40, so a conversion that passes through a 32-bit integer would fail here.
        QTest::newRow("beyond 32 bits") << QByteArray(R"({"storage_bytes":10995116277760})") << "free"
                                        << qint64(10995116277760);
        QTest::newRow("digits in a text") << QByteArray(R"({"storage_bytes":"1073741824"})") << "free"
                                          << qint64(1073741824);
        // The written form decides, not the value: the ".0" makes this a real, so the default
        // applies.
        QTest::newRow("real with no fraction") << QByteArray(R"({"storage_bytes":1073741824.0})") << "free" << fallback;
        QTest::newRow("real") << QByteArray(R"({"storage_bytes":1.5})") << "free" << fallback;
        QTest::newRow("real in a text") << QByteArray(R"({"storage_bytes":"1073741824.0"})") << "free" << fallback;
        QTest::newRow("unit after the digits") << QByteArray(R"({"storage_bytes":"1073741824B"})") << "free"
                                               << fallback;
        QTest::newRow("empty text") << QByteArray(R"({"storage_bytes":""})") << "free" << fallback;
        // Above the largest qint64, 9223372036854775807; the result is the default, not a wrapped
        // or clamped number.
        QTest::newRow("too big for 64 bits") << QByteArray(R"({"storage_bytes":"99999999999999999999"})") << "free"
                                             << fallback;
        QTest::newRow("boolean") << QByteArray(R"({"storage_bytes":true})") << "free" << fallback;
        QTest::newRow("null") << QByteArray(R"({"plan":null,"storage_bytes":null})") << "free" << fallback;
        QTest::newRow("plan a number") << QByteArray(R"({"plan":3})") << "3" << fallback;
        QTest::newRow("plan a real") << QByteArray(R"({"plan":2.0})") << "2.0" << fallback;
        QTest::newRow("plan a boolean") << QByteArray(R"({"plan":false})") << "false" << fallback;
        // An empty plan is a value and is kept; "free" stands in for a missing or null one.
        QTest::newRow("plan empty") << QByteArray(R"({"plan":""})") << "" << fallback;
    }

    void fromJson()
    {
        QFETCH(QByteArray, feedback);
        QFETCH(QString, plan);
        QFETCH(qint64, storageBytes);
        const KivPlan parsed = KivPlan::fromJson(JsonText::parse(feedback).toMap());
        QCOMPARE(parsed.plan, plan);
        QCOMPARE(parsed.storageBytes, storageBytes);
    }
};

QTEST_GUILESS_MAIN(TestKivPlan)
#include "test_kiv_plan.moc"
