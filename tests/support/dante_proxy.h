#pragma once
#include <QProcess>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

// A real dante SOCKS5 server on 127.0.0.1 for tests, with a configuration and log of its own.
// It connects only to loopback addresses, resolving names with the system's resolver. Qt sends
// "localhost" and 127.x around any proxy, so a client reaches a loopback server through it
// under driveHost(), a name this machine already gives 127.0.0.1. It logs each connection it
// makes, with the local port it made it from:
//
//     pass(1): tcp/connect [: 127.0.0.1.57152 127.0.0.1.41080 -> 127.0.0.1.51417 127.0.0.1.8080
//
//     DanteProxy proxy;
//     if (const QString missing = DanteProxy::missing(); !missing.isEmpty()) QSKIP(qPrintable(missing));
//     QVERIFY2(proxy.start(), qPrintable(proxy.errorText()));
//     qputenv("http_proxy", proxy.proxyUrl().toUtf8());
class DanteProxy {
public:
    DanteProxy();
    ~DanteProxy();
    DanteProxy(const DanteProxy &) = delete;
    DanteProxy &operator=(const DanteProxy &) = delete;

    static QString program();
    // Why dante cannot run here (no danted, or no name for the drive); empty when it can.
    static QString missing();
    // Why a proxy that asks for a user name cannot run here; empty when it can.
    static QString missingForUser();
    // A name from the hosts file that this machine resolves to 127.0.0.1 alone and that Qt
    // does not take for loopback (the machine's own name where it is one); empty when none is.
    static QString driveHost();

    // Before start(): clients must give this user name and password. dante checks them through
    // PAM against a database of its own, with a PAM configuration that only it sees (a mount
    // namespace of its own), never against the machine's accounts.
    void requireUser(const QString &user, const QString &password);
    // Waits until dante answers; false, with errorText(), when it is missing or does not come up.
    bool start();
    // Ends dante (the destructor does too); what it logged stays readable.
    void stop();

    quint16 port() const { return m_port; }
    // "socks5://127.0.0.1:<port>", with the user and password when it asks for them.
    QString proxyUrl() const;
    QString user() const { return m_user; }
    QString password() const { return m_password; }
    QString errorText() const { return m_error; }

    QStringList log() const;
    // The local ports of the connections dante has made to 127.0.0.1:<port> so far.
    QSet<quint16> portsTowards(quint16 port) const;

private:
    bool startOnce(QString &output);
    bool writeConfig();
    bool writeUsers();
    bool answers(int timeoutMs);
    QString logPath() const { return m_dir.filePath(QStringLiteral("danted.log")); }
    QString pamFolder() const { return m_dir.filePath(QStringLiteral("pam.d")); }

    QTemporaryDir m_dir;
    QString m_user;
    QString m_password;
    std::unique_ptr<QProcess> m_process;
    quint16 m_port = 0;
    QString m_error;
};
