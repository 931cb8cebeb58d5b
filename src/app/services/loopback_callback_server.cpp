#include "services/loopback_callback_server.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <optional>
#include <stdexcept>
#include <tuple>

namespace {

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 431: return "Request Header Fields Too Large";
    default: return "Status";
    }
}

QByteArray decodeComponent(QByteArray text)
{
    text.replace('+', ' ');
    return QByteArray::fromPercentEncoding(text);
}

// The query of a request target (origin form "/path?q" or absolute form "http://host/path?q").
std::optional<QByteArray> queryOfRequestLine(const QByteArray &line)
{
    const QList<QByteArray> parts = line.split(' ');
    if (parts.size() != 3 || parts.at(0).isEmpty() || parts.at(1).isEmpty() || !parts.at(2).startsWith("HTTP/1."))
        return std::nullopt;
    QByteArray target = parts.at(1);
    const qsizetype fragment = target.indexOf('#');
    if (fragment >= 0)
        target.truncate(fragment);
    const qsizetype mark = target.indexOf('?');
    return mark < 0 ? QByteArray() : target.mid(mark + 1);
}

} // namespace

LoopbackCallbackServer::LoopbackCallbackServer(Responder responder, Answered answered, QObject *parent)
    : QObject(parent), m_responder(std::move(responder)), m_answered(std::move(answered)), m_server(new QTcpServer(this)),
      m_giveBack(new QTimer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &LoopbackCallbackServer::acceptConnections);
    m_giveBack->setSingleShot(true);
    m_giveBack->setTimerType(Qt::PreciseTimer);
    connect(m_giveBack, &QTimer::timeout, this, [this] { makeRoom(0); });
}

LoopbackCallbackServer::~LoopbackCallbackServer()
{
    close();
}

void LoopbackCallbackServer::listen()
{
    if (!m_server->listen(QHostAddress(QHostAddress::LocalHost), 0))
        throw std::runtime_error(
            QStringLiteral("Could not open the sign-in server on 127.0.0.1: %1").arg(m_server->errorString()).toStdString());
}

quint16 LoopbackCallbackServer::port() const
{
    return m_server->serverPort();
}

void LoopbackCallbackServer::close()
{
    m_closed = true;
    m_giveBack->stop();
    m_server->close();
    for (QTcpSocket *socket : m_server->findChildren<QTcpSocket *>()) {
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
    m_connections.clear();
}

LoopbackCallbackServer::Query LoopbackCallbackServer::parseQuery(const QByteArray &query)
{
    Query result;
    for (const QByteArray &pair : query.split('&')) {
        if (pair.isEmpty())
            continue;
        const qsizetype equals = pair.indexOf('=');
        const QString key = QString::fromUtf8(decodeComponent(equals < 0 ? pair : pair.left(equals)));
        const QString value = equals < 0 ? QString() : QString::fromUtf8(decodeComponent(pair.mid(equals + 1)));
        if (!result.contains(key))
            result.insert(key, value);
    }
    return result;
}

void LoopbackCallbackServer::acceptConnections()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        if (m_closed) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        if (connectionsWaitingForHeads() >= maxConnections)
            makeRoom(1);
        // One bound from the accept, never restarted: a peer that sends a byte now and then
        // gains nothing.
        auto *bound = new QTimer(socket);
        bound->setSingleShot(true);
        bound->setInterval(m_headTimeout);
        connect(bound, &QTimer::timeout, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        m_connections.insert(socket,
                             Connection{HeadBuffer(), ++m_accepted, std::chrono::steady_clock::now(), bound, false});
        connect(socket, &QObject::destroyed, this, [this, socket] { m_connections.remove(socket); });
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readRequest(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::errorOccurred, socket, [socket](QAbstractSocket::SocketError error) {
            // A look for waiting bytes (readWaitingHeads) that finds none reports a time-out.
            if (error != QAbstractSocket::SocketTimeoutError)
                socket->deleteLater();
        });
        bound->start();
    }
}

int LoopbackCallbackServer::connectionsWaitingForHeads() const
{
    return int(std::count_if(m_connections.cbegin(), m_connections.cend(),
                             [](const Connection &c) { return !c.answering; }));
}

// Several connections accepted at once may have their heads in already while their readyRead
// is yet to be handled: reading what waits makes those heads count as come, so they are answered.
void LoopbackCallbackServer::readWaitingHeads()
{
    const QList<QTcpSocket *> sockets = m_connections.keys();
    for (QTcpSocket *socket : sockets) {
        if (m_closed)
            return;
        const auto found = m_connections.constFind(socket);
        if (found != m_connections.cend() && !found->answering && socket->state() == QAbstractSocket::ConnectedState)
            socket->waitForReadyRead(0); // handing what is waiting to readRequest
    }
}

