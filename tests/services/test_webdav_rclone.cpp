// The drive client against a real WebDAV server: rclone serving a folder on loopback.
#include "support/await_task.h"
#include "support/cut_relay.h"
#include "support/rclone_webdav_server.h"
#include "support/small_disk.h"
#include "support/test_env.h"

#include <services/webdav_service.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The client is one shared instance, so a connection made in one test is still there in the next
// unless something clears it. connectAndValidate relies on starting with no drive.
WebDAVService &drive()
{
    return WebDAVService::instance();
}

// QFile does not create folders, so the parent is made first. The file is closed as the function
// ends, so the server sees all the bytes once it returns. A failed QVERIFY here marks the test as
// failed but leaves only this helper; the caller runs on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A file that cannot be opened gives the text "(missing)", so a comparison tells it apart from an
// empty file, which gives no bytes.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

// Hidden files are asked for because the temporary upload names begin with a dot and would
// otherwise be left out. Subfolders are not listed.
QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// Sorting makes the result independent of the order in which the server lists entries. The added
// slash keeps kinds apart: a file readme.md and a folder sub become "readme.md" and "sub/".
QStringList names(const QList<WebDAVItem> &items)
{
    QStringList out;
    for (const WebDAVItem &item : items)
        out << item.name + (item.isDirectory ? QStringLiteral("/") : QString());
    out.sort();
    return out;
}

} // namespace

// Qt Test runs init and cleanup around each test function and each data row, so a row gets its own
// server and an empty served folder. The tests act through the client and then look at that folder
// directly on disk, so a mistake that the client makes both when writing and when reading still
// shows.
class TestWebdavRclone : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void connectAndValidate();
    void listingHidesDotNamesAndItself();
    void roundTrip_data();
    void roundTrip();
    void createFolderTwice();
    void missingEntries();
    void cutUploadLeavesTheDriveAsItWas_data();
    void cutUploadLeavesTheDriveAsItWas();
    void fullDiskKeepsTheOldFile();

private:
    std::unique_ptr<RcloneWebdavServer> m_server;
    std::unique_ptr<TestEnv> m_env;
};

void TestWebdavRclone::initTestCase()
{
    // A skip in initTestCase skips the whole class, so init never tries to start a program that is
    // not there.
    if (RcloneWebdavServer::rcloneProgram().isEmpty())
        QSKIP("rclone is not installed");
}

void TestWebdavRclone::init()
{
    m_env = std::make_unique<TestEnv>();
    m_server = std::make_unique<RcloneWebdavServer>();
    // When this check fails, Qt Test does not run the test function, so the tests can use m_server
    // without checking it.
    QVERIFY2(m_server->start(), qPrintable(m_server->errorText()));
}

void TestWebdavRclone::cleanup()
{
    // Taken down in the reverse order of init: the server ends while the environment it was
    // started in still exists.
    m_server.reset();
    m_env.reset();
}

void TestWebdavRclone::connectAndValidate()
{
    const QString url = m_server->url();
    QVERIFY(awaitTask(WebDAVService::validate(url, m_server->user(), m_server->password())));
    // The two calls report a refusal differently: validate returns false, while connect raises an
    // error with advice for the user.
    QVERIFY(!awaitTask(WebDAVService::validate(url, m_server->user(), QStringLiteral("wrong"))));
    QCOMPARE(awaitError(drive().connect(url, m_server->user(), QStringLiteral("wrong"), QStringLiteral("S"), QStringLiteral("1"))),
             QStringLiteral("Cloud Drive rejected these credentials. Generate a new token and try again."));
    // A refused connect must not leave a half-made connection behind.
    QVERIFY(!drive().baseUrl());

    QVERIFY(awaitTask(drive().connect(url, m_server->user(), m_server->password(), QStringLiteral("S"), QStringLiteral("1"))));
    QCOMPARE(drive().baseUrl(), std::optional(url));
}

