/*
 * Checks ApiService::fetchHomeFeed from the query it sends to the response it returns and the
 * preference entry it leaves behind. Most tests point the build's hosts at a FakeBackend, register
 * one reply for the feed path, fetch, and then wait for pending preference writes before reading
 * the cache. That wait matters because the fetch can finish while its cache write is still under
 * way. Build hosts and the request time-out are global, so cleanup() resets both between tests.
 * The data tables carry the rules: which parameters are sent, how the cache key is built, and when
 * a reply is worth caching.
 */
#include "support/await_task.h"
#include "support/fake_backend.h"
#include "support/log_capture.h"
#include "support/test_env.h"

#include <build_settings_values.h>
#include <engine/method_channel.h>
#include <platform/preferences.h>
#include <services/api_service.h>
#include <services/base_api_service.h>

#include <QRegularExpression>
#include <QTcpServer>
#include <QTest>

namespace {

const QString kFeed = QStringLiteral("/api/subscriptions/home_feed/json");
const QString kCachePrefix = QStringLiteral("home_feed_cache_v1_");

Preferences *prefs()
{
    return awaitTask(Preferences::instance());
}

// Preference writes are answered in the order they were sent, so once this one is done every
// cache write that a finished fetch started is done too.
void settlePreferenceWrites()
{
    // The barrier's key lies outside the cache prefix, so cacheKeys() never lists it.
    awaitTask(prefs()->setBool(QStringLiteral("test_barrier"), true));
}

QStringList cacheKeys()
{
    QStringList keys = prefs()->keys().filter(QRegularExpression(QStringLiteral("^home_feed_cache_v1_")));
    // Sorting makes comparisons independent of the order in which the preferences return their
    // keys.
    keys.sort();
    return keys;
}

// Gives the query as decoded "name=value" texts in the order sent, so a comparison checks order as
// well as content. A value holding "&" stays one item, as in "city_id= 7&x ".
QStringList queryOf(const FakeBackend::Request &request)
{
    QStringList items;
    for (const auto &[name, value] : request.query.queryItems(QUrl::FullyDecoded))
        items.append(name + u'=' + value);
    return items;
}

// The raw literal keeps the backslash, so the reply really contains a\/b. The cache test expects
// a/b, which shows that the items are parsed and written out again, not copied byte for byte.
const QByteArray kTwoItems = R"({"tab_effective":"foryou","items":[{"id":1,"title":"a\/b"},{"id":2.0,"photo":null}],"has_more":true})";

} // namespace

