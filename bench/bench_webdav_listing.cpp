// Lists a folder of many files served by `rclone serve webdav` on loopback three ways, against
// the same server in the same run: WebDAVService::listItems, the same PROPFIND Depth 1 with
// curl, and `rclone lsjson`. Prints the median of each and the ratios.
//
//   bench_webdav_listing [--files 10000] [--runs 7]
//
// Goal: listItems at most 1.3x curl's time and faster than rclone lsjson.
#include "support/await_task.h"
#include "support/rclone_webdav_server.h"
#include "support/test_env.h"

#include <services/webdav_service.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <algorithm>
#include <cstdio>

namespace {

struct Timed {
    double ms = 0;
    qsizetype entries = 0;
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void fail(const QString &message)
{
    std::fprintf(stderr, "%s\n", qPrintable(message));
    std::exit(1);
}

QByteArray run(const QString &program, const QStringList &args, double *ms)
{
    QProcess process;
    QElapsedTimer timer;
    timer.start();
    process.start(program, args);
    if (!process.waitForFinished(120000) || process.exitCode() != 0)
        fail(program + QStringLiteral(" failed: ") + QString::fromLocal8Bit(process.readAllStandardError()));
    *ms = timer.nsecsElapsed() / 1e6;
    return process.readAllStandardOutput();
}

Timed timeListItems()
{
    QElapsedTimer timer;
    timer.start();
    const QList<WebDAVItem> items = awaitTask(WebDAVService::instance().listItems(QStringLiteral("/")));
    return {timer.nsecsElapsed() / 1e6, items.size()};
}

Timed timeCurl(const RcloneWebdavServer &server)
{
    const QStringList args{"-s", "-f", "-X", "PROPFIND", "-H", "Depth: 1", "-u", server.user() + u':' + server.password(), server.url()};
    Timed timed;
    const QByteArray body = run(QStringLiteral("curl"), args, &timed.ms);
    timed.entries = body.count("<D:response>") - 1;  // without the folder itself
    return timed;
}

Timed timeLsjson(const RcloneWebdavServer &server, const QString &obscured)
{
    const QStringList args{"lsjson", ":webdav:", "--config", "/dev/null", "--webdav-url", server.url(),
                           "--webdav-user", server.user(), "--webdav-pass", obscured};
    Timed timed;
    const QByteArray json = run(RcloneWebdavServer::rcloneProgram(), args, &timed.ms);
    timed.entries = QJsonDocument::fromJson(json).array().size();
    return timed;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({"files", "Files in the listed folder.", "count", "10000"});
    parser.addOption({"runs", "Timed runs of each client.", "count", "7"});
    parser.process(app);
    const int files = parser.value("files").toInt();
    const int runs = std::max(1, parser.value("runs").toInt());
    if (QStandardPaths::findExecutable(QStringLiteral("curl")).isEmpty() || RcloneWebdavServer::rcloneProgram().isEmpty())
        fail(QStringLiteral("curl and rclone are needed"));

    TestEnv env;
    RcloneWebdavServer server;
    for (int i = 0; i < files; ++i) {
        QFile file(server.rootDir() + QStringLiteral("/report %1 été.txt").arg(i, 5, 10, QLatin1Char('0')));
        if (!file.open(QIODevice::WriteOnly))
            fail(QStringLiteral("cannot write ") + file.fileName());
        file.write(QByteArray::number(i));
    }
    if (!server.start())
        fail(server.errorText());
    awaitTask(WebDAVService::instance().connect(server.url(), server.user(), server.password(), QStringLiteral("bench"),
                                                QStringLiteral("0")));
    double ignored = 0;
    const QString obscured =
        QString::fromUtf8(run(RcloneWebdavServer::rcloneProgram(), {"obscure", server.password()}, &ignored)).trimmed();

    // One untimed round warms rclone's directory cache and the page cache for all three.
    timeListItems();
    timeCurl(server);
    timeLsjson(server, obscured);

    std::vector<double> ours, curl, lsjson;
    for (int i = 0; i < runs; ++i) {
        const Timed a = timeListItems();
        const Timed b = timeCurl(server);
        const Timed c = timeLsjson(server, obscured);
        if (a.entries != files || b.entries != files || c.entries != files)
            fail(QStringLiteral("entry counts differ: listItems %1, curl %2, lsjson %3, expected %4")
                     .arg(a.entries).arg(b.entries).arg(c.entries).arg(files));
        ours.push_back(a.ms);
        curl.push_back(b.ms);
        lsjson.push_back(c.ms);
    }

    const double mOurs = median(ours), mCurl = median(curl), mLsjson = median(lsjson);
    std::printf("Listing a folder of %d files over loopback (median of %d runs)\n", files, runs);
    std::printf("  listItems        %8.1f ms\n", mOurs);
    std::printf("  curl PROPFIND    %8.1f ms\n", mCurl);
    std::printf("  rclone lsjson    %8.1f ms\n", mLsjson);
    std::printf("  listItems / curl          %.2f  (goal <= 1.30)\n", mOurs / mCurl);
    std::printf("  listItems / rclone lsjson %.2f  (goal < 1.00)\n", mOurs / mLsjson);
    return 0;
}
