/*
 * Runs `rclone serve webdav` as a child process and learns its port by reading what it prints.
 * start() ends an earlier process, looks for the program and hands over to startOnce(), which
 * launches it and polls until the port is printed and takes connections. A start that fails leaves
 * no process behind and a reason in m_error. The port, and so url(), means something only after
 * start() has returned true.
 */
#include "fake_peers/rclone_webdav_server.h"

#include <QDeadlineTimer>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QRegularExpression>

#if defined(Q_OS_LINUX)
#include <csignal>
#include <sys/prctl.h>
#endif

namespace {

// A probe that waits at most 200 ms; the connection closes when the local socket goes out of
// scope.
bool accepts(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(200);
}

} // namespace

RcloneWebdavServer::RcloneWebdavServer() : RcloneWebdavServer(Options()) {}

RcloneWebdavServer::RcloneWebdavServer(Options options) : m_options(std::move(options))
{
    if (m_options.root.isEmpty()) {
        // Owned by this object, so the folder and its files are deleted with it; a root given by
        // the caller is left in place.
        m_ownRoot = std::make_unique<QTemporaryDir>();
        m_root = m_ownRoot->path();
    } else {
        m_root = m_options.root;
    }
}

RcloneWebdavServer::~RcloneWebdavServer()
{
    // Runs before the members are destroyed, so rclone has been stopped when its temporary folders
    // are removed.
    stop();
}

QString RcloneWebdavServer::rcloneProgram()
{
    // A configured path is taken without looking whether it exists; a wrong one shows up in
    // startOnce(), when the process fails to start.
    const QString configured = qEnvironmentVariable("KIV_RCLONE");
    return configured.isEmpty() ? QStandardPaths::findExecutable(QStringLiteral("rclone")) : configured;
}

QString RcloneWebdavServer::url() const
{
    return QStringLiteral("http://127.0.0.1:%1/").arg(m_port);
}

bool RcloneWebdavServer::isRunning() const
{
    return m_process && m_process->state() == QProcess::Running;
}

bool RcloneWebdavServer::start()
{
    stop();
    if (rcloneProgram().isEmpty()) {
        m_error = QStringLiteral("rclone is not installed");
        return false;
    }
    return startOnce();
}

bool RcloneWebdavServer::startOnce()
{
    // rclone binds a port the system chooses and prints its address: no other server of a
    // parallel test can answer in its place.
    QStringList args{QStringLiteral("serve"), QStringLiteral("webdav"), m_root,
                     QStringLiteral("--addr"), QStringLiteral("127.0.0.1:0")};
    if (m_options.htpasswdFile.isEmpty())
        args << QStringLiteral("--user") << m_options.user << QStringLiteral("--pass") << m_options.password;
    else
        args << QStringLiteral("--htpasswd") << m_options.htpasswdFile;
    args << QStringLiteral("--config") << QStringLiteral("/dev/null") << QStringLiteral("--cache-dir") << m_state.path()
         << m_options.extraArgs;
    m_process = std::make_unique<QProcess>();
#if defined(Q_OS_LINUX)
    // A drive must not outlive the program that serves it, even one that was killed.
    m_process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
#endif
    // Puts standard output and standard error into one stream, so the address is found whichever
    // of them it is printed on.
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    m_process->start(rcloneProgram(), args);
    if (!m_process->waitForStarted(5000)) {
        m_error = m_process->errorString();
        m_process.reset();
        return false;
    }
    static const QRegularExpression started(QStringLiteral("started on \\[?http://127\\.0\\.0\\.1:(\\d+)/"));
    QByteArray output;
    const QDeadlineTimer deadline(m_options.startTimeout);
    while (!deadline.hasExpired()) {
        m_process->waitForReadyRead(50);
        // Output is collected over all rounds, because the line may arrive in pieces and is
        // matched again when the port did not accept yet.
        output += m_process->readAll();
        const QRegularExpressionMatch match = started.match(QString::fromLocal8Bit(output));
        if (match.hasMatch()) {
            m_port = quint16(match.captured(1).toUInt());
            if (accepts(m_port))
                return true;
        }
        // Checked after reading, so the message holds what rclone printed before it ended.
        if (m_process->state() != QProcess::Running) {
            m_error = QStringLiteral("rclone ended: ") + QString::fromLocal8Bit(output + m_process->readAll());
            m_process.reset();
            return false;
        }
    }
    m_error = QStringLiteral("rclone did not answer in time: ") + QString::fromLocal8Bit(output);
    stop();
    return false;
}

void RcloneWebdavServer::stop()
{
    if (!m_process)
        return;
    if (m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        // Asks politely first and kills only after 5 seconds, so this call can block for about 7
        // seconds at worst.
        if (!m_process->waitForFinished(5000)) {
            m_process->kill();
            m_process->waitForFinished(2000);
        }
    }
    m_process.reset();
}
