// The drive client behind a real SOCKS5 proxy, as curl works behind it: dante, found through
// http_proxy, in front of rclone and nginx on loopback, once without and once with a user name.
// What reached each drive is read from the drive's own system calls: the connections it took
// (every one of them dante's) and how each name came into place (a MOVE of a hidden temporary
// file, or a plain PUT).
#include "support/await_task.h"
#include "support/byte_pieces.h"
#include "support/dante_proxy.h"
#include "support/disk_files.h"
#include "support/drive_trace.h"
#include "support/loopback_drives.h"
#include "support/proxy_checks.h"
#include "support/scoped_env.h"
#include "support/task_outcome.h"
#include "support/test_env.h"

#include <services/webdav_service.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>
#include <algorithm>
#include <functional>
#include <optional>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

WebDAVService &drive()
{
    return WebDAVService::instance();
}

using BytePieces::pattern;
using DiskFiles::namesOnDisk;
using DiskFiles::readFile;
using DiskFiles::writeFile;

struct Drive : LoopbackDrives::Drive {
    DriveTrace *trace = nullptr;
};

// The status curl gets for the same request through the proxy, which resolves the drive's name;
// the body goes to `output`.
QString curlThroughSocks(const DanteProxy &proxy, const Drive &drive, const QString &url, const QStringList &args,
                         const QString &output)
{
    // Only the proxy named here.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"http_proxy", "https_proxy", "all_proxy", "no_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "NO_PROXY"})
        environment.remove(QString::fromLatin1(name));
    std::optional<ProxyChecks::Account> proxyAccount;
    if (!proxy.user().isEmpty())
        proxyAccount = ProxyChecks::Account{proxy.user(), proxy.password()};
    const QString config = QStringLiteral("socks5-hostname = \"127.0.0.1:%1\"\n").arg(proxy.port())
                           + ProxyChecks::accountsConfig({drive.user, drive.password}, proxyAccount);
    return ProxyChecks::curlStatusWith({}, config, url, args, output, environment);
}

QString shown(const QList<DriveTrace::Event> &events)
{
    QStringList lines;
    for (const DriveTrace::Event &event : events)
        lines << event.line;
    return QStringLiteral("\nWhat the drive did (accepted, opened for writing, renamed):\n  ") + lines.join(QStringLiteral("\n  "));
}

bool isName(const QString &path, const QString &folder, const QString &name)
{
    return path.endsWith(u'/' + folder + u'/' + name);
}

// The name came into place by a MOVE of one of our hidden temporary files beside it.
bool isMoveOnto(const DriveTrace::Event &event, const QString &folder, const QString &name)
{
    return event.kind == DriveTrace::Event::Kind::renamed && isName(event.path, folder, name)
           && QFileInfo(event.from).path() == QFileInfo(event.path).path() && QFileInfo(event.from).fileName().startsWith(QStringLiteral(".~kiv-"));
}

// The name was written by a PUT: opened for writing, or renamed there from the server's own
// temporary folder.
bool isPutOnto(const DriveTrace::Event &event, const QString &folder, const QString &name)
{
    return isName(event.path, folder, name) && event.kind != DriveTrace::Event::Kind::accepted && !isMoveOnto(event, folder, name);
}

int countOf(const QList<DriveTrace::Event> &events, const std::function<bool(const DriveTrace::Event &)> &test)
{
    return int(std::count_if(events.begin(), events.end(), test));
}

// Empty when the drive accepted connections and each came from `proxy`; else what was wrong.
QString connectionsNotThrough(const QList<DriveTrace::Event> &events, const DanteProxy &proxy, quint16 drivePort)
{
    const QSet<quint16> relayed = proxy.portsTowards(drivePort);
    QStringList around;
    int accepted = 0;
    for (const DriveTrace::Event &event : events) {
        if (event.kind != DriveTrace::Event::Kind::accepted)
            continue;
        ++accepted;
        if (!relayed.contains(event.peerPort))
            around << QString::number(event.peerPort);
    }
    if (accepted == 0)
        return QStringLiteral("the drive accepted no connection");
    if (!around.isEmpty())
        return QStringLiteral("the drive accepted connections from ports dante did not connect from: ") + around.join(u' ');
    return {};
}

