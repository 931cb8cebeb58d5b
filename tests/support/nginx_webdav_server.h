#pragma once
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <memory>

// A real nginx serving one folder over WebDAV (its dav and dav-ext modules) on 127.0.0.1, with
// Basic authentication, for tests and benchmarks. start() waits until it accepts connections;
// the destructor ends it.
//
//     NginxWebdavServer server;
//     if (!NginxWebdavServer::missing().isEmpty()) QSKIP(...);
//     QVERIFY2(server.start(), qPrintable(server.errorText()));
class NginxWebdavServer {
public:
    NginxWebdavServer();
    ~NginxWebdavServer();
    NginxWebdavServer(const NginxWebdavServer &) = delete;
    NginxWebdavServer &operator=(const NginxWebdavServer &) = delete;

    // Why nginx cannot serve here (the program or its dav-ext module is missing); empty when it can.
    static QString missing();
    static QString program();
    static QString davExtModule();
    // Before start(): deny every path with a segment that begins with a dot, as web hosts
    // commonly do (`location ~ /\. { deny all; }`).
    void setRefusesDotNames(bool refuses) { m_refusesDotNames = refuses; }
    // False, with errorText(), when nginx is missing or does not come up.
    bool start();
    QString rootDir() const { return m_dir.filePath(QStringLiteral("root")); }
    // "http://127.0.0.1:<port>/"
    QString url() const;
    QString user() const { return QStringLiteral("kiv-user"); }
    QString password() const { return QStringLiteral("kiv-token"); }
    QString errorText() const { return m_error; }

private:
    bool startOnce();

    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_process;
    quint16 m_port = 0;
    bool m_refusesDotNames = false;
    QString m_error;
};
