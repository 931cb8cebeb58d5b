/*
 * Checks how a stored push token is sent to the backend after login, and what the background
 * message handler prints. The main table varies the cloud plug-in, the stored token and the
 * backend's answer; a request goes out when the cloud app is initialised and a token is stored.
 * The fcm_token_synced preference is followed through the call, as it is false while the request
 * runs and then records the outcome. Preferences, platform channels and API hosts are replaced
 * through TestEnv and FakeBackend before the service is called.
 */
#include "support/await_task.h"
#include "support/fake_backend.h"
#include "support/log_capture.h"
#include "support/test_env.h"

#include <engine/method_channel.h>
#include <platform/preferences.h>
#include <services/base_api_service.h>
#include <services/notification_service.h>

#include <QTest>

namespace {

const QString kFcm = QStringLiteral("/api/profile/updateGcmId/json/");
const QString kToken = QStringLiteral("push-token-7f3a");

// Waits for the asynchronous instance, so that a check can query the store in a single expression.
Preferences *prefs()
{
    return awaitTask(Preferences::instance());
}

// The cloud identity plug-in of a build that initialises the cloud project (or not).
void fakeCloudIdentity(TestEnv &env, bool hasApp)
{
    // The flag is captured by value because the handler runs after this function has returned.
    // Calls other than hasInitializedApp are answered as not implemented.
    env.fakeChannel(QStringLiteral("lumeno_kiv/cloud_identity"),
                    [hasApp](const MethodCall &call, std::unique_ptr<MethodResult> result) {
                        if (call.method == QLatin1String("hasInitializedApp"))
                            result->success(hasApp);
                        else
                            result->notImplemented();
                    });
}

// Keeps "false" and "<absent>" apart: the first means a sync was begun without success, the second
// that none was begun.
QString describe(const std::optional<bool> &flag)
{
    return flag ? (*flag ? QStringLiteral("true") : QStringLiteral("false")) : QStringLiteral("<absent>");
}

} // namespace

