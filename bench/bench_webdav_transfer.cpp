// Uploads and downloads through the drive client as a whole process (kiv_drive_tool), against
// curl on the same server over loopback, in one run: `rclone serve webdav`, then nginx (its dav
// modules; skipped with a message where they are missing), then each behind Squid as a forward
// proxy (http_proxy for us, -x for curl; skipped where Squid is missing). Prints throughput, peak
// memory and one kiv/curl ratio per server and transfer; runs alternate between the two clients.
//
//   bench_webdav_transfer [--upload-mib 64,256] [--download-mib 50] [--runs 3]
//                         [--servers rclone,nginx,rclone+squid,nginx+squid]
//
// Goals: a 256 MiB upload at least 0.8x curl -T's throughput against rclone and 0.85x against
// nginx and through Squid, with peak memory that does not grow with the file (at most 32 MiB); a
// 50 MiB download at least 0.5x curl's.
#include "child_process.h"
#include "support/nginx_webdav_server.h"
#include "support/rclone_webdav_server.h"
#include "support/squid_proxy.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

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

// Medians of `runs` alternating runs of two clients.
template<typename A, typename B>
std::pair<Figures, Figures> alternate(int runs, A first, B second)
{
    std::vector<double> aMs, aPeak, bMs, bPeak;
    for (int i = 0; i < runs; ++i) {
        const Run a = first();
        aMs.push_back(a.ms);
        aPeak.push_back(a.peakKiB / 1024.0);
        const Run b = second();
        bMs.push_back(b.ms);
        bPeak.push_back(b.peakKiB / 1024.0);
    }
    return {{median(aMs), median(aPeak)}, {median(bMs), median(bPeak)}};
}

struct Setup {
    QString curl;
    QString tool;
    int runs = 3;
    QStringList uploadMib;
    qint64 downloadMib = 50;
};

