/*
 * Checks the sign-in and sign-out clients together with the plugins or fake channels that answer
 * them. A test sets up a TestEnv, puts either a real plugin or a scripted handler on its
 * messenger, and calls the static client functions, which reach that messenger without being
 * handed it. Results are read with awaitTask, which throws the client's exception, or with
 * awaitError, which gives the error as text. The last test registers the plugins as a group
 * instead of building them one by one.
 */
#include "support/await_task.h"
#include "support/test_env.h"

#include <native/plugins/apple_sign_in_plugin.h>
#include <native/plugins/cloud_identity_plugin.h>
#include <native/plugins/facebook_login_plugin.h>
#include <native/register_generated_plugins.h>
#include <platform/apple_sign_in.h>
#include <platform/cloud_identity.h>
#include <platform/facebook_login.h>

#include <QtTest>

// The native sides that sign-in and sign-out reach on this system, through App's clients.
class TestSignInPlugins : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void appleIsUnavailableOffMac();
    void appleErrorCodesBecomeAuthorizationErrors_data();
    void appleErrorCodesBecomeAuthorizationErrors();
    void appleCredentialFields();
    void cloudIdentityHasNoApp();
    void facebookLogOutWithNothingSignedIn();
    void registeredWithTheProgram();
};

void TestSignInPlugins::appleIsUnavailableOffMac()
{
#ifdef Q_OS_MACOS
    QSKIP("macOS has the system's Sign in with Apple");
#endif
    TestEnv env;
    AppleSignInPlugin plugin(env.messenger());
    try {
        awaitTask(AppleSignIn::getAppleIDCredential({QStringLiteral("email"), QStringLiteral("fullName")},
                                                    QStringLiteral("ab12")));
        // Reached only when no exception was thrown, so an unexpected credential fails the test
        // instead of passing unnoticed.
        QFAIL("Sign in with Apple answered a credential");
    } catch (const AppleAuthorizationException &e) {
        QCOMPARE(e.code(), AppleAuthorizationException::Code::unknown);
        QVERIFY(e.message().contains(QStringLiteral("1000")));
    }
}

void TestSignInPlugins::appleErrorCodesBecomeAuthorizationErrors_data()
{
    QTest::addColumn<QString>("channelCode");
    QTest::addColumn<int>("code"); // -1: stays a channel error
    using Code = AppleAuthorizationException::Code;
    QTest::newRow("canceled") << QStringLiteral("canceled") << int(Code::canceled);
    QTest::newRow("unknown") << QStringLiteral("unknown") << int(Code::unknown);
    QTest::newRow("failed") << QStringLiteral("failed") << int(Code::failed);
    QTest::newRow("notInteractive") << QStringLiteral("notInteractive") << int(Code::notInteractive);
    // A code that is not one of Apple's names must not be turned into an authorization error; it
    // has to reach the caller as the PlatformException it was.
    QTest::newRow("other channel error") << QStringLiteral("bad_arguments") << -1;
}

void TestSignInPlugins::appleErrorCodesBecomeAuthorizationErrors()
{
    QFETCH(QString, channelCode);
    QFETCH(int, code);
    TestEnv env;
    // The handler runs later, from within awaitTask, and keeps its own copy of the code. It
    // answers each call with that error, so the test sees only how the client translates it.
    env.fakeChannel(QStringLiteral("lumeno_kiv/apple_sign_in"), [channelCode](const MethodCall &, std::unique_ptr<MethodResult> r) {
        r->error(channelCode, QStringLiteral("The operation couldn't be completed."));
    });
    try {
        awaitTask(AppleSignIn::getAppleIDCredential({}, QString()));
        QFAIL("no error");
    } catch (const AppleAuthorizationException &e) {
        // The row decides which handler may pass. A row with -1 has to land in the second one and
        // the others here; in the wrong handler, the comparison of `code` fails.
        QCOMPARE(int(e.code()), code);
        QCOMPARE(e.codeName(), channelCode);
        QCOMPARE(e.message(), QStringLiteral("The operation couldn't be completed."));
    } catch (const PlatformException &e) {
        QCOMPARE(code, -1);
        QCOMPARE(e.code(), channelCode);
    }
}

