#include "native/single_instance.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

// Plain system calls, not Qt's network module: the first copy reaches its first screen without
// loading another library, and a later start without an event loop.
namespace {

// How long a later start looks for the running copy: the copy that holds the lock may be
// between taking it and listening, or just quitting.
constexpr int kFindRunningCopyMs = 900;
constexpr int kRetryMs = 20;

bool socketAddress(const QString &path, sockaddr_un *address)
{
    const QByteArray encoded = QFile::encodeName(path);
    if (encoded.isEmpty() || size_t(encoded.size()) >= sizeof(address->sun_path))
        return false;
    *address = {};
    address->sun_family = AF_UNIX;
    std::memcpy(address->sun_path, encoded.constData(), size_t(encoded.size()));
    return true;
}

// Connects to the running copy and waits, up to `deadline`, for it to close the connection,
// which it does once it has shown its window.
bool askToShow(const sockaddr_un &address, const QDeadlineTimer &deadline)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) == 0;
    if (connected) {
        pollfd answer{fd, POLLIN, 0};
        while (::poll(&answer, 1, int(std::max<qint64>(deadline.remainingTime(), 0))) < 0 && errno == EINTR) {
        }
    }
    ::close(fd);
    return connected;
}

} // namespace

SingleInstance::SingleInstance(QString folder, QObject *parent)
    : QObject(parent),
      m_folder(folder.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) : std::move(folder))
{
}

SingleInstance::~SingleInstance()
{
    // The socket goes before the lock: once the lock is free, the path belongs to the next copy.
    delete m_requests;
    if (m_serverFd >= 0) {
        ::close(m_serverFd);
        ::unlink(QFile::encodeName(serverPath()).constData());
    }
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
    sockaddr_un address;
    // Without a runtime folder there is nowhere to meet; this copy runs unguarded.
    if (m_folder.isEmpty() || !socketAddress(serverPath(), &address))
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
            listen(address);
            return Start::first;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            ::close(fd);
            return Start::first;
        }
        if (askToShow(address, deadline)) {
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

void SingleInstance::listen(const sockaddr_un &address)
{
    const QByteArray pid = QByteArray::number(QCoreApplication::applicationPid()) + '\n';
    if (::ftruncate(m_lockFd, 0) != 0 || ::pwrite(m_lockFd, pid.constData(), size_t(pid.size()), 0) != pid.size())
        qWarning("The lock file %s cannot hold this copy's process id", qPrintable(lockPath()));
    m_serverFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    // The socket of a copy that died stays behind; only the lock's holder removes it.
    ::unlink(address.sun_path);
    if (m_serverFd < 0 || ::bind(m_serverFd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) != 0
        || ::chmod(address.sun_path, 0600) != 0 || ::listen(m_serverFd, 8) != 0) {
        qWarning("Later starts cannot reach this copy of Lumeno Kiv: %s", std::strerror(errno));
        if (m_serverFd >= 0)
            ::close(m_serverFd);
        m_serverFd = -1;
        return;
    }
    m_requests = new QSocketNotifier(m_serverFd, QSocketNotifier::Read, this);
    connect(m_requests, &QSocketNotifier::activated, this, [this] {
        // A connection means "show the window"; nothing it sends is read.
        bool asked = false;
        for (int connection; (connection = ::accept4(m_serverFd, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) {
            ::close(connection);
            asked = true;
        }
        if (asked)
            Q_EMIT showRequested();
    });
}
