// The connected drive: connect, restore at start, forget; the token only in the keychain.
#include "support/test_env.h"
#include "webdav_test_drive.h"

#include <platform/preferences.h>
#include <platform/secure_store.h>

#include <QTest>

using namespace WebdavTestDrive;

namespace {

// One service object serves all the tests in this program, so what a test left connected could
// reach the next; each test builds its own TestEnv before touching the drive.
WebDAVService &drive()
{
    return WebDAVService::instance();
}

// The request is not looked at: a probe and a listing get the same status, with a multistatus body
// that holds no entry.
FakeWebdavServer::Handler answering(int status)
{
    return [status](const FakeWebdavServer::Request &) {
        return FakeWebdavServer::Response{status, multistatus(""), {}, false, std::nullopt};
    };
}

// Asked for anew at each use, so no test keeps a pointer from before restartApp() or init().
Preferences *prefs()
{
    return awaitTask(Preferences::instance());
}

// What a connection stores outside the keychain. The token's key "webdav_pass" is left out because
// its place differs: logoutForgetsEverything() adds it by hand, the sandbox test looks for it
// among the secrets.
const QStringList kPreferenceKeys{"webdav_url", "webdav_user", "webdav_page_id", "webdav_label"};

} // namespace

class TestWebdavConnection : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void connectSavesAndSurvivesRestart();
    void connectMovesAnOlderTokenOutOfThePreferences();
    void failedConnectKeepsTheDriveBefore();
    void rejectedListingKeepsTheConnection();
    void initMovesAnOlderTokenIntoTheKeychain();
    void initDropsTheOldSandbox_data();
    void initDropsTheOldSandbox();
    void logoutForgetsEverything();
};

void TestWebdavConnection::connectSavesAndSurvivesRestart()
{
    // With Keychain::system the token is read back through SecureStore; the tests on a default
    // TestEnv look into env.secrets() instead.
    TestEnv env(TestEnv::Keychain::system);
    FakeWebdavServer server(answering(207));

    // The address is given as "/dav", without a closing slash; what is saved and restored must be
    // "/dav/", the form to which folder paths can be appended.
    QVERIFY(awaitTask(drive().connect(server.url(QStringLiteral("/dav")), QStringLiteral("shop.example"),
                                      QStringLiteral("s3cret"), QStringLiteral("My shop"), QStringLiteral("17"))));
    const QString base = server.url(QStringLiteral("/dav/"));
    QCOMPARE(prefs()->getString(QStringLiteral("webdav_url")), std::optional(base));
    QCOMPARE(prefs()->getString(QStringLiteral("webdav_user")), std::optional<QString>(QStringLiteral("shop.example")));
    QCOMPARE(prefs()->getString(QStringLiteral("webdav_page_id")), std::optional<QString>(QStringLiteral("17")));
    QCOMPARE(prefs()->getString(QStringLiteral("webdav_label")), std::optional<QString>(QStringLiteral("My shop")));
    QVERIFY(!prefs()->containsKey(QStringLiteral("webdav_pass")));
    QCOMPARE(awaitTask(SecureStore::read(QStringLiteral("webdav_pass"))), std::optional<QString>(QStringLiteral("s3cret")));
    // Looking up the one key would miss a token written under another name, so the raw bytes of
    // the preferences file are searched as well.
    QFile stored(env.preferencesFile());
    QVERIFY(stored.open(QIODevice::ReadOnly));
    QVERIFY(!stored.readAll().contains("s3cret"));

    // The drive must be empty between the restart and init(). Otherwise the values compared below
    // could be left over in memory and would prove nothing about storage.
    env.restartApp();
    QVERIFY(!drive().baseUrl());
    awaitTask(drive().init());
    QCOMPARE(drive().baseUrl(), std::optional(base));
    QCOMPARE(drive().username(), std::optional<QString>(QStringLiteral("shop.example")));
    QCOMPARE(drive().token(), std::optional<QString>(QStringLiteral("s3cret")));
    QCOMPARE(drive().pageId(), std::optional<QString>(QStringLiteral("17")));
    QCOMPARE(drive().label(), std::optional<QString>(QStringLiteral("My shop")));
    // Expected from the user name alone: "shop.example" gives "sites/shop.example/".
    QCOMPARE(drive().remotePath(), std::optional<QString>(QStringLiteral("sites/shop.example/")));
}

void TestWebdavConnection::connectMovesAnOlderTokenOutOfThePreferences()
{
    TestEnv env;
    // Seeded before connecting: a token that already lies in the preferences has to go when the
    // new one is stored, or two tokens would remain, "old" and "new".
    env.seedPreference(QStringLiteral("webdav_pass"), QStringLiteral("old"));
    FakeWebdavServer server(answering(200));

    // The server answers 200 here, not the 207 of the other connecting tests, and the connection
    // must be saved all the same.
    awaitTask(drive().connect(server.url(), QStringLiteral("u"), QStringLiteral("new"), QStringLiteral("L"), QStringLiteral("1")));
    QVERIFY(!prefs()->containsKey(QStringLiteral("webdav_pass")));
    QCOMPARE(env.secrets().value(QStringLiteral("webdav_pass")), QStringLiteral("new"));
}

