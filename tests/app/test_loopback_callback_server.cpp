/*
 * Drives a LoopbackCallbackServer through real sockets on the local host and checks what it
 * parses, answers, refuses and closes. Recorder builds a server that echoes the parameter x and
 * appends the reported queries to a list, so a test can compare what the client received with what
 * was reported. Client and server share one thread, so the server makes progress only while the
 * event loop runs: exchange() turns it by hand, the tests mainly through the QTRY macros. The
 * later tests settle which connection is given up once maxConnections is reached.
 */
#include "support/connection_burst.h"

#include <services/loopback_callback_server.h>

#include <QTcpSocket>
#include <QtTest>

namespace {

// Sends raw bytes and gives back everything the server wrote before it closed the connection.
QByteArray exchange(quint16 port, const QByteArray &request)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    // The system completes the connection for a listening port, so this succeeds before the server
    // has run its accept code. On failure the returned text matches none of the expected answers,
    // and the caller's check fails with it.
    if (!socket.waitForConnected(5000))
        return "not connected";
    socket.write(request);
    QByteArray answer;
    QElapsedTimer bound;
    bound.start();
    // processEvents() lets the server, which lives in this thread, accept, read and write;
    // waitForReadyRead() alone serves just this socket and would leave the server standing still.
    // The 10 s bound ends the loop if the server never closes the connection.
    while (socket.state() == QAbstractSocket::ConnectedState && bound.elapsed() < 10000) {
        QCoreApplication::processEvents();
        socket.waitForReadyRead(50);
        answer += socket.readAll();
    }
    // Bytes that arrive together with the close are still in the socket's buffer after the loop
    // has seen the state change.
    return answer + socket.readAll();
}

// The server's second handler holds this, so a Recorder has to outlive its server and stay where
// it is. The tests declare the recorder first, and the server is therefore destroyed before it.
struct Recorder {
    QList<LoopbackCallbackServer::Query> answered;
    std::unique_ptr<LoopbackCallbackServer> make()
    {
        auto server = std::make_unique<LoopbackCallbackServer>(
            [](const LoopbackCallbackServer::Query &q) {
                // The body is the value of x as parsed: x=hi gives the two bytes "hi" and so a
                // Content-Length of 2. A query without x gives an empty body.
                return LoopbackCallbackServer::Answer{200, "text/plain", q.value(QStringLiteral("x")).toUtf8()};
            },
            [this](const LoopbackCallbackServer::Query &q) { answered.append(q); });
        server->listen();
        return server;
    }
};

} // namespace

class TestLoopbackCallbackServer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void parseQuery_data();
    void parseQuery();
    void answersAnyMethodAndPath_data();
    void answersAnyMethodAndPath();
    void refusesBadRequests_data();
    void refusesBadRequests();
    void closeCutsOpenConnections();
    void trickledHeadIsCutAtItsBound();
    void newConnectionClosesTheOldest();
    void idleConnectionGoesBeforeOneSendingItsHead();
    void firstNewConnectionKeepsAPlaceWhileNew();
    void headThatHasComeIsNeverClosedToMakeRoom_data();
    void headThatHasComeIsNeverClosedToMakeRoom();
    void headSentAByteAtATime();
    void headSearchIsLinear();
};

void TestLoopbackCallbackServer::parseQuery_data()
{
    QTest::addColumn<QByteArray>("query");
    QTest::addColumn<QVariantMap>("expected");
    const auto map = [](std::initializer_list<std::pair<QString, QVariant>> pairs) {
        QVariantMap m;
        for (const auto &[k, v] : pairs)
            m.insert(k, v);
        return m;
    };
    QTest::newRow("empty") << QByteArray() << QVariantMap();
    QTest::newRow("pairs") << QByteArray("a=1&b=two") << map({{"a", "1"}, {"b", "two"}});
    QTest::newRow("plus is a space") << QByteArray("a=x+y") << map({{"a", "x y"}});
    // A plus must become a space before the percent escapes are decoded. In the other order
    // "x%2By" would first turn into "x+y" and then into "x y", the same as the row above.
    QTest::newRow("escaped plus") << QByteArray("a=x%2By") << map({{"a", "x+y"}});
    QTest::newRow("utf-8 escapes") << QByteArray("a=%E2%9C%93%20ok") << map({{"a", QString::fromUtf8("\u2713 ok")}});
    QTest::newRow("first occurrence counts") << QByteArray("a=1&a=2") << map({{"a", "1"}});
    // A key with no "=" and a key with nothing after it are both present with an empty value, not
    // left out.
    QTest::newRow("key without value") << QByteArray("error&a=") << map({{"error", ""}, {"a", ""}});
    // The split is at the first "=", so the value is "b=c". The empty pieces after the two "&" add
    // no entry.
    QTest::newRow("value holding =") << QByteArray("a=b=c&&") << map({{"a", "b=c"}});
    QTest::newRow("escaped key") << QByteArray("d%61ta=1") << map({{"data", "1"}});
}

