#include <QtGlobal>
#if !defined(Q_OS_MACOS)
#include "services/desktop_mount_service.h"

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

// `mount` prints "DEVICE on PATH type TYPE (OPTIONS)", the path unescaped.
QString DesktopMountService::_mountTableSuffix()
{
    return QStringLiteral(" type ");
}

#endif
