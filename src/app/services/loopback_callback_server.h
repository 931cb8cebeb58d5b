#pragma once
#include "app_export.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <chrono>
#include <functional>

class QTcpServer;
class QTcpSocket;
class QTimer;

// A small HTTP server on 127.0.0.1, on a port the system picks, that waits for a browser's
// call-back. Every request gets one answer and then its connection is closed; only the
// request's query matters, whatever its method and path. close() also cuts every connection.
// Any local process can reach the port, so it must not be able to keep the browser out: a
// connection has `headTimeout` from its accept to deliver its whole request head (bytes that
// trickle in do not extend it), and when `maxConnections` are still waiting for their heads a
// new one closes one of them. A connection whose head has come is never closed to make room, and
// a new one that has sent nothing and came before all others waiting holds one place beyond the
// limit while it is new: a browser may open its connection a little before it sends its request.
class KIV_APP_EXPORT LoopbackCallbackServer : public QObject {
    Q_OBJECT
public:
    using Query = QHash<QString, QString>;
    struct Answer {
        int status = 204;
        QByteArray contentType;
        QByteArray body;
    };
    // Chooses the answer to a request from its query.
    using Responder = std::function<Answer(const Query &query)>;
    // Told once the answer to a request has been handed to the network in full; a request
    // whose answer could not be sent is never reported.
    using Answered = std::function<void(const Query &query)>;

    LoopbackCallbackServer(Responder responder, Answered answered, QObject *parent = nullptr);
    ~LoopbackCallbackServer() override;

    // Raises std::runtime_error when the loopback port cannot be opened.
    void listen();
    quint16 port() const;
    // Stops listening and cuts every open connection. Nothing is reported afterwards.
    void close();

    // A URL query as usual: pairs split at "&" and the first "=", "+" read as a space, percent
    // escapes resolved as UTF-8. The first occurrence of a key counts.
    static Query parseQuery(const QByteArray &query);

    // Request heads beyond this size are refused.
    static constexpr qsizetype maxHeadBytes = 64 * 1024;
    // How many connections may wait for their heads at once; one more while the oldest of them
    // is new and has sent nothing.
    static constexpr int maxConnections = 16;
    // For this long after its accept a connection that has sent nothing is not taken for an idle
    // one: the browser sends its request right after connecting.
    static constexpr std::chrono::milliseconds newConnectionGrace{1000};
    // Also the bound for sending the answer once the head is in.
    static constexpr std::chrono::milliseconds headTimeout{10000};

    int openConnections() const { return int(m_connections.size()); }
    // For tests: a shorter bound.
    void setHeadTimeout(std::chrono::milliseconds timeout) { m_headTimeout = timeout; }

    // A request head as it arrives. Each piece is appended once and only the new bytes are
    // searched for the blank line, so a head sent a byte at a time costs linear time.
    class KIV_APP_EXPORT HeadBuffer {
    public:
        void append(const QByteArray &piece);
        // Where the blank line that ends the head starts, or -1 while it has not come.
        qsizetype end() const { return m_end; }
        const QByteArray &bytes() const { return m_bytes; }
        // How many bytes all searches so far have looked at.
        qsizetype bytesSearched() const { return m_searched; }

    private:
        QByteArray m_bytes;
        qsizetype m_end = -1;
        qsizetype m_searched = 0;
    };

private:
    struct Connection {
        HeadBuffer head;
        quint64 order = 0; // accept order
        std::chrono::steady_clock::time_point accepted;
        QTimer *bound = nullptr;
        bool answering = false;
    };

    void acceptConnections();
    int connectionsWaitingForHeads() const;
    void readWaitingHeads();
    void makeRoom(int incoming);
    void readRequest(QTcpSocket *socket);
    void sendAnswer(QTcpSocket *socket, const Answer &answer, std::function<void()> whenSent);

    Responder m_responder;
    Answered m_answered;
    QTcpServer *m_server;
    QHash<QTcpSocket *, Connection> m_connections;
    QTimer *m_giveBack;
    quint64 m_accepted = 0;
    std::chrono::milliseconds m_headTimeout = headTimeout;
    bool m_closed = false;
};
