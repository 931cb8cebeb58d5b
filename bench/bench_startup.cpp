// Start-up of the program against a bare Qt program that shows one QMainWindow, each measured
// as a whole process from its start under the current X display (run it under `xvfb-run -a`),
// with the same window showing the first screen's text as a floor.
// Rounds alternate between the three; every run gets a fresh HOME and runtime folder (a user
// who never signed in, no copy of the program running) and reports its marks through
// KIV_STARTUP_TRACE. Prints the medians of: window mapped, first screen drawn, idle memory
// (resident set after 2 s without input), and each one's ratios to the bare window.
// Usage: bench_startup [rounds]
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <optional>

namespace {

constexpr int kMarkWaitMs = 30000;
constexpr int kIdleMs = 2000;
// Lets the X server finish with the last client before the next one starts.
constexpr int kSettleMs = 300;

struct Run {
    double mappedMs = 0;
    double drawnMs = 0;
    double residentMb = 0;
};

qint64 monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The resident set of a running process, in megabytes.
double residentMb(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
    return 0;
}

std::optional<Run> startOnce(const QString &program)
{
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("HOME"), home.path());
    const QString runtime = home.filePath(QStringLiteral("runtime"));
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("KIV_STARTUP_TRACE"), QStringLiteral("1"));

    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const qint64 start = monotonicNs();
    process.start(program, QStringList());
    if (!process.waitForStarted(kMarkWaitMs))
        return std::nullopt;

    Run run;
    QByteArray output;
    while (run.mappedMs == 0 || run.drawnMs == 0) {
        if (!process.waitForReadyRead(kMarkWaitMs))
            break;
        output += process.readAllStandardOutput();
        for (const QByteArray &line : output.split('\n')) {
            const QList<QByteArray> parts = line.split(' ');
            if (parts.size() != 3 || parts.at(0) != "kiv-startup")
                continue;
            const double ms = (parts.at(2).toLongLong() - start) / 1e6;
            if (parts.at(1) == "mapped")
                run.mappedMs = ms;
            else if (parts.at(1) == "drawn")
                run.drawnMs = ms;
        }
    }
    std::optional<Run> result;
    if (run.mappedMs > 0 && run.drawnMs > 0) {
        QThread::msleep(kIdleMs);
        run.residentMb = residentMb(process.processId());
        result = run;
    }
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
    QThread::msleep(kSettleMs);
    return result;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "bench_startup needs an X display: run it under xvfb-run -a\n");
        return 2;
    }
    const QDir bin(QCoreApplication::applicationDirPath());
    struct Program {
        const char *name;
        const char *label;
        std::vector<double> mapped, drawn, resident;
    };
    // The bare window is the yardstick; the text window is the floor any first screen in the
    // bundled typeface stands on.
    Program programs[] = {{"bench_bare_window", "bare QMainWindow", {}, {}, {}},
                          {"bench_text_window", "bare + text", {}, {}, {}},
                          {"Lumeno_Kiv", "Lumeno_Kiv", {}, {}, {}}};

    // One start of each first, so that all find their files in the page cache.
    for (const Program &program : programs)
        startOnce(bin.filePath(QString::fromLatin1(program.name)));
    for (int round = 0; round < rounds; ++round) {
        for (Program &program : programs) {
            const std::optional<Run> run = startOnce(bin.filePath(QString::fromLatin1(program.name)));
            if (!run) {
                std::fprintf(stderr, "%s gave no start-up marks\n", program.name);
                return 1;
            }
            program.mapped.push_back(run->mappedMs);
            program.drawn.push_back(run->drawnMs);
            program.resident.push_back(run->residentMb);
        }
    }
    const Program &bare = programs[0];
    const double m0 = median(bare.mapped), d0 = median(bare.drawn), r0 = median(bare.resident);
    std::printf("%d rounds, medians (ratios to the bare window)\n", rounds);
    std::printf("%-18s %19s %19s %19s\n", "", "mapped (ms)", "drawn (ms)", "idle RSS (MB)");
    for (const Program &program : programs) {
        const double m = median(program.mapped), d = median(program.drawn), r = median(program.resident);
        std::printf("%-18s %12.1f %5.2fx %12.1f %5.2fx %12.1f %5.2fx\n", program.label, m, m / m0, d, d / d0, r,
                    r / r0);
    }
    std::printf("%-18s %19s %19s %19s\n", "goal (Lumeno_Kiv)", "<= 1.30x", "<= 1.50x", "<= 1.50x");
    return 0;
}
