/*
 * Checks which home feed requests the background refresh sends, and with which parameters, by
 * running it against a fake HTTP backend and reading back what arrived. Each test builds its own
 * environment and backend, makes the backend the API host and seeds session and preferences before
 * the refresh starts. Two tests go through the dispatcher instead, using a runner that stores the
 * task so that the test decides when it runs. The system locale and the request time-out are
 * static settings, so they are put back after each test.
 */
#include "support/await_task.h"
#include "support/fake_backend.h"
#include "support/log_capture.h"
#include "support/test_env.h"

#include <platform/preferences.h>
#include <services/background_refresh_service.h>
#include <services/base_api_service.h>
#include <services/session_manager.h>
#include <utils/country_resolver.h>

#include <QTest>

namespace {

const QString kFeed = QStringLiteral("/api/subscriptions/home_feed/json");

// Hands the task function over instead of running it in the background.
class RecordingRunner : public BackgroundTaskRunner {
public:
    // Stores the task without calling it, which lets a test look at the backend between
    // registration and the actual run.
    void executeTask(TaskFunction task) override { tasks.append(std::move(task)); }
    QList<TaskFunction> tasks;
};

// A locale or country left out leaves its key unset, which is a different case from storing an
// empty string. Both coordinates are exact in binary, so their text form in a request is exactly
// 45.5 and 9.25.
void storeLocation(TestEnv &env, const std::optional<QString> &locale = std::nullopt,
                   const std::optional<QString> &country = std::nullopt)
{
    env.seedPreference(QStringLiteral("location_latitude"), 45.5);
    env.seedPreference(QStringLiteral("location_longitude"), 9.25);
    env.seedPreference(QStringLiteral("location_fetched_at_ms"), qint64(1700000000000));
    if (locale)
        env.seedPreference(QStringLiteral("location_locale"), *locale);
    if (country)
        env.seedPreference(QStringLiteral("location_country"), *country);
}

// Sorted because the tabs are fetched concurrently and may arrive in any order. Duplicates stay in
// the list, so a tab fetched twice makes the comparison fail.
QStringList servedTabs(const FakeBackend &backend)
{
    QStringList tabs;
    for (const FakeBackend::Request &request : backend.requestsTo(kFeed))
        tabs.append(request.queryItem(QStringLiteral("tab")));
    tabs.sort();
    return tabs;
}

} // namespace

