/*
 * Stores typed preferences and credentials in a TestEnv and reads them back, partly after a
 * restart of the app. awaitTask() runs each asynchronous call to its result. Credentials::read()
 * looks in the secure store and falls back on the preferences, moving what it finds there; the
 * tests check both places to see that the value is moved and never lost.
 */
#include "support/await_task.h"
#include "support/test_env.h"

#include <platform/credentials.h>
#include <platform/preferences.h>

#include <QtTest>

class TestPreferencesClient : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void typedValuesAcrossARestart();
    void readingAsAnotherTypeFails();
    void credentialLeftInPreferencesMovesToTheKeychain();
    void credentialStaysWhereItIsWhenTheKeychainFails();
};

void TestPreferencesClient::typedValuesAcrossARestart()
{
    TestEnv env;
    Preferences *prefs = awaitTask(Preferences::instance());
    awaitTask(prefs->setInt(QStringLiteral("i"), 7));
    // A whole number is used on purpose: it has to come back as a double and not as the integer 4.
    awaitTask(prefs->setDouble(QStringLiteral("d"), 4.0));
    awaitTask(prefs->setBool(QStringLiteral("b"), true));
    awaitTask(prefs->setString(QStringLiteral("s"), QStringLiteral("x")));
    awaitTask(prefs->setStringList(QStringLiteral("l"), {QStringLiteral("a"), QStringLiteral("b")}));
    env.restartApp();
    // The instance is asked for again after the restart, and the pointer from before is not used
    // any more.
    prefs = awaitTask(Preferences::instance());
    QCOMPARE(prefs->getInt(QStringLiteral("i")), std::optional<qint64>(7));
    QCOMPARE(prefs->getDouble(QStringLiteral("d")), std::optional<double>(4.0));
    QCOMPARE(prefs->getBool(QStringLiteral("b")), std::optional<bool>(true));
    QCOMPARE(prefs->getString(QStringLiteral("s")), std::optional<QString>(QStringLiteral("x")));
    QCOMPARE(prefs->getStringList(QStringLiteral("l")), std::optional<QStringList>({QStringLiteral("a"), QStringLiteral("b")}));
    QVERIFY(!prefs->getString(QStringLiteral("missing")));
}

void TestPreferencesClient::readingAsAnotherTypeFails()
{
    TestEnv env;
    env.seedPreference(QStringLiteral("n"), 5);
    Preferences *prefs = awaitTask(Preferences::instance());
    QVERIFY_THROWS_EXCEPTION(PreferenceTypeError, prefs->getString(QStringLiteral("n")));
    // An integer is not widened to a double: the stored 5 can be read with getInt() alone of the
    // three getters tried here.
    QVERIFY_THROWS_EXCEPTION(PreferenceTypeError, prefs->getDouble(QStringLiteral("n")));
    QCOMPARE(prefs->getInt(QStringLiteral("n")), std::optional<qint64>(5));
}

void TestPreferencesClient::credentialLeftInPreferencesMovesToTheKeychain()
{
    TestEnv env;
    env.seedPreference(QStringLiteral("access_token"), QStringLiteral("tok"));
    QCOMPARE(awaitTask(Credentials::read(QStringLiteral("access_token"))), std::optional<QString>(QStringLiteral("tok")));
    QCOMPARE(env.secrets().value(QStringLiteral("access_token")), QStringLiteral("tok"));
    // The check comes after a restart, so it covers the stored preferences and not just the state
    // of the running app.
    env.restartApp();
    QVERIFY(!awaitTask(Preferences::instance())->containsKey(QStringLiteral("access_token")));

    awaitTask(Credentials::remove(QStringLiteral("access_token")));
    QVERIFY(!env.secrets().contains(QStringLiteral("access_token")));
    // Had the old entry stayed in the preferences, this read would find it and bring the removed
    // credential back.
    QCOMPARE(awaitTask(Credentials::read(QStringLiteral("access_token"))), std::optional<QString>());
}

void TestPreferencesClient::credentialStaysWhereItIsWhenTheKeychainFails()
{
    TestEnv env;
    env.seedPreference(QStringLiteral("login_key"), QStringLiteral("old"));
    // Reading succeeds with no value, so the credential looks absent from the store and the
    // preferences are tried. Writing it to the store then fails, and the old entry must be kept as
    // the one copy left.
    env.fakeChannel(QStringLiteral("lumeno_kiv/secure_store"), [](const MethodCall &call, std::unique_ptr<MethodResult> r) {
        if (call.method == QLatin1String("read"))
            r->success();
        else
            r->error(QStringLiteral("keychain_error"), QStringLiteral("locked"));
    });
    QCOMPARE(awaitTask(Credentials::read(QStringLiteral("login_key"))), std::optional<QString>(QStringLiteral("old")));
    env.restartApp();
    QCOMPARE(awaitTask(Preferences::instance())->getString(QStringLiteral("login_key")), std::optional<QString>(QStringLiteral("old")));
}

QTEST_GUILESS_MAIN(TestPreferencesClient)
#include "test_preferences_client.moc"
