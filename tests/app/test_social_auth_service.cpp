/*
 * Runs the Google, Facebook and Apple sign-ins and the sign-out against fakes and checks what is
 * sent, stored and reported. For Google and Facebook the service opens a bridge address,
 * FakeBrowser checks it and calls the service's loopback server back, and the token found there
 * goes to FakeBackend, whose answer becomes the session. For Apple a fake channel hands over the
 * credential instead. init() builds the environment, backend and browser anew for each row and
 * replaces the timer starter, so a time-out comes only when a test fires it.
 */
#include "support/await_task.h"
#include "support/fake_backend.h"
#include "support/test_env.h"

#include <native/plugins/apple_sign_in_plugin.h>
#include <native/plugins/cloud_identity_plugin.h>
#include <native/plugins/facebook_login_plugin.h>

#include <common/cancellable_timer.h>
#include <localization/localization.h>
#include <services/session_manager.h>
#include <services/social_auth_service.h>

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QUrlQuery>
#include <QtTest>

namespace {

// The sign-ins of all three providers end in a POST to this one path.
const QString kRegisterPath = QStringLiteral("/api/user/register/json");

// The backend's answer to an accepted sign-in. The tests look for its uid, login_key and
// access_token in the stored session, so the values here and there have to agree.
FakeBackend::Reply signedIn()
{
    return FakeBackend::Reply::json(
        QByteArray(R"({"result":"ok","uid":42,"login_key":"key-42","access_token":"at-42","email":"ann@example.test"})"));
}

// The user's browser: receives the bridge address, checks it as the bridge page would, and
// calls the loopback server back with what the test chose (or never, or cannot be started).
class FakeBrowser {
public:
    // With ignore the opener reports success and no call-back follows, which leaves the service
    // waiting; with cannotStart the opener itself answers false.
    enum class Behaviour { callBack, ignore, cannotStart };
    Behaviour behaviour = Behaviour::callBack;
    QString callBackQuery; // after "state=<state>&", unless it brings a state of its own
    QStringList providers;
    QStringList problems; // what was wrong with a bridge address

    // Takes over the channel through which addresses are opened. The handler holds this, so no
    // address may be opened once the browser is gone.
    void install(TestEnv &env)
    {
        // A proxy set on the system must not get between this manager and the loopback server.
        m_manager.setProxy(QNetworkProxy::NoProxy);
        env.fakeChannel(QStringLiteral("lumeno_kiv/url_opener"),
                        [this](const MethodCall &call, std::unique_ptr<MethodResult> result) {
                            open(call.arguments.toMap().value(QStringLiteral("url")).toString(), *result);
                        });
    }

private:
    // Faults in the address are collected as texts and not checked on the spot, because a failing
    // QVERIFY would merely return from this handler. The end-to-end tests compare the list with an
    // empty one.
    void open(const QString &address, MethodResult &result)
    {
        if (behaviour == Behaviour::cannotStart) {
            result.success(false);
            return;
        }
        const QUrl url(address);
        const QUrlQuery query(url);
        providers.append(query.queryItemValue(QStringLiteral("provider")));
        const QString state = query.queryItemValue(QStringLiteral("state"));
        const int port = query.queryItemValue(QStringLiteral("port")).toInt();
        if (url.path() != QLatin1String("/admin/social-login-bridge.html"))
            problems.append(QStringLiteral("path ") + url.path());
        // The state is 32 lower-case hexadecimal digits, that is 16 bytes.
        if (!QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(state).hasMatch())
            problems.append(QStringLiteral("state ") + state);
        if (port <= 0 || port > 65535)
            problems.append(QStringLiteral("port"));
        if (query.queryItemValue(QStringLiteral("lang")) != QLatin1String("en"))
            problems.append(QStringLiteral("lang"));
        // The opener gets its answer before the call-back is sent, so the service learns that the
        // browser started first.
        result.success(true);
        if (behaviour == Behaviour::callBack) {
            QString target = QStringLiteral("http://127.0.0.1:%1/callback?").arg(port);
            // A query that brings its own state goes out unchanged, which is how a test forges a
            // call-back. Otherwise the state from the address is put in front: "error=x" becomes
            // "state=<state>&error=x".
            if (!callBackQuery.startsWith(QLatin1String("state=")))
                target += QStringLiteral("state=") + state + u'&';
            target += callBackQuery;
            // Strict parsing takes the target as it is written, with the escapes made by
            // dataQuery(), and does not repair a malformed query unnoticed.
            QNetworkReply *reply = m_manager.get(QNetworkRequest(QUrl(target, QUrl::StrictMode)));
            QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
        }
    }