// While it lives, the process's standard output (descriptor 1) is one end of a connected socket
// pair; what arrives at the other end is kept. Qt's messages go to standard error meanwhile
// (Qt Test prints them to standard output).
class StdoutOnSocket {
public:
    StdoutOnSocket()
    {
        int ends[2];
        std::fflush(stdout);
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
            return;
        m_saved = ::fcntl(1, F_DUPFD_CLOEXEC, 0);
        if (m_saved < 0 || ::dup2(ends[0], 1) < 0) {
            if (m_saved >= 0)
                ::close(m_saved);
            ::close(ends[0]);
            ::close(ends[1]);
            return;
        }
        ::close(ends[0]);
        m_peer = ends[1];
        ::fcntl(m_peer, F_SETFL, O_NONBLOCK);
        // Read as it comes, so a writer never waits for room.
        m_notifier = std::make_unique<QSocketNotifier>(m_peer, QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(), [this] { drain(); });
        m_previousHandler = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &message) {
            std::fprintf(stderr, "%s\n", qPrintable(message));
        });
    }
    ~StdoutOnSocket() { restore(); }
    StdoutOnSocket(const StdoutOnSocket &) = delete;
    StdoutOnSocket &operator=(const StdoutOnSocket &) = delete;

    bool active() const { return m_peer >= 0; }

    // The real standard output back; what arrived meanwhile.
    QByteArray restore()
    {
        if (!active())
            return m_arrived;
        qInstallMessageHandler(m_previousHandler);
        // What the process wrote through stdio meanwhile counts too.
        std::fflush(stdout);
        ::dup2(m_saved, 1);
        ::close(m_saved);
        drain();
        m_notifier.reset();
        ::close(m_peer);
        m_peer = -1;
        return m_arrived;
    }

private:
    void drain()
    {
        char buffer[65536];
        for (;;) {
            const ssize_t got = ::read(m_peer, buffer, sizeof buffer);
            if (got > 0)
                m_arrived.append(buffer, got);
            else if (got == 0 || errno != EINTR)
                return;
        }
    }

    int m_saved = -1;
    int m_peer = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QtMessageHandler m_previousHandler = nullptr;
    QByteArray m_arrived;
};

// How much arrived, and its first line (a request line, say), never what follows it.
QString described(const QByteArray &bytes)
{
    const qsizetype end = bytes.indexOf('\n');
    return QStringLiteral("%1 bytes, beginning \"%2\"").arg(bytes.size()).arg(QString::fromLatin1(bytes.left(qMin<qsizetype>(end < 0 ? 80 : end, 80)).trimmed()));
}

} // namespace

class TestWebdavSocks : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    // First, so that its upload opens the process's first connection through a SOCKS proxy: Qt
    // numbers those 1, 2, 3, ... where a socket would have its descriptor.
    void stdoutUntouched();
    void roundTrip_data();
    void roundTrip();

private:
    // The drive, through `proxy`, in a folder of this test's own.
    void useDrive(const QString &name, const DanteProxy &proxy);
    QString driveUrl() const;
    QString urlOf(const QString &name) const;
    QString curl(const QString &name, const QStringList &args, const QString &output = QStringLiteral("/dev/null")) const;

    std::unique_ptr<DanteProxy> m_socks;
    std::unique_ptr<DanteProxy> m_socksWithUser;
    std::unique_ptr<ScopedEnv> m_httpProxy;
    std::optional<ProxyChecks::UnsetVariables> m_otherProxies;
    LoopbackDrives m_drives;
    std::unique_ptr<DriveTrace> m_rcloneTrace;
    std::unique_ptr<DriveTrace> m_nginxTrace;
    std::unique_ptr<TestEnv> m_env;
    Drive m_drive;
    const DanteProxy *m_proxy = nullptr;
    QString m_folder;  // this test's folder on the drive, e.g. "s3"
};

