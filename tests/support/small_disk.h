/*
 * Mounts a 64 KB tmpfs on a folder for the object's lifetime; mounting can fail for lack of
 * rights, so check isMounted() before fill(), which would otherwise write to the disk beneath.
 */
#pragma once
#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>

// A small tmpfs of our own, unmounted again when it goes.
class SmallDisk {
public:
    explicit SmallDisk(const QString &where) : m_where(where)
    {
        m_mounted = QProcess::execute(QStringLiteral("mount"),
                                      {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                       QStringLiteral("size=64k,mode=0700"), QStringLiteral("tmpfs"), where})
            == 0;
    }
    ~SmallDisk()
    {
        // A plain umount fails while files are open there; -l detaches the mount at once.
        if (m_mounted && QProcess::execute(QStringLiteral("umount"), {m_where}) != 0)
            QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), m_where});
    }
    bool isMounted() const { return m_mounted; }

    // Writes until the disk is full.
    bool fill(const QString &path)
    {
        QFile filler(path);
        // Unbuffered, so a full disk shows in the write() that hits it.
        if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            return false;
        const QByteArray block(512, 'x');
        while (filler.write(block) == block.size()) {
        }
        return filler.error() != QFileDevice::NoError;
    }

private:
    QString m_where;
    bool m_mounted = false;
};