    QNetworkAccessManager m_manager;
};

// Encodes JSON as the call-back's data parameter: {"a":1} becomes data=%7B%22a%22%3A1%7D. A plus
// turns into %2B, without which the server would read it as a space.
QString dataQuery(const QByteArray &json)
{
    return QStringLiteral("data=") + QString::fromLatin1(QUrl::toPercentEncoding(QString::fromUtf8(json)));
}

// The form used in tokens: "-" and "_" in place of "+" and "/", and no "=" at the end.
QString base64Url(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Builds the three parts of a token around the payload. The first and last are constant, so two
// tokens differ in their payload alone.
QString tokenWithPayload(const QByteArray &payload)
{
    return base64Url(R"({"alg":"RS256"})") + u'.' + base64Url(payload) + QStringLiteral(".c2ln");
}

} // namespace

class TestSocialAuthService : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void googleSignInEndToEnd();
    void facebookSignInEndToEnd_data();
    void facebookSignInEndToEnd();
    void googleWithoutAToken_data();
    void googleWithoutAToken();
    void backendRefusalPassesThrough();
    void appleUnavailableGivesTheKey();
    void appleErrors_data();
    void appleErrors();
    void appleSignInSends_data();
    void appleSignInSends();
    void emailFromIdentityToken_data();
    void emailFromIdentityToken();
    void nonces();
    void signOut_data();
    void signOut();

private:
    std::unique_ptr<TestEnv> m_env;
    std::unique_ptr<FakeBackend> m_backend;
    std::unique_ptr<FakeBrowser> m_browser;
    // The callbacks of the timers started since init(), in order. Calling one plays the part of
    // its time running out.
    std::vector<std::function<void()>> m_timers;
};

void TestSocialAuthService::init()
{
    m_env = std::make_unique<TestEnv>();
    m_backend = std::make_unique<FakeBackend>();
    m_backend->useAsApiHosts();
    m_browser = std::make_unique<FakeBrowser>();
    m_browser->install(*m_env);
    // init() runs before each data row, so callbacks left from the row before have to go, or a
    // count of one would not mean this row's timer.
    m_timers.clear();
    // The requested duration is dropped and the callback kept, so nothing started through
    // CancellableTimer fires by itself and a time-out can be tested without waiting for it.
    CancellableTimer::setStarter([this](std::chrono::milliseconds, std::function<void()> onFire) {
        // cancel() does nothing, and the callback stays in m_timers even after the service has
        // cancelled or dropped the timer. A test should therefore call it only while the sign-in
        // is still waiting.
        struct Never : CancellableTimer {
            void cancel() override {}
        };
        m_timers.push_back(std::move(onFire));
        return std::make_unique<Never>();
    });
}

// Taken down in the reverse order of init(): the browser and the backend go while the environment
// they were set up in still exists.
void TestSocialAuthService::cleanup()
{
    m_browser.reset();
    m_backend.reset();
    m_env.reset();
}

void TestSocialAuthService::googleSignInEndToEnd()
{
    m_backend->on("POST", kRegisterPath, signedIn());
    // The second key is there to show that members the service does not know are passed over.
    m_browser->callBackQuery = dataQuery(R"({"idToken":"g.id.token","other":true})");

    const LoginResult result = awaitTask(SocialAuthService::signInWithGoogle());
    // The fields are success, message and message key; a successful sign-in leaves the message
    // empty and has no key.
    QCOMPARE(result, (LoginResult{true, QString(), std::nullopt}));
    QCOMPARE(m_browser->providers, QStringList{QStringLiteral("google")});
    QCOMPARE(m_browser->problems, QStringList());

    const QList<FakeBackend::Request> registers = m_backend->requestsTo(kRegisterPath);
    QCOMPARE(registers.size(), 1);
    const FakeBackend::Request &request = registers.front();
    // The token travels twice, as id_token in the query and as idToken in the form. The query is
    // compared decoded, the form fields as a list of pairs, so their order counts as well.
    QCOMPARE(request.query.toString(QUrl::FullyDecoded), QStringLiteral("id_token=g.id.token&google=true&android=true"));
    QCOMPARE(request.formFields, (TextPairs{{QStringLiteral("google"), QStringLiteral("true")},
                                            {QStringLiteral("android"), QStringLiteral("true")},
                                            {QStringLiteral("idToken"), QStringLiteral("g.id.token")}}));

    // The session is read back through SessionManager, which shows that the sign-in has stored it
    // and not just reported success.
    const Session session = awaitTask(SessionManager::getSession());
    QCOMPARE(session.userId, std::optional<qint64>(42));
    QCOMPARE(session.loginKey, std::optional(QStringLiteral("key-42")));
    QCOMPARE(session.accessToken, std::optional(QStringLiteral("at-42")));
}

