#pragma once
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <optional>

// A real Squid forward proxy on 127.0.0.1 for tests, with Debian's default access rules (a
// CONNECT tunnel only to port 443), no cache, and host names of its own that lead to 127.0.0.1:
// a client reaches a loopback server through it under a name only the proxy resolves (Qt sends
// loopback addresses around any proxy). It logs each request as it ends, one line
// "<method> <URL> <result>/<status>":
//
//     MOVE http://kiv-drive.test:40123/.~kiv-1a2b3c4d-a.txt TCP_MISS/201
//     CONNECT kiv-drive.test:40123 TCP_DENIED/403
//
//     SquidProxy proxy;
//     if (const QString missing = SquidProxy::missing(); !missing.isEmpty()) QSKIP(qPrintable(missing));
//     QVERIFY2(proxy.start(), qPrintable(proxy.errorText()));
//     qputenv("http_proxy", proxy.proxyUrl().toUtf8());
//
// With requireBasicAuth() it asks every client for a user and password (407), as proxies of
// companies do, and logs what it refused as "PUT <URL> TCP_DENIED/407".
class SquidProxy {
public:
    SquidProxy();
    ~SquidProxy();
    SquidProxy(const SquidProxy &) = delete;
    SquidProxy &operator=(const SquidProxy &) = delete;

    // Why Squid cannot run here; empty when it can.
    static QString missing();
    static QString program();
    // The name the proxy always resolves to 127.0.0.1.
    static QString driveHost() { return QStringLiteral("kiv-drive.test"); }

    // Before start(): one more name for 127.0.0.1.
    void addHost(const QString &name) { m_hosts << name; }
    // Before start(): CONNECT tunnels to this port are let through as to 443 (Debian's rules
    // refuse them to any other).
    void allowTunnelTo(quint16 port) { m_tunnelPorts << port; }
    // Before start(): every request needs these Basic credentials, checked by Squid's own
    // basic_ncsa_auth helper; others are answered 407. Debian's rules stay, the allow for those
    // who gave the credentials ahead of the allow for all of 127.0.0.1.
    void requireBasicAuth(const QString &user, const QString &password);
    // Why requireBasicAuth() cannot work here (no helper, no openssl to make its password file);
    // empty when it can.
    static QString authMissing();
    static QString authHelper();
    // Before start(): a request whose body is longer is refused with 413 (request_body_max_size).
    void setRequestBodyMaxSize(qint64 bytes) { m_bodyMaxSize = bytes; }
    // Waits until Squid answers; false, with errorText(), when it is missing or does not come up.
    bool start();
    // Ends Squid (the destructor does too); what it logged stays readable.
    void stop();

    quint16 port() const { return m_port; }
    // "http://127.0.0.1:<port>"
    QString proxyUrl() const;
    // "http://<user>:<password>@127.0.0.1:<port>", both percent-encoded. It holds a secret:
    // never print it.
    QString proxyUrl(const QString &user, const QString &password) const;
    QString errorText() const { return m_error; }

    // The lines logged so far, the proxy's own probes left out.
    QStringList accessLog() const;
    // Waits at most `timeoutMs` for a line that matches; false when none did.
    bool waitForLogLine(const QRegularExpression &pattern, int timeoutMs = 10000) const;
    // Squid logs a request only once it has ended: this sends a probe through and waits for its
    // line, so every request that ended before the call is in accessLog().
    bool settleLog(int timeoutMs = 10000);

private:
    bool startOnce(QString &output);
    bool writeConfig();
    bool writePasswordFile();
    bool answers(int timeoutMs);
    QString accessLogPath() const { return m_dir.filePath(QStringLiteral("access.log")); }

    QTemporaryDir m_dir;
    QStringList m_hosts{driveHost()};
    QList<quint16> m_tunnelPorts;
    QString m_authUser;
    QString m_authPassword;
    std::optional<qint64> m_bodyMaxSize;
    QString m_service;  // Squid's service name, which names its shared memory
    std::unique_ptr<QProcess> m_process;
    quint16 m_port = 0;
    int m_probes = 0;
    QString m_error;
};
