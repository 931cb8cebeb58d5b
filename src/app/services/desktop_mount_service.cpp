/*
 * Shows a set of sites as folders of one disk, served by a single rclone process. A public
 * operation that changes the set waits for its turn, edits `m_mounts` and calls `_remount`, which
 * stops the old process, writes a new configuration, starts rclone and waits until the system's
 * mount table lists the disk. After that the page ids are stored. The turn is needed because these
 * coroutines suspend many times, and two of them interleaved would mix up `m_mounts`, `m_process`
 * and `m_mountPoint`. When the set becomes empty or the disk does not appear, `_unmountAllInOrder`
 * takes everything down.
 */
#include "services/desktop_mount_service.h"

#include "common/completer.h"
#include "common/state_error.h"
#include "platform/preferences.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <qcoroprocess.h>
#include <qcorotimer.h>

#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kRememberedKey = QStringLiteral("kiv_desktop_mounted_pages");
// Used three times: as the mount folder's name below the home folder, as the volume name and as
// the device name given to rclone.
const QString kVolumeName = QStringLiteral("Lumeno Kiv");
const QString kSupportFolderName = QStringLiteral("Lumeno Kiv");
constexpr int kLogTailLines = 12;
constexpr std::chrono::milliseconds kAfterKillWait{5000};

// A folder opened by its name inside an open folder, never through a link: where the name is a
// link (or not a folder) the handle stays invalid.
class RealFolder {
public:
    // An invalid parent gives an invalid handle, so a chain of folders can be opened without a
    // test at each step: if the first is missing, the last is invalid too.
    RealFolder(int parent, const char *name)
        : m_fd(parent < 0 ? -1 : ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC))
    {
    }
    // The starting point of such a chain. Links in this path are followed, so a home folder that
    // is itself a link still works.
    explicit RealFolder(const QString &path)
        : m_fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
    }
    // The object owns its descriptor; a copy would close the same number twice, perhaps after it
    // had been given to another file.
    RealFolder(const RealFolder &) = delete;
    RealFolder &operator=(const RealFolder &) = delete;
    ~RealFolder()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int fd() const { return m_fd; }
    // Whether `path` leads to this same folder (the current support folder is the old one on macOS).
    bool isFolder(const QString &path) const
    {
        struct stat mine {}, other {};
        // Device and inode are compared, not text, so two spellings of one folder match. If either
        // lookup fails, the folders count as different.
        return ::fstat(m_fd, &mine) == 0 && ::stat(QFile::encodeName(path).constData(), &other) == 0
            && mine.st_dev == other.st_dev && mine.st_ino == other.st_ino;
    }

private:
    int m_fd;
};

// Removes `name` from `folder` only when it is a file of its own, not a link.
void removeRegularFile(const RealFolder &folder, const char *name)
{
    // The flag makes the lookup describe a link itself rather than its target, so a link fails the
    // regular-file test. A missing name fails the lookup and nothing happens.
    struct stat info {};
    if (::fstatat(folder.fd(), name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode))
        ::unlinkat(folder.fd(), name, 0);
}

// Removes the empty folder `name` from `parent`; a link of that name is left alone.
bool removeEmptyFolder(const RealFolder &parent, const char *name)
{
    // The system refuses to remove a folder that still holds something. The result tells the
    // caller whether going on to the folder above makes sense.
    return ::unlinkat(parent.fd(), name, AT_REMOVEDIR) == 0;
}

// Resumes once `process` has left the Starting state (started or failed to start), within `bound`.
QCoro::Task<bool> processStarted(QProcess *process, std::chrono::milliseconds bound)
{
    // A process that has already left Starting would send no further signal for it, so the state
    // is read before waiting.
    if (process->state() == QProcess::Starting) {
        Completer<bool> settled;
        QTimer limit;
        limit.setSingleShot(true);
        // Both connections have `limit` as their context and end with this block, so a late signal
        // cannot reach a finished wait. Queued delivery runs the handlers from the event loop, not
        // inside the process's own state change.
        QObject::connect(&limit, &QTimer::timeout, &limit, [settled] { settled.complete(false); }, Qt::QueuedConnection);
        QObject::connect(
            process, &QProcess::stateChanged, &limit,
            [settled](QProcess::ProcessState state) {
                if (state != QProcess::Starting)
                    settled.complete(true);
            },
            Qt::QueuedConnection);
        limit.start(bound);
        co_await settled;
    }
    if (process->state() == QProcess::Starting) {
        process->kill();
        co_return false;
    }
    // A short tool may have started and ended before this line runs. It is then not Running, yet
    // it did start; the error value tells it from one that could not be launched.
    co_return process->state() == QProcess::Running || process->error() != QProcess::FailedToStart;
}

