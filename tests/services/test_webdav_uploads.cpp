// Uploads and saves against real WebDAV servers on loopback: `rclone serve webdav` (which, like
// Apache, lets a MOVE replace a folder), nginx, and nginx denying every name that begins with a
// dot, as web hosts commonly do. Whatever the drive, a write never does worse than a plain PUT
// onto the name: what that would land lands, what it would refuse is refused, and nothing of the
// drive is lost either way; a temporary file left by a write that was cut off goes once it is stale.
#include "support/await_task.h"
#include "support/disk_files.h"
#include "support/front_proxy.h"
#include "support/nginx_webdav_server.h"
#include "support/rclone_webdav_server.h"
#include "support/small_disk.h"
#include "support/test_env.h"

#include <services/webdav_service.h>

#include <QDir>
#include <QFile>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QTest>
#include <ctime>
#include <utime.h>

namespace {

WebDAVService &drive()
{
    return WebDAVService::instance();
}

using DiskFiles::namesOnDisk;
using DiskFiles::readFile;
using DiskFiles::writeFile;

// Sets a file's or folder's times two hours back.
bool makeOld(const QString &path)
{
    const time_t then = time(nullptr) - 2 * 3600;
    const utimbuf times{then, then};
    return utime(QFile::encodeName(path).constData(), &times) == 0;
}

QString utf8Name(qsizetype bytes, const QString &tail = QStringLiteral(".txt"))
{
    return QString(bytes - tail.toUtf8().size(), u'a') + tail;
}

struct Drive {
    QString url;
    QString user;
    QString password;
    QString root;
    bool refusesDotNames = false;
};

quint16 portOf(const QString &url)
{
    return quint16(QUrl(url).port());
}

// What `curl -T` answers for the same body put onto the same URL, redirects followed: the plain
// PUT that a write must never do worse than.
QString curlPut(const QString &url, const Drive &drive, const QString &localPath)
{
    QProcess curl;
    curl.start(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                                        QStringLiteral("-w"), QStringLiteral("%{http_code}"), QStringLiteral("-L"),
                                        QStringLiteral("-H"), QStringLiteral("Expect:"), QStringLiteral("-K"), QStringLiteral("-"),
                                        QStringLiteral("-T"), localPath, url});
    // The credentials go in on standard input, not on the command line.
    curl.write(QStringLiteral("user = \"%1:%2\"\n").arg(drive.user, drive.password).toUtf8());
    curl.closeWriteChannel();
    // The front runs on this thread: the loop turns while curl talks to it.
    QEventLoop loop;
    QObject::connect(&curl, &QProcess::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    if (curl.state() != QProcess::NotRunning)
        loop.exec();
    return QString::fromLatin1(curl.readAllStandardOutput());
}

bool landed(const QString &curlStatus)
{
    return curlStatus == u"200" || curlStatus == u"201" || curlStatus == u"204";
}

} // namespace

class TestWebdavUploads : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void writes_data();
    void writes();
    void leftovers_data();
    void leftovers();
    void landsWhereAPutLands_data();
    void landsWhereAPutLands();
    void diskWithoutRoomBesideTheFile_data();
    void diskWithoutRoomBesideTheFile();
    void shorterNameLimit_data();
    void shorterNameLimit();

private:
    void addDriveRows(const std::function<void(const QString &drive, const QString &row)> &addRow);
    void connectTo(const QString &name);

    std::unique_ptr<TestEnv> m_env;
    std::unique_ptr<RcloneWebdavServer> m_rclone;
    std::unique_ptr<NginxWebdavServer> m_nginx;
    std::unique_ptr<NginxWebdavServer> m_nginxRefusingDots;
    QHash<QString, Drive> m_drives;
    QString m_folder;  // the folder of this test on the connected drive's disk
};

