#pragma once
#include <QDir>
#include <QFile>
#include <QSet>
#include <QTcpServer>
#include <functional>

// A loopback port free at the time of asking, for a server started as another program.
inline quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Starts a server of another program on a free port, and again on another while the port it was
// given turned out to be taken: another test's server may bind a free port first.
inline bool startOnAFreePort(const std::function<bool()> &startOnce, const std::function<bool()> &portWasTaken)
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (startOnce())
            return true;
        if (!portWasTaken())
            return false;
    }
    return false;
}

// Whether the process `pid`, or a child of it, holds the socket listening on `port`. Another
// test's server may take a free port first: then a connection to the port succeeds, but not to
// the server this test started, which fails to bind.
inline bool listensOn(qint64 pid, quint16 port)
{
    QSet<QByteArray> listening;  // "socket:[inode]"
    for (const char *table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile file(QString::fromLatin1(table));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : file.readAll().split('\n')) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            // local_address is "ADDR:PORT" in hex, st "0A" is LISTEN, the inode is field 9.
            if (fields.size() > 9 && fields[3] == "0A" && fields[1].endsWith(':' + QByteArray::number(port, 16).toUpper().rightJustified(4, '0')))
                listening.insert("socket:[" + fields[9] + ']');
        }
    }
    if (listening.isEmpty())
        return false;
    QList<qint64> processes{pid};
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (bool number = false; entry.toLongLong(&number), !number || !stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid ...": the name may hold spaces, so read after its closing ')'.
        const QByteArray text = stat.readAll();
        const QList<QByteArray> rest = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (rest.size() > 1 && rest[1].toLongLong() == pid)
            processes << entry.toLongLong();
    }
    for (const qint64 process : processes) {
        const QString fds = QStringLiteral("/proc/%1/fd").arg(process);
        for (const QString &fd : QDir(fds).entryList(QDir::System | QDir::NoDotAndDotDot))
            if (listening.contains(QFile::symLinkTarget(fds + u'/' + fd).section(u'/', -1).toLatin1()))
                return true;
    }
    return false;
}
