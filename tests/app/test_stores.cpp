/*
 * Checks how raw stored preferences become typed settings, namely a locale, an industry sector and
 * the feed values, and what becomes of values that do not fit. The parsing and resolving tests
 * call plain functions, while the others create a TestEnv, seed it, and then drive an asynchronous
 * init() or read() to its end with awaitTask or awaitError. Seeding has to come first, since that
 * call is the one that picks the values up. LocaleStore and IndustryService are reached through
 * instance(), so tests share those objects and call init() again to load their own data.
 */
#include "support/await_task.h"
#include "support/test_env.h"

#include <localization/app_locale.h>
#include <platform/preferences.h>
#include <services/feed_settings_store.h>
#include <services/industry_service.h>
#include <services/locale_store.h>

#include <QtTest>

class TestStores : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void localeParse_data();
    void localeParse();
    void localeFromFeedSettings();
    void systemLanguageResolution_data();
    void systemLanguageResolution();
    void industrySector_data();
    void industrySector();
    void industrySectorOfWrongTypeFails();
    void cityWithoutCountryIsRemoved_data();
    void cityWithoutCountryIsRemoved();
    void feedValues_data();
    void feedValues();
};

void TestStores::localeParse_data()
{
    // A QVariant column keeps a missing value (invalid QVariant) apart from an empty string, which
    // a QString column could not do.
    QTest::addColumn<QVariant>("text");
    QTest::addColumn<QString>("locale"); // empty: none
    QTest::newRow("none") << QVariant() << QString();
    QTest::newRow("empty") << QVariant(QString()) << QString();
    QTest::newRow("blank") << QVariant(QStringLiteral("   ")) << QString();
    QTest::newRow("it-IT") << QVariant(QStringLiteral("it-IT")) << QStringLiteral("it_IT");
    QTest::newRow("pt-br") << QVariant(QStringLiteral("pt-br")) << QStringLiteral("pt_BR");
    // Script and region are both dropped here: the result is zh, not zh_CN.
    QTest::newRow("zh_Hans_CN") << QVariant(QStringLiteral("zh_Hans_CN")) << QStringLiteral("zh");
    QTest::newRow("EN") << QVariant(QStringLiteral("EN")) << QStringLiteral("en");
    QTest::newRow("padded") << QVariant(QStringLiteral("  fr_ca ")) << QStringLiteral("fr_CA");
    // Well formed, but a language that is not accepted gives no locale at all instead of a
    // default.
    QTest::newRow("ru") << QVariant(QStringLiteral("ru")) << QString();
    // A numeric region is dropped and the language kept, so es-419 becomes es.
    QTest::newRow("region of three") << QVariant(QStringLiteral("es-419")) << QStringLiteral("es");
}

void TestStores::localeParse()
{
    QFETCH(QVariant, text);
    QFETCH(QString, locale);
    // toString() on an invalid QVariant gives an empty string, so validity is tested first;
    // otherwise the nullopt case would never be exercised.
    const auto parsed = LocaleStore::_parse(text.isValid() ? std::optional<QString>(text.toString()) : std::nullopt);
    QCOMPARE(parsed ? parsed->name() : QString(), locale);
}

void TestStores::localeFromFeedSettings()
{
    TestEnv env;
    env.seedPreference(QStringLiteral("feed_locale"), QStringLiteral("de-AT"));
    // A QSignalSpy records only what is emitted after its construction, so it has to exist before
    // init() runs.
    QSignalSpy changed(&LocaleStore::instance(), &LocaleStore::changed);
    awaitTask(LocaleStore::instance().init());
    QCOMPARE(changed.count(), 1);
    QCOMPARE(LocaleStore::instance().locale()->name(), QStringLiteral("de_AT"));

    // Both environments live until the end of the function. With ru stored, init() must leave the
    // store without a locale and must not emit changed.
    TestEnv other;
    other.seedPreference(QStringLiteral("feed_locale"), QStringLiteral("ru"));
    // A new spy starts counting at zero, so the signal from the first half does not count here.
    QSignalSpy quiet(&LocaleStore::instance(), &LocaleStore::changed);
    awaitTask(LocaleStore::instance().init());
    QCOMPARE(quiet.count(), 0);
    QVERIFY(!LocaleStore::instance().locale());
}

