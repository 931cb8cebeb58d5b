/*
 * Runs the desktop social sign-in against its real loopback HTTP server, with the browser opener
 * and the time-out timer replaced by fakes. A test starts the sign-in as a detached coroutine,
 * waits until the fake opener has recorded the bridge address, and reads the port and state value
 * out of that address. It then plays the browser by sending HTTP requests to that port, and checks
 * both the HTTP answer and what the coroutine left in its SignInRun. Server, client and coroutine
 * share one thread, so waits have to run the event loop. Both fakes and the environment are
 * rebuilt before each test function and data row.
 */
#include "support/await_task.h"
#include "support/connection_burst.h"
#include "support/test_env.h"

#include <build_settings_values.h>
#include <common/cancellable_timer.h>
#include <services/locale_store.h>
#include <services/social_login_desktop.h>

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QUrlQuery>
#include <QtTest>

namespace {

// A timer the test fires by hand.
struct FakeTimers {
    // Shared between the list of started timers and the handle given to the code under test, so a
    // test can still read `cancelled` after that handle is gone.
    struct Entry {
        std::chrono::milliseconds after;
        std::function<void()> onFire;
        bool cancelled = false;
    };
    // In starting order. Cancelled and fired timers stay in the list, so its size is the number of
    // timers started since init().
    std::vector<std::shared_ptr<Entry>> started;

    class Handle : public CancellableTimer {
    public:
        explicit Handle(std::shared_ptr<Entry> entry) : m_entry(std::move(entry)) {}
        // Dropping the handle counts as cancelling, as it must for a timer whose owner just lets
        // go of it. So `cancelled` says the timer is no longer wanted, not which of the two ways
        // ended it.
        ~Handle() override { m_entry->cancelled = true; }
        void cancel() override { m_entry->cancelled = true; }

    private:
        std::shared_ptr<Entry> m_entry;
    };

    void install()
    {
        // The starter keeps a pointer to this object, so it must stay at the same address while
        // timers can be started. The test class holds it as a member and assigns over it in place.
        CancellableTimer::setStarter([this](std::chrono::milliseconds after, std::function<void()> onFire) {
            started.push_back(std::make_shared<Entry>(Entry{after, std::move(onFire)}));
            return std::make_unique<Handle>(started.back());
        });
    }
};

// The browser side: the fake opener receives the bridge address and answers as told.
struct FakeBrowser {
    // `started` and `failed` are successful replies carrying true and false, `refused` is an error
    // reply, and `later` gives no reply until the test takes it from heldAnswers.
    enum class Answer { started, failed, refused, later };
    Answer answer = Answer::started;
    QStringList openedUrls;
    // Replies kept back under `later`, owned here until the test answers them or cleanup() drops
    // them.
    std::vector<std::unique_ptr<MethodResult>> heldAnswers;