void TestWebdavSocks::initTestCase()
{
    if (const QString missing = DanteProxy::missing(); !missing.isEmpty())
        QSKIP(qPrintable(missing));
    if (const QString missing = DriveTrace::missing(); !missing.isEmpty())
        QSKIP(qPrintable(missing));
    m_socks = std::make_unique<DanteProxy>();
    QVERIFY2(m_socks->start(), qPrintable(m_socks->errorText()));
    if (DanteProxy::missingForUser().isEmpty()) {
        m_socksWithUser = std::make_unique<DanteProxy>();
        m_socksWithUser->requireUser(QStringLiteral("kiv-socks"), QUuid::createUuid().toString(QUuid::Id128));
        QVERIFY2(m_socksWithUser->start(), qPrintable(m_socksWithUser->errorText()));
    }
    // The client finds the proxy as any program does, from http_proxy alone.
    m_httpProxy = std::make_unique<ScopedEnv>("http_proxy");
    m_otherProxies.emplace({"https_proxy", "all_proxy", "no_proxy", "NO_PROXY"});

    QVERIFY2(m_drives.start(), qPrintable(m_drives.errorText()));
    if (m_drives.unavailable(QStringLiteral("rclone")).isEmpty()) {
        m_rcloneTrace = std::make_unique<DriveTrace>();
        QVERIFY2(m_rcloneTrace->attach(m_drives.drive(QStringLiteral("rclone")).root), qPrintable(m_rcloneTrace->errorText()));
    }
    if (m_drives.unavailable(QStringLiteral("nginx")).isEmpty()) {
        m_nginxTrace = std::make_unique<DriveTrace>();
        // nginx is started with its private folder (the drive's parent) as its prefix.
        const QString prefix = QFileInfo(m_drives.drive(QStringLiteral("nginx")).root).path();
        QVERIFY2(m_nginxTrace->attach(prefix), qPrintable(m_nginxTrace->errorText()));
    }
}

void TestWebdavSocks::init()
{
    m_env = std::make_unique<TestEnv>();
}

void TestWebdavSocks::cleanup()
{
    // Temporary files are removed after the writes that left them; none is left for the next test.
    QTRY_COMPARE_WITH_TIMEOUT(drive().temporaryFilesInUse(), 0, 20000);
    m_env.reset();
}

void TestWebdavSocks::useDrive(const QString &name, const DanteProxy &proxy)
{
    m_drive = Drive{m_drives.drive(name), name == u"nginx" ? m_nginxTrace.get() : m_rcloneTrace.get()};
    m_proxy = &proxy;
    m_httpProxy->set(proxy.proxyUrl().toUtf8());
    static int folders = 0;
    m_folder = QStringLiteral("s%1").arg(++folders);
    QVERIFY(QDir().mkpath(m_drive.root + u'/' + m_folder));
}

QString TestWebdavSocks::driveUrl() const
{
    return QStringLiteral("http://%1:%2/").arg(DanteProxy::driveHost()).arg(m_drive.port);
}

QString TestWebdavSocks::urlOf(const QString &name) const
{
    return driveUrl() + m_folder + u'/' + name;
}

QString TestWebdavSocks::curl(const QString &name, const QStringList &args, const QString &output) const
{
    return curlThroughSocks(*m_proxy, m_drive, urlOf(name), args, output);
}

