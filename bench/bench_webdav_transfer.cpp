// Uploads and downloads through the drive client as a whole process (kiv_drive_tool), against
// curl on the same `rclone serve webdav` over loopback, in one run. Prints throughput, peak
// memory and the ratios.
//
//   bench_webdav_transfer [--upload-mib 64,256] [--download-mib 50] [--runs 3]
//
// Goals: a 256 MiB upload at least 0.8x curl -T's throughput, with peak memory that does not
// grow with the file; a 50 MiB download at least 0.5x curl's.
#include "child_process.h"
#include "support/rclone_webdav_server.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace ChildProcess;

namespace {

void writeFile(const QString &path, qint64 mib)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        fail(QStringLiteral("cannot write ") + path);
    QByteArray block(1024 * 1024, '\0');
    for (qint64 i = 0; i < mib; ++i) {
        for (qsizetype j = 0; j < block.size(); j += 4096)
            block[j] = char(i + j);
        file.write(block);
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({"upload-mib", "Upload sizes in MiB, comma-separated.", "sizes", "64,256"});
    parser.addOption({"download-mib", "Download size in MiB (at most 64).", "size", "50"});
    parser.addOption({"runs", "Timed runs of each client.", "count", "3"});
    parser.process(app);
    const int runs = std::max(1, parser.value("runs").toInt());
    const QString curl = QStandardPaths::findExecutable(QStringLiteral("curl"));
    const QString tool = QCoreApplication::applicationDirPath() + QStringLiteral("/kiv_drive_tool");
    if (curl.isEmpty() || RcloneWebdavServer::rcloneProgram().isEmpty() || !QFile::exists(tool))
        fail(QStringLiteral("curl, rclone and kiv_drive_tool are needed"));

    QTemporaryDir local;
    RcloneWebdavServer server;
    // Before the start: the server would not see a file written behind its back later.
    const qint64 downloadMib = parser.value("download-mib").toLongLong();
    writeFile(server.rootDir() + QStringLiteral("/down.bin"), downloadMib);
    if (!server.start())
        fail(server.errorText());
    const QString tokenFile = writeTokenFile(local, server.password());
    const QString withCredentials = urlWithCredentials(server.url(), server.user(), server.password());

    std::printf("Transfers over loopback to rclone serve webdav (median of %d runs)\n", runs);
    std::printf("%-10s %6s | %10s %10s | %8s | %9s %9s\n", "", "MiB", "kiv MiB/s", "curl MiB/s", "kiv/curl", "kiv MiB", "curl MiB");
    for (const QString &sizeText : parser.value("upload-mib").split(u',')) {
        const qint64 mib = sizeText.toLongLong();
        const QString file = local.filePath(QStringLiteral("up-%1.bin").arg(mib));
        writeFile(file, mib);
        const Figures kiv = measure(runs, [&] {
            return spawn(tool, {server.url(), server.user(), "upload", "/", "kiv.bin", file}, tokenFile);
        });
        const Figures byCurl = measure(runs, [&] {
            return spawn(curl, {"-s", "-f", "-T", file, "-H", "Content-Type: application/octet-stream", withCredentials + "curl.bin"});
        });
        if (QFileInfo(server.rootDir() + QStringLiteral("/kiv.bin")).size() != mib * 1024 * 1024)
            fail(QStringLiteral("the uploaded file has the wrong size"));
        std::printf("%-10s %6lld | %10.1f %10.1f | %8.2f | %9.1f %9.1f\n", "upload", mib, mib / kiv.ms * 1000,
                    mib / byCurl.ms * 1000, byCurl.ms / kiv.ms, kiv.peakMiB, byCurl.peakMiB);
        std::fflush(stdout);
        QFile::remove(file);
    }

    const qint64 mib = downloadMib;
    const Figures kiv = measure(runs, [&] {
        const Run run = spawn(tool, {server.url(), server.user(), "download", "/down.bin"}, tokenFile);
        if (run.output.trimmed().toLongLong() != mib * 1024 * 1024)
            fail(QStringLiteral("the download has the wrong size: ") + QString::fromUtf8(run.output));
        return run;
    });
    const Figures byCurl = measure(runs, [&] {
        return spawn(curl, {"-s", "-f", "-o", "/dev/null", withCredentials + "down.bin"});
    });
    std::printf("%-10s %6lld | %10.1f %10.1f | %8.2f | %9.1f %9.1f\n", "download", mib, mib / kiv.ms * 1000,
                mib / byCurl.ms * 1000, byCurl.ms / kiv.ms, kiv.peakMiB, byCurl.peakMiB);
    std::printf("Goals: upload kiv/curl >= 0.80 with kiv MiB flat across sizes; download kiv/curl >= 0.50\n");
    return 0;
}
