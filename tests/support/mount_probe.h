#pragma once
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

// What the system says about a FUSE mount and the rclone process behind it (Linux /proc), and
// whole-file reads and writes through it.
namespace MountProbe {

// Whether this machine can make a real FUSE mount: the device and the tool that mounts it.
inline bool fuseAvailable()
{
    return QFileInfo::exists(QStringLiteral("/dev/fuse"))
           && !QStandardPaths::findExecutable(QStringLiteral("fusermount3")).isEmpty();
}

// Whether the kernel's mount table has a mount on `path` (its paths escape blanks as \040).
inline bool isMountPoint(const QString &path)
{
    QFile table(QStringLiteral("/proc/self/mounts"));
    if (!table.open(QIODevice::ReadOnly))
        return false;
    const QByteArray escaped = path.toUtf8().replace(" ", "\\040").replace("\t", "\\011");
    for (const QByteArray &line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() > 1 && fields.at(1) == escaped)
            return true;
    }
    return false;
}

// The ids of running rclone processes that name `path` on their command line.
inline QStringList rcloneProcessesServing(const QString &path)
{
    QStringList found;
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList({QStringLiteral("[0-9]*")}, QDir::Dirs);
    for (const QString &pid : pids) {
        QFile cmdline(QStringLiteral("/proc/") + pid + QStringLiteral("/cmdline"));
        if (!cmdline.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> args = cmdline.readAll().split('\0');
        if (!args.isEmpty() && args.first().endsWith("rclone") && args.contains(path.toUtf8()))
            found += pid;
    }
    return found;
}

// The id of a running rclone process that names `path` on its command line, or empty.
inline QString rcloneProcessServing(const QString &path)
{
    const QStringList found = rcloneProcessesServing(path);
    return found.isEmpty() ? QString() : found.first();
}

inline bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace MountProbe
