#pragma once
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

// A burst of silent connections to a loopback port, as another local process may open them to
// crowd out a server's genuine client, with one genuine request amid them. The connections are
// opened without running the event loop, `batch` at a time: the server finds a whole batch
// waiting in its backlog at its next turn and accepts them all before it reads any of them.
// The request's head is sent at once with its connection, or, as from a browser that opens its
// connection ahead of its request, `headDelay` later, at the first of the server's turns after
// that (so the server has taken in the connections opened meanwhile).
struct ConnectionBurst {
    // `batch` is at most the server's backlog (50).
    ConnectionBurst(int idleBefore, int idleAfter, int batch, std::chrono::milliseconds headDelay = {})
        : idleBefore(idleBefore), idleAfter(idleAfter), batch(batch), headDelay(headDelay)
    {
    }

    int idleBefore;
    int idleAfter;
    int batch;
    std::chrono::milliseconds headDelay;
    std::vector<std::unique_ptr<QTcpSocket>> idle;
    std::unique_ptr<QTcpSocket> requester;
    QString failure;  // why send() failed

    // Opens the connections and sends `request` whole on its own; false when the request could
    // not be sent.
    bool send(quint16 port, const QByteArray &request)
    {
        const auto connectTo = [port] {
            auto socket = std::make_unique<QTcpSocket>();
            socket->connectToHost(QHostAddress::LocalHost, port);
            socket->waitForConnected(5000);
            return socket;
        };
        const auto serverTurn = [] {
            // One turn accepts all that wait; the second handles what that turn left queued.
            QCoreApplication::processEvents();
            QCoreApplication::processEvents();
        };
        int inBatch = 0;
        // True when the server has had its turn.
        const auto counted = [&] {
            if (++inBatch < batch)
                return false;
            inBatch = 0;
            serverTurn();
            return true;
        };
        QElapsedTimer sinceConnect;
        bool headSent = false;
        const auto sendHead = [&] {
            headSent = true;
            const bool connected = requester->state() == QAbstractSocket::ConnectedState;
            requester->write(request);
            if (connected && requester->waitForBytesWritten(5000))
                return true;
            failure = QStringLiteral("the request's connection, %1 ms after it was opened, %2: %3")
                          .arg(sinceConnect.elapsed())
                          .arg(connected ? QStringLiteral("took no bytes") : QStringLiteral("was not connected"))
                          .arg(requester->errorString());
            return false;
        };

        for (int i = 0; i < idleBefore; ++i, counted())
            idle.push_back(connectTo());
        requester = connectTo();
        sinceConnect.start();
        if (headDelay.count() == 0 && !sendHead())
            return false;
        bool turned = counted();
        for (int i = 0; i < idleAfter; ++i) {
            if (turned && !headSent && sinceConnect.elapsed() >= headDelay.count() && !sendHead())
                return false;
            idle.push_back(connectTo());
            turned = counted();
        }
        if (!headSent) {
            serverTurn();
            QTest::qWait(int(std::max<qint64>(0, headDelay.count() - sinceConnect.elapsed())));
            return sendHead();
        }
        return true;
    }

    // Everything the server writes back to the request until it closes the connection (10 s at most).
    QByteArray answer()
    {
        QByteArray answer;
        QElapsedTimer bound;
        bound.start();
        while (requester->state() == QAbstractSocket::ConnectedState && bound.elapsed() < 10000) {
            QCoreApplication::processEvents();
            requester->waitForReadyRead(20);
            answer += requester->readAll();
        }
        return answer + requester->readAll();
    }
};

// The bursts a test of a server's genuine client runs through: the columns "idleBefore",
// "idleAfter", "batch" and "headDelay" of a data table, and one row a shape.
inline void addConnectionBurstRows()
{
    QTest::addColumn<int>("idleBefore");
    QTest::addColumn<int>("idleAfter");
    QTest::addColumn<int>("batch"); // connections the server finds waiting at one turn
    QTest::addColumn<int>("headDelay"); // ms from the request's connection to its head; 0: sent with it
    QTest::newRow("behind 20 idle, 29 more in its batch") << 20 << 180 << 50 << 0;
    QTest::newRow("first of its batch, the limit reached before") << 150 << 50 << 50 << 0;
    QTest::newRow("last of its batch") << 49 << 151 << 50 << 0;
    QTest::newRow("one connection a turn") << 100 << 100 << 1 << 0;
    // The connection opened first, its head late, far more idle ones right behind it.
    for (const int idleAfter : {100, 200, 300}) {
        for (const int headDelay : {2, 50, 200}) {
            const int batch = idleAfter == 100 ? 20 : 50;
            QTest::addRow("first, %d idle behind, head %d ms later", idleAfter, headDelay)
                << 0 << idleAfter << batch << headDelay;
        }
    }
}