void TestWebdavRclone::listingHidesDotNamesAndItself()
{
    const QString root = m_server->rootDir();
    writeFile(root + QStringLiteral("/docs/readme.md"), "# hi");
    writeFile(root + QStringLiteral("/docs/.secret"), "x");
    writeFile(root + QStringLiteral("/docs/.~kiv-3f9a1c2e-readme.md"), "left by a cut upload");
    writeFile(root + QStringLiteral("/docs/.git/config"), "x");
    writeFile(root + QStringLiteral("/docs/sub/inner.txt"), "x");
    writeFile(root + QStringLiteral("/.htaccess"), "x");
    awaitTask(drive().connect(m_server->url(), m_server->user(), m_server->password(), QStringLiteral("S"), QStringLiteral("1")));

    // Besides .htaccess, the answer to a listing holds an entry for the listed folder itself. Both
    // must be gone, which leaves one name.
    QCOMPARE(names(awaitTask(drive().listItems(QStringLiteral("/")))), QStringList{"docs/"});
    const QList<WebDAVItem> docs = awaitTask(drive().listItems(QStringLiteral("/docs/")));
    QCOMPARE(names(docs), (QStringList{"readme.md", "sub/"}));
    for (const WebDAVItem &item : docs) {
        QCOMPARE(item.path, item.isDirectory ? QStringLiteral("/docs/sub/") : QStringLiteral("/docs/readme.md"));
        // "# hi" is 4 bytes long; a folder is given the size 0.
        QCOMPARE(item.size, item.isDirectory ? 0 : 4);
        // Compared in whole seconds, because the date that WebDAV sends has no fractions while the
        // file system may keep them.
        QCOMPARE(item.modified.toSecsSinceEpoch(),
                 QFileInfo(root + item.path).lastModified().toSecsSinceEpoch());
    }
    QCOMPARE(names(awaitTask(drive().listItems(QStringLiteral("/docs")))), (QStringList{"readme.md", "sub/"}));
}

void TestWebdavRclone::roundTrip_data()
{
    // These characters have a meaning of their own in a URL or need escaping. "100%25 done.txt",
    // for example, would reach "100% done.txt" if its per cent sign were sent as it stands.
    QTest::addColumn<QString>("name");
    QTest::newRow("space") << "a b.txt";
    QTest::newRow("per cent") << "100%25 done.txt";
    QTest::newRow("hash") << "notes#1.txt";
    QTest::newRow("question mark") << "why?.txt";
    QTest::newRow("ampersand") << "this&that.txt";
    QTest::newRow("plus") << "c++ notes.txt";
    QTest::newRow("non-ASCII") << "été 日本 ü.txt";
    QTest::newRow("sub-delimiters") << "a=b;c,d!'()*$@:~.txt";
}

