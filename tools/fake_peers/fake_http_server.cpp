/*
 * Gathers the bytes of each connection until a whole HTTP request is there, parses it, asks the
 * routes for a reply and writes that back, all driven by socket signals and timers. A new socket
 * gets an entry in m_connections, readyRead fills the entry's buffer, and processBuffered then
 * runs takeRequest, answerFor and send in that order. A disconnect erases the entry and can happen
 * in the middle of this work, so the socket is looked up again after steps that run handlers or
 * write. Routes and recorded requests are shared by all connections.
 */
#include "fake_peers/fake_http_server.h"

#include <utils/json_text.h>

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>

namespace {

// Larger requests than any client of the backend sends; stops a runaway client early.
constexpr qsizetype kMaxRequestBytes = 16 * 1024 * 1024;

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

// Plus signs become spaces before the percent encoding is undone; the other order would turn an
// encoded plus into a space too. For example, "a+b%2Bc" becomes "a b+c".
QString formDecode(QByteArray text)
{
    text.replace('+', ' ');
    return QString::fromUtf8(QByteArray::fromPercentEncoding(text));
}

// Keeps order and duplicates, and cuts each part at its first "=" only: "a=1&b&c=x=y" gives a with
// "1", b with an empty value and c with "x=y".
TextPairs formFieldsOf(const QByteArray &body)
{
    TextPairs fields;
    if (body.isEmpty())
        return fields;
    for (const QByteArray &part : body.split('&')) {
        const qsizetype eq = part.indexOf('=');
        if (eq < 0)
            fields.append({formDecode(part), QString()});
        else
            fields.append({formDecode(part.left(eq)), formDecode(part.mid(eq + 1))});
    }
    return fields;
}

} // namespace

// --- Request ---------------------------------------------------------------------------

QString FakeHttpServer::Request::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return QString::fromUtf8(value);
    }
    return QString();
}