void TestLoopbackCallbackServer::parseQuery()
{
    QFETCH(QByteArray, query);
    QFETCH(QVariantMap, expected);
    const LoopbackCallbackServer::Query parsed = LoopbackCallbackServer::parseQuery(query);
    // Copied into the type of the expected column, so that both sides compare as the same kind of
    // map.
    QVariantMap actual;
    for (auto it = parsed.cbegin(); it != parsed.cend(); ++it)
        actual.insert(it.key(), it.value());
    QCOMPARE(actual, expected);
}

void TestLoopbackCallbackServer::answersAnyMethodAndPath_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::newRow("GET origin form") << QByteArray("GET /cb?x=hi HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    // The query is taken from the request line; the three body bytes must not disturb the answer.
    QTest::newRow("POST with a body") << QByteArray("POST /any/where?x=hi HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc");
    // The fragment has to be cut off before the query is parsed, or x would be "hi#frag" and the
    // length 7 instead of 2. An HTTP/1.0 request still gets an HTTP/1.1 status line.
    QTest::newRow("absolute form") << QByteArray("GET http://127.0.0.1/?x=hi#frag HTTP/1.0\r\n\r\n");
}

void TestLoopbackCallbackServer::answersAnyMethodAndPath()
{
    QFETCH(QByteArray, request);
    Recorder recorder;
    auto server = recorder.make();
    const QByteArray answer = exchange(server->port(), request);
    QVERIFY2(answer.startsWith("HTTP/1.1 200 OK\r\n"), answer.constData());
    QVERIFY(answer.contains("Content-Type: text/plain\r\nContent-Length: 2\r\n"));
    QVERIFY(answer.endsWith("\r\n\r\nhi"));
    // The query may be reported after the answer has gone out, so the list is waited for and not
    // read at once.
    QTRY_COMPARE(recorder.answered.size(), 1);
    QCOMPARE(recorder.answered.front().value(QStringLiteral("x")), QStringLiteral("hi"));
}

void TestLoopbackCallbackServer::refusesBadRequests_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("statusLine");
    QTest::newRow("not HTTP") << QByteArray("hello there\r\n\r\n") << QByteArray("HTTP/1.1 400 Bad Request");
    // With the eight bytes of "GET /?x=" this is maxHeadBytes + 18 bytes and no line end, so the
    // size alone has to bring about the refusal.
    QTest::newRow("head too large") << QByteArray("GET /?x=") + QByteArray(LoopbackCallbackServer::maxHeadBytes + 10, 'a')
                                    << QByteArray("HTTP/1.1 431 Request Header Fields Too Large");
}

void TestLoopbackCallbackServer::refusesBadRequests()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, statusLine);
    Recorder recorder;
    auto server = recorder.make();
    QVERIFY(exchange(server->port(), request).startsWith(statusLine + "\r\n"));
    // Gives a report that is still queued the chance to arrive before the list is checked to be
    // empty.
    QCoreApplication::processEvents();
    QVERIFY(recorder.answered.isEmpty());
}

void TestLoopbackCallbackServer::closeCutsOpenConnections()
{
    Recorder recorder;
    auto server = recorder.make();
    const quint16 port = server->port();
    QTcpSocket idle;
    idle.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(idle.waitForConnected(5000));
    // The head has no blank line, so the server goes on waiting for the rest and the connection
    // stays open until close() cuts it.
    idle.write("GET /?x=half");
    QVERIFY(idle.waitForBytesWritten(5000));
    // Accepted sockets are children of the server. Waiting for one makes sure that close() meets a
    // connection the server has taken, not one still in the listening queue.
    QTRY_COMPARE(server->findChildren<QTcpSocket *>().size(), 1);

    server->close();
    QTRY_COMPARE(idle.state(), QAbstractSocket::UnconnectedState);
    QTcpSocket late;
    late.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(!late.waitForConnected(2000));
    QVERIFY(recorder.answered.isEmpty());
}

