#pragma once
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTest>
#include <memory>
#include <vector>

// A burst of silent connections to a loopback port, as another local process may open them to
// crowd out a server's genuine client, with one genuine request amid them. The connections are
// opened without running the event loop, `batch` at a time: the server finds a whole batch
// waiting in its backlog at its next turn, the request's head already in its buffer, and accepts
// them all before it reads any of them.
struct ConnectionBurst {
    // `batch` is at most the server's backlog (50).
    ConnectionBurst(int idleBefore, int idleAfter, int batch)
        : idleBefore(idleBefore), idleAfter(idleAfter), batch(batch)
    {
    }

    int idleBefore;
    int idleAfter;
    int batch;
    std::vector<std::unique_ptr<QTcpSocket>> idle;
    std::unique_ptr<QTcpSocket> requester;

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
        int inBatch = 0;
        const auto counted = [&] {
            if (++inBatch < batch)
                return;
            inBatch = 0;
            // One turn accepts all that wait; the second handles what that turn left queued.
            QCoreApplication::processEvents();
            QCoreApplication::processEvents();
        };
        for (int i = 0; i < idleBefore; ++i, counted())
            idle.push_back(connectTo());
        requester = connectTo();
        requester->write(request);
        if (requester->state() != QAbstractSocket::ConnectedState || !requester->waitForBytesWritten(5000))
            return false;
        counted();
        for (int i = 0; i < idleAfter; ++i, counted())
            idle.push_back(connectTo());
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
// "idleAfter" and "batch" of a data table, and one row a shape.
inline void addConnectionBurstRows()
{
    QTest::addColumn<int>("idleBefore");
    QTest::addColumn<int>("idleAfter");
    QTest::addColumn<int>("batch"); // connections the server finds waiting at one turn
    QTest::newRow("behind 20 idle, 29 more in its batch") << 20 << 180 << 50;
    QTest::newRow("first of its batch, the limit reached before") << 150 << 50 << 50;
    QTest::newRow("last of its batch") << 49 << 151 << 50;
    QTest::newRow("one connection a turn") << 100 << 100 << 1;
}
