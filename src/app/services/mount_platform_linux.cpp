#include <QtGlobal>
#if !defined(Q_OS_MACOS)
#include "services/desktop_mount_service.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

// Linux: the disk is a FUSE mount (rclone's NFS server mount is a macOS path).

QString DesktopMountService::_mountVerb()
{
    return QStringLiteral("mount");
}

bool DesktopMountService::_hasUserFilesystemDriver()
{
    return QFileInfo::exists(QStringLiteral("/dev/fuse"))
        && !QStandardPaths::findExecutable(QStringLiteral("fusermount3")).isEmpty();
}

DesktopMountService::ToolCommand DesktopMountService::_forcedUnmountCommand(const QString &mountPoint)
{
    return {QStringLiteral("fusermount3"), {QStringLiteral("-uz"), mountPoint}};
}

DesktopMountService::ToolCommand DesktopMountService::_fileManagerCommand(const QString &path)
{
    return {QStringLiteral("xdg-open"), {path}};
}

// The XDG data folder; a relative $XDG_DATA_HOME is ignored, as the XDG rules ask.
QString DesktopMountService::_dataHome()
{
    const QString xdg = qEnvironmentVariable("XDG_DATA_HOME");
    return QDir::isAbsolutePath(xdg) ? QDir::cleanPath(xdg) : _home() + QStringLiteral("/.local/share");
}

// `mount` prints "DEVICE on PATH type TYPE (OPTIONS)", the path unescaped.
QString DesktopMountService::_mountTableSuffix()
{
    return QStringLiteral(" type ");
}

#endif