    void install(TestEnv &env)
    {
        env.fakeChannel(QStringLiteral("lumeno_kiv/url_opener"),
                        [this](const MethodCall &call, std::unique_ptr<MethodResult> result) {
                            // A mismatch returns from this handler only, not from the test
                            // function. The address is then not recorded, and the test fails at
                            // its own wait for openedUrls.
                            QCOMPARE(call.method, QStringLiteral("openUrl"));
                            openedUrls.append(call.arguments.toMap().value(QStringLiteral("url")).toString());
                            switch (answer) {
                            case Answer::started: result->success(true); break;
                            case Answer::failed: result->success(false); break;
                            case Answer::refused: result->error(QStringLiteral("invalid_url"), QStringLiteral("no")); break;
                            case Answer::later: heldAnswers.push_back(std::move(result)); break;
                            }
                        });
    }
    // The index is the order of opening. Wait until openedUrls holds more than `i` entries before
    // calling this, param() or port(), because at() does not accept an index past the end.
    QUrl bridge(int i = 0) const { return QUrl(openedUrls.at(i)); }
    QString param(const QString &key, int i = 0) const { return QUrlQuery(bridge(i)).queryItemValue(key); }
    // toUShort() gives 0 for a missing, non-numeric or too large value, so 0 means no usable port.
    quint16 port(int i = 0) const { return param(QStringLiteral("port"), i).toUShort(); }
};

// What a sign-in left behind. An empty `result` alone is ambiguous, since it is also the state
// while the sign-in is still waiting; only together with `done` does it mean that the sign-in
// ended with none.
struct SignInRun {
    std::optional<QVariantMap> result;
    QString error;
    bool done = false;
};

// Both parameters are taken by value because the coroutine outlives the call that starts it. The
// frame keeps its own copies, where a reference to the caller's temporary string would dangle
// after the first suspension.
QCoro::Task<> runSignIn(QString provider, std::shared_ptr<SignInRun> run)
{
    try {
        run->result = co_await openSocialLoginDesktop(provider);
    } catch (const std::exception &e) {
        run->error = QString::fromUtf8(e.what());
    }
    // Set last and on both paths, so a test that has seen `done` can read `result` and `error` as
    // final.
    run->done = true;
}

std::shared_ptr<SignInRun> startSignIn(const QString &provider)
{
    auto run = std::make_shared<SignInRun>();
    // The returned task is dropped on purpose: a QCoro task starts running at once and carries on
    // without its task object. The shared pointer in the coroutine's frame keeps the run alive
    // even if the test returns early.
    runSignIn(provider, run);
    return run;
}

// `status` stays 0 when no HTTP answer came, for example on a refused connection; `error` then
// tells why.
struct HttpAnswer {
    int status = 0;
    QString contentType;
    QByteArray body;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
};

// What the browser sends back to the loopback server; `query` is sent as written.
HttpAnswer callBack(quint16 port, const QString &pathAndQuery)
{
    QNetworkAccessManager manager;
    // Keeps a proxy configured on the machine from getting between the test and the loopback
    // address.
    manager.setProxy(QNetworkProxy::NoProxy);
    // The path goes in with the last arg() call. Its percent escapes, such as %22, would otherwise
    // be taken for place markers by a following arg().
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(pathAndQuery)));
    std::unique_ptr<QNetworkReply> reply(manager.get(request));
    // The server answers from this same thread, so a blocking wait would stop it from ever
    // replying. The local loop serves both sides until the reply finishes.
    QEventLoop loop;
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // Upper limit of 10 s, so that a server that does not answer fails the test's comparison
    // instead of hanging the run.
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
            reply->header(QNetworkRequest::ContentTypeHeader).toString(), reply->readAll(), reply->error()};
}

QString encoded(const QString &text)
{
    // Escapes everything but unreserved characters, so a plus in a token travels as %2B and is not
    // read back as a space.
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

QString callBackQuery(const QString &state, const QString &data)
{
    // The two-argument arg() fills both markers in one pass. With chained calls, escapes such as
    // %22 in the data could be mistaken for markers if the data went in first.
    return QStringLiteral("/done?state=%1&data=%2").arg(state, encoded(data));
}

bool portIsClosed(quint16 port)
{
    QTcpSocket socket;
    // No event loop is needed here: the system completes a connection to a listening port by
    // itself, even while the server's thread is blocked in this wait. Failure to connect within 2
    // s counts as closed.
    socket.connectToHost(QHostAddress::LocalHost, port);
    return !socket.waitForConnected(2000);
}

} // namespace

// Qt Test runs the private slots as test functions, with init() and cleanup() around each of them
// and around each data row. A slot ending in `_data` supplies the rows for the slot of the same
// name without that ending.
class TestSocialLoginDesktop : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void googleSignInThroughTheBridge();
    void callBackOutcomes_data();
    void callBackOutcomes();
    void forgedCallBacksAreIgnored_data();
    void forgedCallBacksAreIgnored();
    void laterCallBacksChangeNothing();
    void tricklingConnectionsCannotKeepTheCallBackOut();
    void burstOfIdleConnectionsCannotCloseTheCallBack_data();
    void burstOfIdleConnectionsCannotCloseTheCallBack();
    void timeOutGivesNone();
    void openerFailureClosesAtOnce_data();
    void openerFailureClosesAtOnce();
    void languageOfBridgeAndDonePage_data();
    void languageOfBridgeAndDonePage();
    void twoSignInsAtOnce();
    void donePageShape();
    void stateValues();

