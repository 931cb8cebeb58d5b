/*
 * Checks how SessionManager saves, reads, migrates and clears a login together with its selected
 * page. The login key and access token belong in the keychain, while the user id, email, photo and
 * page go to the preferences, so several tests look into both stores directly. Reading is
 * tolerant: missing values are absent, a damaged page does not spoil the rest, and credentials
 * found in the preferences are moved. TestEnv supplies both stores and can restart the app, which
 * lets a test tell saved data from data held in memory.
 */
#include "support/await_task.h"
#include "support/test_env.h"

#include <platform/preferences.h>
#include <platform/secure_store.h>
#include <services/session_manager.h>
#include <utils/json_text.h>

#include <QFile>
#include <QTest>

namespace {

Preferences *prefs()
{
    return awaitTask(Preferences::instance());
}

// Builds a new page on each call, so comparing two of them compares contents. The cost is written
// as 4.0 to let a test see whether a whole-valued real survives storage, and the nested tables
// cover lists inside objects.
Page samplePage()
{
    return Page::fromJson(JsonText::parse(R"({"id":"p7","title":"Shop","domain":"shop.example","shippingCost":4.0,
        "staff":["ann"],"shipping_tables":[{"id":"t","zones":[{"countries":["it"],"flat":2}]}]})").toMap());
}

// The preferences that clearSession must remove. login_key and access_token are among them because
// an older run may have left them there.
const QStringList kSessionKeys{"user_id", "login_key", "access_token", "email", "photo", "selected_page_id",
                               "selected_page", "stripe_account_id", "stripe_publishable_key",
                               "stripe_location_id", "stripe_customer_id"};

} // namespace

