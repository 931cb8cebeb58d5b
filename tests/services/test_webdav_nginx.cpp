// The drive client against a real nginx with its WebDAV modules on loopback: folders are
// created, listed, filled and deleted. Skipped where nginx or its dav-ext module is missing.
#include "support/await_task.h"
#include "support/free_port.h"
#include "support/nginx_webdav_server.h"
#include "support/test_env.h"

#include <services/webdav_service.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Turns a listing into sorted text so that one QCOMPARE checks name, path and kind together,
// whatever order the server sends. A folder gives "new folder|/new folder/|d", a file of 5 bytes
// gives "été.txt|/new folder/été.txt|5".
QStringList describe(const QList<WebDAVItem> &items)
{
    QStringList out;
    for (const WebDAVItem &item : items)
        out << item.name + u'|' + item.path + u'|' + (item.isDirectory ? QStringLiteral("d") : QString::number(item.size));
    out.sort();
    return out;
}

} // namespace

// One nginx process serves all the tests here. Each test connects the shared drive service to it
// again, writes through the client, and then looks at the folder under nginx's root or at its
// access log, so a wrong answer from the client cannot hide what really happened.
class TestWebdavNginx : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void foldersAndFiles();
    void saveOverAnExistingFile_data();
    void saveOverAnExistingFile();
    void tooLargeIsRefusedBeforeTheBody();

private:
    // Declared before m_nginx, so it is destroyed after it: the folder with the config, logs and
    // root outlasts the process object that uses it.
    QTemporaryDir m_dir;
    QProcess m_nginx;
    // Set at the end of initTestCase(), once nginx is known to listen. It ends with a slash.
    QString m_url;
};