private:
    std::unique_ptr<TestEnv> m_env;
    FakeTimers m_timers;
    FakeBrowser m_browser;
};

void TestSocialLoginDesktop::init()
{
    // The old environment goes first, because assigning the new one directly would construct it
    // while the old one still exists.
    m_env.reset();
    m_env = std::make_unique<TestEnv>();
    // The settings are global and googleSignInThroughTheBridge() changes the host in them, so each
    // test starts again from the compiled values.
    BuildSettings::current() = BuildSettings::compiled();
    m_timers = FakeTimers();
    m_timers.install();
    m_browser = FakeBrowser();
    m_browser.install(*m_env);
}

void TestSocialLoginDesktop::cleanup()
{
    // Replies still held came from a channel faked through the environment, so they are released
    // before it is.
    m_browser.heldAnswers.clear();
    m_env.reset();
}

void TestSocialLoginDesktop::googleSignInThroughTheBridge()
{
    // Set before the sign-in starts, since the bridge address is built from this host.
    BuildSettings::current().apiHost = QStringLiteral("https://api.example.test");
    auto run = startSignIn(QStringLiteral("google"));
    QTRY_COMPARE(m_browser.openedUrls.size(), 1);

    // The bridge address: fixed path and the four values in their order, nothing encoded.
    const QUrl bridge = m_browser.bridge();
    QCOMPARE(bridge.toString(QUrl::RemoveQuery), QStringLiteral("https://api.example.test/admin/social-login-bridge.html"));
    const QString state = m_browser.param(QStringLiteral("state"));
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(state).hasMatch());
    QCOMPARE(bridge.query(), QStringLiteral("provider=google&port=%1&state=%2&lang=en").arg(m_browser.port()).arg(state));
    QVERIFY(m_browser.port() > 0);

    // The timer runs only once the browser is open.
    QCOMPARE(m_timers.started.size(), size_t(1));
    QCOMPARE(m_timers.started.front()->after, std::chrono::milliseconds(std::chrono::seconds(300)));

    // The browser's own side requests get 204 and leave the sign-in waiting.
    for (const QString &side : {QStringLiteral("/favicon.ico"), QStringLiteral("/?state=") + state}) {
        // The second side request carries the right state but neither data nor error. The state
        // alone is therefore not a call-back and must not end the sign-in.
        const HttpAnswer icon = callBack(m_browser.port(), side);
        QCOMPARE(icon.status, 204);
        QVERIFY(icon.body.isEmpty());
    }
    QVERIFY(!run->done);

    // The plus in the token checks the whole round trip: it is sent as %2B and has to arrive as a
    // plus in the result below.
    const QString data = QStringLiteral(R"({"idToken":"eyJ.a+b.c","email":"ann@example.test","n":1})");
    const HttpAnswer done = callBack(m_browser.port(), callBackQuery(state, data));
    QCOMPARE(done.status, 200);
    QCOMPARE(done.contentType, QStringLiteral("text/html; charset=utf-8"));
    QCOMPARE(QString::fromUtf8(done.body), social_login_detail::_donePage(QStringLiteral("en")));

    QTRY_VERIFY(run->done);
    QVERIFY(run->error.isEmpty());
    QVERIFY(run->result);
    QCOMPARE(run->result->value(QStringLiteral("idToken")).toString(), QStringLiteral("eyJ.a+b.c"));
    QCOMPARE(run->result->value(QStringLiteral("email")).toString(), QStringLiteral("ann@example.test"));
    QCOMPARE(run->result->value(QStringLiteral("n")).toInt(), 1);

    QVERIFY(m_timers.started.front()->cancelled);
    QVERIFY(portIsClosed(m_browser.port()));
}