void TestWebdavUploads::initTestCase()
{
    if (!RcloneWebdavServer::rcloneProgram().isEmpty()) {
        RcloneWebdavServer::Options options;
        // Each test lays out its folder on disk; rclone is to see it at once.
        options.extraArgs = {QStringLiteral("--dir-cache-time"), QStringLiteral("0s")};
        m_rclone = std::make_unique<RcloneWebdavServer>(options);
        QVERIFY2(m_rclone->start(), qPrintable(m_rclone->errorText()));
        m_drives.insert(QStringLiteral("rclone"),
                        Drive{m_rclone->url(), m_rclone->user(), m_rclone->password(), m_rclone->rootDir()});
    }
    if (NginxWebdavServer::missing().isEmpty()) {
        m_nginx = std::make_unique<NginxWebdavServer>();
        QVERIFY2(m_nginx->start(), qPrintable(m_nginx->errorText()));
        m_drives.insert(QStringLiteral("nginx"), Drive{m_nginx->url(), m_nginx->user(), m_nginx->password(), m_nginx->rootDir()});
        m_nginxRefusingDots = std::make_unique<NginxWebdavServer>();
        m_nginxRefusingDots->setRefusesDotNames(true);
        QVERIFY2(m_nginxRefusingDots->start(), qPrintable(m_nginxRefusingDots->errorText()));
        m_drives.insert(QStringLiteral("nginx refusing dot names"),
                        Drive{m_nginxRefusingDots->url(), m_nginxRefusingDots->user(), m_nginxRefusingDots->password(),
                              m_nginxRefusingDots->rootDir(), true});
    }
    if (m_drives.isEmpty())
        QSKIP("neither rclone nor nginx is installed (scripts/install-deps.sh installs both)");
}

void TestWebdavUploads::init()
{
    m_env = std::make_unique<TestEnv>();
}

void TestWebdavUploads::cleanup()
{
    // Removals of temporary files run on after the writes; none is left for the next test.
    QTRY_COMPARE_WITH_TIMEOUT(drive().temporaryFilesInUse(), 0, 20000);
    m_env.reset();
}

void TestWebdavUploads::addDriveRows(const std::function<void(const QString &, const QString &)> &addRow)
{
    for (const QString &name : {QStringLiteral("rclone"), QStringLiteral("nginx"), QStringLiteral("nginx refusing dot names")})
        addRow(name, name);
}

// Connects to a drive and gives this test a folder of its own on it.
void TestWebdavUploads::connectTo(const QString &name)
{
    if (!m_drives.contains(name))
        QSKIP(qPrintable(name + QStringLiteral(" cannot run here")));
    const Drive &d = m_drives.value(name);
    awaitTask(drive().connect(d.url, d.user, d.password, QStringLiteral("Site"), QStringLiteral("1")));
    static int folders = 0;
    const QString folderName = QStringLiteral("t%1").arg(++folders);
    m_folder = d.root + u'/' + folderName;
    QVERIFY(QDir().mkpath(m_folder));
}

void TestWebdavUploads::writes_data()
{
    QTest::addColumn<QString>("driveName");
    QTest::addColumn<bool>("fromDisk");
    QTest::addColumn<QString>("before");    // what the name holds: "nothing", "file" or "folder"
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");  // "ok" or the error

    struct Case {
        const char *label;
        QString before;
        QString name;
        QString expected;
    };
    const QList<Case> cases{
        {"a new file", QStringLiteral("nothing"), QStringLiteral("index.html"), QStringLiteral("ok")},
        {"over a file", QStringLiteral("file"), QStringLiteral("index.html"), QStringLiteral("ok")},
        {"onto a folder's name", QStringLiteral("folder"), QStringLiteral("ab-X"), QStringLiteral("Upload failed (409).")},
        {"a 253-byte name", QStringLiteral("nothing"), utf8Name(253), QStringLiteral("ok")},
        {"a 255-byte name over a file", QStringLiteral("file"), utf8Name(255), QStringLiteral("ok")},
        {"a 255-byte name without a dot", QStringLiteral("nothing"), utf8Name(255, QStringLiteral("b")), QStringLiteral("ok")},
        {"84 CJK characters", QStringLiteral("nothing"), QString(84, QChar(0x6F22)), QStringLiteral("ok")},
        {"82 CJK characters and an extension", QStringLiteral("nothing"), QString(82, QChar(0x6F22)) + QStringLiteral(".md"),
         QStringLiteral("ok")},
    };
    addDriveRows([&](const QString &driveName, const QString &row) {
        for (const Case &c : cases) {
            for (const bool fromDisk : {false, true}) {
                QTest::addRow("%s, %s%s", qPrintable(row), c.label, fromDisk ? ", from disk" : "")
                    << driveName << fromDisk << c.before << c.name << c.expected;
            }
        }
    });
}

