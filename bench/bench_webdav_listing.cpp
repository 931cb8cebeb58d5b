// Lists a folder of many files served by `rclone serve webdav` on loopback with three whole
// processes, in one run against the same server: kiv_drive_tool (WebDAVService::listItems),
// curl sending the same PROPFIND (credentials in the URL, -f), and `rclone lsjson`. Prints the
// median time and peak memory of each, and the ratios.
//
//   bench_webdav_listing [--files 1000,10000,50000] [--runs 7]
//
// Goals at 10,000 and 50,000 entries: kiv_drive_tool <= 1.3x curl and < 1x rclone lsjson;
// time and memory linear in the entries; peak memory above the process's base (its listing of
// an empty folder) <= 1.5x the reply's size.
#include "child_process.h"
#include "support/rclone_webdav_server.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace ChildProcess;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({"files", "Files in the listed folder, comma-separated sizes.", "counts", "1000,10000,50000"});
    parser.addOption({"runs", "Timed runs of each client.", "count", "7"});
    parser.process(app);
    const int runs = std::max(1, parser.value("runs").toInt());
    const QString curl = QStandardPaths::findExecutable(QStringLiteral("curl"));
    const QString rclone = RcloneWebdavServer::rcloneProgram();
    const QString tool = QCoreApplication::applicationDirPath() + QStringLiteral("/kiv_drive_tool");
    if (curl.isEmpty() || rclone.isEmpty() || !QFile::exists(tool))
        fail(QStringLiteral("curl, rclone and kiv_drive_tool are needed"));

    QTemporaryDir secrets;
    std::printf("Whole-process listing over loopback (median of %d runs; memory = peak resident)\n", runs);
    std::printf("%8s %10s | %9s %9s %9s | %8s %8s | %9s %9s %9s | %10s\n", "entries", "reply KiB", "kiv ms", "curl ms",
                "lsjson ms", "kiv/curl", "kiv/ls", "kiv MiB", "curl MiB", "ls MiB", "above/rep");
    for (const QString &countText : parser.value("files").split(u',')) {
        const int files = countText.toInt();
        RcloneWebdavServer server;
        QDir().mkpath(server.rootDir() + QStringLiteral("/empty"));
        QDir().mkpath(server.rootDir() + QStringLiteral("/many"));
        for (int i = 0; i < files; ++i) {
            QFile file(server.rootDir() + QStringLiteral("/many/report %1 été.txt").arg(i, 5, 10, QLatin1Char('0')));
            if (!file.open(QIODevice::WriteOnly))
                fail(QStringLiteral("cannot write ") + file.fileName());
            file.write(QByteArray::number(i));
        }
        if (!server.start())
            fail(server.errorText());
        const QString tokenFile = writeTokenFile(secrets, server.password());
        QProcess obscure;
        obscure.start(rclone, {QStringLiteral("obscure"), server.password()});
        obscure.waitForFinished();
        const QString obscured = QString::fromUtf8(obscure.readAllStandardOutput()).trimmed();
        const QString withCredentials = urlWithCredentials(server.url(), server.user(), server.password());

        const auto ours = [&](const QString &folder) {
            return spawn(tool, {server.url(), server.user(), QStringLiteral("list"), folder}, tokenFile);
        };
        const auto byCurl = [&] {
            return spawn(curl, {"-s", "-f", "-X", "PROPFIND", "-H", "Depth: 1", withCredentials + QStringLiteral("many/")});
        };
        const auto byLsjson = [&] {
            return spawn(rclone, {"lsjson", ":webdav:many", "--config", "/dev/null", "--webdav-url", server.url(),
                                  "--webdav-user", server.user(), "--webdav-pass", obscured});
        };
        // One untimed round warms rclone's directory cache and the page cache for all three.
        const Run first = ours(QStringLiteral("/many/"));
        const qsizetype replyBytes = byCurl().output.size();
        byLsjson();
        if (first.output.trimmed().toInt() != files)
            fail(QStringLiteral("kiv_drive_tool listed %1 entries, not %2").arg(QString::fromUtf8(first.output.trimmed())).arg(files));

        const Figures base = measure(runs, [&] { return ours(QStringLiteral("/empty/")); });
        const Figures kiv = measure(runs, [&] { return ours(QStringLiteral("/many/")); });
        const Figures byC = measure(runs, byCurl);
        const Figures byL = measure(runs, byLsjson);
        const double aboveBase = (kiv.peakMiB - base.peakMiB) * 1024 * 1024;
        std::printf("%8d %10.0f | %9.1f %9.1f %9.1f | %8.2f %8.2f | %9.1f %9.1f %9.1f | %10.2f\n", files, replyBytes / 1024.0,
                    kiv.ms, byC.ms, byL.ms, kiv.ms / byC.ms, kiv.ms / byL.ms, kiv.peakMiB, byC.peakMiB, byL.peakMiB,
                    aboveBase / replyBytes);
        std::fflush(stdout);
    }
    std::printf("Goals at 10,000 and 50,000: kiv/curl <= 1.30, kiv/ls < 1.00, above/rep <= 1.50\n");
    return 0;
}
