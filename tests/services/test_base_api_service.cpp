/*
 * Pins down what the HTTP layer under the API services sends and how it reports results, mostly by
 * sending real requests to a local fake backend and inspecting what was recorded. Requests pick up
 * default headers, then session headers if a session is saved, and come back either as a response
 * or as an exception. ApiException stands for a refusal expressed in the body of a POST reply,
 * NetworkException for time-outs, connection errors and oversized replies. Routes, session and
 * time-out have to be set before the request they are meant to affect.
 */
#include "support/await_task.h"
#include "support/fake_backend.h"
#include "support/test_env.h"

#include <services/api_exception.h>
#include <services/base_api_service.h>
#include <services/network_exception.h>
#include <services/session_manager.h>

#include <QTcpServer>
#include <QTest>

namespace {

const QString kSitePath = QStringLiteral("/api.php");
// Kept apart from the path because the fake backend's routes are registered by path alone, while
// the request URL carries both.
const QString kSiteQuery = QStringLiteral("?_plugin=website&_method=mypages&_output=json");

// Lists the wanted headers in the order they were received, spelled as the caller spelled them.
// Matching ignores case, as HTTP header names do, and a header sent twice is listed twice, so the
// result also serves to count occurrences.
QStringList namesInOrder(const FakeBackend::Request &request, const QList<QByteArray> &wanted)
{
    QStringList names;
    for (const auto &[name, value] : request.headers) {
        for (const QByteArray &w : wanted) {
            if (name.compare(w, Qt::CaseInsensitive) == 0)
                names.append(QString::fromLatin1(w));
        }
    }
    return names;
}

} // namespace

