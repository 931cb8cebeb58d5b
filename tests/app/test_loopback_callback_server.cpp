#include <services/loopback_callback_server.h>

#include <QTcpSocket>
#include <QtTest>

namespace {

// Sends raw bytes and gives back everything the server wrote before it closed the connection.
QByteArray exchange(quint16 port, const QByteArray &request)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(5000))
        return "not connected";
    socket.write(request);
    QByteArray answer;
    QElapsedTimer bound;
    bound.start();
    while (socket.state() == QAbstractSocket::ConnectedState && bound.elapsed() < 10000) {
        QCoreApplication::processEvents();
        socket.waitForReadyRead(50);
        answer += socket.readAll();
    }
    return answer + socket.readAll();
}

struct Recorder {
    QList<LoopbackCallbackServer::Query> answered;
    std::unique_ptr<LoopbackCallbackServer> make()
    {
        auto server = std::make_unique<LoopbackCallbackServer>(
            [](const LoopbackCallbackServer::Query &q) {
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
    QTest::newRow("escaped plus") << QByteArray("a=x%2By") << map({{"a", "x+y"}});
    QTest::newRow("utf-8 escapes") << QByteArray("a=%E2%9C%93%20ok") << map({{"a", QString::fromUtf8("\u2713 ok")}});
    QTest::newRow("first occurrence counts") << QByteArray("a=1&a=2") << map({{"a", "1"}});
    QTest::newRow("key without value") << QByteArray("error&a=") << map({{"error", ""}, {"a", ""}});
    QTest::newRow("value holding =") << QByteArray("a=b=c&&") << map({{"a", "b=c"}});
    QTest::newRow("escaped key") << QByteArray("d%61ta=1") << map({{"data", "1"}});
}

void TestLoopbackCallbackServer::parseQuery()
{
    QFETCH(QByteArray, query);
    QFETCH(QVariantMap, expected);
    const LoopbackCallbackServer::Query parsed = LoopbackCallbackServer::parseQuery(query);
    QVariantMap actual;
    for (auto it = parsed.cbegin(); it != parsed.cend(); ++it)
        actual.insert(it.key(), it.value());
    QCOMPARE(actual, expected);
}

void TestLoopbackCallbackServer::answersAnyMethodAndPath_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::newRow("GET origin form") << QByteArray("GET /cb?x=hi HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    QTest::newRow("POST with a body") << QByteArray("POST /any/where?x=hi HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc");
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
    QTRY_COMPARE(recorder.answered.size(), 1);
    QCOMPARE(recorder.answered.front().value(QStringLiteral("x")), QStringLiteral("hi"));
}

void TestLoopbackCallbackServer::refusesBadRequests_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("statusLine");
    QTest::newRow("not HTTP") << QByteArray("hello there\r\n\r\n") << QByteArray("HTTP/1.1 400 Bad Request");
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
    idle.write("GET /?x=half");
    QVERIFY(idle.waitForBytesWritten(5000));
    QTRY_COMPARE(server->findChildren<QTcpSocket *>().size(), 1);

    server->close();
    QTRY_COMPARE(idle.state(), QAbstractSocket::UnconnectedState);
    QTcpSocket late;
    late.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(!late.waitForConnected(2000));
    QVERIFY(recorder.answered.isEmpty());
}

QTEST_MAIN(TestLoopbackCallbackServer)
#include "test_loopback_callback_server.moc"