// Upload, list and download give the same bytes under the same name, and the request reaches
// the file of that name only: a neighbour "notes" folder survives the delete of "notes#1.txt".
void TestWebdavRclone::roundTrip()
{
    QFETCH(QString, name);
    const QString root = m_server->rootDir();
    // The neighbours have the names that a badly encoded URL would reach: "why?.txt" cut at the
    // question mark is "why".
    writeFile(root + QStringLiteral("/dir/why"), "neighbour");
    writeFile(root + QStringLiteral("/dir/notes/keep.txt"), "neighbour");
    writeFile(root + QStringLiteral("/dir/a b"), "neighbour");
    awaitTask(drive().connect(m_server->url(), m_server->user(), m_server->password(), QStringLiteral("S"), QStringLiteral("1")));

    QByteArray bytes;
    // Since 7 and 256 have no common factor, the pattern runs through all 256 byte values, NUL and
    // line ends included, so a conversion to text on the way would show.
    for (int i = 0; i < 70000; ++i)
        bytes += char(i * 7 % 256);
    awaitTask(drive().uploadFile(QStringLiteral("/dir"), name, bytes));

    // The disk is checked before the client reads anything back: a name encoded wrongly in the
    // same way by upload and download would still make the round trip.
    QFile onDisk(root + QStringLiteral("/dir/") + name);
    QVERIFY2(onDisk.open(QIODevice::ReadOnly), qPrintable(onDisk.fileName()));
    QCOMPARE(onDisk.readAll(), bytes);

    const QList<WebDAVItem> items = awaitTask(drive().listItems(QStringLiteral("/dir/")));
    // The neighbours are in the listing too, so the entry is looked up by name and not by
    // position.
    const auto found = std::find_if(items.begin(), items.end(), [&](const WebDAVItem &item) { return item.name == name; });
    QVERIFY(found != items.end());
    QCOMPARE(found->path, QStringLiteral("/dir/") + name);
    QCOMPARE(found->size, bytes.size());
    QCOMPARE(awaitTask(drive().downloadFile(found->path)), std::optional(bytes));

    awaitTask(drive().deleteItem(found->path));
    QVERIFY(!QFile::exists(onDisk.fileName()));
    QVERIFY(QFile::exists(root + QStringLiteral("/dir/notes/keep.txt")));
    QVERIFY(QFile::exists(root + QStringLiteral("/dir/why")));
    QVERIFY(QFile::exists(root + QStringLiteral("/dir/a b")));
}

void TestWebdavRclone::createFolderTwice()
{
    awaitTask(drive().connect(m_server->url(), m_server->user(), m_server->password(), QStringLiteral("S"), QStringLiteral("1")));
    awaitTask(drive().createFolder(QStringLiteral("/"), QStringLiteral("new folder #2")));
    // Creating a folder that exists has to end like the first call, without an error. The "#" must
    // be escaped, or the folder would be made under the part of the name before it.
    awaitTask(drive().createFolder(QStringLiteral("/"), QStringLiteral("new folder #2")));
    QVERIFY(QFileInfo(m_server->rootDir() + QStringLiteral("/new folder #2")).isDir());
    QCOMPARE(names(awaitTask(drive().listItems(QStringLiteral("/")))), QStringList{"new folder #2/"});
}

void TestWebdavRclone::missingEntries()
{
    awaitTask(drive().connect(m_server->url(), m_server->user(), m_server->password(), QStringLiteral("S"), QStringLiteral("1")));
    // An entry that is not there means something else to each call: a delete has nothing left to
    // do and succeeds, a download gives no value, and a listing fails.
    awaitTask(drive().deleteItem(QStringLiteral("/gone.txt")));
    QCOMPARE(awaitTask(drive().downloadFile(QStringLiteral("/gone.txt"))), std::nullopt);
    QCOMPARE(awaitError(drive().listItems(QStringLiteral("/nowhere/"))), QStringLiteral("Server answered 404."));
}

void TestWebdavRclone::cutUploadLeavesTheDriveAsItWas_data()
{
    QTest::addColumn<bool>("existing");
    QTest::addColumn<bool>("fromDisk");
    QTest::addColumn<bool>("serverStops");  // the server ends in the middle of the write
    QTest::newRow("save over the live file") << true << false << false;
    QTest::newRow("upload from disk over the live file") << true << true << false;
    QTest::newRow("new file from disk") << false << true << false;
    QTest::newRow("save over the live file, server stops") << true << false << true;
}