void TestSocialLoginDesktop::callBackOutcomes_data()
{
    QTest::addColumn<QString>("query"); // "STATE" stands for the right state value
    QTest::addColumn<QVariant>("expected"); // invalid: none

    // Shared by the next two rows: the space is written once as %20 and once as a plus, and both
    // must give the same map.
    const QVariantMap token{{QStringLiteral("accessToken"), QStringLiteral("fb token")}};
    QTest::newRow("object") << QStringLiteral("state=STATE&data=%7B%22accessToken%22%3A%22fb%20token%22%7D")
                            << QVariant(token);
    QTest::newRow("plus reads as a space") << QStringLiteral("state=STATE&data=%7B%22accessToken%22%3A%22fb+token%22%7D")
                                           << QVariant(token);
    // Also puts `data` ahead of `state`, so the order of the parameters must not matter.
    QTest::newRow("escaped plus stays a plus")
        << QStringLiteral("data=%7B%22accessToken%22%3A%22a%2Bb%22%7D&state=STATE")
        << QVariant(QVariantMap{{QStringLiteral("accessToken"), QStringLiteral("a+b")}});
    // %EF%BB%BF is U+FEFF in UTF-8. If parsing dropped that character, both members would be
    // called idToken and one value would be lost; the expected map keeps two entries.
    QTest::newRow("member name starting with U+FEFF stays apart")
        << QStringLiteral("state=STATE&data=%7B%22%EF%BB%BFidToken%22%3A%22x%22%2C%22idToken%22%3A%22y%22%7D")
        << QVariant(QVariantMap{{QString(QChar(0xFEFF)) + QStringLiteral("idToken"), QStringLiteral("x")},
                                {QStringLiteral("idToken"), QStringLiteral("y")}});
    QTest::newRow("error") << QStringLiteral("state=STATE&error=access_denied") << QVariant();
    // The presence of `error` decides, not its text: an empty one still ends the sign-in, whereas
    // a request with neither data nor error leaves it waiting.
    QTest::newRow("empty error") << QStringLiteral("state=STATE&error=") << QVariant();
    // An error outweighs data that would be valid on its own.
    QTest::newRow("data and error") << QStringLiteral("state=STATE&data=%7B%22accessToken%22%3A%22x%22%7D&error=x")
                                    << QVariant();
    // This row and the next are valid JSON but not an object, and give none just as broken JSON
    // does.
    QTest::newRow("data is a list") << QStringLiteral("state=STATE&data=%5B%7B%22accessToken%22%3A%22x%22%7D%5D")
                                    << QVariant();
    QTest::newRow("data is a text") << QStringLiteral("state=STATE&data=%22x%22") << QVariant();
    QTest::newRow("data is not JSON") << QStringLiteral("state=STATE&data=%7Bnope") << QVariant();
    QTest::newRow("empty data") << QStringLiteral("state=STATE&data=") << QVariant();
}

void TestSocialLoginDesktop::callBackOutcomes()
{
    QFETCH(QString, query);
    QFETCH(QVariant, expected);
    auto run = startSignIn(QStringLiteral("facebook"));
    QTRY_COMPARE(m_browser.openedUrls.size(), 1);
    // The state is known only once the address has been opened, so the rows carry a marker. A
    // state is lower-case hex and cannot contain the marker itself.
    query.replace(QStringLiteral("STATE"), m_browser.param(QStringLiteral("state")));

    // Every call-back gets the done page, whatever it carries.
    const HttpAnswer done = callBack(m_browser.port(), QStringLiteral("/any/path?") + query);
    QCOMPARE(done.status, 200);
    QCOMPARE(QString::fromUtf8(done.body), social_login_detail::_donePage(QStringLiteral("en")));

    QTRY_VERIFY(run->done);
    QVERIFY(run->error.isEmpty());
    // A call-back without usable data ends the sign-in with an empty result and no exception,
    // which is why `error` is checked to be empty for every row.
    QCOMPARE(run->result.has_value(), expected.isValid());
    if (run->result)
        QCOMPARE(*run->result, expected.toMap());
    QVERIFY(portIsClosed(m_browser.port()));
}

void TestSocialLoginDesktop::forgedCallBacksAreIgnored_data()
{
    QTest::addColumn<QString>("query"); // "STATE": the right state value, "SHORTSTATE": all of it but the last digit
    // Has the right shape, 32 hex digits, so it can only be turned down by comparing the value.
    QTest::newRow("wrong state with an error") << QStringLiteral("state=0123456789abcdef0123456789abcdef&error=x");
    QTest::newRow("wrong state with data") << QStringLiteral("state=0123456789abcdef0123456789abcdef&data=%7B%7D");
    QTest::newRow("state with one more character") << QStringLiteral("state=STATE0&data=%7B%7D");
    QTest::newRow("state cut short") << QStringLiteral("state=SHORTSTATE&error=x");
    QTest::newRow("missing state with data") << QStringLiteral("data=%7B%22accessToken%22%3A%22x%22%7D");
    QTest::newRow("missing state with an error") << QStringLiteral("error=access_denied");
    QTest::newRow("empty state") << QStringLiteral("state=&error=x");
}

