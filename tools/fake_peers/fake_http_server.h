#pragma once
#include <services/api_response.h>

#include <QByteArray>
#include <QCborMap>
#include <QCborValue>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUrlQuery>
#include <functional>
#include <optional>
#include <utility>

class QTcpServer;
class QTcpSocket;

// A small HTTP/1.1 server on 127.0.0.1 with a port the system chooses, answering each request
// with what was programmed for its route. The tests' fake backend and the sandbox's backend
// program are both built on it.
//
// Routes: a method and a path, optionally followed by "?" and query items that the request
// must carry with these values (it may carry others too). The route added last wins when
// several match. A request that no route matches is answered 404 with
// {"result":"ko","feedback":"No route for <method> <path>"}.
// Reply::never() leaves the request unanswered (the connection stays open: time-out tests);
// Reply::...delayedBy(ms) answers late.
class FakeHttpServer : public QObject {
    Q_OBJECT
public:
    struct Request {
        QByteArray method;
        QString path;        // percent-decoded, without the query
        QUrlQuery query;
        QList<std::pair<QByteArray, QByteArray>> headers; // as sent, in order
        TextPairs formFields; // decoded, in order (form-encoded bodies only)
        QByteArray body;      // raw

        // First header of that name, without regard to case; empty when missing.
        QString header(const QByteArray &name) const;
        bool hasHeader(const QByteArray &name) const;
        // First form field of that name; empty when missing.
        QString field(const QString &name) const;
        bool hasField(const QString &name) const;
        QString queryItem(const QString &name) const;
    };

    struct Reply {
        int status = 200;
        QList<std::pair<QByteArray, QByteArray>> headers;
        QByteArray body;
        int delayMs = 0;
        bool neverAnswer = false;

        // A JSON body, given as text (so a test controls every byte, e.g. 4 vs 4.0) or as a value.
        static Reply json(const QByteArray &text, int status = 200);
        static Reply json(const QCborValue &value, int status = 200);
        // {"result":"ok"} followed by `members`.
        static Reply ok(const QCborMap &members = {});
        // {"result":"ko"} with "feedback" when given.
        static Reply ko(std::optional<QString> feedback = std::nullopt, int status = 200);
        static Reply text(const QByteArray &body, int status = 200,
                          const QByteArray &contentType = "text/html; charset=utf-8");
        static Reply never();
        Reply delayedBy(int ms) const;
    };

    using Handler = std::function<Reply(const Request &)>;

    explicit FakeHttpServer(QObject *parent = nullptr);
    ~FakeHttpServer() override;

    quint16 port() const;
    // "http://127.0.0.1:<port>", without a trailing slash, like the build's hosts.
    QString baseUrl() const;
    // baseUrl() followed by `pathAndQuery` (which begins with "/").
    QUrl url(const QString &pathAndQuery) const;

    void on(const QByteArray &method, const QString &route, Reply reply);
    void on(const QByteArray &method, const QString &route, Handler handler);

    // Every request is kept for requests() unless told otherwise (a long-running server
    // would grow without end).
    void setRecording(bool recording) { m_recording = recording; }
    const QList<Request> &requests() const { return m_requests; }
    QList<Request> requestsTo(const QString &path) const;
    // The last recorded request; a default Request when there is none.
    Request lastRequest() const;
    void clearRequests() { m_requests.clear(); }

Q_SIGNALS:
    void requestReceived();

private:
    struct Route {
        QByteArray method;
        QString path;
        QList<std::pair<QString, QString>> queryItems;
        Handler handler;
    };
    struct Connection {
        QByteArray buffer;
        bool busy = false; // a request is waiting for its reply
    };

    void onNewConnection();
    void processBuffered(QTcpSocket *socket);
    std::optional<Request> takeRequest(Connection &connection, QTcpSocket *socket);
    Reply answerFor(const Request &request) const;
    void send(QTcpSocket *socket, const Reply &reply);

    QTcpServer *m_server;
    QList<Route> m_routes;
    QList<Request> m_requests;
    QHash<QTcpSocket *, Connection> m_connections;
    bool m_recording = true;
};