// The outcome is that of a plain PUT onto the name, never worse: a folder of the name keeps all it
// holds, names up to the file system's 255 bytes land, and nothing of ours is left behind.
void TestWebdavUploads::writes()
{
    QFETCH(QString, driveName);
    QFETCH(bool, fromDisk);
    QFETCH(QString, before);
    QFETCH(QString, name);
    QFETCH(QString, expected);
    connectTo(driveName);
    const QString target = m_folder + u'/' + name;
    if (before == u"file")
        QVERIFY(writeFile(target, "the old content"));
    if (before == u"folder")
        QVERIFY(writeFile(target + QStringLiteral("/inner.txt"), "inside the folder"));
    const QByteArray body = "the new content " + name.toUtf8();
    QTemporaryDir local;
    const QString localPath = local.filePath(QStringLiteral("upload.bin"));
    QVERIFY(writeFile(localPath, body));
    const QString folder = u'/' + QFileInfo(m_folder).fileName();

    const QString error = fromDisk ? awaitError(drive().uploadFileFrom(folder, name, localPath))
                                   : awaitError(drive().uploadFile(folder, name, body));

    if (expected == u"ok") {
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(readFile(target), body);
    } else {
        QCOMPARE(error, expected);
    }
    if (before == u"folder") {
        QVERIFY(QFileInfo(target).isDir());
        QCOMPARE(readFile(target + QStringLiteral("/inner.txt")), QByteArray("inside the folder"));
    }
    QTRY_COMPARE_WITH_TIMEOUT(drive().temporaryFilesInUse(), 0, 20000);
    QCOMPARE(namesOnDisk(m_folder), QStringList{name});
}

void TestWebdavUploads::leftovers_data()
{
    QTest::addColumn<QString>("driveName");
    QTest::addColumn<bool>("staleRemoved");
    // nginx lists no dot names, so it shows no leftover to remove; it has none of a cut write
    // either, since it takes a body whole before the file appears.
    addDriveRows([](const QString &driveName, const QString &row) {
        QTest::addRow("%s", qPrintable(row)) << driveName << (driveName == u"rclone");
    });
}

// A temporary file of ours that nothing changed for an hour is a write's leftover: a listing that
// finds it removes it in the background. Fresh ones, folders, and other dot names stay; none shows.
void TestWebdavUploads::leftovers()
{
    QFETCH(QString, driveName);
    QFETCH(bool, staleRemoved);
    connectTo(driveName);
    const QString stale = QStringLiteral(".~kiv-0123abcd-index.html");
    const QString fresh = QStringLiteral(".~kiv-89abcdef-index.html");
    const QStringList kept{QStringLiteral(".htaccess"), QStringLiteral(".~kiv-fedcba98-folder"),
                           QStringLiteral(".~kiv-notours-index.html"), QStringLiteral("index.html")};
    QVERIFY(writeFile(m_folder + u'/' + stale, QByteArray(1000, 's')));
    QVERIFY(writeFile(m_folder + u'/' + fresh, "a write going on"));
    QVERIFY(writeFile(m_folder + QStringLiteral("/.htaccess"), "deny"));
    QVERIFY(writeFile(m_folder + QStringLiteral("/.~kiv-fedcba98-folder/inner.txt"), "a folder"));
    QVERIFY(writeFile(m_folder + QStringLiteral("/.~kiv-notours-index.html"), "another's"));
    QVERIFY(writeFile(m_folder + QStringLiteral("/index.html"), "live"));
    for (const QString &old : {stale, QStringLiteral(".htaccess"), QStringLiteral(".~kiv-fedcba98-folder"),
                               QStringLiteral(".~kiv-notours-index.html")})
        QVERIFY(makeOld(m_folder + u'/' + old));

    const QList<WebDAVItem> items = awaitTask(drive().listItems(u'/' + QFileInfo(m_folder).fileName()));
    QCOMPARE(items.size(), 1);
    QCOMPARE(items.first().name, QStringLiteral("index.html"));

    QTRY_COMPARE_WITH_TIMEOUT(drive().temporaryFilesInUse(), 0, 20000);
    QStringList expected = kept;
    expected << fresh;
    if (!staleRemoved)
        expected << stale;
    expected.sort();
    QCOMPARE(namesOnDisk(m_folder), expected);
}

