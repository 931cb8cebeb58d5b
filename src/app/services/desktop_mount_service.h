#pragma once
#include "app_export.h"
#include "services/drive_credentials.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QStringList>
#include <chrono>
#include <deque>
#include <functional>
#include <optional>

// What keeps the system from mounting at all.
enum class MountBlocker { rcloneMissing, fuseMissing };
// "MountBlocker." followed by the value's name.
KIV_APP_EXPORT QString toString(MountBlocker blocker);

// The answer of a successful mount; it carries nothing that callers read.
struct MountedDrive {};

// Mounts the drives of the mounted sites as one disk in HOME/"Lumeno Kiv" through one long-running
// rclone process: a WebDAV remote per site joined by one combine remote, each site a folder named
// after its WebDAV user name. Every change of the mounted set rewrites the configuration and
// restarts the process; changes run one after another in the order they were asked for.
class KIV_APP_EXPORT DesktopMountService : public QObject {
    Q_OBJECT
public:
    static DesktopMountService &instance();

    QCoro::Task<QList<MountBlocker>> blockers();
    QCoro::Task<MountedDrive> mountSite(DriveCredentials credentials);
    QCoro::Task<> mountSites(QList<DriveCredentials> sites);
    QCoro::Task<> unmountSite(QString pageId);
    QCoro::Task<> unmountAll();
    bool isMountedPage(const QString &pageId) const;
    std::optional<QString> localPathFor(const QString &pageId) const;
    QCoro::Task<> revealInFileManager(QString pageId);
    static QCoro::Task<QStringList> rememberedPageIds();
    QString volumePath() const;

    // Bounds of the waits on child processes; tests shorten them.
    struct Timing {
        // The mount table is read at once, then after every interval, for interval × count.
        std::chrono::milliseconds pollInterval{50};
        int pollCount = 600;
        std::chrono::milliseconds stopWait{20000}; // for the mount process to end after a stop
        std::chrono::milliseconds toolWait{30000}; // for short-lived tools (obscure, mount, umount, which)
    };
    void setTimingForTest(Timing timing) { m_timing = timing; }
    // Replaces the fixed places searched for rclone before the search path (tests).
    void setRcloneCandidatesForTest(std::optional<QStringList> candidates) { m_candidatesOverride = std::move(candidates); }
    // Stops a held process and its mount at once and forgets everything (between tests).
    void resetForTest();

    struct ToolCommand {
        QString program;
        QStringList arguments;
    };

private:
    struct ToolResult {
        int exitCode = -1; // -1 when the tool did not start, crashed or overran its bound
        QByteArray output;
    };

    // Platform layer (one file per system).
    static QString _mountVerb();
    static bool _hasUserFilesystemDriver();
    static ToolCommand _forcedUnmountCommand(const QString &mountPoint);
    static ToolCommand _fileManagerCommand(const QString &path);
    static QString _mountTableSuffix();
    // The user's folder for an application's data; the support folder lies in it.
    static QString _dataHome();

    QCoro::Task<ToolResult> _runTool(QString program, QStringList arguments, QByteArray input = {});
    QCoro::Task<std::optional<QString>> _rclonePath();
    static QString _home();
    // The support folder's path, and the folder itself, made (owner only) when missing.
    static QString _supportPath();
    static QString _supportDir();
    static void _removeOldSupportFiles();
    static QString _configPath();
    static QString _logPath();
    void _prepareMountPoint(const QString &mountPoint) const;
    QCoro::Task<QString> _writeConfig(QString rclonePath);
    QCoro::Task<QString> _obscure(QString rclonePath, QString token);
    QCoro::Task<> _remount();
    QCoro::Task<bool> _waitUntilMounted(QString mountPoint);
    QCoro::Task<bool> _isMounted(QString mountPoint);
    QCoro::Task<> _unmount(QString mountPoint);
    static QString _logTail(const QString &logPath);
    QCoro::Task<> _stop();
    QCoro::Task<> _unmountAllInOrder();
    QCoro::Task<> _persistMounted();
    void _putMount(const DriveCredentials &credentials);
    QCoro::Task<> _checkBlockers();

    // One change of the mounted set at a time.
    class Turn;
    QCoro::Task<> _waitForTurn();
    void _endTurn();

    QList<DriveCredentials> m_mounts;
    QPointer<QProcess> m_process;
    std::optional<QString> m_mountPoint;
    Timing m_timing;
    std::optional<QStringList> m_candidatesOverride;
    bool m_changing = false;
    std::deque<std::function<void()>> m_waitingChanges;
    // Obscured form of each token seen in this run, in memory only: a rewrite then starts
    // `rclone obscure` only for tokens it has not met.
    QHash<QString, QString> m_obscuredTokens;
};
