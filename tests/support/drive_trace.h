#pragma once
#include <QHash>
#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <memory>

// What a drive's server did, seen from its system calls (strace attached to it): the
// connections it accepted and the files it opened for writing or renamed. For servers that log
// no requests: a PUT onto a name shows as that name opened for writing (rclone) or renamed
// there from the server's own temporary folder (nginx), a MOVE as a rename from the source.
//
//     DriveTrace trace;
//     QVERIFY2(trace.attach(server.rootDir()), qPrintable(trace.errorText()));
//     trace.mark();
//     ... requests ...
//     for (const DriveTrace::Event &event : trace.sinceMark()) ...
class DriveTrace {
public:
    struct Event {
        enum class Kind { accepted, openedForWriting, renamed };
        Kind kind;
        quint16 peerPort = 0;  // accepted: the client's port on 127.0.0.1
        QString path;          // opened or renamed to
        QString from;          // renamed from
        QString line;          // as strace wrote it
    };

    DriveTrace();
    ~DriveTrace();
    DriveTrace(const DriveTrace &) = delete;
    DriveTrace &operator=(const DriveTrace &) = delete;

    // Why no server can be traced here; empty when one can.
    static QString missing();
    // Attaches to the child process of this test whose command line has `argument` (the folder
    // it serves) as one of its words, and waits until every thread of it is traced.
    bool attach(const QString &argument);
    QString errorText() const { return m_error; }

    // What sinceMark() reports starts here.
    void mark();
    // What the server did since mark(), each thread's calls in order. A call shows once it has
    // returned, which is before the server answers the request that made it.
    QList<Event> sinceMark() const;

private:
    QString prefix() const { return m_dir.filePath(QStringLiteral("trace")); }

    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_strace;
    QHash<QString, qint64> m_marks;  // each thread's file, and how far it was read at mark()
    QString m_error;
};