void TestSocialAuthService::facebookSignInEndToEnd_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<TextPairs>("fields");
    // The plus and the slash in the token show that it comes through the call-back unchanged; a
    // plus read as a space would give "fb tok/1".
    QTest::newRow("with e-mail") << QByteArray(R"({"accessToken":"fb+tok/1","email":"bo@example.test"})")
                                 << TextPairs{{QStringLiteral("email"), QStringLiteral("bo@example.test")},
                                              {QStringLiteral("access_token"), QStringLiteral("fb+tok/1")}};
    // Without an address the email field is left out altogether, not sent empty.
    QTest::newRow("without e-mail") << QByteArray(R"({"accessToken":"fb-tok"})")
                                    << TextPairs{{QStringLiteral("access_token"), QStringLiteral("fb-tok")}};
}

void TestSocialAuthService::facebookSignInEndToEnd()
{
    QFETCH(QByteArray, data);
    QFETCH(TextPairs, fields);
    m_backend->on("POST", kRegisterPath, signedIn());
    m_browser->callBackQuery = dataQuery(data);

    QCOMPARE(awaitTask(SocialAuthService::signInWithFacebook()), (LoginResult{true, QString(), std::nullopt}));
    QCOMPARE(m_browser->providers, QStringList{QStringLiteral("facebook")});
    QCOMPARE(m_browser->problems, QStringList());
    const QList<FakeBackend::Request> registers = m_backend->requestsTo(kRegisterPath);
    QCOMPARE(registers.size(), 1);
    // Unlike the Google request, this one has its token in the form alone.
    QVERIFY(registers.front().query.isEmpty());
    QCOMPARE(registers.front().formFields, fields);
    QCOMPARE(awaitTask(SessionManager::getSession()).userId, std::optional<qint64>(42));
}

void TestSocialAuthService::googleWithoutAToken_data()
{
    // The behaviour is carried as an int and turned back into the enum in the test.
    QTest::addColumn<int>("behaviour");
    QTest::addColumn<QString>("callBack");
    QTest::addColumn<QString>("message");
    const QString cancelled = QStringLiteral("Cancelled");
    const int callBack = int(FakeBrowser::Behaviour::callBack);
    QTest::newRow("error") << callBack << QStringLiteral("error=popup_closed") << cancelled;
    // The token is good but the state is not the one handed out, so the call-back must not end the
    // sign-in, neither with success nor with an error.
    QTest::newRow("wrong state") << callBack << QStringLiteral("state=00&") + dataQuery(R"({"idToken":"x"})") << cancelled;
    QTest::newRow("no idToken") << callBack << dataQuery(R"({"accessToken":"x"})") << cancelled;
    // A null counts as a missing token and reads as a cancelled sign-in, whereas the number 7 two
    // rows below is reported as a wrong answer.
    QTest::newRow("null idToken") << callBack << dataQuery(R"({"idToken":null})") << cancelled;
    QTest::newRow("data is a list") << callBack << dataQuery(R"([{"idToken":"x"}])") << cancelled;
    QTest::newRow("idToken is a number") << callBack << dataQuery(R"({"idToken":7})")
                                         << QStringLiteral("The sign-in answered \"idToken\" with a value that is not a text");
    QTest::newRow("browser cannot start") << int(FakeBrowser::Behaviour::cannotStart) << QString() << cancelled;
    QTest::newRow("time-out") << int(FakeBrowser::Behaviour::ignore) << QString() << cancelled;
}