void TestWebdavConnection::failedConnectKeepsTheDriveBefore()
{
    TestEnv env;
    FakeWebdavServer first;
    // Sets up the drive whose address, page id "42" and token "tok-en" must outlive the refused
    // attempt below.
    connectTo(first, answering(207));
    FakeWebdavServer second(answering(401));

    const QString error = awaitError(drive().connect(second.url(), QStringLiteral("other"), QStringLiteral("bad"),
                                                     QStringLiteral("Other"), QStringLiteral("2")));
    QCOMPARE(error, QStringLiteral("Cloud Drive rejected these credentials. Generate a new token and try again."));
    // Memory and storage are checked apart: a connect() that wrote its new values before the
    // server accepted them would show in one or the other.
    QCOMPARE(drive().baseUrl(), std::optional(first.url()));
    QCOMPARE(drive().pageId(), std::optional<QString>(QStringLiteral("42")));
    QCOMPARE(prefs()->getString(QStringLiteral("webdav_url")), std::optional(first.url()));
    QCOMPARE(env.secrets().value(QStringLiteral("webdav_pass")), QStringLiteral("tok-en"));
}

void TestWebdavConnection::rejectedListingKeepsTheConnection()
{
    TestEnv env;
    FakeWebdavServer server;
    connectTo(server, answering(401));

    // A 401 to a listing is told to the caller and nothing more. The token, the address and the
    // secret stay until logout() or another connect().
    QCOMPARE(awaitError(drive().listItems(QStringLiteral("/"))), QStringLiteral("The Cloud Drive token is no longer valid."));
    QVERIFY(drive().token());
    QVERIFY(prefs()->containsKey(QStringLiteral("webdav_url")));
    QVERIFY(env.secrets().contains(QStringLiteral("webdav_pass")));
}

void TestWebdavConnection::initMovesAnOlderTokenIntoTheKeychain()
{
    TestEnv env(TestEnv::Keychain::system);
    // No server is started in this test, so init() has to restore the drive from storage with
    // nobody answering at that address.
    env.seedPreference(QStringLiteral("webdav_url"), QStringLiteral("http://127.0.0.1:1/"));
    env.seedPreference(QStringLiteral("webdav_user"), QStringLiteral("u"));
    env.seedPreference(QStringLiteral("webdav_pass"), QStringLiteral("older"));

    awaitTask(drive().init());
    QCOMPARE(drive().token(), std::optional<QString>(QStringLiteral("older")));
    QVERIFY(!prefs()->containsKey(QStringLiteral("webdav_pass")));
    QCOMPARE(awaitTask(SecureStore::read(QStringLiteral("webdav_pass"))), std::optional<QString>(QStringLiteral("older")));
    // No page id was seeded, so it must come back as absent, not as an empty string.
    QVERIFY(!drive().pageId());
}

void TestWebdavConnection::initDropsTheOldSandbox_data()
{
    // The checks expect `!sandbox`: with the flag on, each stored value must be gone; with it off,
    // each must still be there.
    QTest::addColumn<bool>("sandbox");
    QTest::newRow("sandbox on: disconnected") << true;
    QTest::newRow("sandbox off: restored") << false;
}

void TestWebdavConnection::initDropsTheOldSandbox()
{
    QFETCH(bool, sandbox);
    TestEnv env;
    for (const QString &key : kPreferenceKeys)
        env.seedPreference(key, key + QStringLiteral("-value"));
    // The flag is seeded in both rows, once true and once false. Its mere presence must not
    // disconnect the drive; its value decides.
    env.seedPreference(QStringLiteral("webdav_is_sandbox"), sandbox);
    env.seedPreference(QStringLiteral("webdav_sandbox_files"), QStringLiteral("[]"));
    env.secrets().insert(QStringLiteral("webdav_pass"), QStringLiteral("t"));

    awaitTask(drive().init());
    // Both sandbox keys go in either row, so a later start finds neither.
    QVERIFY(!prefs()->containsKey(QStringLiteral("webdav_is_sandbox")));
    QVERIFY(!prefs()->containsKey(QStringLiteral("webdav_sandbox_files")));
    for (const QString &key : kPreferenceKeys)
        QCOMPARE(prefs()->containsKey(key), !sandbox);
    QCOMPARE(env.secrets().contains(QStringLiteral("webdav_pass")), !sandbox);
    // The seeded address is "webdav_url-value", which is no URL, so only its presence is compared.
    QCOMPARE(drive().baseUrl().has_value(), !sandbox);
    QCOMPARE(drive().token().has_value(), !sandbox);
}

void TestWebdavConnection::logoutForgetsEverything()
{
    TestEnv env(TestEnv::Keychain::system);
    FakeWebdavServer server;
    connectTo(server, answering(207));
    // Seeded after connecting, since connect() itself removes this key. It leaves a token in two
    // places, and logout() has to clear both.
    env.seedPreference(QStringLiteral("webdav_pass"), QStringLiteral("stale copy"));

    awaitTask(drive().logout());
    QVERIFY(!drive().baseUrl() && !drive().username() && !drive().token() && !drive().pageId() && !drive().label());
    QVERIFY(!drive().remotePath());
    for (const QString &key : kPreferenceKeys + QStringList{QStringLiteral("webdav_pass")})
        QVERIFY2(!prefs()->containsKey(key), qPrintable(key));
    QCOMPARE(awaitTask(SecureStore::read(QStringLiteral("webdav_pass"))), std::nullopt);
    // Without a connection the quota is simply absent; the call must not end in an error.
    QCOMPARE(awaitTask(drive().fetchQuota()), std::nullopt);
}

// Runs on a QCoreApplication, so no display is needed. The .moc include after it is required
// because the Q_OBJECT class stands in a .cpp file.
QTEST_GUILESS_MAIN(TestWebdavConnection)
#include "test_webdav_connection.moc"