void TestWebdavUploads::landsWhereAPutLands_data()
{
    QTest::addColumn<QString>("driveName");
    QTest::addColumn<int>("rule");
    QTest::addColumn<bool>("overAFile");
    QTest::addColumn<bool>("fromDisk");
    QTest::addColumn<bool>("plainLater");  // the drive refused the route itself: later writes are one PUT

    const QList<std::tuple<const char *, FrontProxy::Rule, bool>> fronts{
        {"no front", FrontProxy::Rule::passThrough, false},
        {"a front that hands the server its own host", FrontProxy::Rule::upstreamHost, true},
        {"a front hiding dot names behind 404", FrontProxy::Rule::dotNames404, true},
        {"the MOVE's answer lost", FrontProxy::Rule::loseFirstMoveAnswer, false},
        {"the temporary swept before its MOVE", FrontProxy::Rule::sweepBeforeMove, false},
        {"every request sent on by a 307", FrontProxy::Rule::redirectAll, false},
    };
    for (const QString &driveName : {QStringLiteral("rclone"), QStringLiteral("nginx")}) {
        for (const auto &[label, rule, plainLater] : fronts) {
            for (const bool overAFile : {false, true}) {
                for (const bool fromDisk : {false, true}) {
                    QTest::addRow("%s, %s, %s%s", qPrintable(driveName), label, overAFile ? "over a file" : "a new file",
                                  fromDisk ? ", from disk" : "")
                        << driveName << int(rule) << overAFile << fromDisk << plainLater;
                }
            }
        }
    }
}

// Whatever stands between the client and the drive, a write lands wherever a plain PUT of the
// same body onto the same name lands, with the new body and nothing hidden left beside it.
void TestWebdavUploads::landsWhereAPutLands()
{
    QFETCH(QString, driveName);
    QFETCH(int, rule);
    QFETCH(bool, overAFile);
    QFETCH(bool, fromDisk);
    QFETCH(bool, plainLater);
    if (!m_drives.contains(driveName))
        QSKIP(qPrintable(driveName + QStringLiteral(" cannot run here")));
    if (QStandardPaths::findExecutable(QStringLiteral("curl")).isEmpty())
        QSKIP("curl is not installed");
    const Drive d = m_drives.value(driveName);
    FrontProxy front(portOf(d.url), FrontProxy::Rule(rule));
    const QString base = front.url(FrontProxy::Rule(rule) == FrontProxy::Rule::redirectAll ? QStringLiteral("/r/") : QStringLiteral("/"));
    front.setSweep([&](const FrontProxy::Request &move) {
        QFile::remove(d.root + QUrl::fromPercentEncoding(move.target));
    });
    awaitTask(drive().connect(base, d.user, d.password, QStringLiteral("Site"), QStringLiteral("1")));
    static int folders = 0;
    const QString folderName = QStringLiteral("f%1").arg(++folders);
    m_folder = d.root + u'/' + folderName;
    QVERIFY(QDir().mkpath(m_folder));
    const QString name = QStringLiteral("index.html");
    const QString target = m_folder + u'/' + name;
    const QByteArray old = "<html>the old page</html>";
    const QByteArray body = "<html>the new page</html>";  // as long as the old one
    QTemporaryDir local;
    const QString localPath = local.filePath(QStringLiteral("upload.bin"));
    QVERIFY(writeFile(localPath, body));
    const auto layOut = [&] {
        QFile::remove(target);
        if (overAFile)
            QVERIFY(writeFile(target, old));
    };

    layOut();
    const QString curlStatus = curlPut(base + folderName + u'/' + name, d, localPath);
    const bool curlLanded = landed(curlStatus) && readFile(target) == body;
    layOut();
    front.clearLog();

    const QString folder = u'/' + folderName;
    const QString error = fromDisk ? awaitError(drive().uploadFileFrom(folder, name, localPath))
                                   : awaitError(drive().uploadFile(folder, name, body));
    QTRY_COMPARE_WITH_TIMEOUT(drive().temporaryFilesInUse(), 0, 20000);
    qInfo("curl %s%s | app %s | server holds %s, %lld names", qPrintable(curlStatus), curlLanded ? " (landed)" : "",
          error.isEmpty() ? "landed" : qPrintable(error), readFile(target) == body ? "the new body" : readFile(target) == old ? "the old body" : "neither",
          qint64(namesOnDisk(m_folder).size()));
    if (!curlLanded) {
        QVERIFY2(!error.isEmpty(), "landed where a plain PUT does not");
        QCOMPARE(readFile(target), overAFile ? old : QByteArray("(missing)"));
        return;
    }
    QVERIFY2(error.isEmpty(), qPrintable(error + QStringLiteral(" | ") + front.log().join(QStringLiteral(", "))));
    QCOMPARE(readFile(target), body);
    QCOMPARE(namesOnDisk(m_folder), QStringList{name});

    // The next writes of the run land too. Where the drive refused the route itself, they are one
    // PUT each; a 502 to the MOVE (a server that sees another host) counts so only once repeated.
    for (const QByteArray &again : {QByteArray("<html>a later page</html>"), QByteArray("<html>the last page</html>")}) {
        front.clearLog();
        QCOMPARE(awaitError(drive().uploadFile(folder, name, again)), QString());
        QTRY_COMPARE_WITH_TIMEOUT(drive().temporaryFilesInUse(), 0, 20000);
        QCOMPARE(readFile(target), again);
        QCOMPARE(namesOnDisk(m_folder), QStringList{name});
    }
    if (plainLater) {
        QVERIFY2(front.log().size() == 1, qPrintable(front.log().join(QStringLiteral(", "))));
        QVERIFY2(front.log().first().startsWith(QStringLiteral("PUT ")), qPrintable(front.log().first()));
    }
}