void TestSocialAuthService::googleWithoutAToken()
{
    QFETCH(int, behaviour);
    QFETCH(QString, callBack);
    QFETCH(QString, message);
    // The backend would accept a sign-in here, so a request sent by mistake would succeed and be
    // caught by the checks at the end.
    m_backend->on("POST", kRegisterPath, signedIn());
    m_browser->behaviour = FakeBrowser::Behaviour(behaviour);
    m_browser->callBackQuery = callBack;

    bool done = false;
    LoginResult result;
    // The references are parameters and not captures: a coroutine keeps its parameters in its own
    // frame but reads captures from the lambda object. done and result have to live until it has
    // finished.
    auto run = [](bool &done, LoginResult &result) -> QCoro::Task<> {
        result = co_await SocialAuthService::signInWithGoogle();
        done = true;
    };
    // Started without waiting for the end, so that the test can look at the sign-in halfway;
    // awaitTask() would not return before it is done.
    run(done, result);
    // Silence, or a forged call-back (a wrong state), leaves the sign-in waiting until its time-out.
    if (m_browser->behaviour == FakeBrowser::Behaviour::ignore || callBack.startsWith(QLatin1String("state="))) {
        // The timer's start shows that the service has begun to wait. The 100 ms after it give a
        // forged call-back time to arrive, so that !done really tests that it was passed over.
        QTRY_COMPARE(m_timers.size(), size_t(1));
        QTest::qWait(100);
        QVERIFY(!done);
        // Fires the time-out by hand, after which the sign-in has to end as cancelled.
        m_timers.front()();
    }
    QTRY_VERIFY(done);
    QCOMPARE(result, (LoginResult{false, message, std::nullopt}));
    // Without a usable token nothing at all may reach the backend, not just no registration.
    QVERIFY(m_backend->requests().isEmpty());
    QVERIFY(!awaitTask(SessionManager::hasStoredSession()));
}

void TestSocialAuthService::backendRefusalPassesThrough()
{
    // The sign-in itself works here and the backend says no; its text has to become the message
    // word for word, and no session may be stored.
    m_backend->on("POST", kRegisterPath, FakeBackend::Reply::ko(QStringLiteral("Account disabled")));
    m_browser->callBackQuery = dataQuery(R"({"accessToken":"fb"})");
    QCOMPARE(awaitTask(SocialAuthService::signInWithFacebook()),
             (LoginResult{false, QStringLiteral("Account disabled"), std::nullopt}));
    QVERIFY(!awaitTask(SessionManager::hasStoredSession()));
}

void TestSocialAuthService::appleUnavailableGivesTheKey()
{
#ifdef Q_OS_MACOS
    QSKIP("macOS has the system's Sign in with Apple");
#endif
    // The plug-in answers on the Apple channel for as long as it lives, so it has to stay in scope
    // until the sign-in has finished.
    AppleSignInPlugin plugin(m_env->messenger());
    const LoginResult result = awaitTask(SocialAuthService::signInWithApple());
    // This failure also carries a message key, so that a translated text can be shown in place of
    // the technical message.
    QCOMPARE(result, (LoginResult{false, QStringLiteral("Apple Sign-In unavailable (error 1000)"),
                                  QStringLiteral("appleSignInUnavailable")}));
    // Looks the key up in the English texts, since a key without an entry there would be of no use
    // to the user.
    QCOMPARE(S(QLocale(QLocale::English)).get(*result.messageKey),
             QStringLiteral("Sign in with Apple isn’t available on this device right now. Try again, or use another "
                            "sign-in method."));
    QVERIFY(m_backend->requests().isEmpty());
}

void TestSocialAuthService::appleErrors_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QVariant>("credential"); // used when code is empty
    QTest::addColumn<QString>("message");
    // Three treatments of an error code: "canceled" becomes the common "Cancelled", "failed"
    // passes on the bare message, and another code such as "bad_arguments" is shown together with
    // its message.
    QTest::newRow("cancelled") << QStringLiteral("canceled") << QVariant() << QStringLiteral("Cancelled");
    QTest::newRow("failed") << QStringLiteral("failed") << QVariant() << QStringLiteral("The request failed.");
    QTest::newRow("channel error") << QStringLiteral("bad_arguments") << QVariant()
                                   << QStringLiteral("PlatformException(bad_arguments, The request failed.)");
    // The channel succeeds, but the credential holds just an authorization code. That is not
    // enough to sign in.
    QTest::newRow("no identity token") << QString()
                                       << QVariant(QVariantMap{{QStringLiteral("authorizationCode"), QStringLiteral("c")}})
                                       << QStringLiteral("No Apple identity token");
}