// Waits for `process` to end within `bound`; kills it when it overruns. False when it had to be killed.
QCoro::Task<bool> processEnded(QProcess *process, std::chrono::milliseconds bound)
{
    if (process->state() != QProcess::NotRunning)
        co_await qCoro(process).waitForFinished(bound);
    // The state decides, not the result of the wait, so a process that ended just at the bound
    // still counts as ended by itself.
    if (process->state() == QProcess::NotRunning)
        co_return true;
    process->kill();
    // Gives the killed process time to go away, so the caller does not normally destroy a running
    // one. The answer stays false even if it ends here.
    co_await qCoro(process).waitForFinished(kAfterKillWait);
    co_return false;
}

// A value that rclone's configuration would read as more than one line, or that would end the
// quoted entry of the combine remote.
bool breaksConfigLine(const QString &value)
{
    return value.contains(QLatin1Char('\n')) || value.contains(QLatin1Char('\r')) || value.contains(QLatin1Char('"'));
}

void checkConfigSafe(const DriveCredentials &credentials)
{
    if (breaksConfigLine(credentials.username) || breaksConfigLine(credentials.url))
        throw StateError(QStringLiteral("Nome utente o indirizzo del disco non validi per la configurazione"));
}

} // namespace

QString toString(MountBlocker blocker)
{
    switch (blocker) {
    case MountBlocker::rcloneMissing: return QStringLiteral("MountBlocker.rcloneMissing");
    case MountBlocker::fuseMissing: return QStringLiteral("MountBlocker.fuseMissing");
    }
    return {};
}

// Holds the service's turn for one change of the mounted set; hands it on when it ends.
class DesktopMountService::Turn {
public:
    // Create it directly after `_waitForTurn` returns. The destructor runs on a return and on an
    // exception alike, so a failed change does not block the ones behind it.
    explicit Turn(DesktopMountService *service) : m_service(service) {}
    Turn(const Turn &) = delete;
    Turn &operator=(const Turn &) = delete;
    ~Turn() { m_service->_endTurn(); }

private:
    DesktopMountService *m_service;
};

DesktopMountService &DesktopMountService::instance()
{
    // Never destroyed: destroying the process handle at exit would end rclone, and the disk is
    // meant to outlive the application.
    static auto *service = new DesktopMountService;
    return *service;
}

QCoro::Task<> DesktopMountService::_waitForTurn()
{
    if (!m_changing) {
        m_changing = true;
        co_return;
    }
    Completer<bool> turn;
    // The turn is handed over directly: `m_changing` is still true when this resumes, so a
    // newcomer cannot slip in between. Waiting changes run in the order they came.
    m_waitingChanges.push_back([turn] { turn.complete(true); });
    co_await turn;
}

void DesktopMountService::_endTurn()
{
    // The flag falls when nobody waits. With A running and B and C queued, the end of A leaves it
    // true and starts B, the end of B starts C, and the end of C clears it.
    if (m_waitingChanges.empty()) {
        m_changing = false;
        return;
    }
    // The next change resumes from the event loop, not from inside the ending one.
    QTimer::singleShot(0, this, std::move(m_waitingChanges.front()));
    m_waitingChanges.pop_front();
}

// ---- Paths

QString DesktopMountService::_home()
{
    const QString home = qEnvironmentVariable("HOME");
    // Cleaning drops a trailing slash: "/home/a/" becomes "/home/a", so the paths built from it
    // have single slashes. That matters to `_isMounted`, which looks for the path as text.
    return QDir::cleanPath(home.isEmpty() ? QDir::tempPath() : home);
}

QString DesktopMountService::_supportPath()
{
    // Creates nothing, unlike `_supportDir`, so cleaning up can use the path without bringing the
    // folder into being.
    return _dataHome() + QLatin1Char('/') + kSupportFolderName;
}

