#pragma once
#include <QProcess>
#include <QString>
#include <memory>

// A real WebDAV drive for tests and benchmarks: `rclone serve webdav` on a free loopback port,
// serving `folder` to one user. Stopped (and its process ended) when destroyed.
class MountTestDrive {
public:
    MountTestDrive(QString folder, QString user, QString password);
    ~MountTestDrive();
    MountTestDrive(const MountTestDrive &) = delete;
    MountTestDrive &operator=(const MountTestDrive &) = delete;

    // Starts the server and waits (at most `waitMs`) until it takes connections. False with
    // `error` set when rclone is missing, exits, or does not answer in time.
    bool start(QString *error, int waitMs = 15000);
    void stop();

    QString url() const; // "http://127.0.0.1:PORT/"
    QString folder() const { return m_folder; }
    QString user() const { return m_user; }
    QString password() const { return m_password; }

private:
    QString m_folder;
    QString m_user;
    QString m_password;
    quint16 m_port = 0;
    std::unique_ptr<QProcess> m_process;
};
