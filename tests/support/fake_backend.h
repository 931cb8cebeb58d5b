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

// A stand-in for the Lumeno backend: an HTTP/1.1 server on 127.0.0.1 with a port the system
// chooses. It records every request and answers with what the test programmed per route.
//
//   FakeBackend backend;
//   backend.useAsApiHosts();   // BuildSettings' apiHost and legacyApiHost point here until
//                              // the backend is destroyed
//   backend.on("POST", "/api.php?_plugin=website&_method=mypages",
//              FakeBackend::Reply::json(R"({"result":"ok","pages":[{"id":7,"title":"Shop"}]})"));
//   backend.on("POST", "/api/login/auth/json", FakeBackend::Reply::ko("Wrong password"));
//   backend.on("GET", "/api/profile/info/json/", [](const FakeBackend::Request &r) {
//       return FakeBackend::Reply::json(r.queryItem("_uid") == "42" ? okBody : koBody);
//   });
//   ... run the code under test (awaitTask(...)) ...
//   const FakeBackend::Request request = backend.lastRequest();
//   QCOMPARE(request.field("per_page"), "50");
//   QCOMPARE(request.header("LKEY"), "key-1");
//
// Routes: a method and a path, optionally followed by "?" and query items that the request
// must carry with these values (it may carry others too). The route added last wins when
// several match. A request that no route matches is recorded and answered 404 with
// {"result":"ko","feedback":"No route for <method> <path>"}.
// Reply::never() leaves the request unanswered (the connection stays open: time-out tests);
// Reply::...delayedBy(ms) answers late.
class FakeBackend : public QObject {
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

    explicit FakeBackend(QObject *parent = nullptr);
    ~FakeBackend() override;

    quint16 port() const;
    // "http://127.0.0.1:<port>", without a trailing slash, like the build's hosts.
    QString baseUrl() const;
    // baseUrl() followed by `pathAndQuery` (which begins with "/").
    QUrl url(const QString &pathAndQuery) const;

    void on(const QByteArray &method, const QString &route, Reply reply);
    void on(const QByteArray &method, const QString &route, Handler handler);

    // Points BuildSettings' apiHost and legacyApiHost here; the destructor puts them back.
    void useAsApiHosts();

    const QList<Request> &requests() const { return m_requests; }
    QList<Request> requestsTo(const QString &path) const;
    // The last recorded request; a default Request when there is none.
    Request lastRequest() const;
    void clearRequests() { m_requests.clear(); }
    // Runs the event loop until `count` requests in all were recorded; false after `timeoutMs`.
    bool waitForRequests(int count, int timeoutMs = 5000);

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
    std::optional<std::pair<QString, QString>> m_savedHosts;
};