void TestWebdavNginx::initTestCase()
{
    if (const QString missing = NginxWebdavServer::missing(); !missing.isEmpty())
        QSKIP(qPrintable(missing));
    const QString root = m_dir.filePath(QStringLiteral("root"));
    QVERIFY(QDir().mkpath(root));
    const quint16 port = freePort();
    const QString temp = m_dir.path();
    // With the daemon and the master process off, nginx stays the one process that QProcess
    // started, so processId() is the listener and terminate() reaches it. The log, pid and temp
    // paths all lie in the test's own folder. The two-argument arg() fills %1 and %2 in one go,
    // then the port takes %3 and the root %4. The access log holds method, path and status, which
    // saveOverAnExistingFile() matches.
    const QString config = QStringLiteral(
        "load_module %1;\n"
        "daemon off;\nmaster_process off;\npid %2/nginx.pid;\nerror_log %2/error.log;\n"
        "events { worker_connections 64; }\n"
        "http {\n"
        "  log_format methods '$request_method $uri $status';\n"
        "  access_log %2/access.log methods;\n"
        "  client_max_body_size 64m;\n"
        "  client_body_temp_path %2/body; proxy_temp_path %2/proxy; fastcgi_temp_path %2/fastcgi;\n"
        "  uwsgi_temp_path %2/uwsgi; scgi_temp_path %2/scgi;\n"
        "  server {\n"
        "    listen 127.0.0.1:%3;\n"
        "    root %4;\n"
        "    location / {\n"
        "      dav_methods PUT DELETE MKCOL MOVE;\n"
        "      dav_ext_methods PROPFIND OPTIONS;\n"
        "      dav_access user:rw group:r all:r;\n"
        "    }\n"
        // A folder whose server does not know MOVE.
        "    location /plain/ {\n"
        "      dav_methods PUT DELETE MKCOL;\n"
        "      dav_ext_methods PROPFIND OPTIONS;\n"
        "      dav_access user:rw group:r all:r;\n"
        "    }\n"
        // A folder that takes small files only.
        "    location /small/ {\n"
        "      client_max_body_size 1k;\n"
        "      dav_methods PUT DELETE MKCOL MOVE;\n"
        "      dav_ext_methods PROPFIND OPTIONS;\n"
        "      dav_access user:rw group:r all:r;\n"
        "    }\n"
        "  }\n"
        "}\n").arg(NginxWebdavServer::davExtModule(), temp).arg(port).arg(root);
    QFile file(m_dir.filePath(QStringLiteral("nginx.conf")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(config.toUtf8());
    // Closing writes out what is still buffered, so nginx reads the whole config when it starts.
    file.close();

    // nginx reports a bad config on stderr; merged, that text is in readAll() for the failure
    // message below.
    m_nginx.setProcessChannelMode(QProcess::MergedChannels);
    // The -e option names the error log from the start; without it nginx would first open its
    // built-in default path, before it has read the config.
    m_nginx.start(NginxWebdavServer::program(), {QStringLiteral("-p"), temp, QStringLiteral("-c"), file.fileName(),
                                   QStringLiteral("-e"), temp + QStringLiteral("/error.log")});
    QVERIFY2(m_nginx.waitForStarted(5000), qPrintable(m_nginx.errorString()));
    // waitForFinished(50) serves as the pause between looks and returns early if nginx exits,
    // which ends the loop through the state check. 100 rounds of 50 ms allow about 5 seconds.
    bool listening = false;
    // Our nginx, not another test's that took the port first.
    for (int i = 0; i < 100 && !listening && m_nginx.state() == QProcess::Running; ++i) {
        listening = listensOn(m_nginx.processId(), port);
        if (!listening)
            m_nginx.waitForFinished(50);
    }
    QVERIFY2(listening, m_nginx.readAll().constData());
    m_url = QStringLiteral("http://127.0.0.1:%1/").arg(port);
}

void TestWebdavNginx::cleanupTestCase()
{
    // nginx was never started if the run was skipped. Otherwise it gets 5 seconds to end by itself
    // before it is killed.
    if (m_nginx.state() != QProcess::NotRunning) {
        m_nginx.terminate();
        if (!m_nginx.waitForFinished(5000))
            m_nginx.kill(), m_nginx.waitForFinished(2000);
    }
}

void TestWebdavNginx::foldersAndFiles()
{
    TestEnv env;
    WebDAVService &drive = WebDAVService::instance();
    // The service is a single instance shared by the tests, so each one makes its own connection
    // and does not lean on the order they run in.
    QVERIFY(awaitTask(drive.connect(m_url, QStringLiteral("site.example"), QStringLiteral("token"), QStringLiteral("Site"),
                                    QStringLiteral("1"))));

    awaitTask(drive.createFolder(QStringLiteral("/"), QStringLiteral("new folder")));
    awaitTask(drive.createFolder(QStringLiteral("/"), QStringLiteral("new folder")));  // exists: 405 passes
    // The space and the accents have to survive the way into a URL and back out of the listing:
    // the caller passes plain text and expects plain text back.
    awaitTask(drive.uploadFile(QStringLiteral("/new folder"), QStringLiteral("été.txt"), "hello"));
    // One entry shows two things: the second createFolder() added nothing, and the listed folder
    // does not appear in its own listing.
    QCOMPARE(describe(awaitTask(drive.listItems(QStringLiteral("/")))), QStringList{"new folder|/new folder/|d"});
    QCOMPARE(describe(awaitTask(drive.listItems(QStringLiteral("/new folder/")))),
             QStringList{"été.txt|/new folder/été.txt|5"});
    QCOMPARE(awaitTask(drive.downloadFile(QStringLiteral("/new folder/été.txt"))), std::optional<QByteArray>("hello"));

    // The folder still holds a file, which has to go with it. The trailing slash matters, as nginx
    // answers 409 to a DELETE of a folder named without one.
    awaitTask(drive.deleteItem(QStringLiteral("/new folder/")));
    QCOMPARE(describe(awaitTask(drive.listItems(QStringLiteral("/")))), QStringList());
    // Looks at the disk as well, so an empty listing alone is not enough to pass.
    QVERIFY(!QFileInfo::exists(m_dir.filePath(QStringLiteral("root/new folder"))));
}

void TestWebdavNginx::saveOverAnExistingFile_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("last");  // the logged request that put the bytes under the name
    QTest::addColumn<bool>("fromDisk");
    // The bytes go to a hidden name with eight hex digits first, such as
    // ".~kiv-0a1b2c3d-index.html", and MOVE puts them in place. 20[14] takes 201 for a created
    // name and 204 for a replaced one.
    QTest::newRow("moved onto the name") << "/site" << R"(^MOVE /site/\.~kiv-[0-9a-f]{8}-index\.html 20[14]$)" << false;
    // The /plain/ location leaves MOVE out of dav_methods, so the request that fills the name has
    // to be a PUT onto the name itself.
    QTest::newRow("no MOVE here: sent onto the name") << "/plain" << R"(^PUT /plain/index\.html 20[14]$)" << false;
    QTest::newRow("from disk, moved onto the name") << "/site" << R"(^MOVE /site/\.~kiv-[0-9a-f]{8}-index\.html 20[14]$)" << true;
    QTest::newRow("from disk, no MOVE here: the file sent again onto the name")
        << "/plain" << R"(^PUT /plain/index\.html 20[14]$)" << true;
}

// A save replaces the file whole and leaves nothing else beside it.
void TestWebdavNginx::saveOverAnExistingFile()
{
    QFETCH(QString, folder);
    QFETCH(QString, last);
    QFETCH(bool, fromDisk);
    TestEnv env;
    // The folder column starts with a slash and has none at its end, so "/site" gives root/site
    // here and works as the drive path too.
    const QString onDisk = m_dir.filePath(QStringLiteral("root") + folder);
    // Two rows share each folder; mkpath() also succeeds when the folder is already there.
    QVERIFY(QDir().mkpath(onDisk));
    QFile old(onDisk + QStringLiteral("/index.html"));
    // WriteOnly truncates, so what an earlier row saved is gone and each row starts from the same
    // old page.
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("<html>old</html>");
    old.close();
    WebDAVService &drive = WebDAVService::instance();
    QVERIFY(awaitTask(drive.connect(m_url, QStringLiteral("site.example"), QStringLiteral("token"), QStringLiteral("Site"),
                                    QStringLiteral("1"))));

    // From disk, larger than one piece the writer reads at a time.
    const QByteArray content = fromDisk ? "<html>" + QByteArray(3 * 1024 * 1024, 'n') + "</html>" : QByteArray("<html>new</html>");
    if (fromDisk) {
        // Deleted at the end of this block, so the upload has to be over by then. In the /plain
        // row the file is read a second time for the PUT onto the name, and it must still exist
        // for that.
        QTemporaryDir local;
        QFile file(local.filePath(QStringLiteral("index.html")));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(content) == content.size());
        file.close();
        awaitTask(drive.uploadFileFrom(folder, QStringLiteral("index.html"), file.fileName()));
    } else {
        awaitTask(drive.uploadFile(folder, QStringLiteral("index.html"), content));
    }
    // The removal of the temporary name may run beside the PUT onto the name, and end after it.
    QTRY_COMPARE(drive.temporaryFilesInUse(), 0);
    // nginx notes a request once it has answered it.
    const QRegularExpression pattern(last);
    // Matches the removal of a temporary name in any folder. Such a line can be logged after the
    // request that matters, so it is dropped before the last line is taken.
    const QRegularExpression removal(QStringLiteral(R"(^DELETE /[^ ]*/\.~kiv-)"));
    // Reads the log afresh at each call, as QTRY_VERIFY2 calls it again until the line turns up.
    // With no log or no lines it gives an empty string, which neither pattern matches. The log
    // runs on over all rows, but neighbouring rows expect different lines, so the one left by the
    // row before cannot pass for this one.
    auto lastLogged = [this, &removal] {
        QFile log(m_dir.filePath(QStringLiteral("access.log")));
        QStringList lines = log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()).split(u'\n', Qt::SkipEmptyParts)
                                                          : QStringList();
        lines.removeIf([&removal](const QString &line) { return removal.match(line).hasMatch(); });
        return lines.isEmpty() ? QString() : lines.last();
    };
    QTRY_VERIFY2(pattern.match(lastLogged()).hasMatch(), qPrintable(lastLogged()));
    QFile saved(onDisk + QStringLiteral("/index.html"));
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QVERIFY(saved.readAll() == content);
    // Hidden is needed in the filter because the temporary names start with a dot; without it a
    // leftover would go unseen.
    QCOMPARE(QDir(onDisk).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"index.html"});
}