// Nothing of an upload from disk or a save reaches the process's standard output when that is a
// socket: the requests go to the proxy's connection, and land as they do anywhere.
void TestWebdavSocks::stdoutUntouched()
{
    const QString driveName = m_drives.unavailable(QStringLiteral("rclone")).isEmpty() ? QStringLiteral("rclone") : QStringLiteral("nginx");
    if (const QString why = m_drives.unavailable(driveName); !why.isEmpty())
        QSKIP(qPrintable(why));
    useDrive(driveName, *m_socks);
    // Connected without a request, so that the upload opens the first proxied connection.
    drive().setConnectionForTest(driveUrl(), m_drive.user, m_drive.password);
    const QString folder = u'/' + m_folder;
    const QByteArray film = pattern(3 * 1024 * 1024);
    const QByteArray saved = "<html>saved</html>";
    QTemporaryDir local;
    QVERIFY(writeFile(local.filePath(QStringLiteral("film.bin")), film));
    m_drive.trace->mark();

    QString uploadError;
    QString saveError;
    QByteArray arrived;
    {
        StdoutOnSocket stdoutSocket;
        QVERIFY2(stdoutSocket.active(), "cannot put a socket on standard output");
        uploadError = awaitError(drive().uploadFileFrom(folder, QStringLiteral("film.bin"), local.filePath(QStringLiteral("film.bin"))));
        if (uploadError.isEmpty())
            saveError = awaitError(drive().uploadFile(folder, QStringLiteral("page.html"), saved));
        arrived = stdoutSocket.restore();
    }
    QVERIFY2(arrived.isEmpty(), qPrintable(QStringLiteral("arrived on standard output: ") + described(arrived)));
    QVERIFY2(uploadError.isEmpty(), qPrintable(uploadError));
    QVERIFY2(saveError.isEmpty(), qPrintable(saveError));

    QTRY_COMPARE_WITH_TIMEOUT(drive().temporaryFilesInUse(), 0, 20000);
    const QString onDisk = m_drive.root + folder;
    QCOMPARE(namesOnDisk(onDisk), (QStringList{"film.bin", "page.html"}));
    QVERIFY(readFile(onDisk + QStringLiteral("/film.bin")) == film);
    QCOMPARE(readFile(onDisk + QStringLiteral("/page.html")), saved);
    const QList<DriveTrace::Event> events = m_drive.trace->sinceMark();
    for (const QString &name : {QStringLiteral("film.bin"), QStringLiteral("page.html")}) {
        QVERIFY2(countOf(events, [&](const DriveTrace::Event &e) { return isMoveOnto(e, m_folder, name); }) == 1,
                 qPrintable(name + QStringLiteral(" did not come into place by one MOVE") + shown(events)));
        QVERIFY2(countOf(events, [&](const DriveTrace::Event &e) { return isPutOnto(e, m_folder, name); }) == 0,
                 qPrintable(QStringLiteral("a plain PUT onto ") + name + QStringLiteral(" reached the drive") + shown(events)));
    }
    const QString around = connectionsNotThrough(events, *m_proxy, m_drive.port);
    QVERIFY2(around.isEmpty(), qPrintable(around + shown(events)));
}

void TestWebdavSocks::roundTrip_data()
{
    QTest::addColumn<QString>("driveName");
    QTest::addColumn<bool>("withUser");
    QTest::addColumn<bool>("fromDisk");
    QTest::addColumn<bool>("existing");
    for (const char *name : {"rclone", "nginx"}) {
        for (const bool withUser : {false, true}) {
            const char *proxy = withUser ? "socks5 with a user" : "socks5";
            QTest::addRow("%s, %s: upload from disk", name, proxy) << QString::fromLatin1(name) << withUser << true << false;
            QTest::addRow("%s, %s: save onto a new name", name, proxy) << QString::fromLatin1(name) << withUser << false << false;
            QTest::addRow("%s, %s: save over a file", name, proxy) << QString::fromLatin1(name) << withUser << false << true;
        }
    }
}