class TestHomeFeedFetch : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this after each test function and each data row, even when a comparison failed
    // and returned early. Without it the 500 ms time-out or the closed port of the failure test
    // would leak into later tests.
    void cleanup()
    {
        BaseApiService::setTimeoutMs(BaseApiService::defaultTimeoutMs);
        BuildSettings::current() = BuildSettings::compiled();
    }

    void query_data()
    {
        QTest::addColumn<QString>("tab");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("country");
        QTest::addColumn<std::optional<QString>>("cityId");
        QTest::addColumn<std::optional<double>>("lat");
        QTest::addColumn<std::optional<double>>("lon");
        QTest::addColumn<QStringList>("expected");
        const std::optional<QString> noCity;
        const std::optional<double> noPlace;
        // The country is trimmed and put in upper case, " it " becoming "IT", and a whole
        // coordinate keeps its decimal, 9.0 being sent as "9.0".
        QTest::newRow("everything, in order")
            << "nearby" << "it_IT" << " it " << std::optional<QString>("12") << std::optional<double>(45.5)
            << std::optional<double>(9.0)
            << QStringList{"limit=12", "skip=0", "tab=nearby", "locale=it_IT", "country=IT", "lat=45.5", "lon=9.0", "city_id=12"};
        QTest::newRow("blank locale and country left out")
            << "following" << "   " << " " << noCity << noPlace << noPlace << QStringList{"limit=12", "skip=0", "tab=following"};
        // Only the country is normalised: the locale keeps its odd case, and the city keeps its
        // outer spaces. The "&" in the city also proves that the value is escaped on the way out,
        // or it would split the query.
        QTest::newRow("locale and city unchanged")
            << "foryou" << "EN_us" << "us" << std::optional<QString>(" 7&x ") << noPlace << noPlace
            << QStringList{"limit=12", "skip=0", "tab=foryou", "locale=EN_us", "country=US", "city_id= 7&x "};
        QTest::newRow("blank city left out")
            << "foryou" << "en_US" << "US" << std::optional<QString>("  ") << noPlace << noPlace
            << QStringList{"limit=12", "skip=0", "tab=foryou", "locale=en_US", "country=US"};
    }

    void query()
    {
        QFETCH(QString, tab);
        QFETCH(QString, locale);
        QFETCH(QString, country);
        QFETCH(std::optional<QString>, cityId);
        QFETCH(std::optional<double>, lat);
        QFETCH(std::optional<double>, lon);
        QFETCH(QStringList, expected);
        TestEnv env;
        FakeBackend backend;
        backend.useAsApiHosts();
        // An empty item list is enough here, since only the outgoing request is examined.
        backend.on("GET", kFeed, FakeBackend::Reply::json(QByteArray(R"({"items":[]})")));

        awaitTask(ApiService::fetchHomeFeed(tab, locale, country, cityId, lat, lon));
        QCOMPARE(backend.requestsTo(kFeed).size(), 1);
        QCOMPARE(queryOf(backend.lastRequest()), expected);
    }

    // The key is the prefix followed by tab, locale, country and city joined with underscores. The
    // last separator stays when there is no city, so "foryou", "it_IT" and "IT" give
    // "foryou_it_IT_IT_".
    void cacheKey_data()
    {
        QTest::addColumn<QString>("country");
        QTest::addColumn<std::optional<QString>>("cityId");
        QTest::addColumn<QString>("key");
        QTest::newRow("no city ends in the separator")
            << "IT" << std::optional<QString>() << kCachePrefix + "foryou_it_IT_IT_";
        // Unlike the query, the key takes the country untrimmed and in its given case, so " it "
        // and "IT" have separate cache entries.
        QTest::newRow("country as passed") << " it " << std::optional<QString>() << kCachePrefix + "foryou_it_IT_ it _";
        QTest::newRow("with a city") << "IT" << std::optional<QString>("12") << kCachePrefix + "foryou_it_IT_IT_12";
    }

    void cacheKey()
    {
        QFETCH(QString, country);
        QFETCH(std::optional<QString>, cityId);
        QFETCH(QString, key);
        TestEnv env;
        LogCapture log;
        FakeBackend backend;
        backend.useAsApiHosts();
        backend.on("GET", kFeed, FakeBackend::Reply::json(kTwoItems));
        prefs();

        const HomeFeedResponse response =
            awaitTask(ApiService::fetchHomeFeed(QStringLiteral("foryou"), QStringLiteral("it_IT"), country, cityId));
        QCOMPARE(response.items.size(), 2);
        QVERIFY(response.hasMore);
        settlePreferenceWrites();
        QCOMPARE(cacheKeys(), QStringList{key});
        // The reply's items as received, not the models: 2.0 stays a real, null stays.
        QCOMPARE(prefs()->getString(key), std::optional<QString>(R"([{"id":1,"title":"a/b"},{"id":2.0,"photo":null}])"));
        QVERIFY(log.all().isEmpty());
    }

    // The served tab is tab_effective, then tab if that is null or missing, then "foryou". A reply
    // is cached only if the served tab equals the requested one and at least one item is left
    // after parsing.
    void cachedOnlyWithItemsOfTheRequestedTab_data()
    {
        QTest::addColumn<QString>("tab");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("served");
        QTest::addColumn<bool>("cached");
        QTest::newRow("tab_effective null, tab following")
            << "following" << QByteArray(R"({"tab_effective":null,"tab":"following","items":[{"id":1},{"id":2}]})")
            << "following" << true;
        QTest::newRow("same reply without items")
            << "following" << QByteArray(R"({"tab_effective":null,"tab":"following","items":[]})") << "following" << false;
        // With neither key present the reply counts as "foryou", so a request for "following" must
        // not store it under its own key.
        QTest::newRow("no tab keys: foryou served")
            << "following" << QByteArray(R"({"items":[{"id":1}]})") << "foryou" << false;
        // tab_effective outranks tab: the reply names "following" as well, yet is treated as
        // "foryou" and not cached.
        QTest::newRow("foryou served for following")
            << "following" << QByteArray(R"({"tab_effective":"foryou","tab":"following","items":[{"id":1}]})")
            << "foryou" << false;
        QTest::newRow("no tab keys for foryou") << "foryou" << QByteArray(R"({"items":[{"id":1}]})") << "foryou" << true;
        // The tab matches here, but numbers aren't items, so the list ends up empty and nothing is
        // written.
        QTest::newRow("items of no objects")
            << "foryou" << QByteArray(R"({"items":[1,2]})") << "foryou" << false;
    }

    void cachedOnlyWithItemsOfTheRequestedTab()
    {
        QFETCH(QString, tab);
        QFETCH(QByteArray, body);
        QFETCH(QString, served);
        QFETCH(bool, cached);
        TestEnv env;
        FakeBackend backend;
        backend.useAsApiHosts();
        backend.on("GET", kFeed, FakeBackend::Reply::json(body));
        prefs();

        const HomeFeedResponse response =
            awaitTask(ApiService::fetchHomeFeed(tab, QStringLiteral("en_US"), QStringLiteral("US")));
        QCOMPARE(response.tab, served);
        settlePreferenceWrites();
        // An uncached reply must leave no key at all, not an entry with an empty list.
        QCOMPARE(cacheKeys(), cached ? QStringList{kCachePrefix + tab + "_en_US_US_"} : QStringList());
    }

    void failuresGiveTheEmptyResponseSilently_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::newRow("500") << "500";
        QTest::newRow("JSON array") << "array";
        QTest::newRow("not JSON") << "html";
        QTest::newRow("ko") << "ko";
        QTest::newRow("time-out") << "late";
        QTest::newRow("no answer") << "never";
        QTest::newRow("connection refused") << "closed";
    }

    // Whatever goes wrong, the caller gets a default HomeFeedResponse, nothing is logged, and an
    // older cache entry survives unchanged.
    void failuresGiveTheEmptyResponseSilently()
    {
        QFETCH(QString, failure);
        TestEnv env;
        FakeBackend backend;
        backend.useAsApiHosts();
        const QString key = kCachePrefix + "foryou_en_US_US_";
        // Seeds the very key this fetch would write to, so an overwrite or removal by a failed
        // fetch would show up in the last comparisons.
        awaitTask(prefs()->setString(key, QStringLiteral("[{\"id\":\"old\"}]")));
        // Short enough to end the "late" and "never" rows quickly, and well below the 3000 ms
        // delay of the late reply.
        BaseApiService::setTimeoutMs(500);
        const auto feed = FakeBackend::Reply::json(kTwoItems);
        // The 500, array and late rows all carry usable feed data. So it is the status, the outer
        // array or the delay that makes them fail, not a lack of items.
        if (failure == QLatin1String("500"))
            backend.on("GET", kFeed, FakeBackend::Reply::json(kTwoItems, 500));
        else if (failure == QLatin1String("array"))
            backend.on("GET", kFeed, FakeBackend::Reply::json(QByteArray(R"([{"tab":"foryou","items":[{"id":1}]}])")));
        else if (failure == QLatin1String("html"))
            backend.on("GET", kFeed, FakeBackend::Reply::text("<html>busy</html>"));
        else if (failure == QLatin1String("ko"))
            backend.on("GET", kFeed, FakeBackend::Reply::ko(QStringLiteral("nope")));
        else if (failure == QLatin1String("late"))
            backend.on("GET", kFeed, feed.delayedBy(3000));
        else if (failure == QLatin1String("never"))
            backend.on("GET", kFeed, FakeBackend::Reply::never());
        // Capture starts after the seeding, so the log holds only what the fetch and the checks
        // produce.
        LogCapture log;

        if (failure == QLatin1String("closed")) {
            // The system picks a free port, and the listener closes at the end of this block,
            // before the fetch starts. The address is then valid but refuses connections.
            QTcpServer listener; // a port nobody listens on once it is closed
            QVERIFY(listener.listen(QHostAddress::LocalHost));
            BuildSettings::current().apiHost = QStringLiteral("http://127.0.0.1:%1").arg(listener.serverPort());
        }

        const HomeFeedResponse response =
            awaitTask(ApiService::fetchHomeFeed(QStringLiteral("foryou"), QStringLiteral("en_US"), QStringLiteral("US")));
        QCOMPARE(response, HomeFeedResponse());
        settlePreferenceWrites();
        QCOMPARE(cacheKeys(), QStringList{key});
        QCOMPARE(prefs()->getString(key), std::optional<QString>(QStringLiteral("[{\"id\":\"old\"}]")));
        QCOMPARE(log.all(), QStringList());
    }

    void aFailedCacheWriteIsPrintedAndTheResponseStands()
    {
        TestEnv env;
        FakeBackend backend;
        backend.useAsApiHosts();
        backend.on("GET", kFeed, FakeBackend::Reply::json(kTwoItems));
        // Obtains the preferences before the channel is replaced, because from then on the handler
        // answers each call on it with an error.
        prefs();
        env.fakeChannel(QStringLiteral("lumeno_kiv/preferences"), [](const MethodCall &, std::unique_ptr<MethodResult> result) {
            result->error(QStringLiteral("disk-full"), QStringLiteral("No space left"));
        });
        LogCapture log;

        const HomeFeedResponse response =
            awaitTask(ApiService::fetchHomeFeed(QStringLiteral("foryou"), QStringLiteral("en_US"), QStringLiteral("US")));
        QCOMPARE(response.items.size(), 2);
        // The response may arrive before the write has failed, so this keeps the event loop
        // running until the line appears or the wait runs out. The barrier write would be no help
        // here, as the handler refuses it too.
        QTRY_COMPARE(log.startingWith(QStringLiteral("Feed cache write failed: ")),
                     QStringList{QStringLiteral("Feed cache write failed: PlatformException(disk-full, No space left)")});
        // A refused write must not leave its key visible in the preferences object either.
        QVERIFY(cacheKeys().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestHomeFeedFetch)
#include "test_home_feed_fetch.moc"