void TestSocialAuthService::appleErrors()
{
    QFETCH(QString, code);
    QFETCH(QVariant, credential);
    QFETCH(QString, message);
    // The handler works on copies of the row's values: a code makes the call fail with it, no code
    // hands over the credential.
    m_env->fakeChannel(QStringLiteral("lumeno_kiv/apple_sign_in"),
                       [=](const MethodCall &, std::unique_ptr<MethodResult> result) {
                           if (code.isEmpty())
                               result->success(credential);
                           else
                               result->error(code, QStringLiteral("The request failed."));
                       });
    QCOMPARE(awaitTask(SocialAuthService::signInWithApple()), (LoginResult{false, message, std::nullopt}));
    QVERIFY(m_backend->requests().isEmpty());
}

void TestSocialAuthService::appleSignInSends_data()
{
    QTest::addColumn<QVariantMap>("credential");
    QTest::addColumn<TextPairs>("expectedAfterNonce"); // "email" and "name" as sent
    // The address inside the token differs from the one some rows put beside it, so the sent
    // address tells which of the two was used.
    const QString token = tokenWithPayload(R"({"email":"claim@example.test"})");
    const QVariantMap base{{QStringLiteral("identityToken"), token}, {QStringLiteral("authorizationCode"), QStringLiteral("auth-code")}};
    // Adds members to a copy of base, which stays unchanged for the rows that follow.
    auto with = [&](std::initializer_list<std::pair<const char *, const char *>> extra) {
        QVariantMap map = base;
        for (const auto &[k, v] : extra)
            map.insert(QString::fromLatin1(k), QString::fromUtf8(v));
        return map;
    };
    const std::pair<QString, QString> claim{QStringLiteral("email"), QStringLiteral("claim@example.test")};
    QTest::newRow("full name and e-mail") << with({{"givenName", "Ann"}, {"familyName", "Lee"}, {"email", "ann@example.test"}})
                                          << TextPairs{{QStringLiteral("email"), QStringLiteral("ann@example.test")},
                                                       {QStringLiteral("name"), QStringLiteral("Ann Lee")}};
    QTest::newRow("given name only, e-mail from token") << with({{"givenName", "Ann"}})
                                                        << TextPairs{claim, {QStringLiteral("name"), QStringLiteral("Ann")}};
    // An empty part of the name is passed over before joining, so the result is "Lee" without a
    // space in front.
    QTest::newRow("empty given name") << with({{"givenName", ""}, {"familyName", "Lee"}})
                                      << TextPairs{claim, {QStringLiteral("name"), QStringLiteral("Lee")}};
    // With no name at all the field is missing from the form, not empty.
    QTest::newRow("no name") << with({}) << TextPairs{claim};
    QVariantMap noEmail = base;
    // Replaces the token with one that has no email claim, so neither source has an address and
    // the field is left out.
    noEmail.insert(QStringLiteral("identityToken"), tokenWithPayload(R"({"sub":"1"})"));
    QTest::newRow("no e-mail anywhere") << noEmail << TextPairs{};
}

void TestSocialAuthService::appleSignInSends()
{
    QFETCH(QVariantMap, credential);
    QFETCH(TextPairs, expectedAfterNonce);
    QVariantMap askedFor;
    m_env->fakeChannel(QStringLiteral("lumeno_kiv/apple_sign_in"),
                       [&askedFor, credential](const MethodCall &call, std::unique_ptr<MethodResult> result) {
                           // Keeps what the service asked for, since the nonce is made anew inside
                           // it and can be learnt only from this call.
                           askedFor = call.arguments.toMap();
                           result->success(credential);
                       });
    m_backend->on("POST", kRegisterPath, signedIn());

    QCOMPARE(awaitTask(SocialAuthService::signInWithApple()), (LoginResult{true, QString(), std::nullopt}));
    QCOMPARE(askedFor.value(QStringLiteral("scopes")).toStringList(),
             (QStringList{QStringLiteral("email"), QStringLiteral("fullName")}));
    const QString nonce = askedFor.value(QStringLiteral("nonce")).toString();
    // 64 hexadecimal digits are the length of a SHA-256 digest. The same text has to come back in
    // the form's nonce field below.
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(nonce).hasMatch());

    const QList<FakeBackend::Request> registers = m_backend->requestsTo(kRegisterPath);
    QCOMPARE(registers.size(), 1);
    const QString token = credential.value(QStringLiteral("identityToken")).toString();
    QCOMPARE(registers.front().query.toString(QUrl::FullyDecoded),
             QStringLiteral("id_token=%1&apple=true&ios=true").arg(token));
    // The fields are compared in order: these five first, then the e-mail and the name where the
    // row has them.
    TextPairs expected{{QStringLiteral("apple"), QStringLiteral("true")},
                       {QStringLiteral("ios"), QStringLiteral("true")},
                       {QStringLiteral("idToken"), token},
                       {QStringLiteral("code"), QStringLiteral("auth-code")},
                       {QStringLiteral("nonce"), nonce}};
    expected += expectedAfterNonce;
    QCOMPARE(registers.front().formFields, expected);
    QCOMPARE(awaitTask(SessionManager::getSession()).userId, std::optional<qint64>(42));
}

