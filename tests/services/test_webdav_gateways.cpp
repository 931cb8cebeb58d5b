// Writes through the gateways that stand before a drive: Squid as the forward proxy that
// http_proxy names, and nginx as a site's reverse proxy, each before rclone's server. Between the
// gateway and the drive a front cuts PUTs in the middle of their body (rclone keeps the half it
// got) or loses a MOVE's answer; the gateway then answers 502 itself. A cut write fails and leaves
// the file whole, nothing hidden stays behind, and the drive keeps taking writes through a
// temporary name; a MOVE whose answer was lost reaches the drive once.
#include "support/await_task.h"
#include "support/byte_pieces.h"
#include "support/disk_files.h"
#include "support/front_proxy.h"
#include "support/nginx_reverse_proxy.h"
#include "support/proxy_checks.h"
#include "support/rclone_webdav_server.h"
#include "support/scoped_env.h"
#include "support/squid_proxy.h"
#include "support/test_env.h"

#include <services/webdav_service.h>

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <optional>

namespace {

WebDAVService &drive()
{
    return WebDAVService::instance();
}

using BytePieces::pattern;
using DiskFiles::namesOnDisk;
using DiskFiles::readFile;
using DiskFiles::writeFile;

// Both gateways answer 502 when their connection to the drive closes without an answer.
const QString kGatewayFailure = QStringLiteral("Upload failed: a proxy or gateway on the way to the Cloud Drive answered 502.");

// Patterns for a name in the front's log: any of our hidden names, any name.
const QString kHidden = QStringLiteral("\\.~kiv-[^/ ]+");
const QString kAny = QStringLiteral("\\S+");

// A body of its own for each write (`n` tells them apart): larger from disk, as files are.
QByteArray bodyFor(const QString &kind, int n)
{
    return pattern((kind == u"save" ? 256 * 1024 : 3 * 1024 * 1024) + n);
}

} // namespace

class TestWebdavGateways : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void cutWrites_data();
    void cutWrites();
    void lostMoveAnswer_data();
    void lostMoveAnswer();

private:
    // Why that gateway cannot run here; empty when it can.
    QString unavailable(const QString &gateway) const;
    // Puts the row's gateway before `front` and connects the drive through both, in a new folder.
    void connectThrough(const QString &gateway, const FrontProxy &front);
    // "save" from memory, "upload" from a file on disk; the error text, empty once it landed.
    QString write(const QString &kind, const QByteArray &body);
    // The lines of the front's log "<method> <path of `name` in the row's folder> <status>"; the
    // name (m_name when empty) and the status are patterns.
    QStringList lines(const FrontProxy &front, const QString &method, const QString &name, const QString &status) const;
    // One PUT onto a hidden name and its MOVE onto the name, no PUT onto the name itself.
    bool wentThroughHiddenName(const FrontProxy &front) const;
    // The front's log and the gateway's, for a failure's message.
    QString shown(const FrontProxy &front) const;

    std::unique_ptr<RcloneWebdavServer> m_rclone;
    std::unique_ptr<SquidProxy> m_squid;
    std::unique_ptr<NginxReverseProxy> m_nginx;
    std::unique_ptr<ScopedEnv> m_httpProxy;
    std::optional<ProxyChecks::UnsetVariables> m_noProxy;
    std::unique_ptr<TestEnv> m_env;
    QString m_gateway;
    QString m_folder;  // the row's folder on the drive, e.g. "g3"
    qsizetype m_squidLogStart = 0;
    QString m_name = QStringLiteral("index.html");
};