void DesktopMountService::_removeOldSupportFiles()
{
    // Where an earlier version kept the support folder on every system. Every folder below HOME
    // is entered without following a link: where the old folder or one above it is a link into
    // the user's own folders, the files there are not ours.
    const RealFolder home(_home());
    const RealFolder library(home.fd(), "Library");
    const RealFolder applicationSupport(library.fd(), "Application Support");
    const RealFolder old(applicationSupport.fd(), "Lumeno Kiv");
    // An invalid handle means there is nothing to clean. The second test keeps the configuration
    // and log in use from being deleted where both paths are one folder.
    if (old.fd() < 0 || old.isFolder(_supportPath()))
        return;
    // The configuration holds the drives' tokens; the log and the emptied folders are clutter.
    removeRegularFile(old, "rclone.conf");
    removeRegularFile(old, "drive.log");
    // Works from the inside out, and each step runs only if the one before removed its folder. A
    // "Library" that holds anything else therefore stays.
    if (removeEmptyFolder(applicationSupport, "Lumeno Kiv") && removeEmptyFolder(library, "Application Support"))
        removeEmptyFolder(home, "Library");
}

QString DesktopMountService::_supportDir()
{
    const QString dir = _supportPath();
    // The folder holds the drives' tokens (in rclone's reversible form): only the owner may enter.
    const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
        | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    const QFileInfo info(dir);
    if (!info.isDir()) {
        // The parents get the usual permissions; the last folder is created with its narrow ones
        // at once, so there is no moment when others could enter. A folder that already exists is
        // narrowed below instead.
        if (!QDir().mkpath(info.path()) || !QDir().mkdir(dir, ownerOnly))
            throw std::runtime_error(QStringLiteral("Cannot create the folder %1").arg(dir).toStdString());
    } else if (info.permissions() & others) {
        QFile::setPermissions(dir, ownerOnly);
    }
    return dir;
}

QString DesktopMountService::_configPath()
{
    // Asking for this path also creates the support folder if needed, and so it can throw.
    // `_logPath` behaves the same.
    return _supportDir() + QStringLiteral("/rclone.conf");
}

QString DesktopMountService::_logPath()
{
    return _supportDir() + QStringLiteral("/drive.log");
}

QString DesktopMountService::volumePath() const
{
    return _home() + QLatin1Char('/') + kVolumeName;
}

void DesktopMountService::_prepareMountPoint(const QString &mountPoint) const
{
    if (!QDir().mkpath(mountPoint))
        throw std::runtime_error(QStringLiteral("Cannot create the folder %1").arg(mountPoint).toStdString());
}

// ---- Child processes

QCoro::Task<DesktopMountService::ToolResult> DesktopMountService::_runTool(QString program, QStringList arguments,
                                                                           QByteArray input)
{
    QProcess process;
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(program, arguments);
    // A tool that does not start, overruns or crashes gives a default `ToolResult`, with none of
    // its output. Callers learn of it through the result, not an exception.
    if (!co_await processStarted(&process, m_timing.toolWait))
        co_return ToolResult{};
    process.write(input);
    // The channel closes once the input is written. Without this, a tool that reads to the end of
    // its input would sit there until the time bound.
    process.closeWriteChannel();
    if (!co_await processEnded(&process, m_timing.toolWait) || process.exitStatus() != QProcess::NormalExit)
        co_return ToolResult{};
    co_return ToolResult{process.exitCode(), process.readAllStandardOutput()};
}

QCoro::Task<std::optional<QString>> DesktopMountService::_rclonePath()
{
    QStringList candidates;
    // An override replaces this list but not the search with `which` further down.
    if (m_candidatesOverride) {
        candidates = *m_candidatesOverride;
    } else {
        const QString appDir = QFileInfo(QCoreApplication::applicationFilePath()).canonicalPath();
        // For a program in "Kiv.app/Contents/MacOS" the first two places are
        // "Kiv.app/Contents/Resources/rclone" and "Kiv.app/Contents/MacOS/rclone". The order is
        // the priority: a copy shipped with the application wins over an installed one.
        candidates = {QFileInfo(appDir).path() + QStringLiteral("/Resources/rclone"), appDir + QStringLiteral("/rclone"),
                      QStringLiteral("/opt/homebrew/bin/rclone"), QStringLiteral("/usr/local/bin/rclone"),
                      QStringLiteral("/usr/bin/rclone")};
    }
    for (const QString &candidate : std::as_const(candidates)) {
        if (QFileInfo(candidate).isFile())
            co_return candidate;
    }
    const QStringList whichArgs{QStringLiteral("rclone")};
    // Covers an rclone elsewhere on the PATH. The first line that is not blank is taken, without
    // its line end.
    const ToolResult which = co_await _runTool(QStringLiteral("which"), whichArgs);
    if (which.exitCode != 0)
        co_return std::nullopt;
    for (const QString &line : QString::fromUtf8(which.output).split(QLatin1Char('\n'))) {
        if (!line.trimmed().isEmpty())
            co_return line.trimmed();
    }
    co_return std::nullopt;
}