void TestStores::systemLanguageResolution_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QStringList>("preferred");
    QTest::addColumn<QString>("resolved");
    QTest::newRow("stored wins") << QStringLiteral("it-IT") << QStringList{QStringLiteral("de-DE")} << QStringLiteral("it_IT");
    // ru-RU is passed over, fi-FI is the first match and loses its region, and the later de does
    // not win even though it is an exact language code.
    QTest::newRow("first supported system language") << QString()
        << QStringList{QStringLiteral("ru-RU"), QStringLiteral("fi-FI"), QStringLiteral("de")} << QStringLiteral("fi");
    // With no stored locale and no supported system language, the fallback is en.
    QTest::newRow("none supported") << QString() << QStringList{QStringLiteral("ru"), QStringLiteral("ko")} << QStringLiteral("en");
    QTest::newRow("traditional Chinese") << QString() << QStringList{QStringLiteral("zh-Hant-TW")} << QStringLiteral("zh");
}

void TestStores::systemLanguageResolution()
{
    QFETCH(QString, stored);
    QFETCH(QStringList, preferred);
    QFETCH(QString, resolved);
    // The stored text goes through _parse first, so a row without a usable stored locale reaches
    // resolve() as an empty optional and the preferred list decides.
    QCOMPARE(AppLocale::resolve(LocaleStore::_parse(stored), preferred).name(), resolved);
}

void TestStores::industrySector_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<int>("sector"); // -1: none
    QTest::newRow("missing") << QVariant() << -1;
    // 0 is a real sector and must not be confused with "none". 0 and 5 are accepted, while 6 and
    // -1, just outside them, are not.
    QTest::newRow("0") << QVariant(0) << 0;
    QTest::newRow("5") << QVariant(5) << 5;
    QTest::newRow("6") << QVariant(6) << -1;
    QTest::newRow("-1") << QVariant(-1) << -1;
}

void TestStores::industrySector()
{
    QFETCH(QVariant, stored);
    QFETCH(int, sector);
    TestEnv env;
    // The "missing" row leaves the key unset instead of seeding an invalid QVariant.
    if (stored.isValid())
        env.seedPreference(QStringLiteral("selected_industry_sector"), stored);
    awaitTask(IndustryService::instance().init());
    QCOMPARE(IndustryService::instance().sector().value_or(-1), sector);
}

void TestStores::industrySectorOfWrongTypeFails()
{
    TestEnv env;
    // As a number 3 lies between the accepted values; as a string it must make init() fail instead
    // of being converted.
    env.seedPreference(QStringLiteral("selected_industry_sector"), QStringLiteral("3"));
    // A non-empty result from awaitError is what shows that init() failed. The next check makes
    // sure the failure leaves no sector behind.
    QVERIFY(!awaitError(IndustryService::instance().init()).isEmpty());
    QVERIFY(!IndustryService::instance().sector());
}

void TestStores::cityWithoutCountryIsRemoved_data()
{
    QTest::addColumn<QVariant>("country");
    QTest::addColumn<QString>("cityId");
    QTest::addColumn<bool>("removed");
    // A city is kept only together with a country. An absent, an empty and a blank country all
    // count as no country.
    QTest::newRow("no country") << QVariant() << QStringLiteral("c12") << true;
    QTest::newRow("empty country") << QVariant(QString()) << QStringLiteral("c12") << true;
    QTest::newRow("blank country") << QVariant(QStringLiteral("   ")) << QStringLiteral("c12") << true;
    QTest::newRow("country IT") << QVariant(QStringLiteral("IT")) << QStringLiteral("c12") << false;
    // An empty city id is left alone even without a country: the id stays present but empty, and
    // the name stays too.
    QTest::newRow("empty city id") << QVariant() << QString() << false;
}