// A head has one bound from the accept: bytes that trickle in do not extend it.
void TestLoopbackCallbackServer::trickledHeadIsCutAtItsBound()
{
    Recorder recorder;
    auto server = recorder.make();
    // The bound is shortened for this server to keep the test quick. It has to stay well above the
    // 100 ms between bytes, so that several of them arrive before the cut.
    server->setHeadTimeout(std::chrono::milliseconds(600));
    QTcpSocket slow;
    slow.connectToHost(QHostAddress::LocalHost, server->port());
    QVERIFY(slow.waitForConnected(5000));
    QElapsedTimer sinceAccept;
    sinceAccept.start();
    // A byte every 100 ms for well beyond the bound.
    while (slow.state() == QAbstractSocket::ConnectedState && sinceAccept.elapsed() < 5000) {
        slow.write("G");
        slow.flush();
        QTest::qWait(100);
    }
    // The loop also ends after 5 s without a cut; this check tells the two endings apart.
    QCOMPARE(slow.state(), QAbstractSocket::UnconnectedState);
    QTRY_COMPARE(server->openConnections(), 0);
    QVERIFY(recorder.answered.isEmpty());
    // The shorter bound was set on this one server; the default constant is still 10 s.
    QCOMPARE(LoopbackCallbackServer::headTimeout, std::chrono::milliseconds(10000));

    // A head that comes whole within the bound is answered.
    QVERIFY(exchange(server->port(), "GET /?x=in HTTP/1.1\r\n\r\n").endsWith("\r\n\r\nin"));
}

// When the limit is reached a new connection closes the oldest one still sending its head,
// so the browser's call-back always gets in.
void TestLoopbackCallbackServer::newConnectionClosesTheOldest()
{
    Recorder recorder;
    auto server = recorder.make();
    std::vector<std::unique_ptr<QTcpSocket>> held;
    for (int i = 0; i < LoopbackCallbackServer::maxConnections; ++i) {
        held.push_back(std::make_unique<QTcpSocket>());
        held.back()->connectToHost(QHostAddress::LocalHost, server->port());
        QVERIFY(held.back()->waitForConnected(5000));
        held.back()->write("GET /?x=held");
        // Waiting for the count after each connection makes the accept order equal to the index in
        // held, which the checks below depend on.
        QTRY_COMPARE(server->openConnections(), i + 1); // accepted in this order
    }

    QVERIFY(exchange(server->port(), "GET /?x=in HTTP/1.1\r\n\r\n").endsWith("\r\n\r\nin"));
    QTRY_COMPARE(recorder.answered.size(), 1);
    QTRY_COMPARE(held.front()->state(), QAbstractSocket::UnconnectedState);
    for (size_t i = 1; i < held.size(); ++i)
        QCOMPARE(held[i]->state(), QAbstractSocket::ConnectedState);
    // One held connection was closed to make room, and the request's own connection ended with its
    // answer, which leaves maxConnections - 1.
    QTRY_COMPARE(server->openConnections(), LoopbackCallbackServer::maxConnections - 1);

    // Below the limit nothing is closed; at it, the next one closes the second oldest.
    QTcpSocket another, third;
    another.connectToHost(QHostAddress::LocalHost, server->port());
    QVERIFY(another.waitForConnected(5000));
    QTRY_COMPARE(server->openConnections(), LoopbackCallbackServer::maxConnections);
    QCOMPARE(held[1]->state(), QAbstractSocket::ConnectedState);
    // another filled the last place, so this one goes over the limit. another has sent nothing,
    // but it is new, so the choice falls on held[1], by now the oldest one sending its head.
    third.connectToHost(QHostAddress::LocalHost, server->port());
    QVERIFY(third.waitForConnected(5000));
    QTRY_COMPARE(held[1]->state(), QAbstractSocket::UnconnectedState);
    QCOMPARE(held[2]->state(), QAbstractSocket::ConnectedState);
    QCOMPARE(another.state(), QAbstractSocket::ConnectedState);
    QCOMPARE(server->openConnections(), LoopbackCallbackServer::maxConnections);
}

