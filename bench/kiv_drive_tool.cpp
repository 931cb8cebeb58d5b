// The drive client as a whole process, for the benchmarks that compare it with curl and rclone.
// The token is read from standard input, so it never shows on a command line.
//
//   kiv_drive_tool URL USER list FOLDER            < token   prints the number of entries
//   kiv_drive_tool URL USER upload FOLDER NAME FILE < token   uploadFileFrom
//   kiv_drive_tool URL USER download PATH          < token   prints the number of bytes
#include <services/webdav_service.h>

#include <QCoreApplication>
#include <QTextStream>
#include <cstdio>

namespace {

QCoro::Task<QString> act(QStringList args)
{
    WebDAVService &drive = WebDAVService::instance();
    const QString &verb = args[3];
    if (verb == u"list")
        co_return QString::number((co_await drive.listItems(args.value(4, QStringLiteral("/")))).size());
    if (verb == u"upload" && args.size() == 7) {
        co_await drive.uploadFileFrom(args[4], args[5], args[6]);
        co_return QStringLiteral("ok");
    }
    if (verb == u"download" && args.size() == 5) {
        const std::optional<QByteArray> bytes = co_await drive.downloadFile(args[4]);
        co_return bytes ? QString::number(bytes->size()) : QStringLiteral("none");
    }
    throw std::runtime_error("usage: kiv_drive_tool URL USER list FOLDER | upload FOLDER NAME FILE | download PATH");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4) {
        std::fprintf(stderr, "usage: kiv_drive_tool URL USER list|upload|download ... < token\n");
        return 2;
    }
    WebDAVService::instance().setConnectionForTest(args[1], args[2], QTextStream(stdin).readLine());

    int exitCode = 1;
    auto run = [&]() -> QCoro::Task<> {
        try {
            std::printf("%s\n", qPrintable(co_await act(args)));
            exitCode = 0;
        } catch (const std::exception &e) {
            std::fprintf(stderr, "%s\n", e.what());
        }
        QCoreApplication::exit(exitCode);
    };
    QCoro::Task<> task = run();
    if (!task.isReady())
        app.exec();
    return exitCode;
}
