/*
 * Finds the server process in /proc, has strace write its calls to files in a temporary folder,
 * and turns the text of those files into events. attach() must succeed before there is anything to
 * read; mark() then stores how long each file is, and sinceMark() parses what was added after
 * that. Both find the files by the name prefix that attach() hands to strace.
 */
#include "support/drive_trace.h"

#include "support/child_process.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include <csignal>
#include <sys/prctl.h>

namespace {

QString straceProgram()
{
    return QStandardPaths::findExecutable(QStringLiteral("strace"));
}

// A child of this process whose command line has `argument` as one of its words; 0 when none has.
qint64 childWith(const QString &argument)
{
    const QByteArray word = QFile::encodeName(argument);
    const QByteArray self = QByteArray::number(QCoreApplication::applicationPid());
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList({QStringLiteral("[0-9]*")}, QDir::Dirs);
    for (const QString &pid : pids) {
        // A process may end between the listing and these reads; it is then passed over.
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (!stat.open(QIODevice::ReadOnly) || !cmdline.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid ...": the name may hold spaces, never ") ".
        const QByteArray fields = stat.readAll();
        // In "42 (my srv) S 7 ..." the text after the last ") " starts with S and 7, so after[1]
        // is the parent's id.
        const QList<QByteArray> after = fields.mid(fields.lastIndexOf(") ") + 2).split(' ');
        if (after.size() < 2 || after[1] != self)
            continue;
        // Zero bytes separate the words in cmdline. Comparing whole words keeps /tmp/a from
        // matching a server of /tmp/ab.
        if (cmdline.readAll().split('\0').contains(word))
            return pid.toLongLong();
    }
    return 0;
}

} // namespace

DriveTrace::DriveTrace() = default;

DriveTrace::~DriveTrace()
{
    // strace lets its process go on untraced when it ends.
    if (m_strace)
        stopChild(*m_strace);
}

QString DriveTrace::missing()
{
    if (straceProgram().isEmpty())
        return QStringLiteral("strace is not installed (scripts/install-deps.sh installs it)");
    return {};
}

bool DriveTrace::attach(const QString &argument)
{
    m_error = missing();
    if (!m_error.isEmpty())
        return false;
    const qint64 pid = childWith(argument);
    if (pid == 0) {
        m_error = QStringLiteral("no process of this test serves ") + argument;
        return false;
    }
    m_strace = std::make_unique<QProcess>();
    m_strace->setProcessChannelMode(QProcess::MergedChannels);
    m_strace->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    // One file a thread (-ff), so that no call is split across lines by another thread's.
    m_strace->start(straceProgram(), {QStringLiteral("-f"), QStringLiteral("-ff"), QStringLiteral("-s"), QStringLiteral("4096"),
                                      QStringLiteral("-e"), QStringLiteral("trace=accept,accept4,open,openat,rename,renameat,renameat2"),
                                      QStringLiteral("-e"), QStringLiteral("signal=none"), QStringLiteral("-o"), prefix(),
                                      QStringLiteral("-p"), QString::number(pid)});
    QByteArray said;
    const QDeadlineTimer deadline(10000);
    // The message may come in pieces, so they are collected in said. waitForReadyRead() also
    // returns false when strace ends, so a refused attach does not take the full ten seconds.
    while (!deadline.hasExpired() && m_strace->waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())))) {
        said += m_strace->readAll();
        if (said.contains(" attached"))
            return true;
    }
    m_error = QStringLiteral("strace could not attach to %1: %2").arg(pid).arg(QString::fromLocal8Bit(said + m_strace->readAll()));
    return false;
}

void DriveTrace::mark()
{
    m_marks.clear();
    // A thread that starts later has no entry here, and sinceMark() then reads its file from 0.
    for (const QFileInfo &file : QDir(m_dir.path()).entryInfoList({QStringLiteral("trace.*")}, QDir::Files))
        m_marks.insert(file.filePath(), file.size());
}

// The marks stay where they are, so a second call returns the same events again plus any new ones.
// Events are grouped by thread file; their order says nothing about the order between threads.
QList<DriveTrace::Event> DriveTrace::sinceMark() const
{
    // The patterns ask for a successful result at the end of the line, a descriptor or 0, so
    // failed calls are left out.
    static const QRegularExpression accepted(
        QStringLiteral("^accept4?\\(\\d+, \\{sa_family=AF_INET, sin_port=htons\\((\\d+)\\), sin_addr=inet_addr\\(\"127\\.0\\.0\\.1\"\\)\\}.* = \\d+$"));
    // openat(AT_FDCWD, "/srv/a", O_WRONLY|O_CREAT, 0644) = 7 gives the path /srv/a and both flags.
    // An open relative to a folder's descriptor does not match.
    static const QRegularExpression opened(QStringLiteral("^open(?:at)?\\((?:AT_FDCWD, )?\"([^\"]*)\", ([A-Z_|]+)(?:, \\d+)?\\) = \\d+$"));
    static const QRegularExpression renamed(
        QStringLiteral("^rename(?:at2?)?\\((?:AT_FDCWD, )?\"([^\"]*)\", (?:AT_FDCWD, )?\"([^\"]*)\"(?:, \\w+)?\\) = 0$"));
    QList<Event> events;
    for (const QFileInfo &info : QDir(m_dir.path()).entryInfoList({QStringLiteral("trace.*")}, QDir::Files)) {
        QFile file(info.filePath());
        if (!file.open(QIODevice::ReadOnly) || !file.seek(m_marks.value(info.filePath(), 0)))
            continue;
        QByteArray text = file.readAll();
        // A call still being written shows next time.
        text.truncate(text.lastIndexOf('\n') + 1);
        for (const QByteArray &bytes : text.split('\n')) {
            const QString line = QString::fromUtf8(bytes);
            if (const QRegularExpressionMatch match = accepted.match(line); match.hasMatch()) {
                events.append({Event::Kind::accepted, match.captured(1).toUShort(), {}, {}, line});
            } else if (const QRegularExpressionMatch match = opened.match(line); match.hasMatch()) {
                const QStringList flags = match.captured(2).split(u'|');
                // An open with O_RDONLY and none of these flags gives no event.
                if (flags.contains(QStringLiteral("O_WRONLY")) || flags.contains(QStringLiteral("O_RDWR"))
                    || flags.contains(QStringLiteral("O_CREAT")) || flags.contains(QStringLiteral("O_TRUNC")))
                    events.append({Event::Kind::openedForWriting, 0, match.captured(1), {}, line});
            } else if (const QRegularExpressionMatch match = renamed.match(line); match.hasMatch()) {
                // The second name is where the file ended up, so it becomes path and the first
                // becomes from.
                events.append({Event::Kind::renamed, 0, match.captured(2), match.captured(1), line});
            }
        }
    }
    return events;
}