class TestBaseApiService : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void defaultHeaders_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("referer");
        QTest::newRow("host and path") << "https://api.example.com/api.php?x=1" << "https://api.example.com/";
        QTest::newRow("explicit port dropped") << "https://api.example.com:8443/a/b" << "https://api.example.com/";
        QTest::newRow("user info dropped") << "https://u:p@api.example.com/a" << "https://api.example.com/";
        QTest::newRow("loopback with port") << "http://127.0.0.1:5000/api/x/json" << "http://127.0.0.1/";
        QTest::newRow("IPv6 host") << "http://[::1]:5000/x" << "http://[::1]/";
    }

    void defaultHeaders()
    {
        QFETCH(QString, url);
        QFETCH(QString, referer);
        const TextPairs expected{{"X-Requested-With", "XMLHttpRequest"},
                                 {"Referer", referer},
                                 {"Content-Type", "application/x-www-form-urlencoded"}};
        // Compares the complete list, so an additional default header fails here as well as a
        // changed one.
        QCOMPARE(BaseApiService::getDefaultHeaders(QUrl(url)), expected);
    }

    void headersWithAndWithoutSession_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QByteArray>("method");
        QTest::newRow("POST, no session") << false << QByteArray("POST");
        QTest::newRow("POST, session") << true << QByteArray("POST");
        QTest::newRow("GET, no session") << false << QByteArray("GET");
        QTest::newRow("GET, session") << true << QByteArray("GET");
    }

    void headersWithAndWithoutSession()
    {
        QFETCH(bool, signedIn);
        QFETCH(QByteArray, method);
        TestEnv env;
        FakeBackend backend;
        backend.on(method, kSitePath, FakeBackend::Reply::ok());
        // The key contains characters that URL encoding would alter, which shows that it travels
        // in the header exactly as saved.
        if (signedIn)
            awaitTask(SessionManager::saveSession(42, QStringLiteral("key+1/=")));

        const QUrl url = backend.url(kSitePath + kSiteQuery);
        const ApiResponse response = method == "POST" ? awaitTask(BaseApiService::postRequest(url, {}))
                                                      : awaitTask(BaseApiService::getRequest(url));
        QCOMPARE(response.statusCode, 200);

        const FakeBackend::Request request = backend.lastRequest();
        QCOMPARE(request.method, method);
        QCOMPARE(request.queryItem("_method"), QStringLiteral("mypages"));
        QCOMPARE(request.header("X-Requested-With"), QStringLiteral("XMLHttpRequest"));
        // The backend listens on a port of its own, yet that port must not appear in the Referer.
        QCOMPARE(request.header("Referer"), QStringLiteral("http://127.0.0.1/"));
        QCOMPARE(request.header("Content-Type"), QStringLiteral("application/x-www-form-urlencoded"));
        // Without a session the two headers must be missing entirely, not sent with empty values.
        QCOMPARE(request.hasHeader("UID"), signedIn);
        QCOMPARE(request.hasHeader("LKEY"), signedIn);
        if (signedIn) {
            QCOMPARE(request.header("UID"), QStringLiteral("42"));
            QCOMPARE(request.header("LKEY"), QStringLiteral("key+1/="));
            // The session headers come after the defaults. Other headers that Qt adds are ignored
            // by this check, since only the wanted names are collected.
            QCOMPARE(namesInOrder(request, {"X-Requested-With", "Referer", "Content-Type", "UID", "LKEY"}),
                     (QStringList{"X-Requested-With", "Referer", "Content-Type", "UID", "LKEY"}));
        }
        if (method == "POST")
            QVERIFY(request.body.isEmpty());
    }

    void callerHeadersReplaceDefaults()
    {
        TestEnv env;
        FakeBackend backend;
        backend.on("POST", "/api/login/auth/json", FakeBackend::Reply::ok());
        // The lower-case content-type is deliberate: it has to replace the default Content-Type
        // despite the different spelling. Header values are not form-encoded, so p+w&d must arrive
        // as it is.
        const TextPairs headers{{"USERNAME", "ann"}, {"PASSWORD", "p+w&d"}, {"content-type", "text/plain"}};
        awaitTask(BaseApiService::postRequest(backend.url("/api/login/auth/json"), {}, headers));
        const FakeBackend::Request request = backend.lastRequest();
        QCOMPARE(request.header("USERNAME"), QStringLiteral("ann"));
        QCOMPARE(request.header("PASSWORD"), QStringLiteral("p+w&d"));
        QCOMPARE(request.header("Content-Type"), QStringLiteral("text/plain"));
        // Guards against the caller's value being added next to the default, which the lookup by
        // name above might not reveal.
        QCOMPARE(namesInOrder(request, {"Content-Type"}).size(), 1);
    }

    // A cookie the backend sets does not ride along on later requests (after a logout, too).
    void cookiesAreNotKept()
    {
        TestEnv env;
        FakeBackend backend;
        FakeBackend::Reply withCookie = FakeBackend::Reply::ok();
        withCookie.headers.append(std::pair<QByteArray, QByteArray>("Set-Cookie", "sid=abc; Path=/"));
        backend.on("POST", kSitePath, withCookie);
        const QUrl url = backend.url(kSitePath);
        // The first reply delivers the cookie; the next two requests, one POST and one GET, would
        // return it if it were kept. Qt's network access manager stores cookies by default, so
        // this behaviour has to be turned off on purpose.
        awaitTask(BaseApiService::postRequest(url, {}));
        awaitTask(BaseApiService::postRequest(url, {}));
        awaitTask(BaseApiService::getRequest(url));
        // Comes before the indexed access below, because a failed comparison leaves the test and
        // the missing entries are never read.
        QCOMPARE(backend.requests().size(), 3);
        QVERIFY(!backend.requests().at(1).hasHeader("Cookie"));
        QVERIFY(!backend.requests().at(2).hasHeader("Cookie"));
    }

    // The session is looked up for each request rather than remembered: the first POST carries UID
    // 7, and the same POST after clearSession carries neither session header.
    void sessionCountsFromTheNextRequest()
    {
        TestEnv env;
        FakeBackend backend;
        backend.on("POST", kSitePath, FakeBackend::Reply::ok());
        const QUrl url = backend.url(kSitePath);
        awaitTask(SessionManager::saveSession(7, QStringLiteral("k")));
        awaitTask(BaseApiService::postRequest(url, {}));
        awaitTask(SessionManager::clearSession());
        awaitTask(BaseApiService::postRequest(url, {}));
        QCOMPARE(backend.requests().at(0).header("UID"), QStringLiteral("7"));
        QVERIFY(!backend.requests().at(1).hasHeader("UID"));
        QVERIFY(!backend.requests().at(1).hasHeader("LKEY"));
    }

    // Expected values follow form encoding, in which a space becomes a plus sign. A literal plus
    // must therefore be sent as %2B, or the server would read pa+ss as two words.
    void formFieldsArriveUnchanged_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("encoded");
        QTest::newRow("plus") << "pa+ss" << QByteArray("pa%2Bss");
        QTest::newRow("ampersand and equals") << "a&b=c" << QByteArray("a%26b%3Dc");
        QTest::newRow("spaces") << " two words " << QByteArray("+two+words+");
        QTest::newRow("percent") << "100%" << QByteArray("100%25");
        // Text is turned into UTF-8 first and each byte is then escaped, so one character can give
        // several escapes: ü becomes %C3%BC and the euro sign %E2%82%AC.
        QTest::newRow("non-ASCII") << QStringLiteral("Z\u00fcrich \u20ac \u65e5\u672c") << QByteArray("Z%C3%BCrich+%E2%82%AC+%E6%97%A5%E6%9C%AC");
        QTest::newRow("empty") << "" << QByteArray("");
        // Letters, hyphen, underscore, dot and asterisk stay as they are, but the tilde is
        // escaped, unlike in ordinary URL encoding.
        QTest::newRow("unreserved") << "a-b_c.d*e~f" << QByteArray("a-b_c.d*e%7Ef");
    }

    void formFieldsArriveUnchanged()
    {
        QFETCH(QString, value);
        QFETCH(QByteArray, encoded);
        TestEnv env;
        FakeBackend backend;
        backend.on("POST", kSitePath, FakeBackend::Reply::ok());
        // The second field has an ampersand in its name, since names need escaping as much as
        // values do.
        const TextPairs fields{{"password", value}, {"a&b", "1"}, {"page", "1"}};
        awaitTask(BaseApiService::postRequest(backend.url(kSitePath), fields));
        const FakeBackend::Request request = backend.lastRequest();
        // Checks the raw bytes and the field order. For the plus row the body is
        // password=pa%2Bss&a%26b=1&page=1. The next check confirms that decoding gives back the
        // original fields.
        QCOMPARE(request.body, "password=" + encoded + "&a%26b=1&page=1");
        QCOMPARE(request.formFields, fields);
    }

    // An exception is due only when the status is exactly 200 and the body is a JSON object whose
    // result is exactly ko in lower case. Rows that do not raise leave the feedback column empty,
    // as it is not looked at for them.
    void koRule_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("raises");
        QTest::addColumn<QString>("feedback");
        QTest::newRow("ko without feedback") << 200 << QByteArray(R"({"result":"ko"})") << true << "An error occurred";
        QTest::newRow("ko, feedback null") << 200 << QByteArray(R"({"result":"ko","feedback":null})") << true << "An error occurred";
        QTest::newRow("ko with feedback") << 200 << QByteArray(R"({"feedback":"Wrong password","result":"ko"})") << true << "Wrong password";
        // Missing or null feedback gets the general text, but an empty string counts as feedback
        // and stays empty.
        QTest::newRow("ko, feedback empty") << 200 << QByteArray(R"({"result":"ko","feedback":""})") << true << "";
        QTest::newRow("ko, numeric feedback") << 200 << QByteArray(R"({"result":"ko","feedback":42})") << true << "42";
        // The number has to keep its written form: 4.0 must not be shortened to 4.
        QTest::newRow("ko, real feedback") << 200 << QByteArray(R"({"result":"ko","feedback":4.0})") << true << "4.0";
        QTest::newRow("KO") << 200 << QByteArray(R"({"result":"KO"})") << false << "";
        QTest::newRow("ok") << 200 << QByteArray(R"({"result":"ok","feedback":"fine"})") << false << "";
        QTest::newRow("no result") << 200 << QByteArray(R"({"feedback":"x"})") << false << "";
        QTest::newRow("HTML page") << 200 << QByteArray("<html><body>ko</body></html>") << false << "";
        // The ko sits inside an array element, not at the top level, so the rule does not apply.
        QTest::newRow("JSON array") << 200 << QByteArray(R"([{"result":"ko"}])") << false << "";
        QTest::newRow("ko with status 500") << 500 << QByteArray(R"({"result":"ko"})") << false << "";
        QTest::newRow("ko with status 201") << 201 << QByteArray(R"({"result":"ko"})") << false << "";
        // Every HTTP status reaches the caller as a response, with its body.
        for (const int status : {400, 401, 403, 404, 407, 409, 422, 502})
            QTest::addRow("needs_domain with status %d", status)
                << status << QByteArray(R"({"result":"ko","feedback":"needs_domain"})") << false << "";
    }

    void koRule()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, raises);
        QFETCH(QString, feedback);
        TestEnv env;
        FakeBackend backend;
        backend.on("POST", kSitePath, FakeBackend::Reply::json(body, status));
        // One body serves both outcomes: a row that should raise fails if a response comes back,
        // and a row that should not raise fails in the catch block, showing the exception's text.
        try {
            const ApiResponse response = awaitTask(BaseApiService::postRequest(backend.url(kSitePath), {}));
            QVERIFY2(!raises, "expected ApiException");
            QCOMPARE(response.statusCode, status);
            QCOMPARE(response.body, QString::fromUtf8(body));
            // The lookup uses a lower-case name, so callers need not know how the server spelled
            // the header.
            QCOMPARE(response.header("content-type"), QStringLiteral("application/json; charset=utf-8"));
        } catch (const ApiException &e) {
            QVERIFY2(raises, e.what());
            QCOMPARE(e.feedback(), feedback);
            QCOMPARE(QString::fromUtf8(e.what()), feedback);
        }
    }

    // The same kind of body that makes a POST throw reaches a GET caller as a normal response, so
    // callers of getRequest have to look for ko themselves.
    void getDoesNotApplyTheKoRule()
    {
        TestEnv env;
        FakeBackend backend;
        backend.on("GET", "/api/profile/info/json/", FakeBackend::Reply::ko("Session expired"));
        const ApiResponse response = awaitTask(BaseApiService::getRequest(backend.url("/api/profile/info/json/?_uid=1")));
        QCOMPARE(response.statusCode, 200);
        QVERIFY(response.body.contains(QLatin1String("Session expired")));
    }

    void serverThatDoesNotAnswerInTimeFails_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<bool>("answersLate");
        QTest::newRow("POST, never answers") << QByteArray("POST") << false;
        QTest::newRow("POST, answers after the bound") << QByteArray("POST") << true;
        QTest::newRow("GET, never answers") << QByteArray("GET") << false;
    }

    void serverThatDoesNotAnswerInTimeFails()
    {
        QFETCH(QByteArray, method);
        QFETCH(bool, answersLate);
        TestEnv env;
        FakeBackend backend;
        // The late answer comes after 3000 ms, ten times the 300 ms bound set below, so it must
        // end in the same time-out as no answer at all.
        backend.on(method, "/slow", answersLate ? FakeBackend::Reply::ok().delayedBy(3000) : FakeBackend::Reply::never());
        BaseApiService::setTimeoutMs(300);
        const QUrl url = backend.url("/slow");
        try {
            if (method == "POST")
                awaitTask(BaseApiService::postRequest(url, {{"a", "b"}}), 10000);
            else
                awaitTask(BaseApiService::getRequest(url), 10000);
            QFAIL("expected a time-out");
        } catch (const NetworkException &e) {
            QVERIFY(e.isTimeout());
            QCOMPARE(e.message(), QStringLiteral("The server did not answer within 300 ms."));
        }
        // A request that timed out must not be repeated: the server may already have acted on it.
        QCOMPARE(backend.requests().size(), 1);
    }

    // The unit depends on the bound: 30000 ms is worded as 30 seconds, while the 300 ms of the
    // test above stays in milliseconds.
    void timeoutTextNamesTheBound()
    {
        QCOMPARE(NetworkException::timeout(BaseApiService::defaultTimeoutMs).message(),
                 QStringLiteral("The server did not answer within 30 seconds."));
        QCOMPARE(BaseApiService::timeoutMs(), 30000);
    }

    void clientErrorsReachTheCaller()
    {
        TestEnv env;
        QTcpServer closed;
        // Port 0 asks the system for a free port. The number is read while the server still
        // listens; after closing, nothing answers there and a connection is refused.
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        const quint16 port = closed.serverPort();
        closed.close();
        const QUrl url(QStringLiteral("http://127.0.0.1:%1/api/profile/info/json/?_uid=1&_lkey=secret").arg(port));
        try {
            awaitTask(BaseApiService::getRequest(url));
            QFAIL("expected a network error");
        } catch (const NetworkException &e) {
            QCOMPARE(e.error(), QNetworkReply::ConnectionRefusedError);
            // The URL holds the session key in its query, so a message quoting the whole address
            // would expose it wherever the message is shown or logged.
            QVERIFY(!e.message().contains(QLatin1String("secret")));
        }
    }

    // A reply past 16 MB is refused with a clear error instead of being read into memory.
    void oversizedReplyIsRefused()
    {
        TestEnv env;
        FakeBackend backend;
        // One byte past the bound, 16777217 in total, is the smallest reply that has to be
        // refused.
        backend.on("POST", kSitePath, FakeBackend::Reply::text(QByteArray(16 * 1024 * 1024 + 1, 'a')));
        try {
            awaitTask(BaseApiService::postRequest(backend.url(kSitePath), {}));
            QFAIL("expected NetworkException");
        } catch (const NetworkException &e) {
            QCOMPARE(e.message(), QStringLiteral("The server's answer is larger than 16 MB."));
        }
        // A reply of 1 MB on the same path must then come through whole, which shows that the
        // refusal does not affect later requests. The body consists of ASCII letters, so its
        // length in characters equals its length in bytes.
        backend.on("POST", kSitePath, FakeBackend::Reply::text(QByteArray(1024 * 1024, 'a')));
        QCOMPARE(awaitTask(BaseApiService::postRequest(backend.url(kSitePath), {})).body.size(), 1024 * 1024);
    }

    void postDoesNotFollowRedirects()
    {
        TestEnv env;
        FakeBackend backend;
        // A second backend has its own port and therefore counts as another origin, although both
        // run on the same machine.
        FakeBackend elsewhere;
        FakeBackend::Reply redirect = FakeBackend::Reply::text("", 302);
        redirect.headers.append({QByteArray("Location"), elsewhere.url("/steal").toEncoded()});
        backend.on("POST", kSitePath, redirect);
        backend.on("GET", kSitePath, redirect);
        // With a session saved, the requests carry UID and LKEY, the headers that must not end up
        // at the redirect target.
        awaitTask(SessionManager::saveSession(7, QStringLiteral("k")));
        // For a POST the redirect is an ordinary response, and the caller receives status 302.
        QCOMPARE(awaitTask(BaseApiService::postRequest(backend.url(kSitePath), {})).statusCode, 302);
        try {
            awaitTask(BaseApiService::getRequest(backend.url(kSitePath)));
        } catch (const NetworkException &) {
            // Qt refuses the cross-origin redirect; either way the session stays here.
        }
        // Covers both requests above: a single one recorded here would mean that a redirect had
        // been followed to the other origin.
        QVERIFY(elsewhere.requests().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestBaseApiService)
#include "test_base_api_service.moc"