void TestWebdavGateways::initTestCase()
{
    if (RcloneWebdavServer::rcloneProgram().isEmpty())
        QSKIP("rclone is not installed (scripts/install-deps.sh installs it)");
    RcloneWebdavServer::Options options;
    // Each row lays its old file out on disk; rclone is to see it at once.
    options.extraArgs = {QStringLiteral("--dir-cache-time"), QStringLiteral("0s")};
    m_rclone = std::make_unique<RcloneWebdavServer>(options);
    QVERIFY2(m_rclone->start(), qPrintable(m_rclone->errorText()));
    if (SquidProxy::missing().isEmpty()) {
        m_squid = std::make_unique<SquidProxy>();
        QVERIFY2(m_squid->start(), qPrintable(m_squid->errorText()));
    }
    // Set for the Squid rows only; the nginx rows reach their gateway directly.
    m_httpProxy = std::make_unique<ScopedEnv>("http_proxy");
    m_noProxy.emplace({"no_proxy", "NO_PROXY"});
}

void TestWebdavGateways::init()
{
    m_env = std::make_unique<TestEnv>();
}

void TestWebdavGateways::cleanup()
{
    QTRY_COMPARE_WITH_TIMEOUT(drive().temporaryFilesInUse(), 0, 20000);
    m_env.reset();
    m_nginx.reset();
}

QString TestWebdavGateways::unavailable(const QString &gateway) const
{
    if (gateway == u"squid")
        return m_squid ? QString() : SquidProxy::missing();
    return NginxReverseProxy::missing();
}

void TestWebdavGateways::connectThrough(const QString &gateway, const FrontProxy &front)
{
    m_gateway = gateway;
    QString base;
    if (gateway == u"squid") {
        m_httpProxy->set(m_squid->proxyUrl().toUtf8());
        m_squidLogStart = m_squid->accessLog().size();
        // A name only Squid resolves: nothing the client does can go around it.
        base = QStringLiteral("http://%1:%2/").arg(SquidProxy::driveHost()).arg(front.port());
    } else {
        m_httpProxy->unset();
        m_nginx = std::make_unique<NginxReverseProxy>(front.port());
        QVERIFY2(m_nginx->start(), qPrintable(m_nginx->errorText()));
        base = m_nginx->url();
    }
    static int folders = 0;
    m_folder = QStringLiteral("g%1").arg(++folders);
    QVERIFY(QDir().mkpath(m_rclone->rootDir() + u'/' + m_folder));
    const QString error = awaitError(drive().connect(base, m_rclone->user(), m_rclone->password(), QStringLiteral("Site"), QStringLiteral("1")));
    QVERIFY2(error.isEmpty(), qPrintable(error + shown(front)));
}

QString TestWebdavGateways::write(const QString &kind, const QByteArray &body)
{
    const QString folder = u'/' + m_folder;
    if (kind == u"save")
        return awaitError(drive().uploadFile(folder, m_name, body));
    QTemporaryDir local;
    const QString path = local.filePath(m_name);
    if (!writeFile(path, body))
        return QStringLiteral("(cannot write the local file)");
    return awaitError(drive().uploadFileFrom(folder, m_name, path));
}

QStringList TestWebdavGateways::lines(const FrontProxy &front, const QString &method, const QString &name, const QString &status) const
{
    const QString namePattern = name.isEmpty() ? QRegularExpression::escape(m_name) : name;
    return front.log().filter(QRegularExpression(QStringLiteral("^%1 /%2/%3 %4$").arg(method, m_folder, namePattern, status)));
}

bool TestWebdavGateways::wentThroughHiddenName(const FrontProxy &front) const
{
    return lines(front, QStringLiteral("PUT"), kHidden, QStringLiteral("201")).size() == 1
           && lines(front, QStringLiteral("MOVE"), kHidden, QStringLiteral("20[14]")).size() == 1
           && lines(front, QStringLiteral("PUT"), {}, kAny).isEmpty();
}