QCoro::Task<QList<MountBlocker>> DesktopMountService::blockers()
{
    // Both checks run even if the first finds something, so the user hears of everything to
    // install in one go.
    QList<MountBlocker> found;
    if (!co_await _rclonePath())
        found.append(MountBlocker::rcloneMissing);
    if (!_hasUserFilesystemDriver())
        found.append(MountBlocker::fuseMissing);
    co_return found;
}

QCoro::Task<> DesktopMountService::_checkBlockers()
{
    const QList<MountBlocker> found = co_await blockers();
    if (found.isEmpty())
        co_return;
    QStringList names;
    for (MountBlocker blocker : found)
        names.append(toString(blocker));
    throw StateError(QStringLiteral("Non si puo` montare: ") + names.join(QStringLiteral(", ")));
}

// ---- Configuration

QCoro::Task<QString> DesktopMountService::_obscure(QString rclonePath, QString token)
{
    // A remount rewrites the whole configuration, so without this table each site would cost a
    // child process every time. The token is the key; a rotated one gets its own entry.
    if (const auto known = m_obscuredTokens.constFind(token); known != m_obscuredTokens.constEnd())
        co_return *known;
    // The "-" makes rclone read the token from its input. As an argument it would show in the
    // system's process list.
    const QStringList args{QStringLiteral("obscure"), QStringLiteral("-")};
    const ToolResult result = co_await _runTool(rclonePath, args, (token + QLatin1Char('\n')).toUtf8());
    if (result.exitCode != 0)
        throw StateError(QStringLiteral("rclone non ha potuto offuscare il token"));
    const QString obscured = QString::fromUtf8(result.output).trimmed();
    m_obscuredTokens.insert(token, obscured);
    co_return obscured;
}

QCoro::Task<QString> DesktopMountService::_writeConfig(QString rclonePath)
{
    QString text;
    QStringList upstreams;
    for (qsizetype i = 0; i < m_mounts.size(); ++i) {
        // A copy, so the loop holds no reference into `m_mounts` while `_obscure` suspends it.
        const DriveCredentials site = m_mounts.at(i);
        const QString remote = QStringLiteral("site%1").arg(i);
        const QString obscured = co_await _obscure(rclonePath, site.token);
        text += QLatin1Char('[') + remote + QStringLiteral("]\n");
        text += QStringLiteral("type = webdav\n");
        text += QStringLiteral("url = ") + site.url + QLatin1Char('\n');
        text += QStringLiteral("vendor = other\n");
        text += QStringLiteral("user = ") + site.username + QLatin1Char('\n');
        text += QStringLiteral("pass = ") + obscured + QLatin1Char('\n');
        text += QLatin1Char('\n');
        // Sites with the usernames "shop" and "blog" become the remotes site0 and site1 and the
        // entries "shop=site0:" and "blog=site1:", each in quotes. The disk then has the folders
        // "shop" and "blog", which `localPathFor` relies on. The quotes keep a username with a
        // space in one entry.
        upstreams.append(QLatin1Char('"') + site.username + QLatin1Char('=') + remote + QStringLiteral(":\""));
    }
    text += QStringLiteral("[lumeno]\n");
    text += QStringLiteral("type = combine\n");
    text += QStringLiteral("upstreams = ") + upstreams.join(QLatin1Char(' ')) + QLatin1Char('\n');

    _removeOldSupportFiles();
    // A fresh file created owner-only, so no byte of it is ever readable by others.
    const QString path = _configPath();
    // `NewOnly` refuses an existing file, so the old one has to go first.
    QFile::remove(path);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        throw std::runtime_error(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()).toStdString());
    const QByteArray bytes = text.toUtf8();
    // `QFile` buffers, so a full disk may show only at the flush. Checking both keeps rclone from
    // being started on half a configuration.
    if (file.write(bytes) != bytes.size() || !file.flush())
        throw std::runtime_error(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()).toStdString());
    file.close();
    co_return path;
}

// ---- Mount table and log

