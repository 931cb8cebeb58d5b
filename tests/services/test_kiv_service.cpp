/*
 * Runs KivService's plan and chat calls against a fake HTTP backend and checks both the request
 * sent and what the answer turns into. Each test creates a TestEnv, points the API hosts at a
 * fresh FakeBackend, registers a reply for one path and then awaits the service's task. A plan
 * call reports failure as an empty optional, while a chat call can give a response, an error text,
 * or neither. The request timeout is shared through BaseApiService, so the tests that shorten it
 * rely on cleanup to put it back.
 */
#include "support/await_task.h"
#include "support/fake_backend.h"
#include "support/test_env.h"

#include <build_settings_values.h>
#include <services/base_api_service.h>
#include <services/kiv_service.h>

#include <QTcpServer>
#include <QtTest>

namespace {

const QString planPath = QStringLiteral("/api/kiv/planStatus/json");
const QString chatPath = QStringLiteral("/api/kiv/chat/json");

// A loopback address where nothing listens.
QString closedHost()
{
    // Listening without a port number lets the system choose a free one. The number has to be read
    // while the server is open; the server closes when it goes out of scope, and later connections
    // to that port are refused.
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    return QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort());
}

} // namespace

class TestKivService : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this after each test function and data row, also after a failed one, so a 200
    // ms timeout cannot leak into the tests that follow.
    void cleanup() { BaseApiService::setTimeoutMs(BaseApiService::defaultTimeoutMs); }

    void planStatus_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("hasPlan");
        QTest::addColumn<QString>("plan");
        QTest::addColumn<qint64>("storageBytes");

        // 100 * 1024 * 1024 bytes, expected when the answer is accepted but storage_bytes is
        // unusable. The "" and 0 in rows without a plan are fillers that planStatus does not
        // compare.
        const qint64 fallback = 104857600;
        QTest::newRow("plan") << 200 << QByteArray(R"({"result":"ok","feedback":{"plan":"pro",
            "storage_bytes":1073741824,"pack":"business","ai_daily_limit":50}})") << true << "pro" << qint64(1073741824);
        QTest::newRow("bytes as text") << 200 << QByteArray(R"({"result":"ok","feedback":{"storage_bytes":"1073741824"}})")
                                       << true << "free" << qint64(1073741824);
        QTest::newRow("bytes as a real") << 200 << QByteArray(R"({"result":"ok","feedback":{"plan":"brand",
            "storage_bytes":1073741824.0}})") << true << "brand" << fallback;
        QTest::newRow("bytes with a unit") << 200 << QByteArray(R"({"result":"ok","feedback":{"storage_bytes":"1 GB"}})")
                                           << true << "free" << fallback;
        QTest::newRow("plan a number") << 200 << QByteArray(R"({"result":"ok","feedback":{"plan":3}})") << true << "3"
                                       << fallback;
        QTest::newRow("empty feedback") << 200 << QByteArray(R"({"result":"ok","feedback":{}})") << true << "free"
                                        << fallback;
        // A feedback that is not an object counts as an empty one here, so a plan with defaults
        // still comes back. The chat call turns the same shape into an error.
        QTest::newRow("feedback a text") << 200 << QByteArray(R"({"result":"ok","feedback":"fine"})") << true << "free"
                                         << fallback;
        QTest::newRow("no feedback") << 200 << QByteArray(R"({"result":"ok"})") << true << "free" << fallback;
        // The HTTP status outranks the body: with 500 the "ok" and the plan inside it are ignored.
        QTest::newRow("500 with an ok body") << 500 << QByteArray(R"({"result":"ok","feedback":{"plan":"brand"}})")
                                             << false << "" << qint64(0);
        QTest::newRow("ko") << 200 << QByteArray(R"({"result":"ko","feedback":"Not signed in"})") << false << ""
                            << qint64(0);
        // The result is matched with its case, so "OK" is not "ok".
        QTest::newRow("other result") << 200 << QByteArray(R"({"result":"OK","feedback":{}})") << false << ""
                                      << qint64(0);
        QTest::newRow("no result") << 200 << QByteArray(R"({"feedback":{"plan":"pro"}})") << false << "" << qint64(0);
        QTest::newRow("array") << 200 << QByteArray(R"([{"result":"ok"}])") << false << "" << qint64(0);
        QTest::newRow("not JSON") << 200 << QByteArray("<html><body>Bad gateway</body></html>") << false << ""
                                  << qint64(0);
        QTest::newRow("empty body") << 200 << QByteArray() << false << "" << qint64(0);
    }

    void planStatus()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, hasPlan);
        QFETCH(QString, plan);
        QFETCH(qint64, storageBytes);
        TestEnv env;
        FakeBackend backend;
        backend.useAsApiHosts();
        backend.on("POST", planPath, FakeBackend::Reply::text(body, status, "application/json"));

        const std::optional<KivPlan> result = awaitTask(KivService::fetchPlanStatus());

        // One request even in the failing rows: the service does not try again by itself.
        QCOMPARE(backend.requests().size(), 1);
        QCOMPARE(backend.lastRequest().method, "POST");
        QCOMPARE(backend.lastRequest().path, planPath);
        QCOMPARE(backend.lastRequest().body, QByteArray());
        QCOMPARE(result.has_value(), hasPlan);
        // Keeps the field checks away from an empty optional, which must not be dereferenced.
        if (hasPlan) {
            QCOMPARE(result->plan, plan);
            QCOMPARE(result->storageBytes, storageBytes);
        }
    }

    void planStatusWithoutAnswer()
    {
        TestEnv env;
        FakeBackend backend;
        backend.useAsApiHosts();
        backend.on("POST", planPath, FakeBackend::Reply::never());
        // The backend holds this request open, so the wait ends by timeout; 200 ms keeps that
        // short.
        BaseApiService::setTimeoutMs(200);
        QVERIFY(!awaitTask(KivService::fetchPlanStatus()).has_value());

        // The second kind of silence: the connection is refused at once instead of timing out.
        // Changing the host after the first call also shows that the service reads the setting per
        // request.
        BuildSettings::current().apiHost = closedHost();
        QVERIFY(!awaitTask(KivService::fetchPlanStatus()).has_value());
    }

    void chatRoundTrip_data()
    {
        QTest::addColumn<QList<KivChatTurn>>("history");
        QTest::addColumn<QString>("historyJson");

        QTest::newRow("empty") << QList<KivChatTurn>{} << "[]";
        // The flag picks the role: true becomes "user" and false becomes "model". The second text
        // holds quotes and a line break, so the expected string is escaped twice, once for JSON
        // and once for C++.
        QTest::newRow("two turns") << QList<KivChatTurn>{{true, "Make the title blue"}, {false, "Done: \"h1\"\nnext?"}}
                                   << "[{\"role\":\"user\",\"text\":\"Make the title blue\"},"
                                      "{\"role\":\"model\",\"text\":\"Done: \\\"h1\\\"\\nnext?\"}]";
    }

    void chatRoundTrip()
    {
        QFETCH(QList<KivChatTurn>, history);
        QFETCH(QString, historyJson);
        TestEnv env;
        FakeBackend backend;
        backend.useAsApiHosts();
        // The reply mixes forms on purpose of the checks below: used_today is the text "3" and
        // daily_limit the number 20, and both must come out as integers. The second proposal
        // leaves out reason, before and after.
        backend.on("POST", chatPath, FakeBackend::Reply::json(QByteArray(R"({"result":"ok","feedback":{
            "reply":"Here you are.","written":false,
            "proposals":[{"path":"css/site.css","action":"modify","reason":"blue title",
                          "before":"h1{}","after":"h1{color:blue}"},
                         {"path":"old.html","action":"delete"}],
            "warnings":["Check the contrast"],"used_today":"3","daily_limit":20}})")));

        // Characters that break a badly encoded form: a raw "&" or "=" would split the field, "+"
        // would be read as a space, "%" starts an escape, and "é" takes two bytes in UTF-8.
        const QString message = QStringLiteral("Café & co = 100% + more?");
        const KivChatResult result = awaitTask(KivService::chat(history, message, "1234"));

        const FakeBackend::Request request = backend.lastRequest();
        QCOMPARE(request.method, "POST");
        QCOMPARE(request.path, chatPath);
        QCOMPARE(request.header("X-Requested-With"), "XMLHttpRequest");
        // The history travels as JSON text inside a single form field, so it is encoded as JSON
        // first and as form data second. The message must come out of the decoded form exactly as
        // it went in.
        QCOMPARE(request.formFields, (TextPairs{{"page_id", "1234"}, {"message", message}, {"history", historyJson}}));

        QVERIFY(!result.errore);
        QVERIFY(result.risposta);
        const KivChatResponse &response = *result.risposta;
        QCOMPARE(response.reply, "Here you are.");
        QCOMPARE(response.proposals.size(), 2);
        QCOMPARE(response.proposals[0].path, "css/site.css");
        QCOMPARE(response.proposals[0].reason, "blue title");
        QCOMPARE(response.proposals[0].before, std::optional<QString>("h1{}"));
        QCOMPARE(response.proposals[0].after, std::optional<QString>("h1{color:blue}"));
        QCOMPARE(response.proposals[1].action, "delete");
        // A missing "after" stays absent instead of becoming an empty text, which would read as a
        // file with no content.
        QVERIFY(!response.proposals[1].after);
        QCOMPARE(response.warnings, QStringList{"Check the contrast"});
        QCOMPARE(response.usedToday, 3);
        QCOMPARE(response.dailyLimit, 20);
    }

    void chatOutcomes_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        // A QVariant can hold "no error" as an invalid value. Its toString() is then empty, which
        // agrees with value_or(QString()) in the comparison, so validity is compared separately.
        QTest::addColumn<QVariant>("errore"); // invalid: none
        QTest::addColumn<bool>("hasResponse");

        const QVariant none;
        QTest::newRow("ok") << 200 << QByteArray(R"({"result":"ok","feedback":{"reply":"Hi"}})") << none << true;
        // Unlike the plan call, an "ok" body is accepted here even with status 500. An empty
        // feedback object is enough for a response.
        QTest::newRow("ok, status not looked at") << 500 << QByteArray(R"({"result":"ok","feedback":{}})") << none
                                                  << true;
        QTest::newRow("ok, feedback a text") << 200 << QByteArray(R"({"result":"ok","feedback":"Hi"})")
                                             << QVariant("Request failed") << false;
        QTest::newRow("ok, no feedback") << 200 << QByteArray(R"({"result":"ok"})") << QVariant("Request failed")
                                         << false;
        QTest::newRow("other result") << 200 << QByteArray(R"({"result":"pending","feedback":{}})")
                                      << QVariant("Request failed") << false;
        QTest::newRow("array") << 200 << QByteArray("[]") << QVariant("Request failed") << false;
        QTest::newRow("text") << 200 << QByteArray(R"("ok")") << QVariant("Request failed") << false;
        QTest::newRow("ko") << 200 << QByteArray(R"({"result":"ko","feedback":"Daily limit reached"})")
                            << QVariant("Daily limit reached") << false;
        // A refusal without a reason has its own text, distinct from the "Request failed" given to
        // answers of an unexpected shape.
        QTest::newRow("ko, no feedback") << 200 << QByteArray(R"({"result":"ko"})") << QVariant("An error occurred")
                                         << false;
        QTest::newRow("ko, numeric feedback") << 200 << QByteArray(R"({"result":"ko","feedback":42})") << QVariant("42")
                                              << false;
        // With an error status the backend's own words are dropped: "Upstream" does not reach the
        // caller.
        QTest::newRow("ko with 502") << 502 << QByteArray(R"({"result":"ko","feedback":"Upstream"})")
                                     << QVariant("Request failed") << false;
        // A body that cannot be decoded ends like no answer at all, with neither error nor
        // response. Compare the "array" row, where valid JSON of the wrong shape does give an
        // error text.
        QTest::newRow("not JSON") << 200 << QByteArray("<html>oops</html>") << none << false;
        QTest::newRow("empty body") << 200 << QByteArray() << none << false;
        // One field of the wrong type discards the whole response, and no error text is set
        // either. A caller therefore has to handle a result in which both members are empty.
        QTest::newRow("warnings a text") << 200 << QByteArray(R"({"result":"ok","feedback":{"warnings":"careful"}})")
                                         << none << false;
        QTest::newRow("proposals an object") << 200
                                             << QByteArray(R"({"result":"ok","feedback":{"proposals":{"path":"a"}}})")
                                             << none << false;
    }

    void chatOutcomes()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QVariant, errore);
        QFETCH(bool, hasResponse);
        TestEnv env;
        FakeBackend backend;
        backend.useAsApiHosts();
        backend.on("POST", chatPath, FakeBackend::Reply::text(body, status, "application/json"));

        const KivChatResult result = awaitTask(KivService::chat({}, "hello", "7"));

        QCOMPARE(result.errore.has_value(), errore.isValid());
        QCOMPARE(result.errore.value_or(QString()), errore.toString());
        QCOMPARE(result.risposta.has_value(), hasResponse);
    }

    void chatWithoutAnswer()
    {
        TestEnv env;
        FakeBackend backend;
        backend.useAsApiHosts();
        backend.on("POST", chatPath, FakeBackend::Reply::never());
        BaseApiService::setTimeoutMs(200);
        KivChatResult result = awaitTask(KivService::chat({}, "hello", "7"));
        // Both members empty is how a caller recognises that the backend gave no answer.
        QVERIFY(!result.errore && !result.risposta);

        BuildSettings::current().apiHost = closedHost();
        result = awaitTask(KivService::chat({}, "hello", "7"));
        QVERIFY(!result.errore && !result.risposta);
    }
};

// Runs the tests on a QCoreApplication, which supplies the event loop for the network calls
// without needing a display.
QTEST_GUILESS_MAIN(TestKivService)
#include "test_kiv_service.moc"
