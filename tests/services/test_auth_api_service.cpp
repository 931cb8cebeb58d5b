/*
 * Checks sign-in, sign-up and password recovery in AuthApiService against a local fake server. A
 * sign-in goes through one chain: the request is sent, the reply is judged, the session is stored,
 * and the profile is then fetched with the new key. The tests look at each link, from the headers,
 * form and query that arrive to the stored session and the number of profile requests. Tables of
 * replies pin which message the user gets for each kind of failure. Several tests also search the
 * captured log for passwords, tokens and keys.
 */
#include "support/await_task.h"
#include "support/fake_backend.h"
#include "support/log_capture.h"
#include "support/test_env.h"

#include <platform/preferences.h>
#include <services/auth_api_service.h>
#include <services/base_api_service.h>
#include <services/profile_store.h>
#include <services/session_manager.h>

#include <QTest>

// Lets the arguments travel as a QTest data column, which is kept in a QVariant. The macro has to
// stand outside any namespace and before the first use as a column.
Q_DECLARE_METATYPE(LoginArguments)

namespace {

const QString kSignIn = QStringLiteral("/api/login/auth/json");
// Serves two callers: registerUser, and login with the Facebook, Google and Apple providers. The
// password sign-in uses the other path.
const QString kRegister = QStringLiteral("/api/user/register/json");
const QString kRecover = QStringLiteral("/api/user/recoverPassword/json");
const QString kProfile = QStringLiteral("/api/profile/info/json/");

// The login key contains "+", "/" and "=", so it also shows whether the profile request that
// follows encodes it properly.
const QByteArray kOkReply = R"({"result":"ok","uid":42,"login_key":"lk+/=1","access_token":"at-1",
    "email":"ann@example.com","photo":"https://cdn.example/ann.png"})";

// A successful sign-in goes on to fetch the profile, so tests that expect success need this answer
// in place first.
void answerProfile(FakeBackend &backend)
{
    backend.on("GET", kProfile, FakeBackend::Reply::json(QByteArray(R"({"email":"ann@example.com","username":"ann"})")));
}

} // namespace

