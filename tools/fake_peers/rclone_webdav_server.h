#pragma once
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <chrono>
#include <memory>

// A real WebDAV server for tests, benchmarks and the sandbox: `rclone serve webdav` on 127.0.0.1
// with Basic authentication, serving one folder, with an empty rclone configuration of its own
// (never the user's). start() waits until it accepts connections; stop() or the destructor
// ends it, and on Linux it also ends when its parent dies.
//
//     RcloneWebdavServer server;
//     QVERIFY2(server.start(), qPrintable(server.errorText()));
//     WebDAVService::instance().connect(server.url(), server.user(), server.password(), ...);
class RcloneWebdavServer {
public:
    struct Options {
        QString user = QStringLiteral("kiv-user");
        QString password = QStringLiteral("kiv-token");
        // The folder to serve; a fresh temporary one when empty.
        QString root;
        // Further flags for `rclone serve webdav`.
        QStringList extraArgs;
        std::chrono::milliseconds startTimeout{20000};
        // An htpasswd file to take the users from instead of user and password; rclone reads it
        // again whenever it changes, so credentials can be replaced while it serves.
        QString htpasswdFile{};
    };

    RcloneWebdavServer();
    explicit RcloneWebdavServer(Options options);
    ~RcloneWebdavServer();
    RcloneWebdavServer(const RcloneWebdavServer &) = delete;
    RcloneWebdavServer &operator=(const RcloneWebdavServer &) = delete;

    // The rclone program ($KIV_RCLONE, else on the search path), or empty when there is none.
    static QString rcloneProgram();

    // False, with errorText(), when rclone is missing or does not come up.
    bool start();
    void stop();
    bool isRunning() const;

    QString rootDir() const { return m_root; }
    quint16 port() const { return m_port; }
    // "http://127.0.0.1:<port>/"
    QString url() const;
    QString user() const { return m_options.user; }
    QString password() const { return m_options.password; }
    QString errorText() const { return m_error; }

private:
    bool startOnce();

    Options m_options;
    std::unique_ptr<QTemporaryDir> m_ownRoot;
    QTemporaryDir m_state;  // rclone's cache folder
    QString m_root;
    quint16 m_port = 0;
    std::unique_ptr<QProcess> m_process;
    QString m_error;
};
