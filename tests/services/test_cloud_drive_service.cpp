/*
 * Runs CloudDriveService against a fake backend that hands out drive access and a real rclone
 * WebDAV server that accepts or refuses the token. A typical test points the backend at the live
 * drive or at a dead port, puts a token in place, calls connect or resolve, and then checks the
 * error, the token left behind, the requests made and the state of WebDAVService. The two calls
 * are compared throughout: connect mounts the drive and saves a new token only once it was
 * accepted, while resolve returns credentials, saves a new token before trying it and leaves the
 * mount alone.
 */
#include "support/await_task.h"
#include "support/fake_backend.h"
#include "support/rclone_webdav_server.h"
#include "support/test_env.h"

#include <platform/preferences.h>
#include <platform/secure_store.h>
#include <services/api_exception.h>
#include <services/cloud_drive_service.h>
#include <services/webdav_exception.h>
#include <services/webdav_service.h>

#include <QCborMap>
#include <QTcpServer>
#include <QTest>
#include <memory>

namespace {

const QString kAccess = QStringLiteral("/api.php?_plugin=website&_method=webdav_access&_output=json");
const QString kSite = QStringLiteral("7");
// Names the entry both in the keychain and in the preferences. It ends in the site id, so it has
// to change together with kSite.
const QString kKey = QStringLiteral("kiv_drive_token_7");
const QString kUser = QStringLiteral("shop.example");
// The one token the test drive accepts; names such as "tok-old" and "tok-wrong" stand for tokens
// it refuses.
const QString kLiveToken = QStringLiteral("tok-live");

// These messages are compared word for word, and the host name in them is the value of kUser
// written out, so both must change together.
const QString kAlreadyExists = QStringLiteral(
    "A Cloud Drive token already exists for shop.example, but the server only keeps its hash and cannot show it again.");
const QString kNoLongerValid = QStringLiteral("The Cloud Drive token for shop.example is no longer valid (rotated "
                                              "elsewhere). Generate a new one to mount this site.");
const QString kNoDomain = QStringLiteral("This touchpoint has no domain yet. Connect a domain first: the Cloud Drive "
                                         "is the site folder, and without a domain there is none.");

// A loopback address where nothing listens.
QString deadDriveUrl()
{
    // Listening without a port number lets the system pick a free one. The port has to be read
    // before close(), because a server that no longer listens reports port 0.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    const quint16 port = probe.serverPort();
    probe.close();
    return QStringLiteral("http://127.0.0.1:%1/").arg(port);
}

// The backend's drive access for site 7: `token` without "rotate", `rotatedToken` with it
// (an empty one stands for a backend that holds only the hash).
void serveAccess(FakeBackend &backend, QString host, QString token, QString rotatedToken = kLiveToken,
                 QString username = kUser)
{
    // The handler captures by value because it runs when a request arrives, long after
    // serveAccess() has returned and its parameters are gone.
    backend.on("POST", kAccess, [=](const FakeBackend::Request &request) {
        const bool rotate = request.field("rotate") == QLatin1String("1");
        return FakeBackend::Reply::ok({{QStringLiteral("host"), host},
                                       {QStringLiteral("username"), username},
                                       {QStringLiteral("token"), rotate ? rotatedToken : token}});
    });
}

std::optional<QString> keychainToken()
{
    return awaitTask(SecureStore::read(kKey));
}

void saveToken(const QString &token)
{
    awaitTask(SecureStore::write(kKey, token));
}

bool preferencesHoldToken()
{
    // Asks whether the key exists, not what it holds, so even an empty leftover entry would be
    // noticed.
    return awaitTask(Preferences::instance())->containsKey(kKey);
}

int accessRequests(const FakeBackend &backend)
{
    // Counts the access calls, which is how the tests tell a single lookup (1) from a second try
    // after a dropped token (2).
    return backend.requestsTo(QStringLiteral("/api.php")).size();
}

// Runs the task and hands the caught exception back by value, so that a test can check both its
// kind and its message. Being a template, it takes connect and resolve alike, although only
// resolve yields a result. A task that succeeds ends in the runtime_error, and an exception of
// another type passes straight through, so neither can be mistaken for the expected failure.
template<typename T>
CloudDriveException cloudDriveError(QCoro::Task<T> task)
{
    try {
        awaitTask(std::move(task));
    } catch (const CloudDriveException &e) {
        return e;
    }
    throw std::runtime_error("expected a CloudDriveException");
}

} // namespace

