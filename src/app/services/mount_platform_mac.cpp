#include <QtGlobal>
#if defined(Q_OS_MACOS)
#include "services/desktop_mount_service.h"

#include <QFileInfo>

// macOS: a FUSE mount through macFUSE when it is installed, else rclone's NFS server mount.

static bool _hasMacFuse()
{
    return QFileInfo::exists(QStringLiteral("/Library/Filesystems/macfuse.fs"));
}

QString DesktopMountService::_mountVerb()
{
    return _hasMacFuse() ? QStringLiteral("mount") : QStringLiteral("nfsmount");
}

// The NFS mount needs no driver of its own, so a missing macFUSE never blocks.
bool DesktopMountService::_hasUserFilesystemDriver()
{
    return true;
}

DesktopMountService::ToolCommand DesktopMountService::_forcedUnmountCommand(const QString &mountPoint)
{
    return {QStringLiteral("diskutil"), {QStringLiteral("unmount"), QStringLiteral("force"), mountPoint}};
}

DesktopMountService::ToolCommand DesktopMountService::_fileManagerCommand(const QString &path)
{
    return {QStringLiteral("open"), {path}};
}

QString DesktopMountService::_dataHome()
{
    return _home() + QStringLiteral("/Library/Application Support");
}

// `mount` prints "DEVICE on PATH (TYPE, OPTIONS)".
QString DesktopMountService::_mountTableSuffix()
{
    return QStringLiteral(" (");
}

#endif
