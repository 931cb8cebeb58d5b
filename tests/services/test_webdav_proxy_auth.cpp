// The drive client behind a real Squid that asks for a password or limits request bodies, as
// curl works behind the same proxy. A refusal of the proxy's own is the write's answer at once:
// the body is not sent again and again, nothing goes onto the name, the file there stays whole.
#include "support/await_task.h"
#include "support/byte_pieces.h"
#include "support/disk_files.h"
#include "support/loopback_drives.h"
#include "support/proxy_checks.h"
#include "support/scoped_env.h"
#include "support/squid_proxy.h"
#include "support/test_env.h"

#include <services/webdav_service.h>

#include <QDir>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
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
using ProxyChecks::anyMatches;
using ProxyChecks::countMatches;
using ProxyChecks::shown;

// A qint64, so that products such as 5 * kMiB have the exact type the data columns declare; QTest
// does not convert between integer types.
constexpr qint64 kMiB = 1024 * 1024;

// A refusal ends well within this; the old way took minutes. No measure of speed.
constexpr qint64 kRefusalBoundMs = 10000;

// Squid answers 407 to a wrong password and to a missing one, so both rows expect this same text.
const QString kProxyRefusedPassword = QStringLiteral("Upload failed: the proxy asks for a password (407).");

// For 413 the text ends with "answered 413.", which sets a refusal on the way apart from the
// drive's own "Upload failed (413).".
QString gatewayAnswered(int status)
{
    return QStringLiteral("Upload failed: a proxy or gateway on the way to the Cloud Drive answered %1.").arg(status);
}

} // namespace

// The drives run for the whole class, but each row starts a Squid of its own, because the rows
// differ in the proxy's rules. writes() therefore also sets http_proxy itself and keeps its own
// place in that Squid's log.
class TestWebdavProxyAuth : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void writes_data();
    void writes();

private:
    // The URL of a name in this test's folder, through the proxy.
    QString urlOf(const QString &name) const;

    std::optional<ProxyChecks::UnsetVariables> m_noProxy;
    LoopbackDrives m_drives;
    std::unique_ptr<TestEnv> m_env;
    LoopbackDrives::Drive m_drive;
    QString m_folder;  // this test's folder on the drive, e.g. "a3"
};

void TestWebdavProxyAuth::initTestCase()
{
    if (const QString missing = SquidProxy::missing(); !missing.isEmpty())
        QSKIP(qPrintable(missing));
    // Asked for up front for the whole class, so where the password part is missing the size rows
    // are skipped too.
    if (const QString missing = SquidProxy::authMissing(); !missing.isEmpty())
        QSKIP(qPrintable(missing));
    m_noProxy.emplace({"no_proxy", "NO_PROXY"});
    QVERIFY2(m_drives.start(), qPrintable(m_drives.errorText()));
}

void TestWebdavProxyAuth::init()
{
    m_env = std::make_unique<TestEnv>();
}

void TestWebdavProxyAuth::cleanup()
{
    // By now the row's own Squid and http_proxy are out of scope, so writes() does its own wait
    // while the proxy still runs. This one covers a row that ended early.
    QTRY_COMPARE_WITH_TIMEOUT(drive().temporaryFilesInUse(), 0, 20000);
    m_env.reset();
}

QString TestWebdavProxyAuth::urlOf(const QString &name) const
{
    // An empty name gives the folder's URL with its closing slash, the prefix of the log patterns
    // in writes().
    return QStringLiteral("http://%1:%2/%3/%4").arg(SquidProxy::driveHost()).arg(m_drive.port).arg(m_folder, name);
}

void TestWebdavProxyAuth::writes_data()
{
    QTest::addColumn<QString>("driveName");
    // The proxy asks for a password; the one in http_proxy is "right", "wrong" or none ("").
    QTest::addColumn<bool>("asksPassword");
    QTest::addColumn<QString>("givenPassword");
    // Squid's request_body_max_size; 0 for none.
    QTest::addColumn<qint64>("bodyMaxSize");
    QTest::addColumn<qint64>("diskSize");
    QTest::addColumn<qint64>("saveSize");
    // Empty when the writes land.
    QTest::addColumn<QString>("error");
    // 201 wherever the write is allowed, as curl's name is new in every row.
    QTest::addColumn<QString>("curlStatus");
    for (const char *name : {"rclone", "nginx"}) {
        const QString drive = QString::fromLatin1(name);
        // The zero is written as qint64(0) because the column takes exactly that type. The sizes
        // come to 20971520 bytes from disk and 5242880 for the save.
        QTest::addRow("%s: the right password", name) << drive << true << QStringLiteral("right") << qint64(0) << 20 * kMiB << 5 * kMiB
                                                      << QString() << QStringLiteral("201");
        QTest::addRow("%s: a wrong password", name) << drive << true << QStringLiteral("wrong") << qint64(0) << 20 * kMiB << 5 * kMiB
                                                    << kProxyRefusedPassword << QStringLiteral("407");
        QTest::addRow("%s: no password", name) << drive << true << QString() << qint64(0) << 20 * kMiB << 5 * kMiB
                                               << kProxyRefusedPassword << QStringLiteral("407");
        // Both bodies are 5 MiB against a limit of 1 MiB. No password is asked for, so the size is
        // the only ground for a refusal.
        QTest::addRow("%s: a body over request_body_max_size", name) << drive << false << QString() << kMiB << 5 * kMiB << 5 * kMiB
                                                                     << gatewayAnswered(413) << QStringLiteral("413");
    }
}

