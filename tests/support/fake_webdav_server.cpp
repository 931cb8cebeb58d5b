/*
 * Serves scripted HTTP answers on loopback. Each socket's bytes gather in m_buffers until a
 * request is complete; it is then recorded and handed to the handler, whose Response decides what
 * is sent, how fast, and whether the connection closes. The whole exchange runs on signals, so the
 * test must keep the event loop turning.
 */
#include "support/fake_webdav_server.h"

#include <QTcpSocket>
#include <QTimer>

FakeWebdavServer::FakeWebdavServer(Handler handler, QObject *parent) : QObject(parent), m_handler(std::move(handler))
{
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, &FakeWebdavServer::onNewConnection);
}

QString FakeWebdavServer::url(const QString &path) const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port()) + path;
}

FakeWebdavServer::Response FakeWebdavServer::multistatus(const QByteArray &xml)
{
    return Response{207, xml, {{"Content-Type", "application/xml; charset=utf-8"}}, false, std::nullopt};
}

void FakeWebdavServer::onNewConnection()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        socket->setParent(this);
        ++m_connectionCount;
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            ++m_disconnectedCount;
            // The key is the socket's address, which a later socket may get again; it must not
            // inherit old bytes.
            m_buffers.remove(socket);
            socket->deleteLater();
        });
    }
}

void FakeWebdavServer::onReadyRead(QTcpSocket *socket)
{
    QByteArray &buffer = m_buffers[socket];
    buffer += socket->readAll();
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    // The head may arrive in pieces; the bytes stay buffered and parsing starts over at the next
    // readyRead.
    if (headerEnd < 0)
        return;

    Request request;
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    request.target = requestLine.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    const qint64 length = request.headers.value("content-length", "0").toLongLong();
    // With the blank line at 80 and a Content-Length of 20, the request is whole at 104 bytes.
    if (buffer.size() < headerEnd + 4 + length && !m_answersBeforeBody)
        return;
    request.body = buffer.mid(headerEnd + 4, length);
    // This also drops bytes beyond the body, so on a kept connection a client has to wait for the
    // answer before sending its next request.
    buffer.clear();
    if (m_answersBeforeBody) {
        // Whatever else arrives on this connection is not read.
        disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
    }
    // Recorded before the handler runs, so silent requests count too.
    m_requests.append(request);

    const Response response = m_handler ? m_handler(request) : Response{404, {}, {}, false, std::nullopt};
    if (response.silent)
        return;
    // Raw answers go out at once: delayMs, trickleMs and stall have no effect on them.
    if (response.raw) {
        socket->write(*response.raw);
        socket->disconnectFromHost();
        return;
    }
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + " Fake\r\n";
    for (const auto &[name, value] : response.headers)
        out += name + ": " + value + "\r\n";
    out += "Content-Length: " + QByteArray::number(response.announcedLength.value_or(response.body.size())) + "\r\n";
    out += m_keepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
    out += response.body;
    // An announced length ends the connection even under keep-alive: with 100 announced and 5
    // sent, the client would otherwise wait for 95 more bytes. Only stall overrides this.
    const bool close = !response.stall && (!m_keepAlive || response.announcedLength || m_answersBeforeBody);
    auto send = [socket, out, close] {
        socket->write(out);
        if (close)
            socket->disconnectFromHost();
    };
    if (response.trickleMs > 0) {
        // As a child of the socket, the timer dies with it and never writes to a deleted one.
        auto *timer = new QTimer(socket);
        connect(timer, &QTimer::timeout, socket, [socket, timer, out, close, sent = qsizetype(0)]() mutable {
            if (sent == out.size()) {
                timer->stop();
                if (close)
                    socket->disconnectFromHost();
                return;
            }
            socket->write(out.mid(sent++, 1));
        });
        timer->start(response.trickleMs);
    } else if (response.delayMs > 0)
        QTimer::singleShot(response.delayMs, socket, send);
    else
        send();
}