class TestNotificationService : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Restores the shared timeout that syncAfterLogin shortens, after each row and also when a
    // check fails.
    void cleanup() { BaseApiService::setTimeoutMs(BaseApiService::defaultTimeoutMs); }

    void syncAfterLogin_data()
    {
        QTest::addColumn<QString>("cloud");   // "no plug-in", "no app", "app"
        QTest::addColumn<bool>("tokenStored");
        QTest::addColumn<QString>("backend"); // "accepts", "refuses", "500", "no answer"
        QTest::addColumn<int>("requests");
        QTest::addColumn<QString>("synced");
        QTest::addColumn<QString>("printed");
        QTest::newRow("no cloud plug-in") << "no plug-in" << true << "accepts" << 0 << "<absent>" << "";
        QTest::newRow("no cloud app (this edition)") << "no app" << true << "accepts" << 0 << "<absent>" << "";
        // Without a token nothing is sent and the flag is not even written, so it stays absent
        // rather than false.
        QTest::newRow("no stored token") << "app" << false << "accepts" << 0 << "<absent>" << "";
        QTest::newRow("accepted") << "app" << true << "accepts" << 1 << "true" << "[FCM] Token synced to backend ✅";
        QTest::newRow("refused") << "app" << true << "refuses" << 1 << "false"
                                 << "[FCM] Token sync failed – will retry on next launch";
        QTest::newRow("500") << "app" << true << "500" << 1 << "false"
                             << "[FCM] Token sync failed – will retry on next launch";
        QTest::newRow("unreachable") << "app" << true << "no answer" << 1 << "false"
                                     << "[FCM] Token sync failed – will retry on next launch";
    }

    void syncAfterLogin()
    {
        QFETCH(QString, cloud);
        QFETCH(bool, tokenStored);
        QFETCH(QString, backend);
        QFETCH(int, requests);
        QFETCH(QString, synced);
        QFETCH(QString, printed);
        TestEnv env;
        if (cloud != QLatin1String("no plug-in"))
            fakeCloudIdentity(env, cloud == QLatin1String("app"));
        if (tokenStored)
            env.seedPreference(QStringLiteral("fcm_token"), kToken);
        FakeBackend server;
        server.useAsApiHosts();
        // Limits how long the "no answer" row waits before the sync counts as failed.
        BaseApiService::setTimeoutMs(500);
        // What the store says while the backend is being asked.
        std::optional<bool> syncedDuringRequest;
        // Runs when the request arrives and before the service has an answer, which is the one
        // moment when the pending flag can be seen.
        server.on("POST", kFcm, [&](const FakeBackend::Request &) {
            syncedDuringRequest = prefs()->getBool(QStringLiteral("fcm_token_synced"));
            if (backend == QLatin1String("refuses"))
                return FakeBackend::Reply::ko(QStringLiteral("invalid token"));
            // The body says "ok", so this row fails the sync through its status alone.
            if (backend == QLatin1String("500"))
                return FakeBackend::Reply::json(QByteArray(R"({"result":"ok"})"), 500);
            if (backend == QLatin1String("no answer"))
                return FakeBackend::Reply::never();
            return FakeBackend::Reply::json(QByteArray(R"({"result":"ok"})"));
        });
        // Created after the set-up, so that it captures the output of the sync itself.
        LogCapture log;

        awaitTask(NotificationService::instance().syncAfterLogin());
        QCOMPARE(server.requestsTo(kFcm).size(), requests);
        // lastRequest() is consulted when a request is expected; the skipped rows have none to
        // look at.
        if (requests) {
            QCOMPARE(server.lastRequest().field(QStringLiteral("gcmid")), kToken);
            QCOMPARE(describe(syncedDuringRequest), QStringLiteral("false")); // pending while asked
        }
        // An accepted token turns the flag to true. In the failed rows the false written before
        // the request simply remains, so an interrupted run would leave the same mark.
        QCOMPARE(describe(prefs()->getBool(QStringLiteral("fcm_token_synced"))), synced);
        // The token outlives a refusal, which is what makes a later retry possible.
        QCOMPARE(prefs()->getString(QStringLiteral("fcm_token")),
                 tokenStored ? std::optional<QString>(kToken) : std::nullopt);
        // A skipped sync must print nothing at all, whereas after a request just the lines
        // starting with the prefix are compared.
        if (printed.isEmpty())
            QCOMPARE(log.all(), QStringList());
        else
            QCOMPARE(log.startingWith(QStringLiteral("[FCM] Token ")), QStringList{printed});
        // Holds for each outcome: the token is a credential and must not appear in the log, not
        // even in a failure message.
        QVERIFY(!log.mentions(kToken));
    }

    void aFailedPreferenceWriteReachesTheCaller()
    {
        TestEnv env;
        fakeCloudIdentity(env, true);
        env.seedPreference(QStringLiteral("fcm_token"), kToken);
        // Brings up the preferences while their channel still works. The handler set next fails
        // each call, so the sync meets the error at its write and not while loading.
        prefs();
        env.fakeChannel(QStringLiteral("lumeno_kiv/preferences"), [](const MethodCall &, std::unique_ptr<MethodResult> result) {
            result->error(QStringLiteral("io"), QStringLiteral("read-only store"));
        });
        FakeBackend server;
        server.useAsApiHosts();

        QCOMPARE(awaitError(NotificationService::instance().syncAfterLogin()),
                 QStringLiteral("PlatformException(io, read-only store)"));
        // The pending flag is written before the backend is asked, so a failed write stops the
        // sync with no request sent.
        QVERIFY(server.requests().isEmpty());
    }

    void backgroundHandlerPrintsTheMessageId_data()
    {
        QTest::addColumn<std::optional<QString>>("messageId");
        QTest::addColumn<QString>("printed");
        // The "%" must come out unchanged, so the id may not be used as part of a format string.
        QTest::newRow("with an id") << std::optional<QString>("0:1700000000%abc") << "[FCM] Background message: 0:1700000000%abc";
        // An absent id is printed as the word null rather than as an empty text.
        QTest::newRow("without an id") << std::optional<QString>() << "[FCM] Background message: null";
    }

    void backgroundHandlerPrintsTheMessageId()
    {
        QFETCH(std::optional<QString>, messageId);
        QFETCH(QString, printed);
        LogCapture log;
        awaitTask(firebaseMessagingBackgroundHandler(RemoteMessage{messageId}));
        QCOMPARE(log.all(), QStringList{printed});
    }
};

QTEST_GUILESS_MAIN(TestNotificationService)
#include "test_notification_service.moc"