void TestSignInPlugins::appleCredentialFields()
{
    TestEnv env;
    QVariantMap sent;
    env.fakeChannel(QStringLiteral("lumeno_kiv/apple_sign_in"),
                    [&sent](const MethodCall &call, std::unique_ptr<MethodResult> r) {
                        // Filled while awaitTask below is waiting, so `sent` may be read only
                        // after that call has returned.
                        sent = call.arguments.toMap();
                        r->success(QVariantMap{{QStringLiteral("identityToken"), QStringLiteral("a.b.c")},
                                               {QStringLiteral("authorizationCode"), QStringLiteral("code")},
                                               {QStringLiteral("givenName"), QStringLiteral("Ann")}});
                    });
    const AppleIdCredential credential = awaitTask(
        AppleSignIn::getAppleIDCredential({QStringLiteral("email"), QStringLiteral("fullName")}, QStringLiteral("n")));
    QCOMPARE(sent.value(QStringLiteral("scopes")).toStringList(),
             (QStringList{QStringLiteral("email"), QStringLiteral("fullName")}));
    QCOMPARE(sent.value(QStringLiteral("nonce")).toString(), QStringLiteral("n"));
    QCOMPARE(credential.identityToken, std::optional(QStringLiteral("a.b.c")));
    QCOMPARE(credential.authorizationCode, QStringLiteral("code"));
    QCOMPARE(credential.givenName, std::optional(QStringLiteral("Ann")));
    // The reply left out familyName and email. They have to stay without a value, so a caller can
    // tell "not given" from an empty text.
    QVERIFY(!credential.familyName);
    QVERIFY(!credential.email);
}

void TestSignInPlugins::cloudIdentityHasNoApp()
{
    TestEnv env;
    CloudIdentityPlugin plugin(env.messenger());
    QVERIFY(!awaitTask(CloudIdentity::hasInitializedApp()));
    // Asking whether an app exists gets a plain false, while signing out without one is an error.
    // The text holds the code first, then the message.
    QCOMPARE(awaitError(CloudIdentity::signOut()),
             QStringLiteral("PlatformException(no-app, No cloud app has been initialised)"));
}

void TestSignInPlugins::facebookLogOutWithNothingSignedIn()
{
    TestEnv env;
    FacebookLoginPlugin plugin(env.messenger());
    QCOMPARE(awaitError(FacebookLogin::logOut()), QString());
    // An empty text means no error. The second call shows that logging out can be repeated.
    QCOMPARE(awaitError(FacebookLogin::logOut()), QString());
}

void TestSignInPlugins::registeredWithTheProgram()
{
    // The program's registration serves these channels (instead of answering not-implemented).
    TestEnv env;
    QObject owner;
    MessengerPluginRegistry registry(env.messenger(), &owner);
    // No plugin is built by hand here, so the calls below succeed only if this registration has
    // put a handler on each channel.
    RegisterGeneratedPlugins(&registry);
    QVERIFY(!awaitTask(CloudIdentity::hasInitializedApp()));
    awaitTask(FacebookLogin::logOut());
    MethodChannel opener(QStringLiteral("lumeno_kiv/url_opener"), env.messenger());
    // An address the opener refuses: the invalid_url error proves that the plugin is there without
    // opening anything on the machine that runs the test.
    const QVariantMap args{{QStringLiteral("url"), QStringLiteral("file:///")}};
    QVERIFY(awaitError(opener.invokeMethod(QStringLiteral("openUrl"), args)).contains(QStringLiteral("invalid_url")));
#ifndef Q_OS_MACOS
    // The specific exception type matters: it shows that the plugin answered and that the client
    // translated its error.
    QVERIFY_THROWS_EXCEPTION(AppleAuthorizationException, awaitTask(AppleSignIn::getAppleIDCredential({}, QString())));
#endif
}

QTEST_MAIN(TestSignInPlugins)
#include "test_sign_in_plugins.moc"