QString TestWebdavGateways::shown(const FrontProxy &front) const
{
    // Squid logs a request once it has ended: the last lines may be missing.
    const QStringList gatewayLog = m_gateway == u"squid" && m_squid ? m_squid->accessLog().mid(m_squidLogStart)
                                   : m_nginx                       ? m_nginx->accessLog()
                                                                   : QStringList();
    return QStringLiteral("\nWhat reached the drive:\n  ") + front.log().join(QStringLiteral("\n  ")) + QStringLiteral("\nThe ")
           + m_gateway + QStringLiteral(" log of this row:\n  ") + gatewayLog.join(QStringLiteral("\n  "));
}

void TestWebdavGateways::cutWrites_data()
{
    QTest::addColumn<QString>("gateway");
    QTest::addColumn<QStringList>("cut");    // the writes cut in turn: "save" from memory, "upload" from disk
    QTest::addColumn<QStringList>("clean");  // the writes that follow, nothing cut
    for (const char *gateway : {"squid", "nginx"}) {
        const QString name = QString::fromLatin1(gateway);
        QTest::addRow("behind %s: a save cut twice", gateway) << name << QStringList{"save", "save"} << QStringList{"save"};
        QTest::addRow("behind %s: an upload from disk cut 4 times", gateway)
            << name << QStringList{"upload", "upload", "upload", "upload"} << QStringList{"upload"};
        QTest::addRow("behind %s: a cut upload from disk after a cut save", gateway)
            << name << QStringList{"save", "upload"} << QStringList{"save", "upload"};
    }
}