QCoro::Task<bool> DesktopMountService::_isMounted(QString mountPoint)
{
    const ToolResult table = co_await _runTool(QStringLiteral("mount"), QStringList());
    const QString text = QString::fromUtf8(table.output);
    // The table names the mount point with its links resolved (a temporary folder often is one).
    const QFileInfo info(mountPoint);
    // Only the parent is resolved; the mount point itself would have to be answered by the mounted
    // disk. On macOS, where "/tmp" is a link, "/tmp/x/Lumeno Kiv" is also sought as
    // "/private/tmp/x/Lumeno Kiv". A parent that does not exist gives an empty text and no second
    // form.
    const QString canonicalParent = QFileInfo(info.path()).canonicalFilePath();
    QStringList forms{mountPoint};
    if (!canonicalParent.isEmpty())
        forms.append(canonicalParent + QLatin1Char('/') + info.fileName());
    for (const QString &form : std::as_const(forms)) {
        if (text.contains(QStringLiteral(" on ") + form + _mountTableSuffix()))
            co_return true;
    }
    co_return false;
}

QString DesktopMountService::_logTail(const QString &logPath)
{
    QFile file(logPath);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return QString();
    QString text = QString::fromUtf8(file.readAll());
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // Otherwise the final line end would count as an empty last line and take one of the places in
    // the tail.
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    if (text.isEmpty())
        return QString();
    QStringList lines = text.split(QLatin1Char('\n'));
    // Of 15 lines, for example, the first 3 are dropped and the last 12 kept.
    if (lines.size() > kLogTailLines)
        lines = lines.mid(lines.size() - kLogTailLines);
    return lines.join(QLatin1Char('\n'));
}

// ---- Starting and stopping the mount

QCoro::Task<> DesktopMountService::_unmount(QString mountPoint)
{
    const QStringList args{mountPoint};
    const ToolResult plain = co_await _runTool(QStringLiteral("umount"), args);
    // The forced command is the second try, for instance when a file on the disk is still open.
    // Its outcome is not reported, so a caller that must know looks at the mount table again, as
    // `_remount` does.
    if (plain.exitCode != 0) {
        const ToolCommand forced = _forcedUnmountCommand(mountPoint);
        co_await _runTool(forced.program, forced.arguments);
    }
}

QCoro::Task<> DesktopMountService::_stop()
{
    // The disk is unmounted before the process is told to end, so the folder is released while
    // rclone is still there to answer.
    if (m_mountPoint)
        co_await _unmount(*m_mountPoint);
    if (QProcess *process = m_process) {
        // Wait for it to end, so two rclone processes never share the cache and the pending
        // uploads get their chance to finish.
        process->terminate();
        co_await processEnded(process, m_timing.stopWait);
        // Deletion is left to the event loop, because this coroutine may have been resumed from
        // one of the process's own signals.
        process->deleteLater();
    }
    m_process.clear();
    m_mountPoint.reset();
}

QCoro::Task<bool> DesktopMountService::_waitUntilMounted(QString mountPoint)
{
    // A fast mount shows within a few tens of milliseconds: look at once, then often.
    const auto bound = m_timing.pollInterval * m_timing.pollCount;
    QElapsedTimer clock;
    clock.start();
    for (bool first = true;; first = false) {
        if (!first) {
            if (std::chrono::milliseconds(clock.elapsed()) >= bound)
                co_return false;
            co_await QCoro::sleepFor(m_timing.pollInterval);
        }
        // A mount seen after our process ended is not ours.
        if (!m_process || m_process->state() == QProcess::NotRunning)
            co_return false;
        if (co_await _isMounted(mountPoint))
            co_return true;
    }
}