class TestBackgroundRefreshService : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        // A system that names no country, so only what a test stores decides.
        SystemLocales::setForTest(SystemLocales{{QStringLiteral("en")}, QString(), QStringLiteral("C")});
    }

    // Qt Test runs this after each data row, even when a failed check returned early, so a changed
    // locale or time-out cannot leak into the next row.
    void cleanup()
    {
        SystemLocales::setForTest(std::nullopt);
        BaseApiService::setTimeoutMs(BaseApiService::defaultTimeoutMs);
    }

    // The foryou tab is expected in every row, following only with a session and nearby only with
    // a stored location. The expected lists are alphabetical to match the sorting in servedTabs.
    void tabsTheUserCanSee_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("location");
        QTest::addColumn<QStringList>("tabs");
        QTest::newRow("neither") << false << false << QStringList{"foryou"};
        QTest::newRow("signed in") << true << false << QStringList{"following", "foryou"};
        QTest::newRow("stored location") << false << true << QStringList{"foryou", "nearby"};
        QTest::newRow("both") << true << true << QStringList{"following", "foryou", "nearby"};
    }

    void tabsTheUserCanSee()
    {
        QFETCH(bool, signedIn);
        QFETCH(bool, location);
        QFETCH(QStringList, tabs);
        TestEnv env;
        FakeBackend backend;
        backend.useAsApiHosts();
        backend.on("GET", kFeed, FakeBackend::Reply::json(QByteArray(R"({"items":[]})")));
        if (signedIn)
            awaitTask(SessionManager::saveSession(42, QStringLiteral("key-1")));
        if (location)
            storeLocation(env);

        awaitTask(BackgroundRefreshService::warmFeedCache());
        QCOMPARE(servedTabs(backend), tabs);
        // With a stored location the coordinates belong on every tab's request, not just nearby;
        // without one, lat must be absent altogether rather than empty.
        for (const FakeBackend::Request &request : backend.requestsTo(kFeed)) {
            QCOMPARE(request.query.hasQueryItem(QStringLiteral("lat")), location);
            if (location) {
                QCOMPARE(request.queryItem(QStringLiteral("lat")), QStringLiteral("45.5"));
                QCOMPARE(request.queryItem(QStringLiteral("lon")), QStringLiteral("9.25"));
            }
        }
    }

    void fetchesAreInFlightTogether()
    {
        TestEnv env;
        FakeBackend backend;
        backend.useAsApiHosts();
        // No reply ever comes, so all three requests can show up quickly only if none of them
        // waits for another to finish.
        backend.on("GET", kFeed, FakeBackend::Reply::never());
        awaitTask(SessionManager::saveSession(42, QStringLiteral("key-1")));
        storeLocation(env);
        // Must stay above the 2000 ms wait below. Sequential fetches would then have sent only one
        // request when that wait ends. It also lets the unanswered requests end, so that the
        // refresh can complete.
        BaseApiService::setTimeoutMs(3000);

        // A QCoro task starts running when it is called, so the requests go out while the task is
        // merely held here.
        QCoro::Task<> refresh = BackgroundRefreshService::warmFeedCache();
        // One after the other, the second request would wait for the first one's time-out.
        QVERIFY(backend.waitForRequests(3, 2000));
        // Running the task to its end keeps it from outliving the backend and environment it uses.
        awaitTask(std::move(refresh));
        QCOMPARE(servedTabs(backend), (QStringList{"following", "foryou", "nearby"}));
    }

    void localeCountryAndCity_data()
    {
        QTest::addColumn<std::optional<QString>>("settingsLocale");
        QTest::addColumn<std::optional<QString>>("settingsCountry");
        QTest::addColumn<bool>("location");
        QTest::addColumn<std::optional<QString>>("locationLocale");
        QTest::addColumn<std::optional<QString>>("locationCountry");
        QTest::addColumn<QString>("systemName");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("country");
        // Qt Test matches each value's type against its column, so an absent value has to be a
        // typed empty optional.
        const std::optional<QString> none;
        auto text = [](const char *t) { return std::optional<QString>(QString::fromUtf8(t)); };
        QTest::newRow("settings' locale normalised")
            << text("fr") << text("be") << true << text("de") << text("AT") << "ja_JP" << "fr_FR" << "BE";
        // A settings locale that already has a region is passed on with its casing untouched,
        // while the country is that region in upper case: EN_us gives US, not the JP of the system
        // name.
        QTest::newRow("settings' locale kept") << text("EN_us") << none << false << none << none << "ja_JP" << "EN_us"
                                               << "US";
        QTest::newRow("blank settings' locale: the location's")
            << text("  ") << none << true << text("de") << text("at") << "ja_JP" << "de_DE" << "AT";
        // A stored location without a locale yields en_US even though the system says ja_JP; the
        // country still comes from the system name.
        QTest::newRow("location without a locale") << none << none << true << none << none << "ja_JP" << "en_US" << "JP";
        QTest::newRow("system name with region") << none << none << false << none << none << "pt_BR" << "pt_BR" << "BR";
        QTest::newRow("system name with dash") << none << none << false << none << none << "en-GB" << "en_GB" << "GB";
        // The region filled in for the locale does not count as the user's country: ja becomes
        // ja_JP, yet the country falls back to IT.
        QTest::newRow("system name bare") << none << none << false << none << none << "ja" << "ja_JP" << "IT";
        QTest::newRow("system name empty") << none << none << false << none << none << "" << "en_US" << "IT";
    }

    void localeCountryAndCity()
    {
        QFETCH(std::optional<QString>, settingsLocale);
        QFETCH(std::optional<QString>, settingsCountry);
        QFETCH(bool, location);
        QFETCH(std::optional<QString>, locationLocale);
        QFETCH(std::optional<QString>, locationCountry);
        QFETCH(QString, systemName);
        QFETCH(QString, locale);
        QFETCH(QString, country);
        SystemLocales::setForTest(SystemLocales{{QStringLiteral("en")}, QString(), systemName});
        TestEnv env;
        FakeBackend backend;
        backend.useAsApiHosts();
        backend.on("GET", kFeed, FakeBackend::Reply::json(QByteArray(R"({"items":[{"id":1}]})")));
        if (settingsLocale)
            env.seedPreference(QStringLiteral("feed_locale"), *settingsLocale);
        // The city is seeded only together with a country, so rows without a settings country
        // expect an empty city_id.
        if (settingsCountry) {
            env.seedPreference(QStringLiteral("feed_country"), *settingsCountry);
            env.seedPreference(QStringLiteral("feed_city_id"), QStringLiteral("12"));
        }
        if (location)
            storeLocation(env, locationLocale, locationCountry);

        awaitTask(BackgroundRefreshService::warmFeedCache());
        const FakeBackend::Request request = backend.requestsTo(kFeed).first();
        QCOMPARE(request.queryItem(QStringLiteral("locale")), locale);
        QCOMPARE(request.queryItem(QStringLiteral("country")), country);
        QCOMPARE(request.queryItem(QStringLiteral("city_id")), settingsCountry ? QStringLiteral("12") : QString());
        // Takes the query by value, so removing the tab leaves the recorded request intact. Tab is
        // the one parameter allowed to differ between requests.
        const auto withoutTab = [](QUrlQuery query) {
            query.removeQueryItem(QStringLiteral("tab"));
            return query.toString(QUrl::FullyDecoded);
        };
        for (const FakeBackend::Request &other : backend.requestsTo(kFeed))
            QCOMPARE(withoutTab(other.query), withoutTab(request.query));

        // The foryou reply is cached under the values as they were passed.
        const QString key = QStringLiteral("home_feed_cache_v1_foryou_%1_%2_%3")
                                .arg(locale, country, settingsCountry ? QStringLiteral("12") : QString());
        Preferences *prefs = awaitTask(Preferences::instance());
        // Polls because the cache entry may be written after the refresh has returned. The first
        // row looks for home_feed_cache_v1_foryou_fr_FR_BE_12; without a city the key ends in an
        // underscore.
        QTRY_VERIFY(prefs->containsKey(key));
    }

    void dispatcherHandsOverTheRefresh()
    {
        TestEnv env;
        LogCapture log;
        FakeBackend backend;
        backend.useAsApiHosts();
        backend.on("GET", kFeed, FakeBackend::Reply::json(QByteArray(R"({"items":[{"id":1}]})")));
        RecordingRunner runner;

        backgroundRefreshDispatcher(runner);
        QCOMPARE(runner.tasks.size(), 1);
        QVERIFY(backend.requests().isEmpty()); // handing over runs nothing
        // Nothing is signed in or stored here, so foryou is the only tab to expect. The task
        // reports success as true.
        QVERIFY(awaitTask(runner.tasks.first()(QStringLiteral("feed-refresh"), QVariantMap{{"x", 1}})));
        QCOMPARE(servedTabs(backend), QStringList{"foryou"});
        QVERIFY(log.all().isEmpty());
    }

    void aFailingStepEndsTheTaskWhichStillSucceeds()
    {
        TestEnv env;
        FakeBackend backend;
        backend.useAsApiHosts();
        storeLocation(env);
        // Replaces the number just stored with a string, so it must come after storeLocation.
        // Reading the latitude then fails before a request is sent.
        env.seedPreference(QStringLiteral("location_latitude"), QStringLiteral("45.5"));
        LogCapture log;
        RecordingRunner runner;
        backgroundRefreshDispatcher(runner);

        // The failure is logged but still reported as success, and an empty task name with no
        // input is enough to run the refresh.
        QVERIFY(awaitTask(runner.tasks.first()(QString(), QVariantMap())));
        QVERIFY(backend.requests().isEmpty());
        const QStringList printed = log.startingWith(QStringLiteral("Background refresh failed: "));
        QCOMPARE(printed.size(), 1);
        QVERIFY2(printed.first().contains(QStringLiteral("\"location_latitude\"")), qPrintable(printed.first()));
    }
};

// Supplies a main with a core application and no GUI. The moc include after it is needed because
// the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestBackgroundRefreshService)
#include "test_background_refresh_service.moc"
