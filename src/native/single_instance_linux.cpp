#include "native/single_instance.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// How long a later start looks for the running copy: the copy that holds the lock may be
// between taking it and listening, or just quitting.
constexpr int kFindRunningCopyMs = 900;
constexpr int kRetryMs = 20;

} // namespace

SingleInstance::SingleInstance(QString folder, QObject *parent)
    : QObject(parent),
      m_folder(folder.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) : std::move(folder))
{
}

SingleInstance::~SingleInstance()
{
    // The socket goes before the lock: once the lock is free, the path belongs to the next copy.
    delete m_server;
    m_server = nullptr;
    if (m_lockFd >= 0)
        ::close(m_lockFd);
}

QString SingleInstance::lockPath() const
{
    return QDir(m_folder).filePath(QStringLiteral("lumeno-kiv.lock"));
}

QString SingleInstance::serverPath() const
{
    return QDir(m_folder).filePath(QStringLiteral("lumeno-kiv.socket"));
}

SingleInstance::Start SingleInstance::claim()
{
    // Without a runtime folder there is nowhere to meet; this copy runs unguarded.
    if (m_folder.isEmpty())
        return Start::first;
    // The kernel's lock on the open file, not the file's existence: it ends with the process
    // that holds it, however that process ends, so a copy that crashed or was killed blocks
    // nothing. Nothing is synced to disk on the way to the first screen.
    const int fd = ::open(QFile::encodeName(lockPath()).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return Start::first;
    const QDeadlineTimer deadline(kFindRunningCopyMs);
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            m_lockFd = fd;
            const QByteArray pid = QByteArray::number(QCoreApplication::applicationPid()) + '\n';
            if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.constData(), size_t(pid.size()), 0) != pid.size())
                qWarning("The lock file %s cannot hold this copy's process id", qPrintable(lockPath()));
            m_server = new QLocalServer(this);
            m_server->setSocketOptions(QLocalServer::UserAccessOption);
            // The socket of a copy that died stays behind; only the lock's holder removes it.
            QLocalServer::removeServer(serverPath());
            if (m_server->listen(serverPath())) {
                connect(m_server, &QLocalServer::newConnection, this, [this] {
                    // A connection means "show the window"; nothing it sends is read.
                    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
                        socket->disconnectFromServer();
                        socket->deleteLater();
                    }
                    Q_EMIT showRequested();
                });
            } else {
                qWarning("Later starts cannot reach this copy of Lumeno Kiv: %s", qPrintable(m_server->errorString()));
            }
            return Start::first;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            ::close(fd);
            return Start::first;
        }

        QLocalSocket socket;
        socket.connectToServer(serverPath());
        if (socket.waitForConnected(int(std::max<qint64>(deadline.remainingTime(), 1)))) {
            // The running copy closes the connection once it has shown its window.
            if (socket.state() == QLocalSocket::ConnectedState)
                socket.waitForDisconnected(int(std::max<qint64>(deadline.remainingTime(), 1)));
            ::close(fd);
            return Start::forwarded;
        }
        if (deadline.hasExpired()) {
            ::close(fd);
            return Start::unanswered;
        }
        QThread::msleep(kRetryMs);
    }
}
