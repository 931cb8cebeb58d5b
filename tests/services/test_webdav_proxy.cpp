// The drive client behind a real forward proxy, as curl works behind it: Squid with Debian's
// default rules (a CONNECT tunnel only to port 443), found through http_proxy, in front of rclone
// and nginx on loopback. The drive is reached under a name only the proxy resolves, so nothing
// the client does can go around it.
#include "support/await_task.h"
#include "support/byte_pieces.h"
#include "support/disk_files.h"
#include "support/loopback_drives.h"
#include "support/proxy_checks.h"
#include "support/scoped_env.h"
#include "support/squid_proxy.h"
#include "support/task_outcome.h"
#include "support/test_env.h"

#include <services/webdav_service.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <optional>

namespace {

// Returns the same instance each time, so the connection and the count of temporary files carry
// over from one test to the next.
WebDAVService &drive()
{
    return WebDAVService::instance();
}

using BytePieces::pattern;
using DiskFiles::namesOnDisk;
using DiskFiles::readFile;
using DiskFiles::writeFile;
using ProxyChecks::anyMatches;
using ProxyChecks::shown;

} // namespace

// Squid and the drives start once for the whole run. Each row then marks its place in Squid's log
// in init(), gets a fresh folder from connectTo(), acts through the client, and usually repeats
// the request with curl. What counts as proof is the files on the drive's disk and the log lines
// since the mark, because the client's own answer does not tell which way a request went.
class TestWebdavProxy : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void writes_data();
    void writes();
    void listing_data();
    void listing();
    void download_data();
    void download();
    void noProxyGoesDirect_data();
    void noProxyGoesDirect();

private:
    static void addDriveRows();
    void connectTo(const QString &name, const QString &host);
    // The URL of a name in this test's folder, through the proxy.
    QString urlOf(const QString &name) const;
    // "^<method> <URL of the name in this test's folder> <result>/<status>$"; name and status are patterns.
    QRegularExpression logLine(const QString &method, const QString &name, const QString &status) const;
    // Returns the HTTP status as text, such as "201"; the body goes to the output path. It uses
    // the folder and account of m_drive, so connectTo() has to come first.
    QString curl(const QString &name, const QStringList &args, const QString &output = QStringLiteral("/dev/null")) const;
    // What Squid logged since this test began.
    QStringList rowLog();

    // Made once the skip check has passed; it stays null in a skipped run.
    std::unique_ptr<SquidProxy> m_squid;
    std::unique_ptr<ScopedEnv> m_httpProxy;
    std::optional<ProxyChecks::UnsetVariables> m_noProxy;
    LoopbackDrives m_drives;
    std::unique_ptr<TestEnv> m_env;
    // Set by connectTo(), together with m_folder. urlOf(), logLine() and curl() build on both.
    LoopbackDrives::Drive m_drive;
    QString m_folder;  // this test's folder on the drive, e.g. "p3"
    // The number of log lines there were before this test, and so the index of its first own line.
    qsizetype m_logStart = 0;
};

void TestWebdavProxy::initTestCase()
{
    if (const QString missing = SquidProxy::missing(); !missing.isEmpty())
        QSKIP(qPrintable(missing));
    m_squid = std::make_unique<SquidProxy>();
    QVERIFY2(m_squid->start(), qPrintable(m_squid->errorText()));
    // Before the first request: the client finds the proxy as any program does.
    m_httpProxy = std::make_unique<ScopedEnv>("http_proxy", m_squid->proxyUrl().toUtf8());
    // A no_proxy from the user's own environment could send requests around the proxy. Only
    // noProxyGoesDirect() sets one, for itself.
    m_noProxy.emplace({"no_proxy", "NO_PROXY"});
    // A drive that cannot run here is asked about later, row by row, with unavailable(), so its
    // absence skips just its own rows.
    QVERIFY2(m_drives.start(), qPrintable(m_drives.errorText()));
}

void TestWebdavProxy::init()
{
    m_env = std::make_unique<TestEnv>();
    // Late lines of the test before have to be in the log before it is counted, or they would be
    // taken for this test's.
    QVERIFY(m_squid->settleLog());
    m_logStart = m_squid->accessLog().size();
}

void TestWebdavProxy::cleanup()
{
    // Temporary files are removed after the writes that left them; none is left for the next test.
    QTRY_COMPARE_WITH_TIMEOUT(drive().temporaryFilesInUse(), 0, 20000);
    // Dropped after the wait above, so the removals end while the test's environment is still
    // there.
    m_env.reset();
}

