/*
 * Relays one request per client connection to the upstream server, bending it by the rule or by a
 * pending cut. Bytes gather until takeRequest finds a whole request; handle then answers it
 * directly or opens an upstream socket, collects the answer until that socket disconnects, and
 * writes it back. Both legs use "Connection: close", so the end of a connection marks the end of
 * an answer. Each outcome adds a line to m_log, except when the upstream connection cannot be
 * made.
 */
#include "support/front_proxy.h"

#include <QTcpSocket>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>
#include <memory>
#include <sys/socket.h>

namespace {

// How long a cut request may keep the server busy before its connection is dropped as well.
constexpr int kCutBoundMs = 10000;

QByteArray headerOf(const FrontProxy::Request &request, const char *name)
{
    for (const auto &[key, value] : request.headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

// Parses a whole request from `in` once it holds one; false while more bytes are needed.
bool takeRequest(QByteArray &in, FrontProxy::Request &request)
{
    // Nothing is removed from `in`, so an incomplete request is simply parsed again from its start
    // when more bytes come.
    const qsizetype headEnd = in.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return false;
    const QList<QByteArray> lines = in.left(headEnd).split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request = {};
    request.method = first.value(0);
    request.target = first.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    // A missing header gives an empty value, which converts to 0: the request then ends with its
    // head.
    const qint64 length = headerOf(request, "Content-Length").toLongLong();
    if (in.size() < headEnd + 4 + length)
        return false;
    request.body = in.mid(headEnd + 4, length);
    return true;
}

QString decodedPath(const QByteArray &target)
{
    // The query is cut off before decoding, so an encoded "%3F" in a name stays part of the path.
    const qsizetype query = target.indexOf('?');
    return QUrl::fromPercentEncoding(query < 0 ? target : target.left(query));
}

QByteArray statusOf(const QByteArray &answer)
{
    // "HTTP/1.1 201 Created" gives "201"; an empty answer gives an empty status.
    return answer.mid(answer.indexOf(' ') + 1, 3);
}

// The answer with "Connection: close" in place of whatever the server said of its connection.
QByteArray closing(const QByteArray &answer)
{
    const qsizetype headEnd = answer.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return answer;
    QByteArray head;
    for (const QByteArray &line : answer.left(headEnd).split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (trimmed.toLower().startsWith("connection:") || trimmed.toLower().startsWith("keep-alive:"))
            continue;
        head += trimmed + "\r\n";
    }
    return head + "Connection: close\r\n\r\n" + answer.mid(headEnd + 4);
}

} // namespace

FrontProxy::FrontProxy(quint16 upstreamPort, Rule rule) : m_upstreamPort(upstreamPort), m_rule(rule)
{
    m_server.listen(QHostAddress::LocalHost, 0);
    // FrontProxy is no QObject, so the server itself is the context that bounds the connection.
    QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] { onNewConnection(); });
}

QString FrontProxy::url(const QString &path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path);
}

void FrontProxy::onNewConnection()
{
    while (QTcpSocket *client = m_server.nextPendingConnection()) {
        // Shared pointers let the buffer and the flag outlive this loop pass; they go when the
        // socket's connection to the lambda does.
        auto in = std::make_shared<QByteArray>();
        auto taken = std::make_shared<bool>(false);
        QObject::connect(client, &QTcpSocket::readyRead, client, [this, client, in, taken] {
            in->append(client->readAll());
            Request request;
            // Once a request is taken, later bytes on this connection are ignored, since its
            // answer will close it.
            if (*taken || !takeRequest(*in, request))
                return;
            *taken = true;
            handle(client, request);
        });
        QObject::connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
    }
}