// The drive is started once and shared by the tests, which is fine as long as they only log in to
// it. Backend, keychain and preferences are set up anew in each test that needs them.
class TestCloudDriveService : public QObject {
    Q_OBJECT

    std::unique_ptr<RcloneWebdavServer> m_drive;

    // With up == false each call probes for a port again and may return another address. A test
    // that compares the address later must therefore keep the first result, as
    // resolveWithSavedToken() does.
    QString driveUrl(bool up) const { return up ? m_drive->url() : deadDriveUrl(); }

private Q_SLOTS:
    void initTestCase()
    {
        RcloneWebdavServer::Options options;
        options.user = kUser;
        options.password = kLiveToken;
        // If the server does not start, the failed check in initTestCase() makes Qt Test skip the
        // test functions, so they do not fail one by one for want of a drive.
        m_drive = std::make_unique<RcloneWebdavServer>(options);
        QVERIFY2(m_drive->start(), qPrintable(m_drive->errorText()));
    }

    void cleanupTestCase() { m_drive.reset(); }

    void failureTextForm()
    {
        QCOMPARE(toString(CloudDriveFailure::needsDomain), QStringLiteral("CloudDriveFailure.needsDomain"));
        QCOMPARE(toString(CloudDriveFailure::needsRotation), QStringLiteral("CloudDriveFailure.needsRotation"));
        QCOMPARE(toString(CloudDriveFailure::error), QStringLiteral("CloudDriveFailure.error"));
        // what() carries the bare message; the kind of failure is available only through
        // failure().
        const CloudDriveException e(CloudDriveFailure::error, QStringLiteral("Site not found"));
        QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("Site not found"));
    }

    // connect drops a saved token on any drive failure and asks the backend afresh.
    void connectWithSavedToken_data()
    {
        QTest::addColumn<bool>("driveUp");
        QTest::addColumn<QString>("saved");
        QTest::addColumn<QString>("freshToken"); // the backend's answer without "rotate"
        QTest::addColumn<QString>("error");      // the start of the expected error text
        QTest::addColumn<QString>("savedAfter"); // empty: none
        QTest::addColumn<int>("requests");
        QTest::newRow("accepted") << true << kLiveToken << "" << "" << kLiveToken << 1;
        // The first request supplies the address, the drive refuses "tok-old" and connect drops
        // it. The second request brings kLiveToken, which the drive accepts and connect saves: 2
        // requests, one saved token.
        QTest::newRow("rejected, fresh token issued") << true << "tok-old" << kLiveToken << "" << kLiveToken << 2;
        QTest::newRow("rejected, backend holds the hash") << true << "tok-old" << "" << kAlreadyExists << "" << 2;
        // The saved token is the valid one, yet it is lost: connect does not tell an unreachable
        // drive from a refusal. As the backend has only the hash, the user is told that a token
        // already exists.
        QTest::newRow("drive down, backend holds the hash") << false << kLiveToken << "" << kAlreadyExists << "" << 2;
        // Here the second request does return a token, but the dead port fails again. "tok-new"
        // was never accepted, so it is not saved and the keychain ends up empty.
        QTest::newRow("drive down, fresh token issued")
            << false << kLiveToken << "tok-new" << "Cloud Drive unreachable: " << "" << 2;
    }

    void connectWithSavedToken()
    {
        QFETCH(bool, driveUp);
        QFETCH(QString, saved);
        QFETCH(QString, freshToken);
        QFETCH(QString, error);
        QFETCH(QString, savedAfter);
        QFETCH(int, requests);
        TestEnv env(TestEnv::Keychain::system);
        FakeBackend backend;
        backend.useAsApiHosts();
        serveAccess(backend, driveUrl(driveUp), freshToken);
        saveToken(saved);

        // An empty text means that connect succeeded. Expected errors are matched by their start
        // only, since the text after "Cloud Drive unreachable: " depends on the network error.
        const QString thrown = awaitError(CloudDriveService::connect(QStringLiteral("Shop"), kSite));
        if (error.isEmpty())
            QVERIFY2(thrown.isEmpty(), qPrintable(thrown));
        else
            QVERIFY2(thrown.startsWith(error), qPrintable(thrown));
        // An empty savedAfter stands for a missing keychain entry, not for an entry holding an
        // empty token.
        QCOMPARE(keychainToken(), savedAfter.isEmpty() ? std::nullopt : std::optional<QString>(savedAfter));
        QCOMPARE(accessRequests(backend), requests);
        // Even after a refusal connect must not rotate by itself: a new token is made only when
        // the caller passes rotate.
        for (const FakeBackend::Request &request : backend.requests())
            QVERIFY(!request.hasField("rotate"));

        // A successful connect leaves address, user, token, site and label in the shared
        // WebDAVService; after a failure no token may remain there.
        const WebDAVService &drive = WebDAVService::instance();
        if (error.isEmpty()) {
            QCOMPARE(drive.baseUrl(), std::optional<QString>(m_drive->url()));
            QCOMPARE(drive.username(), std::optional<QString>(kUser));
            QCOMPARE(drive.token(), std::optional<QString>(kLiveToken));
            QCOMPARE(drive.pageId(), std::optional<QString>(kSite));
            QCOMPARE(drive.label(), std::optional<QString>("Shop"));
        } else {
            QVERIFY(!drive.token());
        }
    }

    // resolve drops a saved token only when the drive rejects it, and then asks for a new one
    // instead of falling back to a fresh access.
    void resolveWithSavedToken_data()
    {
        QTest::addColumn<bool>("driveUp");
        QTest::addColumn<QString>("saved");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("savedAfter");
        QTest::newRow("accepted") << true << kLiveToken << "" << kLiveToken;
        QTest::newRow("rejected") << true << "tok-old" << kNoLongerValid << "";
        // Unlike connect, resolve keeps the token here: a drive that cannot be reached has said
        // nothing about whether the token is valid.
        QTest::newRow("drive down") << false << kLiveToken << "Cloud Drive unreachable: " << kLiveToken;
    }

    void resolveWithSavedToken()
    {
        QFETCH(bool, driveUp);
        QFETCH(QString, saved);
        QFETCH(QString, error);
        QFETCH(QString, savedAfter);
        TestEnv env(TestEnv::Keychain::system);
        FakeBackend backend;
        backend.useAsApiHosts();
        const QString url = driveUrl(driveUp);
        // A backend that would hand out a working token: resolve must not ask it for one.
        serveAccess(backend, url, kLiveToken);
        saveToken(saved);

        if (error.isEmpty()) {
            const DriveCredentials credentials = awaitTask(CloudDriveService::resolve(kSite));
            QCOMPARE(credentials.pageId, kSite);
            QCOMPARE(credentials.url, url);
            QCOMPARE(credentials.username, kUser);
            QCOMPARE(credentials.token, saved);
        } else if (error == kNoLongerValid) {
            // A refusal arrives as a CloudDriveException of kind needsRotation, so a caller can
            // offer to generate a new token. The unreachable drive below arrives as a
            // WebDAVException instead, which cloudDriveError() would not catch.
            const CloudDriveException e = cloudDriveError(CloudDriveService::resolve(kSite));
            QCOMPARE(int(e.failure()), int(CloudDriveFailure::needsRotation));
            QCOMPARE(e.message(), kNoLongerValid);
        } else {
            try {
                awaitTask(CloudDriveService::resolve(kSite));
                QFAIL("resolve succeeded with the drive down");
            } catch (const WebDAVException &e) {
                QVERIFY2(e.message().startsWith(error), qPrintable(e.message()));
            }
        }
        QCOMPARE(keychainToken(), savedAfter.isEmpty() ? std::nullopt : std::optional<QString>(savedAfter));
        // One request is needed even with a saved token, because the address and user name come
        // from the backend. A second one would mean that resolve had asked for a replacement.
        QCOMPARE(accessRequests(backend), 1);
        QVERIFY(!backend.lastRequest().hasField("rotate"));
        // resolve only returns credentials to its caller; the shared WebDAVService stays without a
        // token even when it succeeds.
        QVERIFY(!WebDAVService::instance().token());
    }

    // A new token is kept before anyone uses it (the backend will not show it again), then tried
    // at the drive: one the drive refuses is dropped and nothing goes to the mount; an
    // unreachable drive passes its error on and the token stays for the next try.
    void firstResolveTriesTheNewToken_data()
    {
        QTest::addColumn<bool>("driveUp");
        QTest::addColumn<bool>("rotate");
        QTest::addColumn<QString>("issued");
        QTest::addColumn<QString>("error");  // empty: credentials given; else the start of the message
        QTest::addColumn<QString>("savedAfter");
        const QString rejected = QStringLiteral("Cloud Drive rejected these credentials. Generate a new token and try again.");
        QTest::newRow("accepted") << true << false << kLiveToken << "" << kLiveToken;
        QTest::newRow("refused") << true << false << "tok-wrong" << rejected << "";
        QTest::newRow("rotated, refused") << true << true << "tok-wrong" << rejected << "";
        // The drive would refuse "tok-first", but it is never reached, so the token has not been
        // judged and stays saved. In the "refused" rows the drive does answer, and the token just
        // saved is removed again.
        QTest::newRow("drive down") << false << false << "tok-first" << "Cloud Drive unreachable: " << "tok-first";
    }

    void firstResolveTriesTheNewToken()
    {
        QFETCH(bool, driveUp);
        QFETCH(bool, rotate);
        QFETCH(QString, issued);
        QFETCH(QString, error);
        QFETCH(QString, savedAfter);
        TestEnv env(TestEnv::Keychain::system);
        FakeBackend backend;
        backend.useAsApiHosts();
        const QString url = driveUrl(driveUp);
        // The same token is served with and without "rotate", so the rows differ only in what
        // resolve asks for, not in what it gets back.
        serveAccess(backend, url, issued, issued);

        if (error.isEmpty()) {
            const DriveCredentials credentials = awaitTask(CloudDriveService::resolve(kSite, rotate));
            QCOMPARE(credentials.url, url);
            QCOMPARE(credentials.username, kUser);
            QCOMPARE(credentials.token, issued);
        } else if (driveUp) {
            const CloudDriveException e = cloudDriveError(CloudDriveService::resolve(kSite, rotate));
            // A refused new token is a plain error, whereas a refused saved token is
            // needsRotation: the first was issued a moment ago, so it cannot be reported as
            // rotated elsewhere.
            QCOMPARE(int(e.failure()), int(CloudDriveFailure::error));
            QCOMPARE(e.message(), error);
        } else {
            try {
                awaitTask(CloudDriveService::resolve(kSite, rotate));
                QFAIL("resolve succeeded with the drive down");
            } catch (const WebDAVException &e) {
                QVERIFY2(e.message().startsWith(error), qPrintable(e.message()));
            }
        }
        QCOMPARE(keychainToken(), savedAfter.isEmpty() ? std::nullopt : std::optional<QString>(savedAfter));
        // The new token belongs in the keychain alone; no copy may land in the preferences.
        QVERIFY(!preferencesHoldToken());
        QVERIFY(!WebDAVService::instance().token());
    }

    void firstConnectSavesTheTokenTheDriveAccepted()
    {
        TestEnv env(TestEnv::Keychain::system);
        FakeBackend backend;
        backend.useAsApiHosts();
        serveAccess(backend, m_drive->url(), kLiveToken);

        awaitTask(CloudDriveService::connect(QStringLiteral("Shop"), kSite));
        QCOMPARE(WebDAVService::instance().token(), std::optional<QString>(kLiveToken));
        QCOMPARE(keychainToken(), std::optional<QString>(kLiveToken));
    }

    void firstConnectRejectedSavesNothing()
    {
        TestEnv env(TestEnv::Keychain::system);
        FakeBackend backend;
        backend.useAsApiHosts();
        serveAccess(backend, m_drive->url(), QStringLiteral("tok-wrong"));

        // The refusal of a first token reaches the caller of connect as a WebDAVException, while
        // resolve turns it into a CloudDriveException. Nothing has to be cleaned up afterwards, as
        // connect saves only after the drive has accepted.
        QVERIFY_THROWS_EXCEPTION(WebDAVException, awaitTask(CloudDriveService::connect(QStringLiteral("Shop"), kSite)));
        QVERIFY(!keychainToken());
        QVERIFY(!WebDAVService::instance().token());
    }

    // With rotate the saved token is neither read nor removed before the new one replaces it.
    void rotate_data()
    {
        QTest::addColumn<bool>("viaConnect");
        QTest::addColumn<QString>("rotatedToken");
        QTest::addColumn<QString>("savedAfter");
        QTest::newRow("connect") << true << kLiveToken << kLiveToken;
        // connect writes the keychain only after the drive has accepted the new token, so a
        // refusal leaves "tok-old" where it was.
        QTest::newRow("connect, drive refuses the new token") << true << "tok-wrong" << "tok-old";
        QTest::newRow("resolve") << false << kLiveToken << kLiveToken;
    }

    void rotate()
    {
        QFETCH(bool, viaConnect);
        QFETCH(QString, rotatedToken);
        QFETCH(QString, savedAfter);
        TestEnv env(TestEnv::Keychain::system);
        FakeBackend backend;
        backend.useAsApiHosts();
        // Without "rotate" the backend would answer with an empty token, so kLiveToken can come
        // only from a request that asked for rotation.
        serveAccess(backend, m_drive->url(), QString(), rotatedToken);
        saveToken(QStringLiteral("tok-old"));

        QString thrown;
        if (viaConnect)
            thrown = awaitError(CloudDriveService::connect(QStringLiteral("Shop"), kSite, true));
        else
            QCOMPARE(awaitTask(CloudDriveService::resolve(kSite, true)).token, rotatedToken);
        // Checks both directions at once: the refused token must produce an error (false ==
        // false), the accepted one must not (true == true). The resolve row leaves thrown empty
        // and uses kLiveToken, so it fits as well.
        QCOMPARE(thrown.isEmpty(), rotatedToken == kLiveToken);
        QCOMPARE(keychainToken(), std::optional<QString>(savedAfter));
        QCOMPARE(accessRequests(backend), 1);
        QCOMPARE(backend.lastRequest().field("rotate"), QStringLiteral("1"));
    }

    void accessFailures_data()
    {
        QTest::addColumn<bool>("viaConnect");
        QTest::addColumn<bool>("rotate");
        QTest::addColumn<QCborMap>("reply");
        QTest::addColumn<int>("failure");
        QTest::addColumn<QString>("message");
        const QCborMap needsDomain{{QStringLiteral("result"), QStringLiteral("ko")},
                                   {QStringLiteral("feedback"), QStringLiteral("needs_domain")}};
        // The marker is also recognised in the middle of a longer text, and the user sees the same
        // kNoDomain message instead of the raw feedback.
        const QCborMap needsDomainInside{{QStringLiteral("result"), QStringLiteral("ko")},
                                         {QStringLiteral("feedback"), QStringLiteral("Error 12: needs_domain (site 7)")}};
        const QCborMap other{{QStringLiteral("result"), QStringLiteral("ko")},
                             {QStringLiteral("feedback"), QStringLiteral("Site not found")}};
        // A reply marked "ok" still counts as a failure when its token is empty. The expected
        // message speaks of the existing token and not of an unreachable drive, so the empty token
        // must be noticed before the address is tried.
        const QCborMap hashOnly{{QStringLiteral("result"), QStringLiteral("ok")},
                                {QStringLiteral("feedback"),
                                 QCborMap{{QStringLiteral("host"), QStringLiteral("http://127.0.0.1:9/")},
                                          {QStringLiteral("username"), kUser},
                                          {QStringLiteral("token"), QString()}}}};
        // This reply has its fields at the top level, without "result" and "feedback". The slashes
        // keep "a/../b" from being a plain host name, so resolve has to reject it although address
        // and token are filled in.
        const QCborMap hostileUser{{QStringLiteral("host"), QStringLiteral("http://127.0.0.1:9/")},
                                   {QStringLiteral("username"), QStringLiteral("a/../b")},
                                   {QStringLiteral("token"), QStringLiteral("t")}};
        const int domain = int(CloudDriveFailure::needsDomain);
        const int rotation = int(CloudDriveFailure::needsRotation);
        const int error = int(CloudDriveFailure::error);
        QTest::newRow("connect, needs_domain") << true << false << needsDomain << domain << kNoDomain;
        QTest::newRow("connect rotate, needs_domain inside") << true << true << needsDomainInside << domain << kNoDomain;
        QTest::newRow("resolve, needs_domain inside") << false << false << needsDomainInside << domain << kNoDomain;
        QTest::newRow("resolve rotate, needs_domain") << false << true << needsDomain << domain << kNoDomain;
        QTest::newRow("connect, other refusal") << true << false << other << error << "Site not found";
        QTest::newRow("resolve rotate, other refusal") << false << true << other << error << "Site not found";
        QTest::newRow("connect, hash only") << true << false << hashOnly << rotation << kAlreadyExists;
        QTest::newRow("resolve, hash only") << false << false << hashOnly << rotation << kAlreadyExists;
        QTest::newRow("resolve, hostile user name")
            << false << false << hostileUser << error
            << "The server sent a Cloud Drive user name that is not a plain host name.";
    }

    void accessFailures()
    {
        QFETCH(bool, viaConnect);
        QFETCH(bool, rotate);
        QFETCH(QCborMap, reply);
        QFETCH(int, failure);
        QFETCH(QString, message);
        TestEnv env;
        FakeBackend backend;
        backend.useAsApiHosts();
        backend.on("POST", kAccess, FakeBackend::Reply::json(QCborValue(reply)));

        // The two tasks have different result types, but cloudDriveError() gives the same
        // exception type for both, which is what lets them share one expression.
        const CloudDriveException e = viaConnect
                                          ? cloudDriveError(CloudDriveService::connect(QStringLiteral("Shop"), kSite, rotate))
                                          : cloudDriveError(CloudDriveService::resolve(kSite, rotate));
        QCOMPARE(int(e.failure()), failure);
        QCOMPARE(e.message(), message);
        QCOMPARE(QString::fromUtf8(e.what()), message);
        // No row gets as far as a usable token, so a failed access must not leave an entry behind,
        // not even an empty one.
        QVERIFY(!env.secrets().contains(kKey));
    }

    // A failed access request on the saved-token path is not the drive's fault: it passes
    // unchanged and the token stays.
    void savedTokenKeptWhenTheBackendFails_data()
    {
        QTest::addColumn<bool>("viaConnect");
        QTest::newRow("connect") << true;
        QTest::newRow("resolve") << false;
    }

    void savedTokenKeptWhenTheBackendFails()
    {
        QFETCH(bool, viaConnect);
        TestEnv env;
        FakeBackend backend;
        backend.useAsApiHosts();
        // The same feedback becomes a CloudDriveException with kNoDomain when no token is saved,
        // as in accessFailures(). With a saved token the ApiException comes through as it is.
        backend.on("POST", kAccess, FakeBackend::Reply::ko(QStringLiteral("needs_domain")));
        env.secrets().insert(kKey, kLiveToken);

        if (viaConnect)
            QVERIFY_THROWS_EXCEPTION(ApiException, awaitTask(CloudDriveService::connect(QStringLiteral("Shop"), kSite)));
        else
            QVERIFY_THROWS_EXCEPTION(ApiException, awaitTask(CloudDriveService::resolve(kSite)));
        QCOMPARE(env.secrets().value(kKey), kLiveToken);
    }

    void emptySavedTokenCountsAsNone()
    {
        TestEnv env;
        FakeBackend backend;
        backend.useAsApiHosts();
        serveAccess(backend, m_drive->url(), kLiveToken);
        env.secrets().insert(kKey, QString());

        // Had the empty text been tried at the drive as a saved token, the refusal would have
        // ended in needsRotation. Instead resolve takes the token from its single request and
        // overwrites the empty entry.
        QCOMPARE(awaitTask(CloudDriveService::resolve(kSite)).token, kLiveToken);
        QCOMPARE(env.secrets().value(kKey), kLiveToken);
        QCOMPARE(accessRequests(backend), 1);
    }

    // A token an older run left in the preferences is used, then moved into the keychain.
    void olderTokenInThePreferencesMoves()
    {
        TestEnv env(TestEnv::Keychain::system);
        FakeBackend backend;
        backend.useAsApiHosts();
        // The backend has no token to show, so the one resolve returns further down can come only
        // from the saved copy.
        serveAccess(backend, m_drive->url(), QString());
        env.seedPreference(kKey, kLiveToken);

        // Reading is what moves the token: after this one call it is in the keychain and gone from
        // the preferences.
        QCOMPARE(awaitTask(CloudDriveService::savedToken(kSite)), std::optional<QString>(kLiveToken));
        QCOMPARE(keychainToken(), std::optional<QString>(kLiveToken));
        QVERIFY(!preferencesHoldToken());
        QCOMPARE(awaitTask(CloudDriveService::resolve(kSite)).token, kLiveToken);

        awaitTask(CloudDriveService::forgetToken(kSite));
        QVERIFY(!keychainToken());
        // Looks through savedToken() once more, because a copy left in the preferences would be
        // found and moved back into the keychain.
        QVERIFY(!awaitTask(CloudDriveService::savedToken(kSite)));
    }
};

QTEST_MAIN(TestCloudDriveService)
#include "test_cloud_drive_service.moc"