// A local process or a web page that guesses the port cannot end the user's sign-in: it gets
// 400 and the genuine call-back still finds the sign-in waiting.
void TestSocialLoginDesktop::forgedCallBacksAreIgnored()
{
    QFETCH(QString, query);
    auto run = startSignIn(QStringLiteral("google"));
    QTRY_COMPARE(m_browser.openedUrls.size(), 1);
    const QString state = m_browser.param(QStringLiteral("state"));
    // SHORTSTATE has to be replaced first because it contains STATE; in the other order the row
    // would send "SHORT" followed by the complete state. left(31) drops the last of the 32 digits.
    query.replace(QStringLiteral("SHORTSTATE"), state.left(31)).replace(QStringLiteral("STATE"), state);

    const HttpAnswer forged = callBack(m_browser.port(), QStringLiteral("/any?") + query);
    QCOMPARE(forged.status, 400);
    QVERIFY(!forged.body.contains("Sign-in complete"));
    // Gives a sign-in that was wrongly ended time to resume and set `done`; without this wait the
    // next check could pass too early.
    QTest::qWait(50);
    QVERIFY(!run->done);
    // The time-out must keep running as well, or a forged request could leave the sign-in waiting
    // without a limit.
    QVERIFY(!m_timers.started.front()->cancelled);

    QCOMPARE(callBack(m_browser.port(), callBackQuery(state, QStringLiteral(R"({"idToken":"real"})"))).status, 200);
    QTRY_VERIFY(run->done);
    QCOMPARE(run->result, std::optional(QVariantMap{{QStringLiteral("idToken"), QStringLiteral("real")}}));
}

void TestSocialLoginDesktop::laterCallBacksChangeNothing()
{
    // The opener answers late, so the server is still open for a second call-back.
    m_browser.answer = FakeBrowser::Answer::later;
    auto run = startSignIn(QStringLiteral("google"));
    QTRY_COMPARE(m_browser.openedUrls.size(), 1);
    const QString state = m_browser.param(QStringLiteral("state"));

    QCOMPARE(callBack(m_browser.port(), callBackQuery(state, QStringLiteral(R"({"idToken":"first"})"))).status, 200);
    const HttpAnswer second = callBack(m_browser.port(), callBackQuery(state, QStringLiteral(R"({"idToken":"second"})")));
    QCOMPARE(second.status, 200);
    QCOMPARE(QString::fromUtf8(second.body), social_login_detail::_donePage(QStringLiteral("en")));
    // The result is already there, but the sign-in also waits for the opener's reply, which is
    // still held.
    QVERIFY(!run->done);

    // Lets the sign-in finish. The value checked below is the first call-back's, although the
    // second got the same page.
    m_browser.heldAnswers.front()->success(true);
    QTRY_VERIFY(run->done);
    QVERIFY(run->result);
    QCOMPARE(run->result->value(QStringLiteral("idToken")).toString(), QStringLiteral("first"));

    // Once the sign-in has ended nobody answers on the port any more.
    QVERIFY(portIsClosed(m_browser.port()));
}

