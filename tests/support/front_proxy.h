#pragma once
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QTcpServer>
#include <functional>

// A front on loopback before a real WebDAV server, as web hosts put one: it reads each request
// whole, applies its rule, and passes it on over a connection of its own; every answer closes the
// connection. The rules are the front ends that drive clients meet.
class FrontProxy {
public:
    enum class Rule {
        passThrough,
        // Hands the server the upstream's name as Host, as a reverse proxy does (or a front that
        // ends TLS): a MOVE's Destination then names another host than the one the server sees.
        upstreamHost,
        // Answers 404 for any path with a segment that begins with a dot, without passing it on.
        dotNames404,
        // Passes the first MOVE on, then drops its connection without its answer.
        loseFirstMoveAnswer,
        // Runs the sweep (another client removing the source) before a MOVE is passed on.
        sweepBeforeMove,
        // Sends every request below "/r/" to the same path without "/r" with a 307.
        redirectAll,
    };

    struct Request {
        QByteArray method;
        QByteArray target;  // as sent: encoded path and query
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
    };

    FrontProxy(quint16 upstreamPort, Rule rule);
    FrontProxy(const FrontProxy &) = delete;
    FrontProxy &operator=(const FrontProxy &) = delete;

    // "http://127.0.0.1:<port>" + path.
    QString url(const QString &path = QStringLiteral("/")) const;
    quint16 port() const { return m_server.serverPort(); }
    void setSweep(std::function<void(const Request &)> sweep) { m_sweep = std::move(sweep); }
    // Whatever the rule, the next `count` PUTs reach the server with their head (the full
    // Content-Length) and half their body; once the server has ended that request, the client's
    // connection closes without an answer. A cut in the middle of a body, as a server restart or
    // an upstream time-out makes one: the server sees the body end short, the client (a gateway)
    // its upstream connection gone. Zero disarms it.
    void cutNextPuts(int count) { m_putsToCut = count; }
    int putsToCut() const { return m_putsToCut; }
    // One line a request: method, decoded path, and the status passed back ("cut", "dropped" or
    // "-" where none was).
    const QStringList &log() const { return m_log; }
    void clearLog() { m_log.clear(); }

private:
    void onNewConnection();
    void handle(class QTcpSocket *client, const Request &request);

    QTcpServer m_server;
    quint16 m_upstreamPort;
    Rule m_rule;
    bool m_moveAnswerLost = false;
    int m_putsToCut = 0;
    std::function<void(const Request &)> m_sweep;
    QStringList m_log;
};