// Over the limit, a connection that has sent nothing for a while goes before an older one still
// sending its head, and both go before the newest ones, whose requests may be on their way.
void TestLoopbackCallbackServer::idleConnectionGoesBeforeOneSendingItsHead()
{
    Recorder recorder;
    auto server = recorder.make();
    // Opens a client and sends the given bytes. With an empty array nothing is written, and the
    // server sees a silent connection.
    const auto opened = [&server](const QByteArray &sent) {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress::LocalHost, server->port());
        socket->waitForConnected(5000);
        socket->write(sent);
        socket->waitForBytesWritten(5000);
        return socket;
    };
    const auto sending = opened("GET /?x=held");
    const auto idle = opened({});
    QTRY_COMPARE(server->openConnections(), 2);
    // Both connections must be past the grace period, or idle would still count as new and be
    // spared. The 200 ms are a margin for the timers.
    QTest::qWait(int(LoopbackCallbackServer::newConnectionGrace.count()) + 200);
    std::vector<std::unique_ptr<QTcpSocket>> newest;
    // Counting starts at 2 because sending and idle already hold two places; the loop ends exactly
    // at the limit.
    for (int i = 2; i < LoopbackCallbackServer::maxConnections; ++i) {
        newest.push_back(opened({}));
        QTRY_COMPARE(server->openConnections(), i + 1);
    }

    // The first connection over the limit costs idle its place although sending is older. With no
    // idle one left past its grace, the next connection costs sending its place.
    newest.push_back(opened({}));
    QTRY_COMPARE(idle->state(), QAbstractSocket::UnconnectedState);
    QCOMPARE(sending->state(), QAbstractSocket::ConnectedState);
    newest.push_back(opened({}));
    QTRY_COMPARE(sending->state(), QAbstractSocket::UnconnectedState);
    // The newest ones are silent too and survive only because they are new, so the steps since the
    // loop began have to fit into newConnectionGrace.
    for (const auto &socket : newest)
        QCOMPARE(socket->state(), QAbstractSocket::ConnectedState);
    QCOMPARE(server->openConnections(), LoopbackCallbackServer::maxConnections);
}

// A connection that has sent nothing and came before a burst of new ones holds a place beyond the
// limit while it is new; the burst behind it takes turns in the other places as before.
void TestLoopbackCallbackServer::firstNewConnectionKeepsAPlaceWhileNew()
{
    Recorder recorder;
    auto server = recorder.make();
    const auto opened = [&server] {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress::LocalHost, server->port());
        socket->waitForConnected(5000);
        return socket;
    };
    const auto first = opened();
    QTRY_COMPARE(server->openConnections(), 1);
    std::vector<std::unique_ptr<QTcpSocket>> burst;
    // opened() waits for the client side alone, not for the server's count, so the connections can
    // reach the server as a group.
    for (int i = 0; i < LoopbackCallbackServer::maxConnections; ++i)
        burst.push_back(opened());
    // first and the whole burst are open together: maxConnections places for the burst and one
    // beyond them for first.
    QTRY_COMPARE(server->openConnections(), LoopbackCallbackServer::maxConnections + 1);
    QCOMPARE(first->state(), QAbstractSocket::ConnectedState);

    burst.push_back(opened());
    // The extra place does not grow. The next arrival pushes out the oldest of the burst, and the
    // total stays at maxConnections + 1.
    QTRY_COMPARE(burst.front()->state(), QAbstractSocket::UnconnectedState);
    QCOMPARE(first->state(), QAbstractSocket::ConnectedState);
    QCOMPARE(server->openConnections(), LoopbackCallbackServer::maxConnections + 1);

    // Once it is no longer new the place is given back, and it goes first, being idle.
    QTRY_COMPARE_WITH_TIMEOUT(first->state(), QAbstractSocket::UnconnectedState, 10000);
    // The burst had maxConnections + 1 members and lost one, so those still open fill the limit
    // exactly once first has gone.
    QCOMPARE(server->openConnections(), LoopbackCallbackServer::maxConnections);
    for (size_t i = 1; i < burst.size(); ++i)
        QCOMPARE(burst[i]->state(), QAbstractSocket::ConnectedState);
}

void TestLoopbackCallbackServer::headThatHasComeIsNeverClosedToMakeRoom_data()
{
    // The rows have to supply the columns idleBefore, idleAfter, batch and headDelay that the test
    // fetches.
    addConnectionBurstRows();
}