// An upload from disk and a save, each over an older file of the same name, and curl's upload
// beside them through the same proxy.
void TestWebdavProxyAuth::writes()
{
    QFETCH(QString, driveName);
    QFETCH(bool, asksPassword);
    QFETCH(QString, givenPassword);
    QFETCH(qint64, bodyMaxSize);
    QFETCH(qint64, diskSize);
    QFETCH(qint64, saveSize);
    QFETCH(QString, error);
    QFETCH(QString, curlStatus);
    if (const QString why = m_drives.unavailable(driveName); !why.isEmpty())
        QSKIP(qPrintable(why));

    const QString proxyUser = QStringLiteral("kiv-proxy-user");
    // New for each row, in hex after "pw-". The wrong password puts "not-" before it and so can
    // never equal it.
    const QString proxyPassword = QStringLiteral("pw-%1").arg(QRandomGenerator::global()->generate64(), 0, 16);
    SquidProxy squid;
    // The rules are given before start(), and Squid keeps them for the whole row.
    if (asksPassword)
        squid.requireBasicAuth(proxyUser, proxyPassword);
    if (bodyMaxSize > 0)
        squid.setRequestBodyMaxSize(bodyMaxSize);
    QVERIFY2(squid.start(), qPrintable(squid.errorText()));
    // Stays empty when no password is given. The client, through http_proxy, and curl further down
    // get the same account, so their results can be compared.
    std::optional<ProxyChecks::Account> proxyAccount;
    if (givenPassword == u"right")
        proxyAccount = ProxyChecks::Account{proxyUser, proxyPassword};
    else if (givenPassword == u"wrong")
        proxyAccount = ProxyChecks::Account{proxyUser, QStringLiteral("not-") + proxyPassword};
    // Declared after squid and so undone before it is destroyed: the variable never outlasts the
    // proxy it names.
    const ScopedEnv httpProxy("http_proxy", (proxyAccount ? squid.proxyUrl(proxyAccount->user, proxyAccount->password)
                                                          : squid.proxyUrl()).toUtf8());

    m_drive = m_drives.drive(driveName);
    static int folders = 0;
    // The static counter gives each row a new folder, a1, a2 and so on, also across the two
    // drives.
    m_folder = QStringLiteral("a%1").arg(++folders);
    const QString folder = m_drive.root + u'/' + m_folder;
    QVERIFY(QDir().mkpath(folder));
    const QString base = QStringLiteral("http://%1:%2/").arg(SquidProxy::driveHost()).arg(m_drive.port);
    // Where the writes are to land, connect() itself has to get through the proxy. Where a refusal
    // is due, the connection is put in place without it, so the refusal that is judged is the one
    // given to the write.
    if (error.isEmpty()) {
        QCOMPARE(awaitError(drive().connect(base, m_drive.user, m_drive.password, QStringLiteral("Site"), QStringLiteral("1"))), QString());
    } else {
        // Connected before the proxy came to refuse.
        drive().setConnectionForTest(base, m_drive.user, m_drive.password);
    }

    const QByteArray old = "<html>the live site</html>";
    const QString diskName = QStringLiteral("film.bin");
    const QString saveName = QStringLiteral("index.html");
    // Both names hold the old page beforehand, so a refused write can be shown to have left it
    // alone.
    QVERIFY(writeFile(folder + u'/' + diskName, old) && writeFile(folder + u'/' + saveName, old));
    const QByteArray diskBytes = pattern(diskSize);
    const QByteArray saveBytes = pattern(saveSize);
    QTemporaryDir local;
    const QString localPath = local.filePath(diskName);
    QVERIFY(writeFile(localPath, diskBytes));

    // Matches a PUT to any name in this folder, temporary or final, with any status, so that each
    // sending of the body is counted.
    const QRegularExpression anyPut(QStringLiteral("^PUT ") + QRegularExpression::escape(urlOf(QString())));
    // The move from a temporary name that ended with 201 or 204; a refused one does not match.
    const QRegularExpression moved(QStringLiteral("^MOVE ") + QRegularExpression::escape(urlOf(QString()))
                                   + QStringLiteral("\\.~kiv-[^ /]* \\S+/20[14]$"));
    QStringList log;
    qsizetype logStart = 0;
    // What Squid logged since the last call.
    const auto attemptLog = [&] {
        const bool settled = squid.settleLog();
        const QStringList all = squid.accessLog();
        // Takes only the lines added since the last call. If the first call saw 3 lines and the
        // next sees 8, the second one gives the last 5.
        log = all.mid(logStart);
        logStart = all.size();
        return settled;
    };
    // Moves the mark past what connecting logged, so the first attempt is charged with its own
    // requests only.
    QVERIFY(attemptLog());
    // The write is kept as a function because a QCoro task starts running when it is called: held
    // as tasks, both writes would be under way before the loop began. The lambdas refer to locals
    // that outlive the loop.
    const struct Attempt {
        QString kind;
        QString name;
        std::function<QCoro::Task<>()> write;
        QByteArray bytes;
    } attempts[] = {
        {QStringLiteral("upload from disk"), diskName, [&] { return drive().uploadFileFrom(u'/' + m_folder, diskName, localPath); }, diskBytes},
        {QStringLiteral("save"), saveName, [&] { return drive().uploadFile(u'/' + m_folder, saveName, saveBytes); }, saveBytes},
    };
    for (const Attempt &attempt : attempts) {
        QElapsedTimer took;
        took.start();
        // The old way went on for minutes: a refusal is not waited for that long.
        const QString got = awaitError(attempt.write(), error.isEmpty() ? 120000 : 30000);
        // Read before attemptLog(), so the wait for Squid's log does not count as time of the
        // write.
        const qint64 elapsed = took.elapsed();
        QVERIFY(attemptLog());
        const QString context = attempt.kind + shown(log);
        // One check serves both cases, as the expected error is empty where the write has to land.
        QVERIFY2(got == error, qPrintable(QStringLiteral("%1 ended with \"%2\", not \"%3\"").arg(attempt.kind, got, error) + shown(log)));
        // Once, and once more with the proxy's password.
        QVERIFY2(countMatches(log, anyPut) <= 2, qPrintable(QStringLiteral("the body went out more than twice: ") + context));
        if (error.isEmpty()) {
            QVERIFY2(readFile(folder + u'/' + attempt.name) == attempt.bytes, qPrintable(context));
            QVERIFY2(anyMatches(log, moved), qPrintable(QStringLiteral("no MOVE landed through the proxy: ") + context));
        } else {
            // The bound is 10 seconds while the wait above allows 30, so a refusal that comes late
            // still ends the wait and is reported here with its time.
            QVERIFY2(elapsed < kRefusalBoundMs, qPrintable(QStringLiteral("%1 took %2 ms").arg(attempt.kind).arg(elapsed)));
            QVERIFY2(readFile(folder + u'/' + attempt.name) == old, qPrintable(context));
            // The space after the URL ends the name, so only this very name matches. A PUT to a
            // temporary name is allowed; it has ".~kiv-" right after the folder.
            const QRegularExpression ontoName(QStringLiteral("^PUT ") + QRegularExpression::escape(urlOf(attempt.name)) + u' ');
            QVERIFY2(!anyMatches(log, ontoName), qPrintable(QStringLiteral("a PUT onto the name followed: ") + context));
        }
    }

    const QString curlName = QStringLiteral("curl-") + diskName;
    // curl goes through the same Squid with the same account, or with none, and so shows what the
    // proxy answers to another client.
    QCOMPARE(ProxyChecks::curlStatus(squid.proxyUrl(), {m_drive.user, m_drive.password}, urlOf(curlName), {QStringLiteral("-T"), localPath},
                                     QStringLiteral("/dev/null"), proxyAccount),
             curlStatus);

    // Waits while this row's Squid is still up, since removing a temporary file is a request too.
    QTRY_COMPARE_WITH_TIMEOUT(drive().temporaryFilesInUse(), 0, 20000);
    if (error.isEmpty()) {
        QCOMPARE(namesOnDisk(folder), (QStringList{curlName, diskName, saveName}));
        QVERIFY(readFile(folder + u'/' + curlName) == diskBytes);
    } else {
        // curl was refused as well, so its name must be missing, and no temporary file may be left
        // beside the two old ones.
        QCOMPARE(namesOnDisk(folder), (QStringList{diskName, saveName}));
    }
}

QTEST_GUILESS_MAIN(TestWebdavProxyAuth)
#include "test_webdav_proxy_auth.moc"