bool FakeHttpServer::Request::hasHeader(const QByteArray &name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QString FakeHttpServer::Request::field(const QString &name) const
{
    for (const auto &[key, value] : formFields) {
        if (key == name)
            return value;
    }
    return QString();
}

// Tells a missing field from one sent empty, for which field() returns the same empty string.
bool FakeHttpServer::Request::hasField(const QString &name) const
{
    for (const auto &[key, value] : formFields) {
        if (key == name)
            return true;
    }
    return false;
}

// Undoes percent encoding but leaves a plus sign as it is, unlike formDecode.
QString FakeHttpServer::Request::queryItem(const QString &name) const
{
    return query.queryItemValue(name, QUrl::FullyDecoded);
}

// --- Reply -----------------------------------------------------------------------------

FakeHttpServer::Reply FakeHttpServer::Reply::json(const QByteArray &text, int status)
{
    Reply reply;
    reply.status = status;
    reply.headers.append({QByteArray("Content-Type"), QByteArray("application/json; charset=utf-8")});
    reply.body = text;
    return reply;
}

FakeHttpServer::Reply FakeHttpServer::Reply::json(const QCborValue &value, int status)
{
    return json(JsonText::serialize(value), status);
}

// A "result" among the members replaces the "ok", because insert() overwrites a key that exists.
FakeHttpServer::Reply FakeHttpServer::Reply::ok(const QCborMap &members)
{
    QCborMap body;
    body.insert(QStringLiteral("result"), QStringLiteral("ok"));
    for (auto it = members.cbegin(); it != members.cend(); ++it)
        body.insert(it.key(), it.value());
    return json(body);
}

// The status stays 200 unless given, so a client has to read "result" to notice the refusal.
FakeHttpServer::Reply FakeHttpServer::Reply::ko(std::optional<QString> feedback, int status)
{
    QCborMap body;
    body.insert(QStringLiteral("result"), QStringLiteral("ko"));
    if (feedback)
        body.insert(QStringLiteral("feedback"), *feedback);
    return json(body, status);
}

FakeHttpServer::Reply FakeHttpServer::Reply::text(const QByteArray &body, int status, const QByteArray &contentType)
{
    Reply reply;
    reply.status = status;
    reply.headers.append({QByteArray("Content-Type"), contentType});
    reply.body = body;
    return reply;
}

// processBuffered tests this flag before anything else in the reply, so a status, body or delay
// set as well has no effect.
FakeHttpServer::Reply FakeHttpServer::Reply::never()
{
    Reply reply;
    reply.neverAnswer = true;
    return reply;
}

// Changes a copy, so it can follow a factory call, as in Reply::ko().delayedBy(300). Only a delay
// above 0 starts a timer; otherwise the reply leaves at once.
FakeHttpServer::Reply FakeHttpServer::Reply::delayedBy(int ms) const
{
    Reply reply = *this;
    reply.delayMs = ms;
    return reply;
}

// --- FakeHttpServer ------------------------------------------------------------------------

FakeHttpServer::FakeHttpServer(QObject *parent) : QObject(parent), m_server(new QTcpServer(this))
{
    if (!m_server->listen(QHostAddress::LocalHost, 0))
        qFatal("FakeHttpServer cannot listen on 127.0.0.1: %s", qPrintable(m_server->errorString()));
    connect(m_server, &QTcpServer::newConnection, this, &FakeHttpServer::onNewConnection);
}

FakeHttpServer::~FakeHttpServer()
{
    // abort() emits disconnected, whose handler removes the socket from m_connections, so the loop
    // walks the separate list made by keys() and not the hash itself.
    for (QTcpSocket *socket : m_connections.keys())
        socket->abort();
}

quint16 FakeHttpServer::port() const
{
    return m_server->serverPort();
}

QString FakeHttpServer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

QUrl FakeHttpServer::url(const QString &pathAndQuery) const
{
    return QUrl(baseUrl() + pathAndQuery);
}

void FakeHttpServer::on(const QByteArray &method, const QString &route, Reply reply)
{
    on(method, route, Handler([reply](const Request &) { return reply; }));
}

void FakeHttpServer::on(const QByteArray &method, const QString &route, Handler handler)
{
    Route entry;
    entry.method = method.toUpper();
    const qsizetype question = route.indexOf(u'?');
    // "/api.php?_method=mypages" is kept as the path "/api.php" and one query item. Paths are
    // compared exactly with the decoded path of the request, so a route is written decoded and a
    // trailing slash counts.
    entry.path = question < 0 ? route : route.left(question);
    if (question >= 0)
        entry.queryItems = QUrlQuery(route.mid(question + 1)).queryItems(QUrl::FullyDecoded);
    entry.handler = std::move(handler);
    m_routes.append(std::move(entry));
}

QList<FakeHttpServer::Request> FakeHttpServer::requestsTo(const QString &path) const
{
    QList<Request> matching;
    for (const Request &request : m_requests) {
        if (request.path == path)
            matching.append(request);
    }
    return matching;
}

FakeHttpServer::Request FakeHttpServer::lastRequest() const
{
    return m_requests.isEmpty() ? Request() : m_requests.last();
}

void FakeHttpServer::onNewConnection()
{
    // One signal may stand for several waiting connections, so take them until none is left.
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        m_connections.insert(socket, Connection());
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
            m_connections[socket].buffer += socket->readAll();
            processBuffered(socket);
        });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_connections.remove(socket);
            // The socket is still emitting its signal here, so it may only be deleted later, from
            // the event loop.
            socket->deleteLater();
        });
    }
}

void FakeHttpServer::processBuffered(QTcpSocket *socket)
{
    auto it = m_connections.find(socket);
    if (it == m_connections.end())
        return;
    // The limit covers all that is buffered, including requests queued behind one that still waits
    // for its reply.
    if (it->buffer.size() > kMaxRequestBytes) {
        qWarning("FakeHttpServer: request too large, connection closed");
        socket->abort();
        return;
    }
    // One request at a time per connection, so replies leave in the order requests came.
    while (!it->busy) {
        const std::optional<Request> request = takeRequest(*it, socket);
        if (!request)
            return;
        // Recording and the signal come before the answer is looked up, so a directly connected
        // slot sees this request in requests() and can still add the route that answers it.
        if (m_recording)
            m_requests.append(*request);
        Q_EMIT requestReceived();
        const Reply reply = answerFor(*request);
        // The slot or the handler may have closed the connection or changed the hash, so the old
        // iterator must not be used again.
        it = m_connections.find(socket);
        if (it == m_connections.end())
            return;
        if (reply.neverAnswer) {
            // Nothing clears busy after this, so later requests on this connection stay in the
            // buffer unanswered too.
            it->busy = true;
            return;
        }
        if (reply.delayMs > 0) {
            it->busy = true;
            // With the socket as context object, the timer's function is not called once the
            // socket is destroyed.
            QTimer::singleShot(reply.delayMs, socket, [this, socket, reply] {
                send(socket, reply);
                auto again = m_connections.find(socket);
                if (again != m_connections.end()) {
                    again->busy = false;
                    // Requests that arrived during the delay are already in the buffer and may
                    // bring no further readyRead, so they are taken up from here.
                    processBuffered(socket);
                }
            });
            return;
        }
        send(socket, reply);
        it = m_connections.find(socket);
        if (it == m_connections.end())
            return;
    }
}

