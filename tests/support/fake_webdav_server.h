#pragma once
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QTcpServer>
#include <QTimer>
#include <functional>
#include <optional>

class QTcpSocket;

// A small scripted HTTP server on 127.0.0.1 (port chosen by the system) for the WebDAV answers
// a real server does not give: quota properties, odd hrefs and dates, malformed bodies,
// redirects, a cut-off body, or no answer at all. Every request is recorded.
class FakeWebdavServer : public QObject {
    Q_OBJECT
public:
    struct Request {
        QByteArray method;
        QByteArray target;  // as sent: path and query, still percent-encoded
        QHash<QByteArray, QByteArray> headers;  // names in lower case
        QByteArray body;
    };
    struct Response {
        int status = 207;
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers;
        // Never answer, keeping the connection open.
        bool silent = false;
        // Announce this Content-Length but send only `body`, then close.
        std::optional<qint64> announcedLength;
        // After the headers and `body`, send nothing more and keep the connection open.
        bool stall = false;
        // Answer this many milliseconds late (a slow server).
        int delayMs = 0;
        // Send the answer one byte every this many milliseconds (a head that trickles in).
        int trickleMs = 0;
        // Send these bytes as they stand instead of an answer built from the fields above
        // (interim answers, chunked bodies, malformed heads), then close.
        std::optional<QByteArray> raw = std::nullopt;
    };
    using Handler = std::function<Response(const Request &)>;

    explicit FakeWebdavServer(Handler handler = {}, QObject *parent = nullptr);

    void setHandler(Handler handler) { m_handler = std::move(handler); }
    quint16 port() const { return m_server.serverPort(); }
    // "http://127.0.0.1:<port>" followed by `path`.
    QString url(const QString &path = QStringLiteral("/")) const;
    const QList<Request> &requests() const { return m_requests; }
    // Keep connections open between requests (off: every answer closes its connection).
    void setKeepAlive(bool keepAlive) { m_keepAlive = keepAlive; }
    // Answer as soon as a request's head is in, with the body received so far, and close the
    // connection while the client may still be sending (a server refusing an upload).
    void setAnswersBeforeBody(bool early) { m_answersBeforeBody = early; }
    // Connections accepted so far.
    int connectionCount() const { return m_connectionCount; }
    // Connections ended so far, by either side.
    int disconnectedCount() const { return m_disconnectedCount; }

    // A 207 answer with this multistatus body.
    static Response multistatus(const QByteArray &xml);

private:
    void onNewConnection();
    void onReadyRead(QTcpSocket *socket);

    QTcpServer m_server;
    Handler m_handler;
    QList<Request> m_requests;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    bool m_keepAlive = false;
    bool m_answersBeforeBody = false;
    int m_connectionCount = 0;
    int m_disconnectedCount = 0;
};