// A write lands through the proxy as curl's PUT beside it lands, by a MOVE of a hidden temporary
// file and no PUT onto the name, and nothing of it is left; the folder then lists, and the file
// downloads, as curl sees them. The drive takes no connection but the proxy's.
void TestWebdavSocks::roundTrip()
{
    QFETCH(QString, driveName);
    QFETCH(bool, withUser);
    QFETCH(bool, fromDisk);
    QFETCH(bool, existing);
    if (const QString why = m_drives.unavailable(driveName); !why.isEmpty())
        QSKIP(qPrintable(why));
    if (withUser && !m_socksWithUser)
        QSKIP(qPrintable(DanteProxy::missingForUser()));
    useDrive(driveName, withUser ? *m_socksWithUser : *m_socks);
    QString error;
    outcome(drive().connect(driveUrl(), m_drive.user, m_drive.password, QStringLiteral("Site"), QStringLiteral("1")), error);
    QVERIFY2(error.isEmpty(), qPrintable(error));

    const QString name = fromDisk ? QStringLiteral("film.bin") : QStringLiteral("index.html");
    const QString curlName = QStringLiteral("curl-") + name;
    const QString folder = m_drive.root + u'/' + m_folder;
    const QByteArray old = "<html>the live site</html>";
    if (existing)
        QVERIFY(writeFile(folder + u'/' + name, old) && writeFile(folder + u'/' + curlName, old));
    const QByteArray bytes = pattern(fromDisk ? 3 * 1024 * 1024 : 200 * 1024);
    QTemporaryDir local;
    const QString localPath = local.filePath(name);
    QVERIFY(writeFile(localPath, bytes));
    m_drive.trace->mark();

    error = fromDisk ? awaitError(drive().uploadFileFrom(u'/' + m_folder, name, localPath))
                     : awaitError(drive().uploadFile(u'/' + m_folder, name, bytes));
    QVERIFY2(error.isEmpty(), qPrintable(error + shown(m_drive.trace->sinceMark())));
    const QString curlStatus = curl(curlName, {QStringLiteral("-T"), localPath});
    QVERIFY2(curlStatus == u"201" || (existing && curlStatus == u"204"), qPrintable(curlStatus));

    QTRY_COMPARE_WITH_TIMEOUT(drive().temporaryFilesInUse(), 0, 20000);
    QCOMPARE(namesOnDisk(folder), (QStringList{curlName, name}));
    QVERIFY(readFile(folder + u'/' + name) == bytes);
    QVERIFY(readFile(folder + u'/' + curlName) == bytes);

    QList<DriveTrace::Event> events = m_drive.trace->sinceMark();
    QVERIFY2(countOf(events, [&](const DriveTrace::Event &e) { return isMoveOnto(e, m_folder, name); }) == 1,
             qPrintable(QStringLiteral("the write did not come into place by one MOVE") + shown(events)));
    QVERIFY2(countOf(events, [&](const DriveTrace::Event &e) { return isPutOnto(e, m_folder, name); }) == 0,
             qPrintable(QStringLiteral("a plain PUT onto the name reached the drive") + shown(events)));
    // What a plain PUT looks like from here: curl's.
    QVERIFY2(countOf(events, [&](const DriveTrace::Event &e) { return isPutOnto(e, m_folder, curlName); }) > 0,
             qPrintable(QStringLiteral("curl's PUT did not show") + shown(events)));

    const std::optional<QList<WebDAVItem>> items = outcome(drive().listItems(u'/' + m_folder), error);
    QVERIFY2(items, qPrintable(error));
    QStringList listed;
    for (const WebDAVItem &item : *items)
        listed << item.name + u' ' + (item.isDirectory ? QStringLiteral("folder") : QString::number(item.size));
    listed.sort();
    const QString size = QString::number(bytes.size());
    QCOMPARE(listed, (QStringList{curlName + u' ' + size, name + u' ' + size}));
    QTemporaryDir answers;
    const QString listing = answers.filePath(QStringLiteral("listing.xml"));
    QCOMPARE(curl(QString(), {QStringLiteral("-X"), QStringLiteral("PROPFIND"), QStringLiteral("-H"), QStringLiteral("Depth: 1")}, listing),
             QStringLiteral("207"));
    QVERIFY2(readFile(listing).contains(name.toUtf8()) && readFile(listing).contains(curlName.toUtf8()), readFile(listing).constData());

    const std::optional<std::optional<QByteArray>> got = outcome(drive().downloadFile(u'/' + m_folder + u'/' + name), error);
    QVERIFY2(got, qPrintable(error));
    QVERIFY(*got == bytes);
    const QString saved = answers.filePath(name);
    QCOMPARE(curl(name, {}, saved), QStringLiteral("200"));
    QVERIFY(readFile(saved) == bytes);

    events = m_drive.trace->sinceMark();
    const QString around = connectionsNotThrough(events, *m_proxy, m_drive.port);
    QVERIFY2(around.isEmpty(), qPrintable(around + shown(events)));
}

QTEST_GUILESS_MAIN(TestWebdavSocks)
#include "test_webdav_socks.moc"