// Each cut write fails with the gateway's status, the name keeps the old body, only the hidden
// name took the half body and it goes; no PUT onto the name follows. The route stays: the clean
// writes afterwards go through a hidden name and a MOVE.
void TestWebdavGateways::cutWrites()
{
    QFETCH(QString, gateway);
    QFETCH(QStringList, cut);
    QFETCH(QStringList, clean);
    if (const QString why = unavailable(gateway); !why.isEmpty())
        QSKIP(qPrintable(why));
    FrontProxy front(m_rclone->port(), FrontProxy::Rule::passThrough);
    connectThrough(gateway, front);
    if (QTest::currentTestFailed())
        return;
    const QString folder = m_rclone->rootDir() + u'/' + m_folder;
    const QString target = folder + u'/' + m_name;
    QByteArray current = "<html>the live site</html>";
    QVERIFY(writeFile(target, current));

    int attempt = 0;
    for (const QString &kind : std::as_const(cut)) {
        ++attempt;
        const QByteArray body = bodyFor(kind, attempt);
        front.clearLog();
        front.cutNextPuts(1);
        const QString error = write(kind, body);
        const QString which = QStringLiteral("cut %1 %2: ").arg(kind).arg(attempt);
        const QByteArray held = readFile(target);
        QVERIFY2(held == current || held == body,
                 qPrintable(which + QStringLiteral("the name holds %1 bytes, neither body whole").arg(held.size()) + shown(front)));
        QVERIFY2(error == kGatewayFailure, qPrintable(which + QStringLiteral("\"%1\"").arg(error) + shown(front)));
        QVERIFY2(held == current, qPrintable(which + QStringLiteral("the old file was replaced") + shown(front)));
        QCOMPARE(front.putsToCut(), 0);

        // The half body under the hidden name goes once the failure is raised.
        QTRY_COMPARE_WITH_TIMEOUT(drive().temporaryFilesInUse(), 0, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(namesOnDisk(folder), QStringList{m_name}, 10000);
        const QStringList puts = lines(front, QStringLiteral("PUT"), kAny, kAny);
        QVERIFY2(puts.size() == 1 && puts == lines(front, QStringLiteral("PUT"), kHidden, QStringLiteral("cut")),
                 qPrintable(which + QStringLiteral("one PUT onto a hidden name, cut, is all that should reach the drive") + shown(front)));
        const QString hidden = puts.first().section(u' ', 1, 1).section(u'/', -1);
        QVERIFY2(lines(front, QStringLiteral("DELETE"), QRegularExpression::escape(hidden), QStringLiteral("20[04]")).size() == 1,
                 qPrintable(which + QStringLiteral("the hidden name was not removed") + shown(front)));
        QVERIFY2(lines(front, QStringLiteral("MOVE"), kAny, kAny).isEmpty(), qPrintable(which + shown(front)));
    }

    for (const QString &kind : std::as_const(clean)) {
        ++attempt;
        const QByteArray body = bodyFor(kind, attempt);
        front.clearLog();
        const QString error = write(kind, body);
        const QString which = QStringLiteral("clean %1 %2: ").arg(kind).arg(attempt);
        QVERIFY2(error.isEmpty(), qPrintable(which + error + shown(front)));
        QVERIFY2(readFile(target) == body, qPrintable(which + QStringLiteral("the name does not hold the new body")));
        QTRY_COMPARE_WITH_TIMEOUT(drive().temporaryFilesInUse(), 0, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(namesOnDisk(folder), QStringList{m_name}, 10000);
        QVERIFY2(wentThroughHiddenName(front), qPrintable(which + QStringLiteral("not one PUT onto a hidden name and one MOVE") + shown(front)));
        current = body;
    }
}

void TestWebdavGateways::lostMoveAnswer_data()
{
    QTest::addColumn<QString>("gateway");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("overAFile");
    for (const char *gateway : {"squid", "nginx"}) {
        const QString name = QString::fromLatin1(gateway);
        QTest::addRow("behind %s: a save over a file", gateway) << name << QStringLiteral("save") << true;
        QTest::addRow("behind %s: an upload from disk onto a new name", gateway) << name << QStringLiteral("upload") << false;
    }
}

// The gateway's 502 to a MOVE that the drive carried out tells nothing: the MOVE is not sent
// again, the body lands on the name, and the next write still goes through a hidden name.
void TestWebdavGateways::lostMoveAnswer()
{
    QFETCH(QString, gateway);
    QFETCH(QString, kind);
    QFETCH(bool, overAFile);
    if (const QString why = unavailable(gateway); !why.isEmpty())
        QSKIP(qPrintable(why));
    FrontProxy front(m_rclone->port(), FrontProxy::Rule::loseFirstMoveAnswer);
    connectThrough(gateway, front);
    if (QTest::currentTestFailed())
        return;
    const QString folder = m_rclone->rootDir() + u'/' + m_folder;
    const QString target = folder + u'/' + m_name;
    if (overAFile)
        QVERIFY(writeFile(target, "<html>the live site</html>"));

    const QByteArray body = bodyFor(kind, 0);
    front.clearLog();
    const QString error = write(kind, body);
    QVERIFY2(error.isEmpty(), qPrintable(error + shown(front)));
    QVERIFY2(readFile(target) == body, qPrintable(QStringLiteral("the name does not hold the new body") + shown(front)));
    QTRY_COMPARE_WITH_TIMEOUT(drive().temporaryFilesInUse(), 0, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(namesOnDisk(folder), QStringList{m_name}, 10000);
    const QStringList moves = lines(front, QStringLiteral("MOVE"), kAny, kAny);
    QVERIFY2(moves.size() == 1 && moves == lines(front, QStringLiteral("MOVE"), kHidden, QStringLiteral("dropped")),
             qPrintable(QStringLiteral("the MOVE should reach the drive once") + shown(front)));

    front.clearLog();
    const QByteArray later = bodyFor(QStringLiteral("save"), 1);
    QCOMPARE(write(QStringLiteral("save"), later), QString());
    QVERIFY(readFile(target) == later);
    QTRY_COMPARE_WITH_TIMEOUT(drive().temporaryFilesInUse(), 0, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(namesOnDisk(folder), QStringList{m_name}, 10000);
    QVERIFY2(wentThroughHiddenName(front), qPrintable(QStringLiteral("the next save did not go through a hidden name and a MOVE") + shown(front)));
}

QTEST_GUILESS_MAIN(TestWebdavGateways)
#include "test_webdav_gateways.moc"
