/*
 * Runs rclone as a child process that serves a folder over WebDAV on loopback. start() picks a
 * port, launches the server and tries TCP connections until one succeeds. url() builds its address
 * from the port that start() stored, so it is of use after start(). stop() ends the process and
 * does nothing when there is none.
 */
#include "support/mount_test_drive.h"

#include <QElapsedTimer>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

MountTestDrive::MountTestDrive(QString folder, QString user, QString password)
    : m_folder(std::move(folder)), m_user(std::move(user)), m_password(std::move(password))
{
}

MountTestDrive::~MountTestDrive()
{
    stop();
}

namespace {
quint16 freeLoopbackPort()
{
    QTcpServer probe;
    // Port 0 lets the system pick an unused port. The probe closes on return, which frees the
    // number for rclone to bind.
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}
} // namespace

bool MountTestDrive::start(QString *error, int waitMs)
{
    const QString rclone = QStandardPaths::findExecutable(QStringLiteral("rclone"));
    if (rclone.isEmpty()) {
        *error = QStringLiteral("rclone is not installed");
        return false;
    }
    m_port = freeLoopbackPort();
    m_process = std::make_unique<QProcess>();
    // Merged so that the readAll() below also returns what rclone writes to standard error.
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    m_process->start(rclone, {QStringLiteral("serve"), QStringLiteral("webdav"), m_folder, QStringLiteral("--addr"),
                              QStringLiteral("127.0.0.1:%1").arg(m_port), QStringLiteral("--user"), m_user,
                              QStringLiteral("--pass"), m_password, QStringLiteral("--config"), QStringLiteral("/dev/null")});
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < waitMs) {
        if (m_process->state() == QProcess::NotRunning) {
            *error = QStringLiteral("rclone serve webdav ended: ") + QString::fromUtf8(m_process->readAll());
            return false;
        }
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, m_port);
        if (probe.waitForConnected(200))
            return true;
        QThread::msleep(50);
        // No event loop runs here, so this call lets QProcess take in output and notice the
        // child's end; state() could otherwise stay at Running.
        m_process->waitForReadyRead(0);
    }
    *error = QStringLiteral("rclone serve webdav did not answer in time");
    stop();
    return false;
}

void MountTestDrive::stop()
{
    if (!m_process)
        return;
    m_process->terminate();
    if (!m_process->waitForFinished(5000)) {
        m_process->kill();
        m_process->waitForFinished(2000);
    }
    m_process.reset();
}

QString MountTestDrive::url() const
{
    return QStringLiteral("http://127.0.0.1:%1/").arg(m_port);
}