class TestSessionManager : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void nothingStoredGivesAnEmptySession()
    {
        TestEnv env;
        const Session session = awaitTask(SessionManager::getSession());
        QVERIFY(!session.accessToken && !session.email && !session.loginKey && !session.photo);
        QVERIFY(!session.selectedPage && !session.selectedPageId && !session.userId);
        // The page id has its own getter, which must agree with getSession that nothing is stored.
        QCOMPARE(awaitTask(SessionManager::getSelectedPageId()), std::optional<QString>());
        QVERIFY(!awaitTask(SessionManager::hasStoredSession()));
    }

    // Against the real keychain daemon: the credentials live there and only there.
    void savedSessionReadsBackInANewRun()
    {
        TestEnv env(TestEnv::Keychain::system);
        awaitTask(SessionManager::saveSession(42, QStringLiteral("login-key-1"), QStringLiteral("token-1"),
                                             QStringLiteral("ann@example.com"), QStringLiteral("https://x/p.png")));
        awaitTask(SessionManager::setSelectedPage(samplePage()));
        // Begins a new run, so the checks below read what was really saved and not values kept in
        // memory.
        env.restartApp();

        const Session session = awaitTask(SessionManager::getSession());
        QCOMPARE(session.userId, std::optional<qint64>(42));
        QCOMPARE(session.loginKey, std::optional<QString>("login-key-1"));
        QCOMPARE(session.accessToken, std::optional<QString>("token-1"));
        QCOMPARE(session.email, std::optional<QString>("ann@example.com"));
        QCOMPARE(session.photo, std::optional<QString>("https://x/p.png"));
        QCOMPARE(session.selectedPageId, std::optional<QString>("p7"));
        QVERIFY(session.selectedPage);
        // Compares the whole page, so a field lost on the way through JSON would show up here.
        QCOMPARE(*session.selectedPage, samplePage());
        QVERIFY(awaitTask(SessionManager::hasStoredSession()));

        QCOMPARE(awaitTask(SecureStore::read(QStringLiteral("login_key"))), std::optional<QString>("login-key-1"));
        QCOMPARE(awaitTask(SecureStore::read(QStringLiteral("access_token"))), std::optional<QString>("token-1"));
        // Searches the raw file, which finds a credential under whatever key it was written;
        // asking for known keys would not.
        QFile file(env.preferencesFile());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray stored = file.readAll();
        QVERIFY(!stored.contains("login-key-1"));
        QVERIFY(!stored.contains("token-1"));

        // Shows that clearing reaches the system keychain too, and takes this test's credentials
        // out of it.
        awaitTask(SessionManager::clearSession());
        QCOMPARE(awaitTask(SecureStore::read(QStringLiteral("login_key"))), std::optional<QString>());
        QCOMPARE(awaitTask(SecureStore::read(QStringLiteral("access_token"))), std::optional<QString>());
    }

    void valuesNotGivenKeepWhatIsStored()
    {
        TestEnv env;
        awaitTask(SessionManager::saveSession(1, QStringLiteral("k1"), QStringLiteral("t1"), QStringLiteral("a@x"),
                                             QStringLiteral("p1")));
        // Arguments left out mean "leave as stored", not "remove". The token, email and photo of
        // the first call therefore survive a save for a different user id; removal is the work of
        // clearSession.
        awaitTask(SessionManager::saveSession(2, QStringLiteral("k2")));
        const Session session = awaitTask(SessionManager::getSession());
        QCOMPARE(session.userId, std::optional<qint64>(2));
        QCOMPARE(session.loginKey, std::optional<QString>("k2"));
        QCOMPARE(session.accessToken, std::optional<QString>("t1"));
        QCOMPARE(session.email, std::optional<QString>("a@x"));
        QCOMPARE(session.photo, std::optional<QString>("p1"));
    }

    void selectedPageIsStoredAsPageJson()
    {
        TestEnv env;
        awaitTask(SessionManager::setSelectedPage(samplePage()));
        // A single setSelectedPage call stores the id under its own key beside the page.
        QCOMPARE(awaitTask(SessionManager::getSelectedPageId()), std::optional<QString>("p7"));
        const QString stored = *prefs()->getString(QStringLiteral("selected_page"));
        QCOMPARE(stored, QString::fromUtf8(JsonText::serialize(samplePage().toJson())));
        // A serializer that shortens 4.0 to 4 would turn the real into an integer, and the parser
        // treats the two differently.
        QVERIFY(stored.contains(QLatin1String(R"("shippingCost":4.0)")));
    }

    void damagedSelectedPageIsAbsent_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::newRow("JSON array") << QVariant(QStringLiteral("[1,2]"));
        QTest::newRow("not JSON") << QVariant(QStringLiteral("{oops"));
        // Valid JSON that fails one step later, when the page is built, because staff is a text
        // where a list is expected.
        QTest::newRow("bad staff") << QVariant(QStringLiteral(R"({"id":"1","staff":"ann"})"));
        // Not a text at all, so the read of the preference itself has to cope with the wrong type.
        QTest::newRow("not a text") << QVariant(qint64(5));
    }

    void damagedSelectedPageIsAbsent()
    {
        QFETCH(QVariant, stored);
        TestEnv env;
        env.seedPreference(QStringLiteral("selected_page"), stored);
        env.seedPreference(QStringLiteral("selected_page_id"), QStringLiteral("1"));
        env.seedPreference(QStringLiteral("user_id"), qint64(9));
        const Session session = awaitTask(SessionManager::getSession());
        // The damage stays within the page. The id is read from its own key, so it remains usable
        // even though the page is gone.
        QVERIFY(!session.selectedPage);
        QCOMPARE(session.selectedPageId, std::optional<QString>("1"));
        QCOMPARE(session.userId, std::optional<qint64>(9));
    }

    // Credentials an older run left in the preferences: read, then moved into the keychain.
    void olderCredentialsMoveIntoTheKeychain()
    {
        TestEnv env;
        env.seedPreference(QStringLiteral("user_id"), qint64(5));
        env.seedPreference(QStringLiteral("login_key"), QStringLiteral("old-key"));
        env.seedPreference(QStringLiteral("access_token"), QStringLiteral("old-token"));

        // Asked before getSession, to show that a login key still lying in the preferences counts
        // as a login.
        QVERIFY(awaitTask(SessionManager::hasStoredSession()));
        const Session session = awaitTask(SessionManager::getSession());
        QCOMPARE(session.loginKey, std::optional<QString>("old-key"));
        QCOMPARE(session.accessToken, std::optional<QString>("old-token"));
        // Both halves of the move are checked: the values must be in the keychain and gone from
        // the preferences. A copy alone would leave the credentials readable in the file.
        QCOMPARE(env.secrets().value(QStringLiteral("login_key")), QStringLiteral("old-key"));
        QCOMPARE(env.secrets().value(QStringLiteral("access_token")), QStringLiteral("old-token"));
        QVERIFY(!prefs()->containsKey(QStringLiteral("login_key")));
        QVERIFY(!prefs()->containsKey(QStringLiteral("access_token")));
        // containsKey answers for the loaded preferences; reading the file shows that the removal
        // was also written to disk.
        QFile file(env.preferencesFile());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(!file.readAll().contains("old-key"));
    }

    void clearSessionRemovesEveryKeyItNames()
    {
        TestEnv env;
        // Seeds each key so that none can pass the later check merely by never having been there.
        // The user id is stored as an integer, as saveSession's number would be.
        for (const QString &key : kSessionKeys)
            env.seedPreference(key, key == QLatin1String("user_id") ? QVariant(qint64(3)) : QVariant(QStringLiteral("v")));
        // A setting outside the login, which must survive; clearing may not simply empty the whole
        // store.
        env.seedPreference(QStringLiteral("webdav_url"), QStringLiteral("https://drive.example"));
        env.secrets().insert(QStringLiteral("login_key"), QStringLiteral("k"));
        env.secrets().insert(QStringLiteral("access_token"), QStringLiteral("t"));
        // The same test for the keychain: a token stored under another name has to stay.
        env.secrets().insert(QStringLiteral("kiv_drive_token_7"), QStringLiteral("d"));

        awaitTask(SessionManager::clearSession());

        for (const QString &key : kSessionKeys)
            QVERIFY2(!prefs()->containsKey(key), qPrintable(key));
        QVERIFY(!env.secrets().contains(QStringLiteral("login_key")));
        QVERIFY(!env.secrets().contains(QStringLiteral("access_token")));
        QVERIFY(prefs()->containsKey(QStringLiteral("webdav_url")));
        QVERIFY(env.secrets().contains(QStringLiteral("kiv_drive_token_7")));
        // Repeats the question in a new run, so a removal that had happened in memory alone would
        // be caught.
        env.restartApp();
        QVERIFY(!awaitTask(SessionManager::hasStoredSession()));
        QVERIFY(!awaitTask(SessionManager::getSession()).userId);
    }

    void signedInTestCountsPresenceOnly_data()
    {
        QTest::addColumn<QVariant>("userId");
        QTest::addColumn<QString>("keychainKey");
        QTest::addColumn<QString>("olderKey");
        QTest::addColumn<bool>("signedIn");
        QTest::newRow("user id only") << QVariant(qint64(1)) << QString() << QString() << false;
        // An invalid QVariant means that no user id is seeded.
        QTest::newRow("login key only") << QVariant() << "k" << QString() << false;
        QTest::newRow("both") << QVariant(qint64(1)) << "k" << QString() << true;
        // The older place for the login key counts as well as the keychain does.
        QTest::newRow("older login key and user id") << QVariant(qint64(1)) << QString() << "k" << true;
        // The value is not converted, so a user id that is not a number still counts as present.
        QTest::newRow("user id stored as text") << QVariant(QStringLiteral("x")) << "k" << QString() << true;
        // "" is empty but not null, so an empty key is stored, and a stored empty key counts as
        // present.
        QTest::newRow("empty login key") << QVariant(qint64(1)) << "" << QString() << true;
    }

    void signedInTestCountsPresenceOnly()
    {
        QFETCH(QVariant, userId);
        QFETCH(QString, keychainKey);
        QFETCH(QString, olderKey);
        QFETCH(bool, signedIn);
        TestEnv env;
        if (userId.isValid())
            env.seedPreference(QStringLiteral("user_id"), userId);
        // isNull() rather than isEmpty(): QString() means "do not store", while "" must reach the
        // keychain for the last row to test anything.
        if (!keychainKey.isNull())
            env.secrets().insert(QStringLiteral("login_key"), keychainKey);
        if (!olderKey.isNull())
            env.seedPreference(QStringLiteral("login_key"), olderKey);
        QCOMPARE(awaitTask(SessionManager::hasStoredSession()), signedIn);
    }
};

// A QCoreApplication is enough, since the awaited tasks need an event loop but no windows. The moc
// file included after it holds the generated code for the Q_OBJECT class defined in this source.
QTEST_GUILESS_MAIN(TestSessionManager)
#include "test_session_manager.moc"