// Another local process holds every connection the server allows, trickles a byte into each
// every 2 s and reopens any that the server closes: the browser's call-back 12 s later still
// gets in and ends the sign-in with its result.
void TestSocialLoginDesktop::tricklingConnectionsCannotKeepTheCallBackOut()
{
    auto run = startSignIn(QStringLiteral("google"));
    QTRY_COMPARE(m_browser.openedUrls.size(), 1);
    const quint16 port = m_browser.port();
    const auto connected = [port] {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress::LocalHost, port);
        socket->waitForConnected(5000);
        return socket;
    };
    // Replaced sockets move to `closed` instead of being destroyed, because `firstOnes` points at
    // them and their state is read after the loop.
    std::vector<std::unique_ptr<QTcpSocket>> held, closed;
    for (int i = 0; i < 16; ++i)
        held.push_back(connected());
    std::vector<QTcpSocket *> firstOnes;
    for (const auto &socket : held)
        firstOnes.push_back(socket.get());

    QElapsedTimer clock;
    clock.start();
    // With 2 s between passes, the passes start at about 0, 2, 4, 6, 8 and 10 s, so the loop ends
    // after the 10 s limit for the first connections has passed.
    while (clock.elapsed() < 12000) {
        for (auto &socket : held) {
            if (socket->state() != QAbstractSocket::ConnectedState) {
                closed.push_back(std::move(socket));
                socket = connected();
            }
            // A single letter with no line end keeps the request head unfinished, however many of
            // them arrive.
            socket->write("G");
            socket->flush();
        }
        // Runs the event loop, which the server needs to read the bytes and to close connections,
        // and these sockets need to notice it.
        QTest::qWait(2000);
    }
    // However often they sent, the first ones had 10 s for their heads.
    for (QTcpSocket *socket : firstOnes)
        QCOMPARE(socket->state(), QAbstractSocket::UnconnectedState);
    // Closing the stalled connections must not end the sign-in itself.
    QVERIFY(!run->done);

    const QString state = m_browser.param(QStringLiteral("state"));
    const HttpAnswer done = callBack(port, callBackQuery(state, QStringLiteral(R"({"idToken":"real"})")));
    QCOMPARE(done.status, 200);
    QTRY_VERIFY(run->done);
    QCOMPARE(run->result, std::optional(QVariantMap{{QStringLiteral("idToken"), QStringLiteral("real")}}));
}

void TestSocialLoginDesktop::burstOfIdleConnectionsCannotCloseTheCallBack_data()
{
    addConnectionBurstRows();
}

