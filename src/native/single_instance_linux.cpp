#include "native/single_instance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>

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
    auto lock = std::make_unique<QLockFile>(lockPath());
    // Held for the whole run: never stale by age, only when its holder is gone.
    lock->setStaleLockTime(0);
    const QDeadlineTimer deadline(kFindRunningCopyMs);
    for (;;) {
        // A lock whose holder died is taken over here.
        if (lock->tryLock(0)) {
            m_lock = std::move(lock);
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
                qWarning("Later starts cannot reach this copy of Lumeno Kiv: %s",
                         qPrintable(m_server->errorString()));
            }
            return Start::first;
        }
        if (lock->error() != QLockFile::LockFailedError)
            return Start::first;

        QLocalSocket socket;
        socket.connectToServer(serverPath());
        if (socket.waitForConnected(int(std::max<qint64>(deadline.remainingTime(), 1)))) {
            // The running copy closes the connection once it has shown its window.
            if (socket.state() == QLocalSocket::ConnectedState)
                socket.waitForDisconnected(int(std::max<qint64>(deadline.remainingTime(), 1)));
            return Start::forwarded;
        }
        if (deadline.hasExpired())
            return Start::unanswered;
        QThread::msleep(kRetryMs);
    }
}