// Up to 300 connections that send nothing, opened in a burst around a request whose head is in
// before the server turns to it, or comes late on a connection opened before them all: the request
// is answered and reported, and no more idle connections than the limit stay open.
void TestLoopbackCallbackServer::headThatHasComeIsNeverClosedToMakeRoom()
{
    QFETCH(int, idleBefore);
    QFETCH(int, idleAfter);
    QFETCH(int, batch);
    QFETCH(int, headDelay);
    Recorder recorder;
    auto server = recorder.make();
    ConnectionBurst burst{idleBefore, idleAfter, batch, std::chrono::milliseconds(headDelay)};
    QVERIFY2(burst.send(server->port(), "GET /cb?x=in HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"), qPrintable(burst.failure));
    const QByteArray answer = burst.answer();
    QVERIFY2(answer.endsWith("\r\n\r\nin"), answer.constData());
    QTRY_COMPARE(recorder.answered.size(), 1);
    QCOMPARE(recorder.answered.front().value(QStringLiteral("x")), QStringLiteral("in"));

    // Counts the idle clients that still see themselves connected, as a check from the other end
    // on the server's own count.
    const auto stillOpen = [&burst] {
        return std::count_if(burst.idle.cbegin(), burst.idle.cend(),
                             [](const auto &socket) { return socket->state() == QAbstractSocket::ConnectedState; });
    };
    // The answered connection is gone by now, so the limit is filled with idle ones alone. A row
    // that opens fewer idle connections than maxConnections would fail here.
    QTRY_COMPARE(server->openConnections(), LoopbackCallbackServer::maxConnections);
    QTRY_COMPARE(stillOpen(), LoopbackCallbackServer::maxConnections);
}

void TestLoopbackCallbackServer::headSentAByteAtATime()
{
    Recorder recorder;
    auto server = recorder.make();
    const QByteArray request = "GET /?x=ok HTTP/1.1\r\nX-Pad: " + QByteArray(2000, 'p') + "\r\n\r\n";
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, server->port());
    QVERIFY(socket.waitForConnected(5000));
    // Without this option the system may gather the single bytes into larger segments, and the
    // server would not see the head in small pieces.
    socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    for (qsizetype i = 0; i < request.size(); ++i) {
        socket.write(request.constData() + i, 1);
        socket.flush();
        QCoreApplication::processEvents();
    }
    QByteArray answer;
    // The expression is evaluated again on each try, and readAll() empties the socket. The pieces
    // are therefore added up in answer, or an answer that came in two parts would never match.
    QTRY_VERIFY((answer += socket.readAll()).endsWith("\r\n\r\nok"));
    QTRY_COMPARE(recorder.answered.size(), 1);
}

// However the head is cut into pieces, every byte is searched a bounded number of times.
void TestLoopbackCallbackServer::headSearchIsLinear()
{
    const QByteArray head = "GET /?x=1 HTTP/1.1\r\nX-Pad: " + QByteArray(60000, 'p') + "\r\n\r\n";
    LoopbackCallbackServer::HeadBuffer buffer;
    for (qsizetype i = 0; i < head.size(); ++i) {
        // end() is asked before each byte is added, so a search runs on each unfinished prefix. It
        // gives -1 as long as no blank line has come.
        QCOMPARE(buffer.end(), qsizetype(-1));
        buffer.append(head.mid(i, 1));
    }
    QCOMPARE(buffer.end(), head.size() - 4);
    QCOMPARE(buffer.bytes(), head);
    // The head is 60031 bytes long, so the bound is 240124. A search that began at the first byte
    // each time would look at about 1.8 thousand million.
    QVERIFY2(buffer.bytesSearched() <= 4 * head.size(), qPrintable(QString::number(buffer.bytesSearched())));

    // A blank line split across pieces is still found.
    LoopbackCallbackServer::HeadBuffer split;
    // The piece ends inside the blank line, so the next search has to step back over the last
    // three bytes instead of starting at the new ones. "GET / HTTP/1.1" is 14 characters long, and
    // end() gives the index of the "\\r" right after it.
    split.append("GET / HTTP/1.1\r\n\r");
    QCOMPARE(split.end(), qsizetype(-1));
    split.append("\nbody");
    QCOMPARE(split.end(), qsizetype(14));
}

QTEST_MAIN(TestLoopbackCallbackServer)
#include "test_loopback_callback_server.moc"