QCoro::Task<> DesktopMountService::_remount()
{
    // Call it with the turn held and `m_mounts` already changed. The configuration is written anew
    // for each set, so adding or removing one site restarts the whole disk.
    co_await _stop();
    const std::optional<QString> rclone = co_await _rclonePath();
    if (!rclone)
        throw StateError(QStringLiteral("rclone non si trova piu`: il disco e` stato smontato"));
    const QString configPath = co_await _writeConfig(*rclone);
    const QString mountPoint = volumePath();
    // A mount left by an earlier run would keep rclone from mounting and pass for ours.
    if (co_await _isMounted(mountPoint)) {
        co_await _unmount(mountPoint);
        // `_unmount` does not say whether it worked, so the table is read again. If the folder is
        // still taken, the set is emptied before the error goes out.
        if (co_await _isMounted(mountPoint)) {
            co_await _unmountAllInOrder();
            throw StateError(QStringLiteral("Il disco non si e` montato: la cartella ") + mountPoint
                             + QStringLiteral(" e` ancora occupata da un altro disco"));
        }
    }
    _prepareMountPoint(mountPoint);
    const QString logPath = _logPath();
    // The old log goes first, so the tail shown after a failure belongs to this start.
    QFile::remove(logPath);

    // "lumeno:" is the combine remote that `_writeConfig` puts at the end of the file; the two
    // names must stay the same.
    const QStringList args{_mountVerb(),
                           QStringLiteral("lumeno:"),
                           mountPoint,
                           QStringLiteral("--config"),
                           configPath,
                           QStringLiteral("--vfs-cache-mode"),
                           QStringLiteral("full"),
                           QStringLiteral("--vfs-cache-max-age"),
                           QStringLiteral("72h"),
                           QStringLiteral("--vfs-cache-max-size"),
                           QStringLiteral("2G"),
                           QStringLiteral("--dir-cache-time"),
                           QStringLiteral("30m"),
                           QStringLiteral("--attr-timeout"),
                           QStringLiteral("30s"),
                           QStringLiteral("--links"),
                           QStringLiteral("--volname"),
                           kVolumeName,
                           QStringLiteral("--devname"),
                           kVolumeName,
                           QStringLiteral("--log-file"),
                           logPath,
                           QStringLiteral("--log-level"),
                           QStringLiteral("NOTICE")};
    auto *process = new QProcess(this);
    // Nothing reads its output, and the process may outlive the application's pipes.
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    process->start(*rclone, args);
    // Both fields are set before the waits below: `_waitUntilMounted` watches `m_process`, and
    // `_stop` needs both to clean up after a failure.
    m_process = process;
    m_mountPoint = mountPoint;
    if (!co_await processStarted(process, m_timing.toolWait)) {
        const QString reason = process->errorString();
        m_process.clear();
        m_mountPoint.reset();
        process->deleteLater();
        throw StateError(QStringLiteral("rclone non e` partito: ") + reason);
    }

    if (co_await _waitUntilMounted(mountPoint))
        co_return;
    // Read before the cleanup, since stopping rclone may add lines and push the cause out of the
    // tail.
    const QString tail = _logTail(logPath);
    co_await _unmountAllInOrder();
    if (!tail.isEmpty())
        throw StateError(QStringLiteral("Il disco non si e` montato:\n\n") + tail + QStringLiteral("\n\n(log: ") + logPath
                         + QLatin1Char(')'));
    throw StateError(QStringLiteral("Il disco non si e` montato. Dettagli in ") + logPath);
}

// ---- Remembered sites

QCoro::Task<> DesktopMountService::_persistMounted()
{
    // Page ids alone are stored, no tokens; to mount these sites again, a caller has to supply
    // their credentials anew.
    QStringList ids;
    for (const DriveCredentials &site : std::as_const(m_mounts))
        ids.append(site.pageId);
    Preferences *prefs = co_await Preferences::instance();
    co_await prefs->setStringList(kRememberedKey, ids);
}

QCoro::Task<QStringList> DesktopMountService::rememberedPageIds()
{
    Preferences *prefs = co_await Preferences::instance();
    co_return prefs->getStringList(kRememberedKey).value_or(QStringList());
}

// ---- Public operations

void DesktopMountService::_putMount(const DriveCredentials &credentials)
{
    // A site that is already there is replaced in its place, so it does not appear twice. With A
    // and B mounted, a new token for A gives A (new), B.
    for (DriveCredentials &site : m_mounts) {
        if (site.pageId == credentials.pageId) {
            site = credentials;
            return;
        }
    }
    m_mounts.append(credentials);
}

QCoro::Task<MountedDrive> DesktopMountService::mountSite(DriveCredentials credentials)
{
    co_await _waitForTurn();
    const Turn turn(this);
    // Both checks come before the set is touched, so a missing tool or an unusable username leaves
    // the running disk alone. The ids are stored after the remount, once the disk is really there.
    co_await _checkBlockers();
    checkConfigSafe(credentials);
    _putMount(credentials);
    co_await _remount();
    co_await _persistMounted();
    co_return MountedDrive{};
}

