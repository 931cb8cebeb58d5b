/*
 * Counts the bytes going from client to server on each connection and aborts both sockets once a
 * client sends more than the limit. Each accepted client gets its own upstream socket, counter and
 * buffer, held by the lambdas connected to the two sockets. The client is the parent of its
 * upstream socket and the context of those connections, so deleting it ends them all.
 */
#include "support/cut_relay.h"

#include <memory>
#include <QTcpSocket>

CutRelay::CutRelay(quint16 upstreamPort, qint64 limit) : m_upstreamPort(upstreamPort), m_limit(limit)
{
    m_server.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] { onNewConnection(); });
}

QString CutRelay::url() const
{
    return QStringLiteral("http://127.0.0.1:%1/").arg(m_server.serverPort());
}

void CutRelay::onNewConnection()
{
    while (QTcpSocket *client = m_server.nextPendingConnection()) {
        auto *upstream = new QTcpSocket(client);
        auto passed = std::make_shared<qint64>(0);
        auto pending = std::make_shared<QByteArray>();
        auto cut = [this, client, upstream] {
            ++m_cuts;
            if (m_beforeCut)
                m_beforeCut();
            upstream->abort();
            client->abort();
            client->deleteLater();
        };
        auto forward = [this, client, upstream, passed, pending, cut] {
            *pending += client->readAll();
            // Bytes that arrive before the upstream connects wait in pending; the connected signal
            // runs forward again to send them.
            if (upstream->state() != QAbstractSocket::ConnectedState || pending->isEmpty())
                return;
            // With a limit of 100, 60 already passed and 50 pending, room is 40: 40 bytes go on
            // and the cut follows. Exactly 100 bytes in total cut nothing.
            const qint64 room = m_limit - *passed;
            const QByteArray piece = pending->left(room);
            upstream->write(piece);
            *passed += piece.size();
            const bool over = pending->size() > room;
            pending->clear();
            if (over) {
                // abort() throws away unsent data, so the last piece must be written out first.
                upstream->waitForBytesWritten(1000);
                cut();
            }
        };
        QObject::connect(client, &QTcpSocket::readyRead, client, forward);
        QObject::connect(upstream, &QTcpSocket::connected, client, forward);
        QObject::connect(upstream, &QTcpSocket::readyRead, client, [client, upstream] { client->write(upstream->readAll()); });
        QObject::connect(upstream, &QTcpSocket::disconnected, client, [client] { client->disconnectFromHost(); });
        // No server behind: the client sees its connection end.
        QObject::connect(upstream, &QTcpSocket::errorOccurred, client, [client, upstream] {
            if (upstream->state() == QAbstractSocket::UnconnectedState)
                client->abort();
        });
        QObject::connect(client, &QTcpSocket::disconnected, client, [client, upstream] {
            upstream->disconnectFromHost();
            client->deleteLater();
        });
        upstream->connectToHost(QHostAddress::LocalHost, m_upstreamPort);
    }
}