// The connection drops (or the server stops) part-way through the body: the call fails, the
// drive's file keeps its old bytes and a new file does not appear under its name.
void TestWebdavRclone::cutUploadLeavesTheDriveAsItWas()
{
    QFETCH(bool, existing);
    QFETCH(bool, fromDisk);
    QFETCH(bool, serverStops);
    const QString folder = m_server->rootDir() + QStringLiteral("/site");
    const QByteArray old = "<html>the live site</html>";
    // Needed for the row with no existing file, where nothing else creates the folder to upload
    // into.
    QVERIFY(QDir().mkpath(folder));
    if (existing)
        writeFile(folder + QStringLiteral("/index.html"), old);
    // At 4 MiB the body is sixteen times the 256 KiB given to the relay, so the upload is still
    // under way when the cut comes.
    const QByteArray body(4 * 1024 * 1024, 'n');
    QTemporaryDir local;
    const QString localPath = local.filePath(QStringLiteral("index.html"));
    writeFile(localPath, body);
    CutRelay relay(m_server->port(), 256 * 1024);
    // The client is given the relay's address and not the server's, so the upload has to pass
    // through the relay.
    awaitTask(drive().connect(relay.url(), m_server->user(), m_server->password(), QStringLiteral("S"), QStringLiteral("1")));
    if (serverStops)
        relay.setBeforeCut([this] { m_server->stop(); });

    const QString error = fromDisk
        ? awaitError(drive().uploadFileFrom(QStringLiteral("/site"), QStringLiteral("index.html"), localPath))
        : awaitError(drive().uploadFile(QStringLiteral("/site"), QStringLiteral("index.html"), body));
    // Only the start is compared, as the rest of the message depends on how the network error
    // shows itself.
    QVERIFY2(error.startsWith(QStringLiteral("Upload failed")), qPrintable(error));
    // Without this, an upload that failed for another reason would pass as a cut one.
    QVERIFY(relay.cuts() > 0);
    if (existing)
        QCOMPARE(readFile(folder + QStringLiteral("/index.html")), old);
    else
        QVERIFY(!QFile::exists(folder + QStringLiteral("/index.html")));
    // The removal of the temporary file is best effort (the server may still hold it open), but
    // it never shows in a listing.
    const QRegularExpression temporary(QStringLiteral("^\\.~kiv-[0-9a-f]{8}-index\\.html$"));
    for (const QString &name : entries(folder))
        QVERIFY2((existing && name == u"index.html") || temporary.match(name).hasMatch(), qPrintable(name));
    // With the server stopped there is nobody left to answer a listing.
    if (!serverStops)
        QCOMPARE(names(awaitTask(drive().listItems(QStringLiteral("/site/")))),
             existing ? QStringList{QStringLiteral("index.html")} : QStringList());
}

// A drive whose disk fills up while it takes the body keeps the old file.
void TestWebdavRclone::fullDiskKeepsTheOldFile()
{
    QTemporaryDir where;
    // Declared after the folder it is mounted on, so it is destroyed before that folder is
    // removed.
    SmallDisk disk(where.path());
    if (!disk.isMounted())
        QSKIP("mounting a small tmpfs needs root");
    const QByteArray old = "<html>the live site</html>";
    writeFile(where.path() + QStringLiteral("/index.html"), old);
    // The server from init serves another folder, so this test starts one of its own on the small
    // disk. The old file is written after the mount and is therefore on that disk.
    RcloneWebdavServer::Options options;
    options.root = where.path();
    RcloneWebdavServer full(options);
    QVERIFY2(full.start(), qPrintable(full.errorText()));
    awaitTask(drive().connect(full.url(), full.user(), full.password(), QStringLiteral("S"), QStringLiteral("1")));

    const QString error = awaitError(drive().uploadFile(QStringLiteral("/"), QStringLiteral("index.html"),
                                                        QByteArray(256 * 1024, 'n')));
    QVERIFY2(error.startsWith(QStringLiteral("Upload failed")), qPrintable(error));
    QCOMPARE(readFile(where.path() + QStringLiteral("/index.html")), old);
    // Waited for, because the temporary file is removed after the failure has already been raised.
    QTRY_COMPARE(entries(where.path()), QStringList{QStringLiteral("index.html")});
    // Stopped while the disk is still there, so that the server no longer uses it when it goes.
    full.stop();
}

QTEST_GUILESS_MAIN(TestWebdavRclone)
#include "test_webdav_rclone.moc"