void TestStores::cityWithoutCountryIsRemoved()
{
    QFETCH(QVariant, country);
    QFETCH(QString, cityId);
    QFETCH(bool, removed);
    TestEnv env;
    if (country.isValid())
        env.seedPreference(QStringLiteral("feed_country"), country);
    env.seedPreference(QStringLiteral("feed_city_id"), cityId);
    env.seedPreference(QStringLiteral("feed_city_name"), QStringLiteral("Roma"));

    // read() does more than return settings: it also removes the orphaned city keys from storage,
    // which the second half of this test confirms.
    const FeedSettings settings = awaitTask(FeedSettingsStore::read());
    QCOMPARE(settings.cityId.has_value(), !removed);
    QCOMPARE(settings.cityName.has_value(), !removed);
    if (!removed)
        QCOMPARE(*settings.cityId, cityId);

    // The keys are looked up in Preferences after restartApp(), so dropping the city only from the
    // returned settings would not pass.
    env.restartApp();
    Preferences *prefs = awaitTask(Preferences::instance());
    QCOMPARE(prefs->containsKey(QStringLiteral("feed_city_id")), !removed);
    QCOMPARE(prefs->containsKey(QStringLiteral("feed_city_name")), !removed);
}

void TestStores::feedValues_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("expected"); // "<none>" for none
    // The country is returned untrimmed, although a country of blanks alone counts as none in the
    // city rule above.
    QTest::newRow("country kept with spaces") << "feed_country" << " IT " << " IT ";
    // Case is ignored and the result is lower case, but an abbreviation such as f is refused.
    QTest::newRow("gender Female") << "feed_gender" << "Female" << "female";
    QTest::newRow("gender f") << "feed_gender" << "f" << "<none>";
    // The expected text is the integer value of the age group: 18-25 gives 1 and 46+ gives 4. A
    // hyphen and an en dash are both accepted, spaces around them are not.
    QTest::newRow("age hyphen") << "feed_age_group" << "18-25" << "1";
    QTest::newRow("age en dash") << "feed_age_group" << "18–25" << "1";
    QTest::newRow("age spaced") << "feed_age_group" << "18 - 25" << "<none>";
    QTest::newRow("age 46+") << "feed_age_group" << "46+" << "4";
    // Array elements of mixed types become strings, and null becomes the text "null" instead of
    // being skipped. Valid JSON that is not an array gives no value.
    QTest::newRow("interests") << "feed_interest_ids_json" << "[3, \"a\", 2.5, null]" << "3|a|2.5|null";
    QTest::newRow("interests object") << "feed_interest_ids_json" << "{\"a\": 1}" << "<none>";
    QTest::newRow("interests not json") << "feed_interest_ids_json" << "3,a" << "<none>";
    QTest::newRow("interests blank") << "feed_interest_ids_json" << "  " << "<none>";
}

void TestStores::feedValues()
{
    QFETCH(QString, key);
    QFETCH(QString, stored);
    QFETCH(QString, expected);
    TestEnv env;
    env.seedPreference(key, stored);
    const FeedSettings s = awaitTask(FeedSettingsStore::read());
    QString actual = QStringLiteral("<none>");
    if (key == QLatin1String("feed_country") && s.country)
        actual = *s.country;
    else if (key == QLatin1String("feed_gender") && s.gender)
        actual = *s.gender;
    else if (key == QLatin1String("feed_age_group") && s.ageGroup)
        actual = QString::number(int(*s.ageGroup));
    else if (key == QLatin1String("feed_interest_ids_json") && s.interestIds)
        actual = s.interestIds->join(u'|');
    QCOMPARE(actual, expected);
}

// No widgets are used, so a QCoreApplication without a display is enough.
QTEST_GUILESS_MAIN(TestStores)
#include "test_stores.moc"