// Another local process opens up to 300 connections in a burst around the browser's call-back
// and sends nothing on them. The call-back's request is in before the server turns to it, or the
// browser opened its connection before them all and sends its request late; in every round it
// still gets the done page and ends the sign-in with its result.
void TestSocialLoginDesktop::burstOfIdleConnectionsCannotCloseTheCallBack()
{
    QFETCH(int, idleBefore);
    QFETCH(int, idleAfter);
    QFETCH(int, batch);
    QFETCH(int, headDelay);
    const QByteArray donePage = social_login_detail::_donePage(QStringLiteral("en")).toUtf8();
    for (int round = 0; round < 10; ++round) {
        auto run = startSignIn(QStringLiteral("google"));
        // The environment is not rebuilt between rounds, so the addresses pile up: round 3 waits
        // for four of them and reads the one at index 3.
        QTRY_COMPARE(m_browser.openedUrls.size(), round + 1);
        const QString state = m_browser.param(QStringLiteral("state"), round);
        // A different token for each round shows that the result belongs to this round's
        // call-back.
        const QString token = QStringLiteral("round %1").arg(round);
        const QString data = QStringLiteral(R"({"idToken":"%1"})").arg(token);
        ConnectionBurst burst{idleBefore, idleAfter, batch, std::chrono::milliseconds(headDelay)};
        QVERIFY2(burst.send(m_browser.port(round),
                            "GET " + callBackQuery(state, data).toUtf8() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"),
                 qPrintable(QStringLiteral("round %1: %2").arg(round).arg(burst.failure)));
        const QByteArray answer = burst.answer();
        QVERIFY2(answer.startsWith("HTTP/1.1 200 OK\r\n"), qPrintable(QStringLiteral("round %1").arg(round)));
        // The blank line that ends the head must be followed by the complete page and nothing
        // more.
        QVERIFY(answer.endsWith("\r\n\r\n" + donePage));
        QTRY_VERIFY(run->done);
        QCOMPARE(run->result, std::optional(QVariantMap{{QStringLiteral("idToken"), token}}));
    }
}

void TestSocialLoginDesktop::timeOutGivesNone()
{
    auto run = startSignIn(QStringLiteral("google"));
    // Waiting for the timer is enough to read the port as well, since the timer starts only after
    // the opener has been given the address.
    QTRY_COMPARE(m_timers.started.size(), size_t(1));
    // Shows that the server is listening before the time-out, so the closed port at the end is the
    // time-out's doing.
    QCOMPARE(callBack(m_browser.port(), QStringLiteral("/favicon.ico")).status, 204);

    // Stands for the 300 s running out. The sign-in then ends with an empty result, not with an
    // exception.
    m_timers.started.front()->onFire();
    QTRY_VERIFY(run->done);
    QVERIFY(run->error.isEmpty());
    QVERIFY(!run->result);
    QVERIFY(portIsClosed(m_browser.port()));
}

void TestSocialLoginDesktop::openerFailureClosesAtOnce_data()
{
    // Stored as int and cast back in the test, because the enum is not registered as a type for
    // test data columns.
    QTest::addColumn<int>("answer");
    QTest::newRow("not started") << int(FakeBrowser::Answer::failed);
    QTest::newRow("refused") << int(FakeBrowser::Answer::refused);
}

void TestSocialLoginDesktop::openerFailureClosesAtOnce()
{
    QFETCH(int, answer);
    m_browser.answer = FakeBrowser::Answer(answer);
    auto run = startSignIn(QStringLiteral("facebook"));
    // No call-back is sent in this test, so the opener's reply alone has to end the sign-in.
    QTRY_VERIFY(run->done);
    QVERIFY(run->error.isEmpty());
    QVERIFY(!run->result);
    QCOMPARE(m_browser.openedUrls.size(), 1);
    // A browser that did not open leaves nothing to wait for, so no time-out is started.
    QVERIFY(m_timers.started.empty());
    QVERIFY(portIsClosed(m_browser.port()));
}

void TestSocialLoginDesktop::languageOfBridgeAndDonePage_data()
{
    QTest::addColumn<QString>("storedLocale"); // empty: none chosen
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("sentence");
    const QString english = QStringLiteral("Sign-in complete. You can close this tab and return to Lumeno Kiv.");
    QTest::newRow("Italian chosen") << QStringLiteral("it_IT") << QStringLiteral("it")
                                    << QStringLiteral("Accesso completato. Puoi chiudere questa scheda e tornare a Lumeno Kiv.");
    // The chosen language is passed on even without a translated sentence: lang is "de" in the
    // address and in the page, while the text stays English.
    QTest::newRow("German chosen") << QStringLiteral("de") << QStringLiteral("de") << english;
    // The default locale is set to Italian in the test, so "en" here shows that only a stored
    // choice counts, not the system's language.
    QTest::newRow("none chosen, system in Italian") << QString() << QStringLiteral("en") << english;
}

void TestSocialLoginDesktop::languageOfBridgeAndDonePage()
{
    QFETCH(QString, storedLocale);
    QFETCH(QString, lang);
    QFETCH(QString, sentence);
    // A default-constructed QLocale copies the current default, so it must be taken before
    // setDefault(). The guard puts it back even when a failed check returns early, which keeps
    // Italian out of the tests that follow.
    const QLocale systemLocale;
    QLocale::setDefault(QLocale(QLocale::Italian, QLocale::Italy));
    const auto restore = qScopeGuard([&] { QLocale::setDefault(systemLocale); });
    if (!storedLocale.isEmpty()) {
        // The preference has to be stored before the locale store is initialised, because init()
        // is what picks it up.
        m_env->seedPreference(QStringLiteral("feed_locale"), storedLocale);
        awaitTask(LocaleStore::instance().init());
    }

    auto run = startSignIn(QStringLiteral("google"));
    QTRY_COMPARE(m_browser.openedUrls.size(), 1);
    QCOMPARE(m_browser.param(QStringLiteral("lang")), lang);
    const HttpAnswer done =
        callBack(m_browser.port(), QStringLiteral("/?error=x&state=") + m_browser.param(QStringLiteral("state")));
    QCOMPARE(QString::fromUtf8(done.body), social_login_detail::_donePage(lang));
    QVERIFY(done.body.contains(QStringLiteral("<html lang=\"%1\">").arg(lang).toUtf8()));
    QVERIFY(done.body.contains(sentence.toUtf8()));
    QTRY_VERIFY(run->done);
}

void TestSocialLoginDesktop::twoSignInsAtOnce()
{
    // Both are started before the event loop is run by a wait, so the two sign-ins overlap. The
    // provider checks below pin down which index belongs to which.
    auto google = startSignIn(QStringLiteral("google"));
    auto facebook = startSignIn(QStringLiteral("facebook"));
    QTRY_COMPARE(m_browser.openedUrls.size(), 2);
    QCOMPARE(m_browser.param(QStringLiteral("provider"), 0), QStringLiteral("google"));
    QCOMPARE(m_browser.param(QStringLiteral("provider"), 1), QStringLiteral("facebook"));
    QVERIFY(m_browser.port(0) != m_browser.port(1));
    const QString googleState = m_browser.param(QStringLiteral("state"), 0);
    QVERIFY(googleState != m_browser.param(QStringLiteral("state"), 1));

    // Google's state is worth nothing on Facebook's server.
    QCOMPARE(callBack(m_browser.port(1), callBackQuery(googleState, QStringLiteral(R"({"accessToken":"stolen"})"))).status,
             400);
    // As with forged call-backs, time to let a wrongly ended sign-in show itself before `done` is
    // checked.
    QTest::qWait(50);
    QVERIFY(!facebook->done);
    QVERIFY(!google->done);

    callBack(m_browser.port(0), callBackQuery(googleState, QStringLiteral(R"({"idToken":"g"})")));
    QTRY_VERIFY(google->done);
    QCOMPARE(google->result, std::optional(QVariantMap{{QStringLiteral("idToken"), QStringLiteral("g")}}));
    // Ending one sign-in must leave the other one's server and state untouched, as the next
    // request then confirms.
    QVERIFY(!facebook->done);
    callBack(m_browser.port(1), QStringLiteral("/?error=x&state=") + m_browser.param(QStringLiteral("state"), 1));
    QTRY_VERIFY(facebook->done);
    QVERIFY(!facebook->result);
}

void TestSocialLoginDesktop::donePageShape()
{
    // French has no sentence of its own here, so the page must be marked "fr" while carrying the
    // English text.
    const QString page = social_login_detail::_donePage(QStringLiteral("fr"));
    QVERIFY(page.startsWith(QStringLiteral("<!DOCTYPE html>")));
    for (const QString &part : {
             QStringLiteral("<html lang=\"fr\">"),
             QStringLiteral("<meta charset=\"utf-8\">"),
             QStringLiteral("<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"),
             QStringLiteral("<title>Lumeno Kiv</title>"),
             QStringLiteral("<body style=\"margin:0;height:100vh;display:flex;align-items:center;justify-content:center;"
                            "font:16px/1.5 system-ui,-apple-system,Segoe UI,Roboto,sans-serif;color:#1c1c22;"
                            "background:#f8f9fa\">"),
             QStringLiteral("<div style=\"text-align:center;padding:24px\">Sign-in complete. You can close this tab and "
                            "return to Lumeno Kiv.</div>"),
             QStringLiteral("window.close();},1500)"),
         })
        QVERIFY2(page.contains(part), qPrintable(part));
}

void TestSocialLoginDesktop::stateValues()
{
    const QRegularExpression shape(QStringLiteral("^[0-9a-f]{32}$"));
    QSet<QString> seen;
    bool sawLeadingZero = false;
    for (int i = 0; i < 500; ++i) {
        const QString state = social_login_detail::_randomState();
        QVERIFY2(shape.match(state).hasMatch(), qPrintable(state));
        // Looks at the first digit of each of the 16 pairs, which is 0 for a byte below 16, such
        // as 5 written as "05". Over 500 states that is 8000 pairs, so with random bytes not
        // meeting one is practically impossible.
        for (int b = 0; b < 32; b += 2)
            sawLeadingZero |= state.at(b) == u'0';
        seen.insert(state);
    }
    // The set drops duplicates, so a size of 500 means that no state came up twice.
    QCOMPARE(seen.size(), 500);
    QVERIFY(sawLeadingZero);
}

// Supplies main() with an application object, which the event loops and sockets above rely on. The
// moc output is included after it because the Q_OBJECT class is defined in a source file, not a
// header.
QTEST_MAIN(TestSocialLoginDesktop)
#include "test_social_login_desktop.moc"