void TestSocialAuthService::emailFromIdentityToken_data()
{
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("email"); // empty: none
    QTest::addColumn<bool>("consoleLine");
    QTest::newRow("email claim") << tokenWithPayload(R"({"email":"a@b.test","sub":"1"})") << QStringLiteral("a@b.test") << false;
    // The bytes 3F 3E 7E of "?>~" encode as "Pz5-", where the ordinary alphabet would end in "+".
    // A decoder for that alphabet alone would not read this payload correctly.
    QTest::newRow("unpadded, URL-safe alphabet") << tokenWithPayload(R"({"email":"é?>~@b.test"})")
                                                 << QStringLiteral("é?>~@b.test") << false;
    QTest::newRow("empty claim") << tokenWithPayload(R"({"email":""})") << QString() << false;
    QTest::newRow("null claim") << tokenWithPayload(R"({"email":null})") << QString() << false;
    // A number is taken over as its text here, unlike a numeric idToken from Google, which is an
    // error.
    QTest::newRow("numeric claim") << tokenWithPayload(R"({"email":12})") << QStringLiteral("12") << false;
    // The 11 bytes of this payload make 15 characters, one short of a multiple of four, so the
    // decoder has to manage without the missing "=".
    QTest::newRow("no claim") << tokenWithPayload(R"({"sub":"1"})") << QString() << false;
    QTest::newRow("payload is a list") << tokenWithPayload(R"([{"email":"a@b.test"}])") << QString() << false;
    // A token that does not have exactly three parts gives no address and no console line, even
    // though the payload itself is readable. The line is kept for a payload that cannot be
    // decoded.
    QTest::newRow("two parts") << QStringLiteral("a.") + base64Url(R"({"email":"a@b.test"})") << QString() << false;
    QTest::newRow("four parts") << tokenWithPayload(R"({"email":"a@b.test"})") + QStringLiteral(".x") << QString() << false;
    QTest::newRow("not Base64") << QStringLiteral("a.%%%%.c") << QString() << true;
    // Five characters cannot be Base64: after a group of four, the one left over holds six bits,
    // less than a byte.
    QTest::newRow("impossible length") << QStringLiteral("a.abcde.c") << QString() << true;
    QTest::newRow("not JSON") << QStringLiteral("a.") + base64Url("{email") + QStringLiteral(".c") << QString() << true;
    QTest::newRow("not UTF-8") << QStringLiteral("a.") + base64Url("\xff\xfe") + QStringLiteral(".c") << QString() << true;
}

void TestSocialAuthService::emailFromIdentityToken()
{
    QFETCH(QString, token);
    QFETCH(QString, email);
    QFETCH(bool, consoleLine);
    // A message handler is a plain function pointer, so the lambda below cannot capture anything.
    // The static list is within its reach, but keeps its contents between rows and has to be
    // cleared.
    static QStringList lines;
    lines.clear();
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &line) { lines.append(line); });
    const std::optional<QString> found = SocialAuthService::_emailFromIdentityToken(token);
    // The earlier handler is put back before the comparisons, so that messages from here on reach
    // the test log again.
    qInstallMessageHandler(previous);
    QCOMPARE(found, email.isEmpty() ? std::nullopt : std::optional(email));
    QCOMPARE(lines.size(), consoleLine ? 1 : 0);
    if (consoleLine)
        QVERIFY2(lines.front().startsWith(QStringLiteral("Could not decode Apple identity token: ")), qPrintable(lines.front()));
}

