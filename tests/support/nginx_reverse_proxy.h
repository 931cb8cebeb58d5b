#pragma once
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

// A real nginx on 127.0.0.1 as a reverse proxy before one server on loopback, as a web host puts
// one before its drive: `proxy_pass` with nginx's defaults (request bodies buffered, HTTP/1.0 to
// the server), the client's Host passed on (so a MOVE's Destination names the host the server
// sees), and no second try of a request that failed. It logs each request as it ends, one line
// "<method> <URI> <status>". start() waits until it accepts connections; the destructor ends it.
//
//     NginxReverseProxy gateway(server.port());
//     if (!NginxReverseProxy::missing().isEmpty()) QSKIP(...);
//     QVERIFY2(gateway.start(), qPrintable(gateway.errorText()));
class NginxReverseProxy {
public:
    explicit NginxReverseProxy(quint16 upstreamPort);
    ~NginxReverseProxy();
    NginxReverseProxy(const NginxReverseProxy &) = delete;
    NginxReverseProxy &operator=(const NginxReverseProxy &) = delete;

    // Why nginx cannot run here; empty when it can.
    static QString missing();
    // False, with errorText(), when nginx is missing or does not come up.
    bool start();
    // "http://127.0.0.1:<port>/"
    QString url() const;
    QString errorText() const { return m_error; }
    // The requests logged so far.
    QStringList accessLog() const;

private:
    bool startOnce();
    void stop();

    QTemporaryDir m_dir;
    quint16 m_upstreamPort;
    quint16 m_port = 0;
    std::unique_ptr<QProcess> m_process;
    QString m_error;
};
