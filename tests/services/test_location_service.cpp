/*
 * Checks how LocationService forms locale codes such as "it_IT" and how it rebuilds a snapshot
 * from stored preferences. The two locale functions are compared directly with tables of inputs.
 * The cached reads need a TestEnv whose preferences are seeded before the call is awaited. They
 * have three outcomes: a snapshot, no snapshot when the place or time is missing, and an error
 * when a stored value has the wrong type.
 */
#include "support/await_task.h"
#include "support/test_env.h"

#include <services/location_service.h>

#include <QTest>

namespace {

// Typed as the optional itself because Qt Test matches the type of each streamed value against its
// column; a bare std::nullopt has a different type.
const std::optional<QString> none = std::nullopt;

} // namespace

class TestLocationService : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void toApiLocale_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<std::optional<QString>>("countryCode");
        QTest::addColumn<QString>("expected");
        // The language is trimmed and lower-cased before the lookup, then joined with its default
        // country.
        QTest::newRow("IT with spaces") << " IT " << none << "it_IT";
        QTest::newRow("it with ch") << "it" << std::optional<QString>("ch") << "it_CH";
        // A language without a default country of its own does not become "nl_NL"; the whole code
        // falls back to en_US.
        QTest::newRow("nl") << "nl" << none << "en_US";
        QTest::newRow("en") << "en" << none << "en_US";
        QTest::newRow("empty with US") << "" << std::optional<QString>("US") << "en_US";
        // A blank language discards the country too. This row proves it, since the "US" row above
        // would give en_US either way.
        QTest::newRow("spaces with DE") << "  " << std::optional<QString>("DE") << "en_US";
        // The country code is upper-cased but not checked for length, so the four letters of
        // "Hans" pass through.
        QTest::newRow("zh with Hans") << "zh" << std::optional<QString>("Hans") << "zh_HANS";
        // A blank country code counts as none, so the language's default is used rather than "de_"
        // with nothing after it.
        QTest::newRow("blank country code") << "de" << std::optional<QString>("  ") << "de_DE";
        QTest::newRow("fr") << "fr" << none << "fr_FR";
        QTest::newRow("es") << "es" << none << "es_ES";
        QTest::newRow("pt") << "pt" << none << "pt_PT";
        // For zh and ja the default country cannot be had by upper-casing the language.
        QTest::newRow("zh") << "zh" << none << "zh_CN";
        QTest::newRow("ja") << "JA" << none << "ja_JP";
        QTest::newRow("fi") << "fi" << none << "fi_FI";
    }

    void toApiLocale()
    {
        QFETCH(QString, language);
        QFETCH(std::optional<QString>, countryCode);
        QFETCH(QString, expected);
        QCOMPARE(LocationService::toApiLocale(language, countryCode), expected);
    }

    void normalizeApiLocale_data()
    {
        QTest::addColumn<std::optional<QString>>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("none") << none << "en_US";
        QTest::newRow("empty") << std::optional<QString>("") << "en_US";
        QTest::newRow("spaces") << std::optional<QString>("   ") << "en_US";
        QTest::newRow("it") << std::optional<QString>("it") << "it_IT";
        QTest::newRow("fr_FR") << std::optional<QString>("fr_FR") << "fr_FR";
        // Text that already has the underscore form is returned as it stands, so callers cannot
        // count on the usual upper and lower case.
        QTest::newRow("EN_us keeps its case") << std::optional<QString>("EN_us") << "EN_us";
        // The hyphen form is not converted: it gives en_US, although a plain "it" gives it_IT.
        QTest::newRow("it-IT") << std::optional<QString>("it-IT") << "en_US";
        QTest::newRow("pt_ too short") << std::optional<QString>("pt_") << "en_US";
        // Trimming comes before the check of the form; otherwise the spaces would spoil a valid
        // code.
        QTest::newRow("trimmed first") << std::optional<QString>(" de_AT ") << "de_AT";
    }

    void normalizeApiLocale()
    {
        QFETCH(std::optional<QString>, text);
        QFETCH(QString, expected);
        QCOMPARE(LocationService::normalizeApiLocale(text), expected);
    }

    void readCachedNeedsPlaceAndTime_data()
    {
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<bool>("snapshot");
        QTest::newRow("nothing") << QStringList() << false;
        QTest::newRow("no time") << QStringList{"location_latitude", "location_longitude"} << false;
        QTest::newRow("no latitude") << QStringList{"location_longitude", "location_fetched_at_ms"} << false;
        QTest::newRow("no longitude") << QStringList{"location_latitude", "location_fetched_at_ms"} << false;
        QTest::newRow("all three") << QStringList{"location_latitude", "location_longitude", "location_fetched_at_ms"}
                                   << true;
    }

    void readCachedNeedsPlaceAndTime()
    {
        QFETCH(QStringList, stored);
        QFETCH(bool, snapshot);
        TestEnv env;
        // Present in each row, to show that a country alone does not make a snapshot.
        env.seedPreference(QStringLiteral("location_country"), QStringLiteral("IT"));
        // The time is seeded as an integer and the coordinates as reals, because a stored value of
        // the wrong type raises an error instead of counting as missing.
        for (const QString &key : stored)
            env.seedPreference(key, key.endsWith(QLatin1String("_ms")) ? QVariant(qint64(1700000000000)) : QVariant(45.5));
        QCOMPARE(bool(awaitTask(LocationService::readCached())), snapshot);
    }

    void readCachedSnapshot()
    {
        TestEnv env;
        env.seedPreference(QStringLiteral("location_latitude"), 45.4642);
        env.seedPreference(QStringLiteral("location_longitude"), 9.19);
        env.seedPreference(QStringLiteral("location_fetched_at_ms"), qint64(1700000000123));
        const std::optional<LocationSnapshot> bare = awaitTask(LocationService::readCached());
        QVERIFY(bare);
        QCOMPARE(bare->latitude, 45.4642);
        QCOMPARE(bare->longitude, 9.19);
        // Comparing milliseconds since the epoch keeps the check independent of the machine's time
        // zone; the next check covers the conversion to local time.
        QCOMPARE(bare->fetchedAt.toMSecsSinceEpoch(), qint64(1700000000123));
        QCOMPARE(bare->fetchedAt.timeSpec(), Qt::LocalTime);
        QCOMPARE(bare->locale, QStringLiteral("en_US"));
        QVERIFY(!bare->country);

        // A bare "de" is completed on reading. The stored country plays no part in that: the
        // result is de_DE, not de_AT.
        env.seedPreference(QStringLiteral("location_locale"), QStringLiteral("de"));
        env.seedPreference(QStringLiteral("location_country"), QStringLiteral(" at "));
        const std::optional<LocationSnapshot> full = awaitTask(LocationService::readCached());
        QCOMPARE(full->locale, QStringLiteral("de_DE"));
        QCOMPARE(full->country, std::optional<QString>(QStringLiteral(" at "))); // as stored
    }

    void readCachedRaisesOnAValueOfAnotherType_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");
        QTest::newRow("latitude as text") << "location_latitude" << QVariant(QStringLiteral("45.5"));
        QTest::newRow("time as real") << "location_fetched_at_ms" << QVariant(1.5);
        QTest::newRow("locale as integer") << "location_locale" << QVariant(qint64(7));
    }

    void readCachedRaisesOnAValueOfAnotherType()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        TestEnv env;
        // A valid snapshot is seeded first, then the row's value replaces or joins it, so the
        // error can come from that one key alone.
        env.seedPreference(QStringLiteral("location_latitude"), 45.5);
        env.seedPreference(QStringLiteral("location_longitude"), 9.0);
        env.seedPreference(QStringLiteral("location_fetched_at_ms"), qint64(1));
        env.seedPreference(key, value);
        const QString error = awaitError(LocationService::readCached());
        QVERIFY2(error.contains(QStringLiteral("is not a subtype of type")), qPrintable(error));
        // The error names the key, which tells the caller which stored value is at fault.
        QVERIFY(error.contains(key));
    }
};

QTEST_GUILESS_MAIN(TestLocationService)
#include "test_location_service.moc"