class TestAuthApiService : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void passwordSignInSendsCredentialsInHeadersOnly_data()
    {
        QTest::addColumn<bool>("olderSession");
        QTest::newRow("first sign-in") << false;
        QTest::newRow("older session stored") << true;
    }

    void passwordSignInSendsCredentialsInHeadersOnly()
    {
        QFETCH(bool, olderSession);
        TestEnv env;
        LogCapture log;
        FakeBackend backend;
        backend.useAsApiHosts();
        backend.on("POST", kSignIn, FakeBackend::Reply::json(kOkReply));
        answerProfile(backend);
        // With a session already stored, the sign-in request still carries its identity in the
        // headers. The new session must replace it afterwards.
        if (olderSession)
            awaitTask(SessionManager::saveSession(7, QStringLiteral("old-key")));

        const LoginResult result = awaitTask(AuthApiService::login(
            LoginProvider::custom, {.username = QStringLiteral("ann"), .password = QStringLiteral("s3cret pass")}));
        // The three parts are success, the message and the message key. A success has an empty
        // message and no key.
        QCOMPARE(result, (LoginResult{true, QString(), std::nullopt}));

        // value(0) gives an empty request when none arrived, so the checks below fail instead of
        // reading past the end of the list.
        const FakeBackend::Request request = backend.requestsTo(kSignIn).value(0);
        QCOMPARE(request.method, QByteArray("POST"));
        // The password must not appear in the body or the form as well as in the headers.
        QVERIFY(request.body.isEmpty());
        QVERIFY(request.formFields.isEmpty());
        QCOMPARE(request.header("USERNAME"), QStringLiteral("ann"));
        QCOMPARE(request.header("PASSWORD"), QStringLiteral("s3cret pass"));
        QCOMPARE(request.header("X-Requested-With"), QStringLiteral("XMLHttpRequest"));
        // The older identity is sent exactly when there is one. A first sign-in has no UID header
        // at all, not an empty one.
        QCOMPARE(request.hasHeader("UID"), olderSession);
        if (olderSession)
            QCOMPARE(request.header("LKEY"), QStringLiteral("old-key"));

        // The session is stored, then the profile fetched with it.
        const Session session = awaitTask(SessionManager::getSession());
        QCOMPARE(session.userId, std::optional<qint64>(42));
        QCOMPARE(session.loginKey, std::optional<QString>("lk+/=1"));
        QCOMPARE(session.accessToken, std::optional<QString>("at-1"));
        QCOMPARE(session.photo, std::optional<QString>("https://cdn.example/ann.png"));
        const FakeBackend::Request profileRequest = backend.requestsTo(kProfile).value(0);
        // The id is 42 even when 7 was stored before, so the profile is requested after the new
        // session has been saved.
        QCOMPARE(profileRequest.queryItem("_uid"), QStringLiteral("42"));
        QCOMPARE(profileRequest.queryItem("_lkey"), QStringLiteral("lk+/=1"));
        QCOMPARE(ProfileStore::instance().profile()->username, std::optional<QString>("ann"));

        // The push-token sync has no cloud app here: it neither writes nor prints.
        QVERIFY(!awaitTask(Preferences::instance())->containsKey(QStringLiteral("fcm_token_synced")));
        QVERIFY(log.startingWith(QStringLiteral("[FCM]")).isEmpty());

        // The whole list is compared: the address is printed once, and nothing is appended to it.
        QCOMPARE(log.startingWith(QStringLiteral("🔐 LOGIN URL: ")),
                 QStringList{QStringLiteral("🔐 LOGIN URL: ") + backend.baseUrl() + kSignIn});
        QCOMPARE(log.startingWith(QStringLiteral("🔐 LOGIN STATUS: ")), QStringList{QStringLiteral("🔐 LOGIN STATUS: 200")});
        // "login_key" is a field name, not a secret. It is in the list because finding it would
        // mean the reply body had been printed.
        for (const char *secret : {"s3cret", "lk+/=1", "at-1", "login_key"})
            QVERIFY2(!log.mentions(QString::fromLatin1(secret)), secret);
    }

    void signInReplies_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("success");
        QTest::addColumn<QString>("message");
        QTest::addColumn<qint64>("storedUserId"); // -1: nothing stored

        // A user id sent as text is accepted when it is a whole number: "42" is stored as 42.
        QTest::newRow("uid as text") << 200 << QByteArray(R"({"result":"ok","uid":"42","login_key":"k"})") << true
                                     << "" << qint64(42);
        // An "ok" without a usable user id and login key starts no session: a failure.
        const QString noSession = QStringLiteral("The server did not start a session.");
        // A real number such as 42.5 is not cut down to 42. It counts as no user id, so no session
        // starts.
        QTest::newRow("uid as real") << 200 << QByteArray(R"({"result":"ok","uid":42.5,"login_key":"k"})") << false
                                     << noSession << qint64(-1);
        QTest::newRow("uid missing") << 200 << QByteArray(R"({"result":"ok","login_key":"k"})") << false << noSession
                                     << qint64(-1);
        QTest::newRow("login key missing") << 200 << QByteArray(R"({"result":"ok","uid":42})") << false << noSession
                                           << qint64(-1);
        QTest::newRow("login key empty") << 200 << QByteArray(R"({"result":"ok","uid":42,"login_key":""})") << false
                                         << noSession << qint64(-1);
        // The server's own feedback, when there is some, goes before the standard text about the
        // missing session.
        QTest::newRow("no session, with feedback")
            << 200 << QByteArray(R"({"result":"ok","uid":null,"feedback":"Confirm your e-mail first"})") << false
            << "Confirm your e-mail first" << qint64(-1);
        QTest::newRow("other result, no message")
            << 200 << QByteArray(R"({"result":"wait"})") << false << "Invalid credentials" << qint64(-1);
        // "KO" in capitals is not taken for "ko" but for some other result. Its feedback is there,
        // though empty, so it is used as it is and "Locked" is not looked at.
        QTest::newRow("other result, empty feedback")
            << 200 << QByteArray(R"({"result":"KO","feedback":"","error":"Locked"})") << false << "" << qint64(-1);
        // Null feedback counts as absent, unlike the empty one above, so the "error" text is used.
        QTest::newRow("other result, null feedback, error")
            << 200 << QByteArray(R"({"feedback":null,"error":"Locked"})") << false << "Locked" << qint64(-1);
        QTest::newRow("ko with feedback")
            << 200 << QByteArray(R"({"result":"ko","feedback":"Wrong password"})") << false << "Wrong password"
            << qint64(-1);
        // A plain "ko" has its own default text, which differs from the "Invalid credentials" of
        // an unknown result.
        QTest::newRow("ko without feedback")
            << 200 << QByteArray(R"({"result":"ko"})") << false << "An error occurred" << qint64(-1);
        QTest::newRow("401 with feedback") << 401 << QByteArray(R"({"result":"ko","feedback":"Account locked"})")
                                           << false << "Account locked" << qint64(-1);
        // For an error status an empty feedback is not enough, and the message is made from the
        // status: 401 gives "Server error: 401".
        QTest::newRow("401 with empty feedback")
            << 401 << QByteArray(R"({"feedback":""})") << false << "Server error: 401" << qint64(-1);
        // The HTML page is not shown to the user. Only its status reaches the message.
        QTest::newRow("502 with HTML") << 502 << QByteArray("<html><body>Bad gateway</body></html>") << false
                                       << "Server error: 502" << qint64(-1);
        QTest::newRow("body not JSON") << 200 << QByteArray("<html>ok</html>") << false << "Failed to parse response"
                                       << qint64(-1);
        // Valid JSON that is not an object is reported like a body that can't be parsed.
        QTest::newRow("JSON array") << 200 << QByteArray(R"(["ok"])") << false << "Failed to parse response"
                                    << qint64(-1);
    }

    void signInReplies()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, success);
        QFETCH(QString, message);
        QFETCH(qint64, storedUserId);
        TestEnv env;
        LogCapture log;
        FakeBackend backend;
        backend.useAsApiHosts();
        // Picks the kind of reply from the first character, so the HTML rows are sent as text and
        // the others as JSON.
        const bool isJson = body.startsWith('{') || body.startsWith('[');
        backend.on("POST", kSignIn, isJson ? FakeBackend::Reply::json(body, status) : FakeBackend::Reply::text(body, status));
        answerProfile(backend);

        const LoginResult result = awaitTask(AuthApiService::login(
            LoginProvider::custom, {.username = QStringLiteral("ann"), .password = QStringLiteral("pw")}));
        QCOMPARE(result.success, success);
        QCOMPARE(result.message, message);
        QVERIFY(!result.messageKey);

        const Session session = awaitTask(SessionManager::getSession());
        // A missing user id becomes -1, which is the table's sign for "nothing stored".
        QCOMPARE(session.userId.value_or(-1), storedUserId);
        // Only a successful sign-in fetches the profile.
        QCOMPARE(backend.requestsTo(kProfile).size(), success ? 1 : 0);
        QVERIFY(!log.mentions(QString::fromUtf8(body)));
    }

    // A reply that starts no session leaves an older one as it was, for sign-in and sign-up.
    void okWithoutSessionKeepsTheStores()
    {
        TestEnv env;
        FakeBackend backend;
        backend.useAsApiHosts();
        // User id and e-mail differ from the stored ones and the login key is missing. If only
        // part of this reply were saved, the comparisons below would show it.
        const QByteArray noKey = R"({"result":"ok","uid":43,"email":"bob@example.com"})";
        backend.on("POST", kSignIn, FakeBackend::Reply::json(noKey));
        backend.on("POST", kRegister, FakeBackend::Reply::json(noKey));
        answerProfile(backend);
        awaitTask(SessionManager::saveSession(7, QStringLiteral("old-key"), std::nullopt, QStringLiteral("ann@example.com")));

        const LoginResult signIn = awaitTask(AuthApiService::login(
            LoginProvider::custom, {.username = QStringLiteral("bob"), .password = QStringLiteral("pw")}));
        const LoginResult signUp = awaitTask(AuthApiService::registerUser("bob@example.com", "pw", "bob"));
        // Both calls must give the same failure, so the rule that a session needs a login key
        // holds for signing up too.
        for (const LoginResult &result : {signIn, signUp})
            QCOMPARE(result, (LoginResult{false, QStringLiteral("The server did not start a session."), std::nullopt}));

        const Session session = awaitTask(SessionManager::getSession());
        QCOMPARE(session.userId, std::optional<qint64>(7));
        QCOMPARE(session.loginKey, std::optional<QString>("old-key"));
        QCOMPARE(session.email, std::optional<QString>("ann@example.com"));
        // Without a new session there is nothing to fetch a profile for, even though the older
        // session is still valid.
        QVERIFY(backend.requestsTo(kProfile).isEmpty());
    }

    // A line break in a header value would smuggle in headers of its own: such credentials
    // are refused before anything is sent.
    void lineBreaksInCredentialsAreNeverSent_data()
    {
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("password");
        // A carriage return with a line feed would add a forged LKEY header here. The second row
        // tries a line feed alone, in the password.
        QTest::newRow("user name") << QStringLiteral("ann\r\nLKEY: forged") << QStringLiteral("pw");
        QTest::newRow("password") << QStringLiteral("ann") << QStringLiteral("pw\nX-Other: 1");
    }

    void lineBreaksInCredentialsAreNeverSent()
    {
        QFETCH(QString, username);
        QFETCH(QString, password);
        TestEnv env;
        FakeBackend backend;
        backend.useAsApiHosts();
        // The server would answer with a full success, so a failure can't come from the reply.
        backend.on("POST", kSignIn, FakeBackend::Reply::json(kOkReply));
        const LoginResult result =
            awaitTask(AuthApiService::login(LoginProvider::custom, {.username = username, .password = password}));
        QCOMPARE(result, (LoginResult{false, QStringLiteral("Invalid credentials"), std::nullopt}));
        // No request of any kind may have arrived, not just none with the broken value.
        QVERIFY(backend.requests().isEmpty());
    }

    void failingStoreGivesParseFailure()
    {
        TestEnv env;
        FakeBackend backend;
        backend.useAsApiHosts();
        backend.on("POST", kSignIn, FakeBackend::Reply::json(kOkReply));
        // Reading works (the request needs the session); storing the new one fails.
        env.fakeChannel(QStringLiteral("lumeno_kiv/secure_store"), [](const MethodCall &call, std::unique_ptr<MethodResult> r) {
            // A read answers with an empty value, as if nothing were stored, so the request can be
            // built. Every other call on the channel fails.
            if (call.method == QLatin1String("read"))
                r->success(QVariant());
            else
                r->error(QStringLiteral("locked"), QStringLiteral("keychain locked"));
        });
        const LoginResult result = awaitTask(AuthApiService::login(LoginProvider::custom, {.username = QStringLiteral("a")}));
        QCOMPARE(result.success, false);
        // The reply itself was fine. A failure while storing the session gives the same text as a
        // body that can't be read.
        QCOMPARE(result.message, QStringLiteral("Failed to parse response"));
    }

    void noResponseGivesTheFailureText()
    {
        TestEnv env;
        FakeBackend backend;
        backend.useAsApiHosts();
        // The server takes the request and stays silent, so the call ends by its timeout. That is
        // cut to 200 ms to keep the test short.
        backend.on("POST", kSignIn, FakeBackend::Reply::never());
        BaseApiService::setTimeoutMs(200);
        const LoginResult result = awaitTask(AuthApiService::login(LoginProvider::custom, {.username = QStringLiteral("a")}));
        QCOMPARE(result.success, false);
        QVERIFY(!result.message.isEmpty());
        // The wording is left open, but it must not be the parse message: nothing came back that
        // could have been parsed.
        QVERIFY(result.message != QStringLiteral("Failed to parse response"));
    }

    void providerRequests_data()
    {
        // The provider travels as a plain number and is cast back in the test.
        QTest::addColumn<int>("provider");
        QTest::addColumn<LoginArguments>("arguments");
        QTest::addColumn<TextPairs>("fields");
        QTest::addColumn<TextPairs>("query");

        // Pasted unescaped into a query, this token would be cut at "&" and leave an extra item
        // x=y. Its first letters are also what the log is searched for later.
        const QString token = QStringLiteral("eyJ.a+b/c=&x=y");
        // Facebook's access token goes into the form and nothing is put into the query.
        QTest::newRow("facebook") << int(LoginProvider::facebook)
                                  << LoginArguments{.email = QStringLiteral("ann@example.com"), .fbAccessToken = "fb-1"}
                                  << TextPairs{{"email", "ann@example.com"}, {"access_token", "fb-1"}} << TextPairs{};
        // An e-mail that isn't given is left out of the form altogether instead of being sent
        // empty.
        QTest::newRow("facebook without email")
            << int(LoginProvider::facebook) << LoginArguments{.fbAccessToken = "fb-1"}
            << TextPairs{{"access_token", "fb-1"}} << TextPairs{};
        // The token is sent twice under different names: "idToken" in the form and "id_token" in
        // the query.
        QTest::newRow("google") << int(LoginProvider::google) << LoginArguments{.googleToken = token}
                                << TextPairs{{"google", "true"}, {"android", "true"}, {"idToken", token}}
                                << TextPairs{{"id_token", token}, {"google", "true"}, {"android", "true"}};
        QTest::newRow("apple with full name")
            << int(LoginProvider::apple)
            << LoginArguments{.email = "a@privaterelay.example", .appleToken = token, .appleAuthCode = "code-1",
                              .appleNonce = "ab12", .appleFullName = "Ann Lee"}
            << TextPairs{{"apple", "true"}, {"ios", "true"}, {"idToken", token}, {"code", "code-1"},
                         {"nonce", "ab12"}, {"email", "a@privaterelay.example"}, {"name", "Ann Lee"}}
            << TextPairs{{"id_token", token}, {"apple", "true"}, {"ios", "true"}};
        // An empty full name is handled like a missing one: no "name" field is sent, and with no
        // e-mail given there is no "email" field either.
        QTest::newRow("apple with empty full name")
            << int(LoginProvider::apple)
            << LoginArguments{.appleToken = token, .appleAuthCode = "code-1", .appleNonce = "ab12", .appleFullName = ""}
            << TextPairs{{"apple", "true"}, {"ios", "true"}, {"idToken", token}, {"code", "code-1"}, {"nonce", "ab12"}}
            << TextPairs{{"id_token", token}, {"apple", "true"}, {"ios", "true"}};
    }

    void providerRequests()
    {
        QFETCH(int, provider);
        QFETCH(LoginArguments, arguments);
        QFETCH(TextPairs, fields);
        QFETCH(TextPairs, query);
        TestEnv env;
        LogCapture log;
        FakeBackend backend;
        backend.useAsApiHosts();
        backend.on("POST", kRegister, FakeBackend::Reply::json(kOkReply));
        answerProfile(backend);

        const LoginResult result = awaitTask(AuthApiService::login(LoginProvider(provider), arguments));
        QVERIFY2(result.success, qPrintable(result.message));
        const FakeBackend::Request request = backend.requestsTo(kRegister).value(0);
        // Fields are compared as an ordered list, so a field too many or in another place fails
        // the row.
        QCOMPARE(request.formFields, fields);
        // The token arrives whole: nothing in it ends the value or adds an item.
        QCOMPARE(request.query.queryItems(QUrl::FullyDecoded), query);
        QVERIFY(!request.hasHeader("USERNAME") && !request.hasHeader("PASSWORD"));
        // The printed address ends at the path, although Google and Apple requests carry their
        // token in the query.
        QCOMPARE(log.startingWith(QStringLiteral("🔐 LOGIN URL: ")),
                 QStringList{QStringLiteral("🔐 LOGIN URL: ") + backend.baseUrl() + kRegister});
        QVERIFY(!log.mentions(QStringLiteral("eyJ")));
        QCOMPARE(awaitTask(SessionManager::getSession()).userId, std::optional<qint64>(42));
    }

    void registerSendsTheFormAndStoresTheSession()
    {
        TestEnv env;
        LogCapture log;
        FakeBackend backend;
        backend.useAsApiHosts();
        backend.on("POST", kRegister, FakeBackend::Reply::json(kOkReply));
        answerProfile(backend);

        // The password has a space on each side and must reach the server untrimmed.
        const LoginResult result = awaitTask(
            AuthApiService::registerUser(QStringLiteral("ann@example.com"), QStringLiteral(" pw "), QStringLiteral("ann")));
        QCOMPARE(result, (LoginResult{true, QString(), std::nullopt}));
        QCOMPARE(backend.requestsTo(kRegister).value(0).formFields,
                 (TextPairs{{"email", "ann@example.com"}, {"username", "ann"}, {"password", " pw "}}));
        QCOMPARE(awaitTask(SessionManager::getSession()).loginKey, std::optional<QString>("lk+/=1"));
        QCOMPARE(backend.requestsTo(kProfile).size(), 1);
        // Signing up prints nothing, while a sign-in prints its address and status.
        QVERIFY(log.all().isEmpty());

        // The same path now answers with a refusal, whose text must become the message unchanged.
        backend.on("POST", kRegister, FakeBackend::Reply::ko(QStringLiteral("E-mail already in use")));
        QCOMPARE(awaitTask(AuthApiService::registerUser("ann@example.com", "pw", "ann")),
                 (LoginResult{false, QStringLiteral("E-mail already in use"), std::nullopt}));
    }

    void recoverPassword_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("success");
        QTest::addColumn<QString>("message");
        QTest::newRow("ok with feedback") << 200 << QByteArray(R"({"result":"ok","feedback":"Check your mail"})")
                                          << true << "Check your mail";
        // The body decides here, not the status: a 500 that says "ok" is a success. Sign-in
        // differs, where an error status makes it fail.
        QTest::newRow("500 with ok") << 500 << QByteArray(R"({"result":"ok"})") << true << "";
        QTest::newRow("404 with ko") << 404 << QByteArray(R"({"result":"ko","feedback":"Unknown"})") << false
                                     << "Unknown";
        QTest::newRow("ko through the client")
            << 200 << QByteArray(R"({"result":"ko","feedback":"No such user"})") << false << "No such user";
        // "OK" in capitals is not a success, so the row fails. Its numeric feedback 42 is still
        // turned into the text "42".
        QTest::newRow("numeric feedback") << 200 << QByteArray(R"({"result":"OK","feedback":42})") << false << "42";
        // An array has neither result nor feedback, which gives a failure with an empty message.
        QTest::newRow("JSON array") << 200 << QByteArray(R"([1])") << false << "";
    }

    void recoverPassword()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, success);
        QFETCH(QString, message);
        TestEnv env;
        FakeBackend backend;
        backend.useAsApiHosts();
        backend.on("POST", kRecover, FakeBackend::Reply::json(body, status));

        const LoginResult result = awaitTask(AuthApiService::recoverPassword(QStringLiteral("ann@example.com")));
        QCOMPARE(result.success, success);
        QCOMPARE(result.message, message);
        QCOMPARE(backend.lastRequest().formFields, (TextPairs{{"email", "ann@example.com"}}));
    }

    void recoverPasswordWithHtmlReplyFails()
    {
        TestEnv env;
        FakeBackend backend;
        backend.useAsApiHosts();
        // Not JSON at all: the call must still end in a result with some message, and that message
        // must not quote the page.
        backend.on("POST", kRecover, FakeBackend::Reply::text("<html>503</html>", 503));
        const LoginResult result = awaitTask(AuthApiService::recoverPassword(QStringLiteral("ann@example.com")));
        QCOMPARE(result.success, false);
        QVERIFY(!result.message.isEmpty());
        QVERIFY(!result.message.contains(QStringLiteral("<html>")));
    }

    void providerNames()
    {
        // The names include the type in front of the value.
        QCOMPARE(toString(LoginProvider::custom), QStringLiteral("LoginProvider.custom"));
        QCOMPARE(toString(LoginProvider::apple), QStringLiteral("LoginProvider.apple"));
        // Pins the numeric value, so adding or moving a provider ahead of this one is noticed.
        QCOMPARE(int(LoginProvider::google), 2);
    }
};

// Starts the test slots with a Qt application. The moc include below belongs to the class declared
// in this source file.
QTEST_MAIN(TestAuthApiService)
#include "test_auth_api_service.moc"
