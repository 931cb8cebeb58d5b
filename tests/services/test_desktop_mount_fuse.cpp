// The mount service with real rclone over FUSE, against two `rclone serve webdav` drives on loopback.
#include "support/await_task.h"
#include "support/mount_probe.h"
#include "support/rclone_webdav_server.h"
#include "support/test_env.h"

#include <services/desktop_mount_service.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Sorted by name, so a result can be compared with a list in fixed order. Plain files and hidden
// folders are left out, and a path that does not exist gives an empty list.
QStringList folders(const QString &path)
{
    return QDir(path).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

bool rcloneServes(const QString &path)
{
    return !MountProbe::rcloneProcessServing(path).isEmpty();
}

} // namespace

using MountProbe::isMountPoint;
using MountProbe::readFile;
using MountProbe::writeFile;

// Each test mounts through the one process-wide service and checks the result from two sides:
// through the mount point, and in the folders that the two servers serve. The fixture holds what
// has to outlive a test body: the environment, the served folders, the servers and, in one test, a
// foreign rclone process. The service keeps its state from test to test, so cleanup must unmount
// before it takes the rest down.
class TestDesktopMountFuse : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void mountsTwoDrivesAsOneDisk();
    void recoversStaleMountOfEarlierRun();
    void restartKeepsPendingUpload();

private:
    DesktopMountService &service() { return DesktopMountService::instance(); }
    // The page id is the key by which the service is asked later; the user name becomes the
    // drive's folder name on the disk.
    DriveCredentials credentials(const QString &pageId, const RcloneWebdavServer &drive) const
    {
        return {pageId, drive.url(), drive.user(), drive.password()};
    }

    std::unique_ptr<TestEnv> m_env;
    std::unique_ptr<QTemporaryDir> m_served;
    std::unique_ptr<RcloneWebdavServer> m_alpha;
    std::unique_ptr<RcloneWebdavServer> m_beta;
    // Set only by the stale mount test and null in the others. Held here rather than in the test
    // body, so that cleanup can end it even when a check fails halfway.
    std::unique_ptr<QProcess> m_earlierRun;
    // Stays empty when init skips, which tells cleanup that there is no mount point to look at.
    QString m_mountPoint;
};

void TestDesktopMountFuse::init()
{
    if (!QFileInfo::exists(QStringLiteral("/dev/fuse")))
        QSKIP("No real FUSE mount here: /dev/fuse is missing");
    if (QStandardPaths::findExecutable(QStringLiteral("fusermount3")).isEmpty())
        QSKIP("No real FUSE mount here: fusermount3 is missing");
    // The environment comes first: volumePath() is worked out from the environment variables in
    // force at the call, so asking earlier could give a different folder.
    m_env = std::make_unique<TestEnv>();
    m_mountPoint = service().volumePath();
    m_served = std::make_unique<QTemporaryDir>();
    const QString alphaDir = m_served->filePath(QStringLiteral("alpha"));
    const QString betaDir = m_served->filePath(QStringLiteral("beta"));
    // The drives differ on purpose: alpha holds one file and no folder, beta one folder and no
    // file. A look at the disk then tells which drive is answering.
    QVERIFY(QDir().mkpath(alphaDir) && QDir().mkpath(betaDir + QStringLiteral("/assets")));
    QVERIFY(writeFile(alphaDir + QStringLiteral("/index.html"), "alpha site"));
    m_alpha = std::make_unique<RcloneWebdavServer>(RcloneWebdavServer::Options{QStringLiteral("alpha.lumeno.test"), QStringLiteral("tokenA"), alphaDir, {}, std::chrono::milliseconds(20000)});
    m_beta = std::make_unique<RcloneWebdavServer>(RcloneWebdavServer::Options{QStringLiteral("beta.lumeno.test"), QStringLiteral("tokenB"), betaDir, {}, std::chrono::milliseconds(20000)});
    QVERIFY2(m_alpha->start(), qPrintable(m_alpha->errorText()));
    QVERIFY2(m_beta->start(), qPrintable(m_beta->errorText()));
}

