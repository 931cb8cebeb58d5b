/*
 * Drives the fake HTTP backend through the real request code of BaseApiService, so that routing,
 * delays and recording are seen as a caller sees them. Two tests register routes, send requests
 * and wait for each reply with awaitTask before comparing. The last test sends nothing: it checks
 * that the global BuildSettings point at the backend while it lives and get their earlier hosts
 * back afterwards.
 */
#include "support/await_task.h"
#include "support/fake_backend.h"
#include "support/test_env.h"

#include <build_settings_values.h>
#include <services/base_api_service.h>

#include <QTest>

// The fake backend itself: later suites rely on its routing and recording.
class TestFakeBackend : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void routesByMethodPathAndQuery()
    {
        TestEnv env;
        FakeBackend backend;
        // A route without a query accepts any query, so this one answers update_domain below,
        // which neither narrower POST route matches.
        backend.on("POST", "/api.php", FakeBackend::Reply::text("any"));
        backend.on("POST", "/api.php?_plugin=website&_method=mypages", FakeBackend::Reply::text("pages"));
        // Only the items named in a route have to match: _plugin and _output are extra in the
        // request and don't prevent the choice.
        backend.on("POST", "/api.php?_method=webdav_access", FakeBackend::Reply::text("access"));
        backend.on("GET", "/api.php", [](const FakeBackend::Request &request) {
            return FakeBackend::Reply::text(request.queryItem("echo").toUtf8(), 201);
        });

        const auto post = [&](const QString &query) {
            return awaitTask(BaseApiService::postRequest(backend.url("/api.php" + query), {})).body;
        };
        QCOMPARE(post("?_plugin=website&_method=mypages&_output=json"), QStringLiteral("pages"));
        QCOMPARE(post("?_plugin=website&_method=webdav_access&_output=json"), QStringLiteral("access"));
        QCOMPARE(post("?_plugin=website&_method=update_domain"), QStringLiteral("any"));
        const ApiResponse echoed = awaitTask(BaseApiService::getRequest(backend.url("/api.php?echo=a%20b")));
        QCOMPARE(echoed.statusCode, 201);
        QCOMPARE(echoed.body, QStringLiteral("a b"));

        const ApiResponse unknown = awaitTask(BaseApiService::getRequest(backend.url("/nowhere")));
        QCOMPARE(unknown.statusCode, 404);
        // Three posts, the echo and the unrouted call make five, so a request answered with 404 is
        // recorded too.
        QCOMPARE(backend.requests().size(), 5);
        QCOMPARE(backend.requestsTo("/nowhere").size(), 1);
    }

    void laterRouteWinsAndRepliesCanBeLate()
    {
        TestEnv env;
        FakeBackend backend;
        backend.on("POST", "/x", FakeBackend::Reply::text("first"));
        backend.on("POST", "/x", FakeBackend::Reply::text("second").delayedBy(50));
        QCOMPARE(awaitTask(BaseApiService::postRequest(backend.url("/x"), {})).body, QStringLiteral("second"));
        // The second call shows that a route isn't used up: the older reply doesn't come back once
        // the newer one has been served.
        QCOMPARE(awaitTask(BaseApiService::postRequest(backend.url("/x"), {})).body, QStringLiteral("second"));
    }

    void pointsTheBuildsHostsHereAndBack()
    {
        const BuildSettings before = BuildSettings::current();
        {
            // The inner scope destroys the backend before the last comparisons, because its
            // destruction is what restores the hosts.
            FakeBackend backend;
            backend.useAsApiHosts();
            QCOMPARE(BuildSettings::current().apiHost, backend.baseUrl());
            QCOMPARE(BuildSettings::current().legacyApiHost, backend.baseUrl());
        }
        QCOMPARE(BuildSettings::current().apiHost, before.apiHost);
        QCOMPARE(BuildSettings::current().legacyApiHost, before.legacyApiHost);
    }
};

QTEST_GUILESS_MAIN(TestFakeBackend)
#include "test_fake_backend.moc"