void TestSocialAuthService::nonces()
{
    // 25 capitals (no W), 26 small letters, 10 digits and three signs make 64 characters. The
    // hyphen stands last in the brackets so that it means itself and not a range.
    const QRegularExpression alphabet(QStringLiteral("^[0-9A-VX-Za-z._-]{32}$"));
    QSet<QChar> seen;
    for (int i = 0; i < 400; ++i) {
        const QString nonce = SocialAuthService::_rawNonce();
        QVERIFY2(alphabet.match(nonce).hasMatch(), qPrintable(nonce));
        for (QChar c : nonce)
            seen.insert(c);
    }
    // 400 nonces of 32 characters are 12800 draws, about 200 for each of the 64 characters. If one
    // is missing, the generator cannot reach it; chance would practically never leave it out.
    QCOMPARE(seen.size(), 64);
    // The well-known digest of "abc", which pins the hash as well as its lower-case hexadecimal
    // form.
    QCOMPARE(SocialAuthService::_sha256Hex(QStringLiteral("abc")),
             QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
}

void TestSocialAuthService::signOut_data()
{
    QTest::addColumn<QString>("cloud"); // "program": the program's plug-in; "app ok"; "app fails"; "missing"
    QTest::addColumn<QString>("facebook"); // "program", "fails", "missing"
    QTest::addColumn<bool>("facebookAsked"); // the failing fake was reached
    QTest::newRow("this program's plug-ins") << QStringLiteral("program") << QStringLiteral("program") << false;
    // A failing Facebook log-out must not make the whole sign-out fail.
    QTest::newRow("facebook log-out fails") << QStringLiteral("program") << QStringLiteral("fails") << true;
    QTest::newRow("no plug-ins at all") << QStringLiteral("missing") << QStringLiteral("missing") << false;
    QTest::newRow("cloud app signs out") << QStringLiteral("app ok") << QStringLiteral("fails") << true;
    // When the cloud part fails, the sign-out stops there: Facebook is not asked any more, yet the
    // caller sees no error.
    QTest::newRow("cloud sign-out fails: ends there") << QStringLiteral("app fails") << QStringLiteral("fails") << false;
}

void TestSocialAuthService::signOut()
{
    QFETCH(QString, cloud);
    QFETCH(QString, facebook);
    QFETCH(bool, facebookAsked);
    // Owns the plug-ins made below. It is destroyed when the test returns, before cleanup() takes
    // away the environment whose messenger they use.
    std::unique_ptr<QObject> plugins = std::make_unique<QObject>();
    if (cloud == QLatin1String("program"))
        new CloudIdentityPlugin(m_env->messenger(), plugins.get());
    else if (cloud != QLatin1String("missing"))
        m_env->fakeChannel(QStringLiteral("lumeno_kiv/cloud_identity"),
                           [cloud](const MethodCall &call, std::unique_ptr<MethodResult> result) {
                               if (call.method == QLatin1String("hasInitializedApp"))
                                   result->success(true);
                               else if (cloud == QLatin1String("app ok"))
                                   result->success();
                               else
                                   result->error(QStringLiteral("network"), QStringLiteral("offline"));
                           });
    bool asked = false;
    if (facebook == QLatin1String("program")) {
        new FacebookLoginPlugin(m_env->messenger(), plugins.get());
    } else if (facebook == QLatin1String("fails")) {
        // Fails whatever it is asked and notes that it was called, which shows whether the service
        // came as far as Facebook.
        m_env->fakeChannel(QStringLiteral("lumeno_kiv/facebook_login"),
                           [&asked](const MethodCall &, std::unique_ptr<MethodResult> result) {
                               asked = true;
                               result->error(QStringLiteral("x"), QStringLiteral("not signed in"));
                           });
    }
    if (cloud == QLatin1String("app fails"))
        QTest::ignoreMessage(QtDebugMsg, "Error signing out: PlatformException(network, offline)");
    // The sign-out has to end without an error in each row, whatever the plug-ins did.
    QCOMPARE(awaitError(SocialAuthService::signOut()), QString());
    QCOMPARE(asked, facebookAsked);
}

QTEST_MAIN(TestSocialAuthService)
#include "test_social_auth_service.moc"
