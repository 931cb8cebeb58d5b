#pragma once
// Runs a program as a child and measures it as a whole process: wall time and peak resident
// memory, for the benchmarks that compare whole programs. The memory comes from GNU time: a
// child spawned straight from here would count this process's own peak as well, since Linux
// keeps the peak of the memory it had before exec.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <vector>

extern char **environ;

namespace ChildProcess {

struct Run {
    double ms = 0;
    long peakKiB = 0;
    QByteArray output;
};

[[noreturn]] inline void fail(const QString &message)
{
    std::fprintf(stderr, "%s\n", qPrintable(message));
    std::exit(1);
}

inline double nowMs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Runs `program` with `input` as its standard input; fails the benchmark when it fails.
inline Run spawn(const QString &program, const QStringList &args, const QString &input = QStringLiteral("/dev/null"))
{
    QTemporaryDir dir;
    const QByteArray outPath = dir.filePath(QStringLiteral("out")).toLocal8Bit();
    const QByteArray peakPath = dir.filePath(QStringLiteral("peak")).toLocal8Bit();
    const QByteArray inPath = input.toLocal8Bit();
    std::vector<QByteArray> storage{"/usr/bin/time", "-f", "%M", "-o", peakPath, program.toLocal8Bit()};
    for (const QString &arg : args)
        storage.push_back(arg.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &item : storage)
        argv.push_back(item.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, inPath.constData(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    Run run;
    const double start = nowMs();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        fail(QStringLiteral("cannot start ") + program);
    int status = 0;
    waitpid(pid, &status, 0);
    run.ms = nowMs() - start;
    posix_spawn_file_actions_destroy(&actions);
    QFile peak(QString::fromLocal8Bit(peakPath));
    if (peak.open(QIODevice::ReadOnly))
        run.peakKiB = peak.readAll().trimmed().split('\n').last().toLong();
    QFile out(QString::fromLocal8Bit(outPath));
    if (out.open(QIODevice::ReadOnly))
        run.output = out.readAll();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        fail(program + QStringLiteral(" failed"));
    return run;
}

// The token in a 0600 file in `dir`, given to the drive tool as its standard input.
inline QString writeTokenFile(const QTemporaryDir &dir, const QString &token)
{
    const QString path = dir.filePath(QStringLiteral("token"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        fail(QStringLiteral("cannot write ") + path);
    file.write(token.toUtf8() + '\n');
    return path;
}

// "http://user:password@host:port/": how curl takes the credentials in these comparisons.
inline QString urlWithCredentials(QString url, const QString &user, const QString &password)
{
    return url.replace(QStringLiteral("http://"), QStringLiteral("http://") + user + u':' + password + u'@');
}

inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Figures {
    double ms = 0;
    double peakMiB = 0;
};

// Medians of `runs` runs of `client` (a callable giving a Run).
template<typename Client>
Figures measure(int runs, Client client)
{
    std::vector<double> times, peaks;
    for (int i = 0; i < runs; ++i) {
        const Run run = client();
        times.push_back(run.ms);
        peaks.push_back(run.peakKiB / 1024.0);
    }
    return {median(times), median(peaks)};
}

}