QCoro::Task<> DesktopMountService::mountSites(QList<DriveCredentials> sites)
{
    // An empty list returns before taking a turn and does not restart the disk.
    if (sites.isEmpty())
        co_return;
    co_await _waitForTurn();
    const Turn turn(this);
    co_await _checkBlockers();
    // All sites are checked before the first is put in, so one bad site does not leave half the
    // list in the set. The single remount below then serves them all.
    for (const DriveCredentials &site : std::as_const(sites))
        checkConfigSafe(site);
    for (const DriveCredentials &site : std::as_const(sites))
        _putMount(site);
    co_await _remount();
    co_await _persistMounted();
}

QCoro::Task<> DesktopMountService::unmountSite(QString pageId)
{
    co_await _waitForTurn();
    const Turn turn(this);
    const auto removed = m_mounts.removeIf([&](const DriveCredentials &site) { return site.pageId == pageId; });
    // An unknown page changes nothing, so the disk keeps running for the others.
    if (removed == 0)
        co_return;
    // An empty set would leave the combine remote without upstreams, so the disk is taken down
    // instead of restarted.
    if (m_mounts.isEmpty()) {
        co_await _unmountAllInOrder();
        co_return;
    }
    co_await _remount();
    co_await _persistMounted();
}

QCoro::Task<> DesktopMountService::unmountAll()
{
    co_await _waitForTurn();
    const Turn turn(this);
    co_await _unmountAllInOrder();
}

// Expects the turn to be held already. `_remount` must call this and not `unmountAll`, which would
// wait for the turn its own caller holds and never resume.
QCoro::Task<> DesktopMountService::_unmountAllInOrder()
{
    // Emptied first, so `isMountedPage` says no while the disk is going down and the last step
    // stores an empty list.
    m_mounts.clear();
    co_await _stop();
    // No mounted site is left whose token the configuration would need.
    QFile::remove(_supportPath() + QStringLiteral("/rclone.conf"));
    _removeOldSupportFiles();
    co_await _persistMounted();
}

bool DesktopMountService::isMountedPage(const QString &pageId) const
{
    if (!m_process)
        return false;
    return std::any_of(m_mounts.cbegin(), m_mounts.cend(),
                       [&](const DriveCredentials &site) { return site.pageId == pageId; });
}

std::optional<QString> DesktopMountService::localPathFor(const QString &pageId) const
{
    if (!m_mountPoint)
        return std::nullopt;
    for (const DriveCredentials &site : m_mounts) {
        // The folder carries the site's username because `_writeConfig` names the upstream after
        // it: "shop" gives "Lumeno Kiv/shop" below the home folder.
        if (site.pageId == pageId)
            return *m_mountPoint + QLatin1Char('/') + site.username;
    }
    return std::nullopt;
}

QCoro::Task<> DesktopMountService::revealInFileManager(QString pageId)
{
    const std::optional<QString> path = localPathFor(pageId);
    if (!path)
        co_return;
    const ToolCommand open = _fileManagerCommand(*path);
    // The file manager may keep the opener running; its outcome is not looked at.
    QProcess::startDetached(open.program, open.arguments);
}

void DesktopMountService::resetForTest()
{
    m_mounts.clear();
    m_changing = false;
    // Waiting changes are dropped, not resumed; a test should let them finish before it resets.
    m_waitingChanges.clear();
    m_obscuredTokens.clear();
    m_timing = Timing();
    m_candidatesOverride.reset();
    // Runs a tool and blocks until it ends, as this function is no coroutine. A tool that overruns
    // is killed and, like one that crashed, counts as -1, which leads to the forced unmount below.
    auto runNow = [](const QString &program, const QStringList &args) {
        QProcess tool;
        tool.start(program, args);
        if (!tool.waitForFinished(10000))
            tool.kill(), tool.waitForFinished(1000);
        return tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
    };
    if (m_mountPoint && runNow(QStringLiteral("umount"), {*m_mountPoint}) != 0) {
        const ToolCommand forced = _forcedUnmountCommand(*m_mountPoint);
        runNow(forced.program, forced.arguments);
    }
    if (QProcess *process = m_process) {
        // The same order as in `_stop`: unmount, ask the process to end, kill it if it does not.
        // It is deleted on the spot, so the next test starts without it.
        process->terminate();
        if (!process->waitForFinished(10000))
            process->kill(), process->waitForFinished(2000);
        delete process;
    }
    m_process.clear();
    m_mountPoint.reset();
}
