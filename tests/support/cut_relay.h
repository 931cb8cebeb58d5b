#pragma once
#include <QString>
#include <QTcpServer>
#include <functional>

// A loopback relay in front of a real server that passes on the first `limit` bytes a client
// sends on each connection and then drops both sides: a connection cut in the middle of a
// request. The server's answers pass unchanged.
class CutRelay {
public:
    CutRelay(quint16 upstreamPort, qint64 limit);
    CutRelay(const CutRelay &) = delete;
    CutRelay &operator=(const CutRelay &) = delete;

    // "http://127.0.0.1:<port>/"
    QString url() const;
    // Connections dropped so far.
    int cuts() const { return m_cuts; }
    // Runs just before a connection is dropped (e.g. to stop the server in the middle of a write).
    void setBeforeCut(std::function<void()> beforeCut) { m_beforeCut = std::move(beforeCut); }

private:
    void onNewConnection();

    QTcpServer m_server;
    quint16 m_upstreamPort;
    qint64 m_limit;
    int m_cuts = 0;
    std::function<void()> m_beforeCut;
};