void TestDesktopMountFuse::cleanup()
{
    // Mounts go before servers, so that no rclone is left talking to an address that has closed.
    // The check covers an init that skipped before it made the environment.
    if (m_env)
        awaitTask(service().unmountAll());
    if (m_earlierRun) {
        // A terminated rclone can still take its mount down itself; a killed one cannot. The kill
        // follows only after 5 s, so this block takes about 7 s at worst.
        m_earlierRun->terminate();
        if (!m_earlierRun->waitForFinished(5000))
            m_earlierRun->kill(), m_earlierRun->waitForFinished(2000);
        m_earlierRun.reset();
    }
    // Last resort for a mount that outlived its process. With -z it is detached even while busy;
    // left in place, it would be in the way when the temporary folders are removed.
    if (!m_mountPoint.isEmpty() && isMountPoint(m_mountPoint))
        QProcess::execute(QStringLiteral("fusermount3"), {QStringLiteral("-uz"), m_mountPoint});
    // The servers end before m_served deletes the folders they serve.
    m_alpha.reset();
    m_beta.reset();
    m_env.reset();
    m_served.reset();
    m_mountPoint.clear();
}

void TestDesktopMountFuse::mountsTwoDrivesAsOneDisk()
{
    QVERIFY_THROWS_NO_EXCEPTION(awaitTask(service().mountSite(credentials(QStringLiteral("p1"), *m_alpha))));
    // The second call must keep the first drive: both are expected below as folders of one mount
    // point.
    QVERIFY_THROWS_NO_EXCEPTION(awaitTask(service().mountSite(credentials(QStringLiteral("p2"), *m_beta))));

    QVERIFY(isMountPoint(m_mountPoint));
    QCOMPARE(folders(m_mountPoint), (QStringList{QStringLiteral("alpha.lumeno.test"), QStringLiteral("beta.lumeno.test")}));
    QCOMPARE(service().localPathFor(QStringLiteral("p1")), std::optional(m_mountPoint + QStringLiteral("/alpha.lumeno.test")));
    QCOMPARE(readFile(m_mountPoint + QStringLiteral("/alpha.lumeno.test/index.html")), QByteArray("alpha site"));
    QCOMPARE(folders(m_mountPoint + QStringLiteral("/beta.lumeno.test")), QStringList{QStringLiteral("assets")});

    // A file written through the disk reaches the drive once the cache has uploaded it.
    QVERIFY(writeFile(m_mountPoint + QStringLiteral("/beta.lumeno.test/assets/new.txt"), "written through the disk"));
    // Read from the served folder and not through the mount, where the cache could answer before
    // anything was uploaded.
    const QString served = m_beta->rootDir() + QStringLiteral("/assets/new.txt");
    QTRY_COMPARE_WITH_TIMEOUT(readFile(served), QByteArray("written through the disk"), 60000);

    // Taking one drive away must leave the other usable, including the file just written to it.
    QVERIFY_THROWS_NO_EXCEPTION(awaitTask(service().unmountSite(QStringLiteral("p1"))));
    QCOMPARE(folders(m_mountPoint), QStringList{QStringLiteral("beta.lumeno.test")});
    QVERIFY(!service().isMountedPage(QStringLiteral("p1")));
    QVERIFY(service().isMountedPage(QStringLiteral("p2")));
    QCOMPARE(readFile(m_mountPoint + QStringLiteral("/beta.lumeno.test/assets/new.txt")), QByteArray("written through the disk"));
    QCOMPARE(awaitTask(DesktopMountService::rememberedPageIds()), QStringList{QStringLiteral("p2")});

    QVERIFY_THROWS_NO_EXCEPTION(awaitTask(service().unmountAll()));
    QVERIFY(!isMountPoint(m_mountPoint));
    // Checked apart from the mount point, since a mount can be gone while its rclone is still
    // running.
    QVERIFY(!rcloneServes(m_mountPoint));
    QVERIFY(!QFile::exists(QDir::homePath() + QStringLiteral("/.local/share/Lumeno Kiv/rclone.conf")));
    QCOMPARE(awaitTask(DesktopMountService::rememberedPageIds()), QStringList());
    QVERIFY(!service().isMountedPage(QStringLiteral("p2")));
}

