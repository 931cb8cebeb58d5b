// Time from DesktopMountService::mountSite to a listable site folder, against `rclone mount`
// started by hand on the same loopback drive, in one run (rounds alternate). Prints both medians
// and their ratio and difference (goal: at most 0.1 s more than by hand). Usage: bench_mount [rounds]
#include "support/await_task.h"
#include "support/rclone_webdav_server.h"
#include "support/test_env.h"

#include <services/desktop_mount_service.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>

namespace {

// Bounds three waits alike: the mount task, the unmount task and the polling for the folder's
// listing.
constexpr qint64 kListWaitMs = 60000;

// Takes a copy, so sorting leaves the caller's rounds in order. Needs at least one value, which
// holds because there is at least one round. Five values give the third smallest; four give the
// mean of the second and third.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Polls until `folder` lists `expected`; false when it does not within the bound.
bool waitUntilListed(const QString &folder, const QString &expected, const QElapsedTimer &clock)
{
    // The clock is the caller's and started before the mount, so the bound counts from there and
    // not from this call.
    while (clock.elapsed() < kListWaitMs) {
        // An existing but empty folder does not count: the hand mount point is there before rclone
        // serves it, so only the expected name proves the mount is up.
        if (QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).contains(expected))
            return true;
        // The pause sets the grain of the result: a folder may be seen about 2 ms after it became
        // listable.
        QThread::msleep(2);
    }
    return false;
}

double mountThroughService(const DriveCredentials &site)
{
    DesktopMountService &service = DesktopMountService::instance();
    QElapsedTimer clock;
    clock.start();
    awaitTask(service.mountSite(site), kListWaitMs);
    if (!waitUntilListed(*service.localPathFor(site.pageId), QStringLiteral("index.html"), clock))
        throw std::runtime_error("the mounted site folder never listed");
    // Read before unmounting, so that the time covers the mount alone.
    const double elapsed = clock.nsecsElapsed() / 1e6;
    awaitTask(service.unmountAll(), kListWaitMs);
    return elapsed;
}

// `rclone mount` stays in the foreground, so the process lives as long as the mount and the folder
// is polled while it runs.
double mountByHand(const QString &config, const QString &mountPoint)
{
    QProcess rclone;
    QElapsedTimer clock;
    clock.start();
    rclone.start(QStringLiteral("rclone"), {QStringLiteral("mount"), QStringLiteral("site0:"), mountPoint,
                                            QStringLiteral("--config"), config, QStringLiteral("--vfs-cache-mode"),
                                            QStringLiteral("full")});
    const bool listed = waitUntilListed(mountPoint, QStringLiteral("index.html"), clock);
    const double elapsed = clock.nsecsElapsed() / 1e6;
    QProcess::execute(QStringLiteral("fusermount3"), {QStringLiteral("-u"), mountPoint});
    // Unmounting makes rclone exit by itself; it is killed only if it is still running after 10
    // seconds.
    if (!rclone.waitForFinished(10000))
        rclone.kill(), rclone.waitForFinished(2000);
    // Thrown only after the unmount and the wait, so a failed round leaves no rclone process
    // behind.
    if (!listed)
        throw std::runtime_error("the hand-started mount never listed");
    return elapsed;
}

// rclone expects `pass` in its config in obscured form. The token goes in through standard input,
// which keeps it off the command line, and the trailing newline is trimmed so the result fits on
// one config line.
QByteArray obscured(const QString &token)
{
    QProcess obscure;
    obscure.start(QStringLiteral("rclone"), {QStringLiteral("obscure"), QStringLiteral("-")});
    obscure.write(token.toUtf8() + '\n');
    obscure.closeWriteChannel();
    obscure.waitForFinished(10000);
    return obscure.readAllStandardOutput().trimmed();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Five rounds without an argument; zero, a negative number or text that is no number gives
    // one.
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    if (!QFileInfo::exists(QStringLiteral("/dev/fuse"))
        || QStandardPaths::findExecutable(QStringLiteral("fusermount3")).isEmpty()) {
        std::printf("bench_mount: skipped, no FUSE here (/dev/fuse or fusermount3 missing)\n");
        // A skip exits with 0, so a machine without FUSE does not count as a failure.
        return 0;
    }

    TestEnv env;
    QTemporaryDir served;
    QFile page(served.filePath(QStringLiteral("site/index.html")));
    QDir().mkpath(served.filePath(QStringLiteral("site")));
    if (!page.open(QIODevice::WriteOnly) || page.write("<h1>bench</h1>") < 0)
        return 1;
    page.close();
    RcloneWebdavServer drive(RcloneWebdavServer::Options{QStringLiteral("bench.lumeno.test"), QStringLiteral("bench-token"),
                                                         served.filePath(QStringLiteral("site")), {},
                                                         std::chrono::milliseconds(20000)});
    if (!drive.start()) {
        std::fprintf(stderr, "bench_mount: %s\n", qPrintable(drive.errorText()));
        return 1;
    }
    const DriveCredentials site{QStringLiteral("bench"), drive.url(), drive.user(), drive.password()};

    const QString config = served.filePath(QStringLiteral("hand.conf"));
    QFile configFile(config);
    // Readable by the owner alone, since the file holds the drive's password.
    if (!configFile.open(QIODevice::WriteOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return 1;
    // The section name must match the `site0:` remote that mountByHand mounts.
    configFile.write("[site0]\ntype = webdav\nurl = " + drive.url().toUtf8() + "\nvendor = other\nuser = "
                     + drive.user().toUtf8() + "\npass = " + obscured(drive.password()) + "\n");
    // Closing writes out the buffered text before rclone reads the file.
    configFile.close();
    const QString handMountPoint = served.filePath(QStringLiteral("hand mount"));
    QDir().mkpath(handMountPoint);

    std::vector<double> service;
    std::vector<double> byHand;
    try {
        for (int i = 0; i < rounds; ++i) {
            service.push_back(mountThroughService(site));
            byHand.push_back(mountByHand(config, handMountPoint));
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_mount: %s\n", e.what());
        // A throw can come while the service still holds its mount, so it is taken down before
        // leaving.
        awaitTask(DesktopMountService::instance().unmountAll());
        return 1;
    }
    const double serviceMs = median(service);
    const double handMs = median(byHand);
    std::printf("bench_mount: %d rounds, time to a listable site folder (median)\n", rounds);
    std::printf("  mountSite:              %8.1f ms\n", serviceMs);
    std::printf("  rclone mount by hand:   %8.1f ms\n", handMs);
    std::printf("  ratio mountSite / hand: %8.2f\n", serviceMs / handMs);
    // The goal is only printed and does not change the exit status. Medians of 450 and 400 ms
    // would give a ratio of 1.13 and a difference of 50 ms, within the goal.
    std::printf("  mountSite - hand:       %8.1f ms  (goal <= 100 ms)\n", serviceMs - handMs);
    return 0;
}