void TestWebdavProxy::addDriveRows()
{
    QTest::addColumn<QString>("driveName");
    for (const char *name : {"rclone", "nginx"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestWebdavProxy::connectTo(const QString &name, const QString &host)
{
    m_drive = m_drives.drive(name);
    // Static, so it counts on over rows and test functions: p1, p2, p3 and so on. No test sees
    // files that another one left.
    static int folders = 0;
    m_folder = QStringLiteral("p%1").arg(++folders);
    // Made straight on the drive's disk, so the folder exists without any request through the
    // proxy.
    QVERIFY(QDir().mkpath(m_drive.root + u'/' + m_folder));
    const QString url = QStringLiteral("http://%1:%2/").arg(host).arg(m_drive.port);
    QString error;
    // The returned value is not needed: an empty error text means that the connection was made.
    outcome(drive().connect(url, m_drive.user, m_drive.password, QStringLiteral("Site"), QStringLiteral("1")), error);
    QVERIFY2(error.isEmpty(), qPrintable(error + shown(rowLog())));
}

QString TestWebdavProxy::urlOf(const QString &name) const
{
    // Folder and name go in with one arg() call, so a percent sign in the name is not taken for a
    // placeholder. An empty name gives the folder's URL with its closing slash, which logLine()
    // uses as a prefix.
    return QStringLiteral("http://%1:%2/%3/%4").arg(SquidProxy::driveHost()).arg(m_drive.port).arg(m_folder, name);
}

QRegularExpression TestWebdavProxy::logLine(const QString &method, const QString &name, const QString &status) const
{
    // Only the fixed part of the URL is escaped, as name and status are patterns already. For
    // "PROPFIND", "docs/" and "207" it matches a line with the URL ending in /p3/docs/ followed by
    // "TCP_MISS/207". The anchors keep a longer URL, such as that of docs/sub/, from matching.
    return QRegularExpression(u'^' + method + u' ' + QRegularExpression::escape(urlOf(QString())) + name + QStringLiteral(" \\S+/")
                              + status + u'$');
}

QString TestWebdavProxy::curl(const QString &name, const QStringList &args, const QString &output) const
{
    return ProxyChecks::curlStatus(m_squid->proxyUrl(), {m_drive.user, m_drive.password}, urlOf(name), args, output);
}

QStringList TestWebdavProxy::rowLog()
{
    // Requests just answered may not be logged yet, so this waits first. The mark does not move: a
    // second call returns the same lines again, plus any new ones.
    m_squid->settleLog();
    return m_squid->accessLog().mid(m_logStart);
}

void TestWebdavProxy::writes_data()
{
    QTest::addColumn<QString>("driveName");
    QTest::addColumn<bool>("fromDisk");
    QTest::addColumn<bool>("existing");
    for (const char *name : {"rclone", "nginx"}) {
        // The existing column is true in the last row of each drive only; the upload from disk
        // goes onto a new name.
        QTest::addRow("%s: upload from disk", name) << QString::fromLatin1(name) << true << false;
        QTest::addRow("%s: save onto a new name", name) << QString::fromLatin1(name) << false << false;
        QTest::addRow("%s: save over a file", name) << QString::fromLatin1(name) << false << true;
    }
}

// A write lands as curl's PUT beside it lands, its MOVE through the proxy as a plain request:
// the proxy refuses a tunnel to a drive on any port but 443.
void TestWebdavProxy::writes()
{
    QFETCH(QString, driveName);
    QFETCH(bool, fromDisk);
    QFETCH(bool, existing);
    if (const QString why = m_drives.unavailable(driveName); !why.isEmpty())
        QSKIP(qPrintable(why));
    connectTo(driveName, SquidProxy::driveHost());
    // A failed QVERIFY returns from connectTo() only, not from here, so the test has to ask before
    // it goes on.
    if (QTest::currentTestFailed())
        return;
    const QString name = fromDisk ? QStringLiteral("film.bin") : QStringLiteral("index.html");
    const QString curlName = QStringLiteral("curl-") + name;
    const QString folder = m_drive.root + u'/' + m_folder;
    const QByteArray old = "<html>the live site</html>";
    // curl's name gets the old page too, so both writes replace a file and their results stay
    // comparable.
    if (existing)
        QVERIFY(writeFile(folder + u'/' + name, old) && writeFile(folder + u'/' + curlName, old));
    const QByteArray bytes = pattern(fromDisk ? 3 * 1024 * 1024 : 200 * 1024);
    QTemporaryDir local;
    const QString localPath = local.filePath(name);
    // Needed in the save rows as well, since curl -T sends it from disk.
    QVERIFY(writeFile(localPath, bytes));

    const QString error = fromDisk ? awaitError(drive().uploadFileFrom(u'/' + m_folder, name, localPath))
                                   : awaitError(drive().uploadFile(u'/' + m_folder, name, bytes));
    QVERIFY2(error.isEmpty(), qPrintable(error + shown(rowLog())));
    const QString curlStatus = curl(curlName, {QStringLiteral("-T"), localPath});
    // 201 is right for a new name. 204, a replaced file, is accepted only where one was there
    // before.
    QVERIFY2(curlStatus == u"201" || (existing && curlStatus == u"204"), qPrintable(curlStatus));

    // The removals may still be running; a temporary file not yet gone would show up as a third
    // name below.
    QTRY_COMPARE_WITH_TIMEOUT(drive().temporaryFilesInUse(), 0, 20000);
    QCOMPARE(namesOnDisk(folder), (QStringList{curlName, name}));
    QVERIFY(readFile(folder + u'/' + name) == bytes);
    QVERIFY(readFile(folder + u'/' + curlName) == bytes);

    const QStringList log = rowLog();
    // Squid logs the URL a MOVE starts from, not where it goes, so this finds the temporary name.
    // That the bytes reached the right name is shown by the comparison on disk above.
    const QRegularExpression moved = logLine(QStringLiteral("MOVE"), QStringLiteral("\\.~kiv-[^ /]*"), QStringLiteral("20[14]"));
    QVERIFY2(anyMatches(log, moved), qPrintable(QStringLiteral("no MOVE landed through the proxy") + shown(log)));
    // A tunnel that the proxy turns down is logged like "CONNECT host:port TCP_DENIED/403".
    QVERIFY2(!anyMatches(log, QRegularExpression(QStringLiteral("^CONNECT \\S+ TCP_DENIED/"))),
             qPrintable(QStringLiteral("the proxy refused a tunnel") + shown(log)));
}

void TestWebdavProxy::listing_data()
{
    addDriveRows();
}

void TestWebdavProxy::listing()
{
    QFETCH(QString, driveName);
    if (const QString why = m_drives.unavailable(driveName); !why.isEmpty())
        QSKIP(qPrintable(why));
    connectTo(driveName, SquidProxy::driveHost());
    if (QTest::currentTestFailed())
        return;
    const QString docs = m_drive.root + u'/' + m_folder + QStringLiteral("/docs/");
    // connectTo() made the test's folder only, so docs/ and docs/sub/ come into being with these
    // files.
    QVERIFY(writeFile(docs + QStringLiteral("a.txt"), "a") && writeFile(docs + QStringLiteral("b.txt"), "bb")
            && writeFile(docs + QStringLiteral("sub/inner.txt"), "c"));

    QString error;
    // An empty optional means that the call failed, which is not the same as a folder with nothing
    // in it.
    const std::optional<QList<WebDAVItem>> items = outcome(drive().listItems(u'/' + m_folder + QStringLiteral("/docs/")), error);
    QVERIFY2(items, qPrintable(error + shown(rowLog())));
    QStringList names;
    // Gives "a.txt 1" for a file and "sub/" for a folder. inner.txt lies one level deeper and must
    // not appear.
    for (const WebDAVItem &item : *items)
        names << item.name + (item.isDirectory ? QStringLiteral("/") : QString::number(item.size).prepend(u' '));
    names.sort();
    QCOMPARE(names, (QStringList{"a.txt 1", "b.txt 2", "sub/"}));
    QVERIFY2(anyMatches(rowLog(), logLine(QStringLiteral("PROPFIND"), QStringLiteral("docs/"), QStringLiteral("207"))),
             qPrintable(shown(rowLog())));

    // Depth 1 asks for the folder and its direct children, the same level that the client listed.
    QCOMPARE(curl(QStringLiteral("docs/"), {QStringLiteral("-X"), QStringLiteral("PROPFIND"), QStringLiteral("-H"), QStringLiteral("Depth: 1")}),
             QStringLiteral("207"));
    // Stricter than in writes(): not even a tunnel that the proxy allows may be tried.
    QVERIFY2(!anyMatches(rowLog(), QRegularExpression(QStringLiteral("^CONNECT "))), qPrintable(shown(rowLog())));
}

void TestWebdavProxy::download_data()
{
    addDriveRows();
}

void TestWebdavProxy::download()
{
    QFETCH(QString, driveName);
    if (const QString why = m_drives.unavailable(driveName); !why.isEmpty())
        QSKIP(qPrintable(why));
    connectTo(driveName, SquidProxy::driveHost());
    if (QTest::currentTestFailed())
        return;
    const QByteArray bytes = pattern(1024 * 1024);
    QVERIFY(writeFile(m_drive.root + u'/' + m_folder + QStringLiteral("/photo.bin"), bytes));

    QString error;
    // The outer optional is empty when the call failed; the inner one is downloadFile()'s own
    // result.
    const std::optional<std::optional<QByteArray>> got = outcome(drive().downloadFile(u'/' + m_folder + QStringLiteral("/photo.bin")), error);
    QVERIFY2(got, qPrintable(error + shown(rowLog())));
    // An empty inner optional is unequal to any bytes, so it fails here without a check of its
    // own.
    QVERIFY(*got == bytes);
    QVERIFY2(anyMatches(rowLog(), logLine(QStringLiteral("GET"), QStringLiteral("photo\\.bin"), QStringLiteral("200"))),
             qPrintable(shown(rowLog())));

    QTemporaryDir local;
    const QString saved = local.filePath(QStringLiteral("photo.bin"));
    // With no further arguments curl sends a plain GET and writes the body to this path.
    QCOMPARE(curl(QStringLiteral("photo.bin"), {}, saved), QStringLiteral("200"));
    QVERIFY(readFile(saved) == bytes);
    QVERIFY2(!anyMatches(rowLog(), QRegularExpression(QStringLiteral("^CONNECT "))), qPrintable(shown(rowLog())));
}

void TestWebdavProxy::noProxyGoesDirect_data()
{
    addDriveRows();
}

// A drive that no_proxy names is reached directly, by every kind of request. It is named by its
// loopback address, the only name the system resolves, which Qt keeps from any proxy anyway.
void TestWebdavProxy::noProxyGoesDirect()
{
    QFETCH(QString, driveName);
    // Set before connectTo(), so the first request already goes by it, and in force until the test
    // ends.
    const ScopedEnv noProxy("no_proxy", "127.0.0.1");
    if (const QString why = m_drives.unavailable(driveName); !why.isEmpty())
        QSKIP(qPrintable(why));
    connectTo(driveName, QStringLiteral("127.0.0.1"));
    if (QTest::currentTestFailed())
        return;
    const QString folder = u'/' + m_folder;
    const QByteArray bytes = pattern(1024 * 1024);
    QTemporaryDir local;
    QVERIFY(writeFile(local.filePath(QStringLiteral("a.bin")), bytes));

    QCOMPARE(awaitError(drive().uploadFileFrom(folder, QStringLiteral("a.bin"), local.filePath(QStringLiteral("a.bin")))), QString());
    // Goes onto the name just uploaded. The size of 1 and the text "saved" below thus show that
    // the second write replaced the first.
    QCOMPARE(awaitError(drive().uploadFile(folder, QStringLiteral("a.bin"), "saved")), QString());
    QString error;
    const std::optional<QList<WebDAVItem>> items = outcome(drive().listItems(folder), error);
    QVERIFY2(items && items->size() == 1, qPrintable(error));
    const std::optional<std::optional<QByteArray>> got = outcome(drive().downloadFile(folder + QStringLiteral("/a.bin")), error);
    QVERIFY2(got && *got == QByteArray("saved"), qPrintable(error));
    QTRY_COMPARE_WITH_TIMEOUT(drive().temporaryFilesInUse(), 0, 20000);
    QCOMPARE(namesOnDisk(m_drive.root + folder), QStringList{QStringLiteral("a.bin")});

    const QStringList log = rowLog();
    // Looks for the drive's port in any logged line, be it a full URL or the target of a CONNECT.
    // The \b keeps port 4000 from matching inside 40001.
    QVERIFY2(!anyMatches(log, QRegularExpression(QStringLiteral(":%1\\b").arg(m_drive.port))), qPrintable(shown(log)));
}

QTEST_GUILESS_MAIN(TestWebdavProxy)
#include "test_webdav_proxy.moc"