void TestDesktopMountFuse::recoversStaleMountOfEarlierRun()
{
    // An earlier run left its rclone serving alpha's drive on the mount point.
    const QString config = m_served->filePath(QStringLiteral("earlier.conf"));
    // rclone expects the pass value of a configuration in its obscured form. With "-" it reads the
    // password from standard input, so the password does not show up in the process arguments;
    // closing the channel marks the end of the input.
    QProcess obscure;
    obscure.start(QStringLiteral("rclone"), {QStringLiteral("obscure"), QStringLiteral("-")});
    obscure.write(m_alpha->password().toUtf8() + '\n');
    obscure.closeWriteChannel();
    QVERIFY(obscure.waitForFinished(10000));
    QVERIFY(writeFile(config, "[earlier]\ntype = webdav\nurl = " + m_alpha->url().toUtf8() + "\nvendor = other\nuser = "
                                  + m_alpha->user().toUtf8() + "\npass = " + obscure.readAllStandardOutput().trimmed() + "\n"));
    // rclone needs the folder to exist before it can mount there, and the service has not run yet
    // to create it.
    QVERIFY(QDir().mkpath(m_mountPoint));
    m_earlierRun = std::make_unique<QProcess>();
    m_earlierRun->start(QStringLiteral("rclone"), {QStringLiteral("mount"), QStringLiteral("earlier:"), m_mountPoint,
                                                  QStringLiteral("--config"), config});
    QTRY_VERIFY_WITH_TIMEOUT(isMountPoint(m_mountPoint), 30000);
    // An entry in the mount table is not enough. Seeing alpha's index.html proves that the old
    // mount really serves, which gives its absence further down a meaning.
    QTRY_VERIFY(QFile::exists(m_mountPoint + QStringLiteral("/index.html")));

    QVERIFY_THROWS_NO_EXCEPTION(awaitTask(service().mountSite(credentials(QStringLiteral("p2"), *m_beta))));

    QVERIFY(service().isMountedPage(QStringLiteral("p2")));
    // Only beta's folder may show. An index.html here would mean that the old mount still covers
    // the new one.
    QCOMPARE(folders(m_mountPoint), QStringList{QStringLiteral("beta.lumeno.test")});
    QVERIFY(!QFile::exists(m_mountPoint + QStringLiteral("/index.html")));
    // The service did not start this process, yet it must end once its mount is gone. The retry
    // also runs the event loop while QProcess learns of the exit.
    QTRY_COMPARE_WITH_TIMEOUT(m_earlierRun->state(), QProcess::NotRunning, 10000);
}

void TestDesktopMountFuse::restartKeepsPendingUpload()
{
    QVERIFY_THROWS_NO_EXCEPTION(awaitTask(service().mountSites({credentials(QStringLiteral("p1"), *m_alpha),
                                                                credentials(QStringLiteral("p2"), *m_beta)})));

    // rclone uploads a written file only a few seconds later and does not wait for that when it
    // stops; the restart must leave the file where the next process picks it up.
    QVERIFY(writeFile(m_mountPoint + QStringLiteral("/alpha.lumeno.test/pending.txt"), "written just before a restart"));
    // Removing beta forces a restart while alpha's file may still wait in the cache. Alpha stays
    // mounted, so the next process has a drive to upload it to.
    QVERIFY_THROWS_NO_EXCEPTION(awaitTask(service().unmountSite(QStringLiteral("p2"))));

    QTRY_COMPARE_WITH_TIMEOUT(readFile(m_alpha->rootDir() + QStringLiteral("/pending.txt")),
                              QByteArray("written just before a restart"), 60000);
}

// The class is declared in a .cpp file, so the moc output has to be included after it for the test
// slots to be found.
QTEST_GUILESS_MAIN(TestDesktopMountFuse)
#include "test_desktop_mount_fuse.moc"