void TestWebdavUploads::diskWithoutRoomBesideTheFile_data()
{
    QTest::addColumn<int>("oldBytes");
    QTest::addColumn<int>("newBytes");
    QTest::addColumn<bool>("fromDisk");
    QTest::addColumn<bool>("lands");
    for (const bool fromDisk : {false, true}) {
        const char *how = fromDisk ? ", from disk" : "";
        QTest::addRow("room in place of the old file%s", how) << 24 * 1024 << 24 * 1024 << fromDisk << true;
        QTest::addRow("a shorter body%s", how) << 24 * 1024 << 16 * 1024 << fromDisk << true;
        QTest::addRow("a longer body than fits%s", how) << 24 * 1024 << 40 * 1024 << fromDisk << false;
    }
}

// A full disk refuses the temporary copy. A body that fits where the old file stands lands as a
// plain PUT would; a longer one fails and the old file stays whole, where a PUT would destroy it.
void TestWebdavUploads::diskWithoutRoomBesideTheFile()
{
    QFETCH(int, oldBytes);
    QFETCH(int, newBytes);
    QFETCH(bool, fromDisk);
    QFETCH(bool, lands);
    if (RcloneWebdavServer::rcloneProgram().isEmpty())
        QSKIP("rclone is not installed");
    QTemporaryDir where;
    SmallDisk disk(where.path());
    if (!disk.isMounted())
        QSKIP("mounting a small tmpfs needs root");
    const QString target = where.path() + QStringLiteral("/index.html");
    const QByteArray old(oldBytes, 'o');
    QVERIFY(writeFile(target, old));
    QVERIFY(disk.fill(where.path() + QStringLiteral("/filler")));
    RcloneWebdavServer::Options options;
    options.root = where.path();
    RcloneWebdavServer full(options);
    QVERIFY2(full.start(), qPrintable(full.errorText()));
    awaitTask(drive().connect(full.url(), full.user(), full.password(), QStringLiteral("S"), QStringLiteral("1")));
    QTemporaryDir local;
    const QString localPath = local.filePath(QStringLiteral("upload.bin"));
    const QByteArray body(newBytes, 'n');
    QVERIFY(writeFile(localPath, body));

    const QString error = fromDisk ? awaitError(drive().uploadFileFrom(QStringLiteral("/"), QStringLiteral("index.html"), localPath))
                                   : awaitError(drive().uploadFile(QStringLiteral("/"), QStringLiteral("index.html"), body));
    QTRY_COMPARE_WITH_TIMEOUT(drive().temporaryFilesInUse(), 0, 20000);
    if (lands) {
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(readFile(target), body);
    } else {
        QVERIFY2(error.startsWith(QStringLiteral("Upload failed")), qPrintable(error));
        QCOMPARE(readFile(target), old);
    }
    // rclone leaves the empty file that it failed to grow and no longer sees it (a DELETE of it
    // answers 204 and leaves it); nothing of the body stays.
    for (const QString &name : namesOnDisk(where.path())) {
        if (name != u"filler" && name != u"index.html")
            QVERIFY2(name.startsWith(QStringLiteral(".~kiv-")) && QFileInfo(where.filePath(name)).size() == 0, qPrintable(name));
    }
    full.stop();
}