// nginx refuses a body over its limit as soon as it has the head; the upload fails with that
// answer, not with the connection's end, and the folder stays as it was.
void TestWebdavNginx::tooLargeIsRefusedBeforeTheBody()
{
    TestEnv env;
    // Made on disk, not through the client, so the upload below is the only write to this folder.
    QVERIFY(QDir().mkpath(m_dir.filePath(QStringLiteral("root/small"))));
    WebDAVService &drive = WebDAVService::instance();
    QVERIFY(awaitTask(drive.connect(m_url, QStringLiteral("site.example"), QStringLiteral("token"), QStringLiteral("Site"),
                                    QStringLiteral("1"))));
    QTemporaryDir local;
    QFile file(local.filePath(QStringLiteral("big.bin")));
    // 16 MiB against a limit of 1k is 16384 times too much, so nginx can answer while most of the
    // body is still unsent.
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(QByteArray(16 * 1024 * 1024, 'b')) == 16 * 1024 * 1024);
    file.close();

    // The status has to reach the caller: a client that only noticed the closed connection would
    // give some other text.
    QCOMPARE(awaitError(drive.uploadFileFrom(QStringLiteral("/small"), QStringLiteral("big.bin"), file.fileName())),
             QStringLiteral("Upload failed (413)."));
    // Neither the name nor a hidden temporary file may be left after the refusal.
    QCOMPARE(QDir(m_dir.filePath(QStringLiteral("root/small"))).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList());
}

QTEST_GUILESS_MAIN(TestWebdavNginx)
#include "test_webdav_nginx.moc"