void FrontProxy::handle(QTcpSocket *client, const Request &request)
{
    const QString path = decodedPath(request.target);
    const auto answerDirectly = [&](const QByteArray &status, const QByteArray &extra) {
        m_log << QStringLiteral("%1 %2 %3").arg(QString::fromLatin1(request.method), path, QString::fromLatin1(status.left(3)));
        client->write("HTTP/1.1 " + status + "\r\n" + extra + "Content-Length: 0\r\nConnection: close\r\n\r\n");
        client->disconnectFromHost();
    };
    // The pattern has to match a whole segment: "/a/.b/c" is refused for ".b", while "/a.b"
    // passes. The path is decoded, so "%2E" counts as a dot.
    if (m_rule == Rule::dotNames404 && path.split(u'/').contains(QRegularExpression(QStringLiteral("\\..*")))) {
        answerDirectly("404 Not Found", {});
        return;
    }
    if (m_rule == Rule::redirectAll && request.target.startsWith("/r/")) {
        // url() ends in a slash, which is chopped because the rest begins with one: "/r/x?y"
        // becomes "/x?y", still encoded as sent.
        answerDirectly("307 Temporary Redirect", "Location: " + url().toUtf8().chopped(1) + request.target.mid(2) + "\r\n");
        return;
    }
    // The sweep runs to its end before the upstream connection is opened, so the server sees its
    // effects when the MOVE arrives.
    if (m_rule == Rule::sweepBeforeMove && request.method == "MOVE" && m_sweep)
        m_sweep(request);
    const bool loseAnswer = m_rule == Rule::loseFirstMoveAnswer && request.method == "MOVE" && !m_moveAnswerLost;
    if (loseAnswer)
        m_moveAnswerLost = true;
    const bool cut = request.method == "PUT" && m_putsToCut > 0;
    if (cut)
        --m_putsToCut;

    QByteArray out = request.method + ' ' + request.target + " HTTP/1.1\r\n";
    for (const auto &[name, value] : request.headers) {
        const QByteArray lower = name.toLower();
        if (lower == "connection" || lower == "keep-alive" || (lower == "host" && m_rule == Rule::upstreamHost))
            continue;
        out += name + ": " + value + "\r\n";
    }
    if (m_rule == Rule::upstreamHost)
        out += "Host: localhost:" + QByteArray::number(m_upstreamPort) + "\r\n";
    // The Content-Length copied above stays whole: for a body of 10 bytes, a cut sends 5 under a
    // length of 10. The closing header makes the server end the connection, which is what triggers
    // the answer below.
    out += "Connection: close\r\n\r\n" + (cut ? request.body.left(request.body.size() / 2) : request.body);

    // Owned by the client socket, so a client that leaves takes its upstream connection along.
    auto *upstream = new QTcpSocket(client);
    auto answer = std::make_shared<QByteArray>();
    QObject::connect(upstream, &QTcpSocket::connected, upstream, [upstream, out] { upstream->write(out); });
    if (cut) {
        // The server reads to the end of what it got, so it has ended the request (and kept what
        // it keeps of it) by the time it closes; only then does the client learn of the cut.
        auto shut = std::make_shared<bool>(false);
        // Shutting down while Qt still holds unsent bytes would lose them, so this waits for an
        // empty buffer. Only the sending side closes; the server's own close can still be
        // received.
        QObject::connect(upstream, &QTcpSocket::bytesWritten, upstream, [upstream, shut] {
            if (!*shut && upstream->bytesToWrite() == 0) {
                *shut = true;
                ::shutdown(int(upstream->socketDescriptor()), SHUT_WR);
            }
        });
        // The abort also emits disconnected, so a server that never closes still leads to the
        // client being dropped.
        QTimer::singleShot(kCutBoundMs, upstream, [upstream] { upstream->abort(); });
    }
    QObject::connect(upstream, &QTcpSocket::readyRead, upstream, [upstream, answer] { answer->append(upstream->readAll()); });
    QObject::connect(upstream, &QTcpSocket::disconnected, client, [this, client, upstream, answer, loseAnswer, cut, request, path] {
        answer->append(upstream->readAll());
        const QString passed = cut ? QStringLiteral("cut") : loseAnswer ? QStringLiteral("dropped") : QString::fromLatin1(statusOf(*answer));
        m_log << QStringLiteral("%1 %2 %3").arg(QString::fromLatin1(request.method), path, passed);
        if (cut || loseAnswer) {
            // Aborting ends the connection without a single byte of an answer.
            client->abort();
            return;
        }
        client->write(closing(*answer));
        client->disconnectFromHost();
    });
    // A refused connection never emits disconnected, so the client is dropped here. A server
    // closing normally reports an error too, but while the socket is still connected; the state
    // check leaves that case to the handler above.
    QObject::connect(upstream, &QTcpSocket::errorOccurred, client, [client, upstream] {
        if (upstream->state() == QAbstractSocket::UnconnectedState)
            client->abort();
    });
    upstream->connectToHost(QHostAddress::LocalHost, m_upstreamPort);
}