// Every upload size and the download against one started server whose root holds down.bin;
// through `proxy` when one is given (the server then under a name only the proxy resolves).
void compare(const Setup &setup, const char *serverName, QString url, const QString &user, const QString &password,
             const QString &root, const SquidProxy *proxy = nullptr)
{
    QTemporaryDir local;
    const QString tokenFile = writeTokenFile(local, password);
    QStringList viaProxy;
    if (proxy) {
        QUrl named(url);
        named.setHost(SquidProxy::driveHost());
        url = named.toString();
        viaProxy = QStringList{"-x", proxy->proxyUrl()};
    }
    // Both clients take the proxy as any program does, and only the one given.
    if (proxy)
        qputenv("http_proxy", proxy->proxyUrl().toUtf8());
    else
        qunsetenv("http_proxy");
    qunsetenv("no_proxy");
    const QString withCredentials = urlWithCredentials(url, user, password);
    for (const QString &sizeText : setup.uploadMib) {
        const qint64 mib = sizeText.toLongLong();
        const QString file = local.filePath(QStringLiteral("up-%1.bin").arg(mib));
        writeFile(file, mib);
        const auto [kiv, byCurl] = alternate(
            setup.runs, [&] { return spawn(setup.tool, {url, user, "upload", "/", "kiv.bin", file}, tokenFile); },
            [&] {
                return spawn(setup.curl, viaProxy + QStringList{"-s", "-f", "-T", file, "-H", "Content-Type: application/octet-stream",
                                                                withCredentials + "curl.bin"});
            });
        if (QFileInfo(root + QStringLiteral("/kiv.bin")).size() != mib * 1024 * 1024
            || QFileInfo(root + QStringLiteral("/curl.bin")).size() != mib * 1024 * 1024)
            fail(QStringLiteral("the uploaded file has the wrong size"));
        std::printf("%-7s %-9s %6lld | %10.1f %10.1f | %8.2f | %9.1f %9.1f\n", serverName, "upload", mib, mib / kiv.ms * 1000,
                    mib / byCurl.ms * 1000, byCurl.ms / kiv.ms, kiv.peakMiB, byCurl.peakMiB);
        std::fflush(stdout);
        QFile::remove(file);
    }

    const qint64 mib = setup.downloadMib;
    const auto [kiv, byCurl] = alternate(
        setup.runs,
        [&] {
            const Run run = spawn(setup.tool, {url, user, "download", "/down.bin"}, tokenFile);
            if (run.output.trimmed().toLongLong() != mib * 1024 * 1024)
                fail(QStringLiteral("the download has the wrong size: ") + QString::fromUtf8(run.output));
            return run;
        },
        [&] { return spawn(setup.curl, viaProxy + QStringList{"-s", "-f", "-o", "/dev/null", withCredentials + "down.bin"}); });
    std::printf("%-7s %-9s %6lld | %10.1f %10.1f | %8.2f | %9.1f %9.1f\n", serverName, "download", mib, mib / kiv.ms * 1000,
                mib / byCurl.ms * 1000, byCurl.ms / kiv.ms, kiv.peakMiB, byCurl.peakMiB);
    std::fflush(stdout);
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
    parser.addOption({"servers", "Servers to transfer with, comma-separated: rclone, nginx, rclone+squid, nginx+squid.", "names",
                      "rclone,nginx,rclone+squid,nginx+squid"});
    parser.process(app);
    Setup setup;
    setup.runs = std::max(1, parser.value("runs").toInt());
    setup.curl = QStandardPaths::findExecutable(QStringLiteral("curl"));
    setup.tool = QCoreApplication::applicationDirPath() + QStringLiteral("/kiv_drive_tool");
    setup.uploadMib = parser.value("upload-mib").split(u',');
    setup.downloadMib = parser.value("download-mib").toLongLong();
    if (setup.curl.isEmpty() || RcloneWebdavServer::rcloneProgram().isEmpty() || !QFile::exists(setup.tool))
        fail(QStringLiteral("curl, rclone and kiv_drive_tool are needed"));
    const QStringList servers = parser.value("servers").split(u',');

    std::printf("Transfers over loopback (median of %d alternating runs)\n", setup.runs);
    std::printf("%-7s %-9s %6s | %10s %10s | %8s | %9s %9s\n", "server", "", "MiB", "kiv MiB/s", "curl MiB/s", "kiv/curl",
                "kiv MiB", "curl MiB");
    for (const QString &name : servers) {
        const bool proxied = name.endsWith(QStringLiteral("+squid"));
        const QString kind = proxied ? name.chopped(6) : name;
        std::unique_ptr<SquidProxy> proxy;
        if (proxied) {
            if (!SquidProxy::missing().isEmpty()) {
                std::printf("%s: skipped, %s\n", qPrintable(name), qPrintable(SquidProxy::missing()));
                continue;
            }
            proxy = std::make_unique<SquidProxy>();
            if (!proxy->start())
                fail(proxy->errorText());
        }
        const QByteArray label = (proxied ? kind + u'+' : kind).toUtf8();  // "nginx+" fits the column
        if (kind == u"rclone") {
            RcloneWebdavServer server;
            // Before the start: the server would not see a file written behind its back later.
            writeFile(server.rootDir() + QStringLiteral("/down.bin"), setup.downloadMib);
            if (!server.start())
                fail(server.errorText());
            compare(setup, label.constData(), server.url(), server.user(), server.password(), server.rootDir(), proxy.get());
        } else if (kind == u"nginx") {
            if (!NginxWebdavServer::missing().isEmpty()) {
                std::printf("%s: skipped, %s\n", qPrintable(name), qPrintable(NginxWebdavServer::missing()));
                continue;
            }
            NginxWebdavServer server;
            if (!server.start())
                fail(server.errorText());
            writeFile(server.rootDir() + QStringLiteral("/down.bin"), setup.downloadMib);
            compare(setup, label.constData(), server.url(), server.user(), server.password(), server.rootDir(), proxy.get());
        }
    }
    std::printf("Goals: upload kiv/curl >= 0.80 (rclone), >= 0.85 (nginx and through Squid), kiv MiB flat across sizes "
                "and <= 32; "
                "download kiv/curl >= 0.50\n");
    return 0;
}