void TestWebdavUploads::shorterNameLimit_data()
{
    QTest::addColumn<int>("nameBytes");
    QTest::addColumn<QByteArray>("old");  // what the name holds before; empty: nothing
    QTest::addColumn<bool>("fromDisk");
    for (const int bytes : {129, 143}) {
        for (const bool fromDisk : {false, true}) {
            const char *how = fromDisk ? ", from disk" : "";
            QTest::addRow("%d bytes, a new file%s", bytes, how) << bytes << QByteArray() << fromDisk;
            QTest::addRow("%d bytes, over a shorter file%s", bytes, how) << bytes << QByteArray("old") << fromDisk;
            QTest::addRow("%d bytes, over a longer file%s", bytes, how) << bytes << QByteArray(4096, 'o') << fromDisk;
        }
    }
}

// rclone serving an encrypted remote takes names of at most 143 bytes, and answers a longer one
// as it answers a full disk (405). Every name that a plain PUT lands lands, and nothing is left.
void TestWebdavUploads::shorterNameLimit()
{
    QFETCH(int, nameBytes);
    QFETCH(QByteArray, old);
    QFETCH(bool, fromDisk);
    if (RcloneWebdavServer::rcloneProgram().isEmpty())
        QSKIP("rclone is not installed");
    if (QStandardPaths::findExecutable(QStringLiteral("curl")).isEmpty())
        QSKIP("curl is not installed");
    QTemporaryDir sealed;
    QProcess obscure;
    obscure.start(RcloneWebdavServer::rcloneProgram(), {QStringLiteral("obscure"), QStringLiteral("-")});
    obscure.write("kiv-test-only");
    obscure.closeWriteChannel();
    QVERIFY(obscure.waitForFinished());
    qputenv("RCLONE_CRYPT_REMOTE", QFile::encodeName(sealed.path()));
    qputenv("RCLONE_CRYPT_PASSWORD", obscure.readAllStandardOutput().trimmed());
    const auto unset = qScopeGuard([] {
        qunsetenv("RCLONE_CRYPT_REMOTE");
        qunsetenv("RCLONE_CRYPT_PASSWORD");
    });
    RcloneWebdavServer::Options options;
    options.root = QStringLiteral(":crypt:");
    RcloneWebdavServer server(options);
    QVERIFY2(server.start(), qPrintable(server.errorText()));
    const Drive d{server.url(), server.user(), server.password(), {}};
    const QString name = utf8Name(nameBytes);
    const QByteArray body(1000, 'n');
    QTemporaryDir local;
    const QString localPath = local.filePath(QStringLiteral("upload.bin"));
    const QString oldPath = local.filePath(QStringLiteral("old.bin"));
    QVERIFY(writeFile(localPath, body) && writeFile(oldPath, old));
    const QString url = server.url() + QString::fromUtf8(QUrl::toPercentEncoding(name));
    const auto layOut = [&] {
        if (!old.isEmpty())
            QCOMPARE(curlPut(url, d, oldPath), QStringLiteral("201"));
    };
    const auto filesOnDisk = [&] { return namesOnDisk(sealed.path()).size(); };

    layOut();
    const QString curlStatus = curlPut(url, d, localPath);
    QVERIFY2(landed(curlStatus), qPrintable(curlStatus));
    awaitTask(drive().connect(server.url(), server.user(), server.password(), QStringLiteral("S"), QStringLiteral("1")));
    awaitTask(drive().deleteItem(u'/' + name));
    layOut();

    const QString error = fromDisk ? awaitError(drive().uploadFileFrom(QStringLiteral("/"), name, localPath))
                                   : awaitError(drive().uploadFile(QStringLiteral("/"), name, body));
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QTRY_COMPARE_WITH_TIMEOUT(drive().temporaryFilesInUse(), 0, 20000);
    QCOMPARE(awaitTask(drive().downloadFile(u'/' + name)), std::optional(body));
    QCOMPARE(filesOnDisk(), 1);
}

QTEST_MAIN(TestWebdavUploads)
#include "test_webdav_uploads.moc"