// Returns nothing in two cases: the request is still incomplete, and the buffer is left whole for
// the next readyRead to parse again from its start, or the request line is malformed and the
// socket is aborted.
std::optional<FakeHttpServer::Request> FakeHttpServer::takeRequest(Connection &connection, QTcpSocket *socket)
{
    const qsizetype headerEnd = connection.buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return std::nullopt;
    const QList<QByteArray> lines = connection.buffer.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    if (requestLine.size() != 3) {
        qWarning("FakeHttpServer: malformed request line, connection closed");
        // This erases the entry that `connection` refers to, so the reference must not be touched
        // afterwards.
        socket->abort();
        return std::nullopt;
    }

    Request request;
    request.method = requestLine[0];
    const QByteArray target = requestLine[1];
    const qsizetype question = target.indexOf('?');
    // The query is cut off before decoding, so an encoded question mark (%3F) stays part of the
    // path.
    request.path = QString::fromUtf8(QByteArray::fromPercentEncoding(question < 0 ? target : target.left(question)));
    if (question >= 0)
        request.query = QUrlQuery(QString::fromUtf8(target.mid(question + 1)));

    qsizetype contentLength = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        // Splitting at "\n" leaves a "\r" at the end of each line, which trimmed() removes.
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed();
        const QByteArray value = line.mid(colon + 1).trimmed();
        request.headers.append({name, value});
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
            contentLength = value.toLongLong();
        if (name.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0)
            qWarning("FakeHttpServer: chunked request bodies are not supported");
    }

    const qsizetype bodyStart = headerEnd + 4;
    // With the blank line found at 60 and a Content-Length of 10, the body starts at 64 and 74
    // bytes are needed. Those 74 are then removed, and what follows is the start of the next
    // request.
    if (connection.buffer.size() - bodyStart < contentLength)
        return std::nullopt;
    request.body = connection.buffer.mid(bodyStart, contentLength);
    connection.buffer.remove(0, bodyStart + contentLength);
    // Only the start is compared, so a "; charset=UTF-8" after the type does no harm.
    if (request.header("Content-Type").startsWith(QLatin1String("application/x-www-form-urlencoded"),
                                                  Qt::CaseInsensitive))
        request.formFields = formFieldsOf(request.body);
    return request;
}

FakeHttpServer::Reply FakeHttpServer::answerFor(const Request &request) const
{
    // Walks from the newest route to the oldest, so a test can override an earlier route by adding
    // it again.
    for (auto route = m_routes.crbegin(); route != m_routes.crend(); ++route) {
        if (route->method != request.method.toUpper() || route->path != request.path)
            continue;
        // A route without query items matches every query, since all_of is true for an empty list.
        const bool queryMatches = std::all_of(route->queryItems.cbegin(), route->queryItems.cend(), [&](const auto &item) {
            return request.query.hasQueryItem(item.first) && request.queryItem(item.first) == item.second;
        });
        if (queryMatches)
            return route->handler(request);
    }
    QCborMap body;
    body.insert(QStringLiteral("result"), QStringLiteral("ko"));
    body.insert(QStringLiteral("feedback"),
                QStringLiteral("No route for %1 %2").arg(QString::fromLatin1(request.method), request.path));
    return Reply::json(body, 404);
}

void FakeHttpServer::send(QTcpSocket *socket, const Reply &reply)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    for (const auto &[name, value] : reply.headers)
        head += name + ": " + value + "\r\n";
    // The connection stays open after a reply, so this length is how the client finds the end of
    // the body. It is added here for every reply; handlers leave it out of their headers.
    head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    head += "Connection: keep-alive\r\n\r\n";
    socket->write(head + reply.body);
}
