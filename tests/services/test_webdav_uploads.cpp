// Uploads and saves against real WebDAV servers on loopback: `rclone serve webdav` (which, like
// Apache, lets a MOVE replace a folder), nginx, and nginx denying every name that begins with a
// dot, as web hosts commonly do. Whatever the drive, a write never does worse than a plain PUT
// onto the name: what that would land lands, what it would refuse is refused, and nothing of the
// drive is lost either way; a temporary file left by a write that was cut off goes once it is stale.
#include "support/await_task.h"
#include "support/nginx_webdav_server.h"
#include "support/rclone_webdav_server.h"
#include "support/test_env.h"

#include <services/webdav_service.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <ctime>
#include <utime.h>

namespace {

WebDAVService &drive()
{
    return WebDAVService::instance();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Sets a file's or folder's times two hours back.
bool makeOld(const QString &path)
{
    const time_t then = time(nullptr) - 2 * 3600;
    const utimbuf times{then, then};
    return utime(QFile::encodeName(path).constData(), &times) == 0;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

// Every name in a folder on disk, dot names included.
QStringList namesOnDisk(const QString &folder)
{
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    names.sort();
    return names;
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

QTEST_MAIN(TestWebdavUploads)
#include "test_webdav_uploads.moc"