// Makes room for `incoming` new connections, so the browser's call-back always gets in. Only one
// still waiting for its head is closed: one being answered may be the call-back itself. One that
// has sent nothing since well after its accept goes first, then one that has been trickling its
// head for as long; among the newest, whose requests may be on their way, the oldest. But when
// that would be a new connection that has sent nothing and came before every other one waiting,
// it keeps a place beyond the limit while it is new: a browser may open its connection ahead of
// its request, and a burst of connections right behind it must not push it out before it comes.
void LoopbackCallbackServer::makeRoom(int incoming)
{
    readWaitingHeads();
    if (m_closed)
        return;
    const auto now = std::chrono::steady_clock::now();
    const auto closingOrder = [now](const Connection &c) {
        const bool fresh = now - c.accepted < newConnectionGrace;
        return std::tuple(fresh, !fresh && !c.head.bytes().isEmpty(), c.order);
    };
    const auto nextToClose = [&](QTcpSocket *spared) {
        QTcpSocket *chosen = nullptr;
        const Connection *chosenConnection = nullptr;
        for (auto it = m_connections.cbegin(); it != m_connections.cend(); ++it) {
            if (!it->answering && it.key() != spared
                && (!chosenConnection || closingOrder(it.value()) < closingOrder(*chosenConnection))) {
                chosen = it.key();
                chosenConnection = &it.value();
            }
        }
        return chosen;
    };
    QTcpSocket *first = nextToClose(nullptr);
    const auto firstConnection = m_connections.constFind(first);
    const bool spareFirst = firstConnection != m_connections.cend()
        && now - firstConnection->accepted < newConnectionGrace && firstConnection->head.bytes().isEmpty();
    const auto firstAccepted = spareFirst ? firstConnection->accepted : now;
    const int places = maxConnections + (spareFirst ? 1 : 0);
    while (connectionsWaitingForHeads() + incoming > places) {
        QTcpSocket *chosen = nextToClose(spareFirst ? first : nullptr);
        if (!chosen)
            break;
        m_connections.remove(chosen);
        chosen->disconnect(this);
        chosen->abort();
        chosen->deleteLater();
    }
    // The place beyond the limit is given back once the connection holding it is no longer new.
    if (spareFirst && connectionsWaitingForHeads() + incoming > maxConnections) {
        const auto left = firstAccepted + newConnectionGrace - now;
        m_giveBack->start(std::chrono::ceil<std::chrono::milliseconds>(left));
    }
}

void LoopbackCallbackServer::HeadBuffer::append(const QByteArray &piece)
{
    if (m_end >= 0 || piece.isEmpty())
        return;
    // The blank line may begin up to three bytes before the new piece.
    const qsizetype from = std::max<qsizetype>(0, m_bytes.size() - 3);
    m_bytes += piece;
    m_searched += m_bytes.size() - from;
    m_end = m_bytes.indexOf("\r\n\r\n", from);
}

void LoopbackCallbackServer::readRequest(QTcpSocket *socket)
{
    const auto found = m_connections.find(socket);
    if (found == m_connections.end())
        return;
    Connection &connection = found.value();
    HeadBuffer &head = connection.head;
    head.append(socket->readAll());
    const qsizetype end = head.end();
    if (end < 0 && head.bytes().size() <= maxHeadBytes)
        return;
    // One request per connection: whatever follows the head (a body, a pipelined request)
    // is not read.
    disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
    const QByteArray requestLine = head.bytes().left(head.bytes().indexOf("\r\n"));
    head = HeadBuffer();
    connection.answering = true;
    connection.bound->start(); // once more, for the answer
    if (end < 0 || end > maxHeadBytes) {
        sendAnswer(socket, Answer{431, {}, {}}, nullptr);
        return;
    }
    const std::optional<QByteArray> rawQuery = queryOfRequestLine(requestLine);
    if (!rawQuery) {
        sendAnswer(socket, Answer{400, {}, {}}, nullptr);
        return;
    }
    const Query query = parseQuery(*rawQuery);
    sendAnswer(socket, m_responder(query), [this, query] {
        if (!m_closed)
            m_answered(query);
    });
}

void LoopbackCallbackServer::sendAnswer(QTcpSocket *socket, const Answer &answer, std::function<void()> whenSent)
{
    QByteArray bytes = "HTTP/1.1 " + QByteArray::number(answer.status) + ' ' + reasonPhrase(answer.status) + "\r\n";
    if (answer.status != 204) {
        if (!answer.contentType.isEmpty())
            bytes += "Content-Type: " + answer.contentType + "\r\n";
        bytes += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n";
    }
    bytes += "Cache-Control: no-store\r\nConnection: close\r\n\r\n";
    if (answer.status != 204)
        bytes += answer.body;

    if (socket->write(bytes) != bytes.size()) {
        socket->abort();
        return;
    }
    connect(socket, &QTcpSocket::bytesWritten, this, [socket, whenSent] {
        if (socket->bytesToWrite() > 0)
            return;
        QObject::disconnect(socket, &QTcpSocket::bytesWritten, nullptr, nullptr);
        socket->disconnectFromHost();
        if (whenSent)
            whenSent();
    });
}
