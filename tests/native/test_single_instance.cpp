// One running copy of the program per user: a later start of the real program brings the
// running copy's window forward and leaves before anything is loaded, mounted or written; a
// lock left by a killed copy blocks no start.
#include "support/await_task.h"
#include "support/mount_probe.h"
#include "support/rclone_webdav_server.h"
#include "support/test_env.h"

#include <native/main_host_window.h>
#include <native/single_instance.h>
#include <services/desktop_mount_service.h>

#include <QDateTime>
#include <QDirIterator>
#include <QLocalSocket>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <memory>

namespace {

// A later start must be gone by then.
constexpr int kLaterStartExitMs = 1000;
constexpr int kFirstStartMs = 30000;

// Every file under `root` with its size and time of change, outside `skipped` (a live mount)
// and what rclone itself keeps changing while it serves (its cache and its log).
QMap<QString, QString> filesUnder(const QString &root, const QString &skipped)
{
    QMap<QString, QString> files;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if ((!skipped.isEmpty() && path.startsWith(skipped + u'/')) || path.contains(QStringLiteral("/.cache/"))
            || path.endsWith(QStringLiteral(".log")))
            continue;
        const QFileInfo info = it.fileInfo();
        files.insert(path, QString::number(info.size()) + u' ' + info.lastModified().toString(Qt::ISODateWithMs));
    }
    return files;
}

} // namespace

class TestSingleInstance : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void laterStartBringsRunningWindowForward();
    void laterStartLeavesTheRunningMountAlone();
    void laterStartOfTheProgramLeavesTheFirstRunning();
    void lockOfKilledCopyBlocksNoStart();
    void copiesInOtherRuntimeFoldersRunSideBySide();
    void copyThatHoldsTheLockButDoesNotAnswerIsNotJoined();

private:
    // The real program with this test's runtime folder (and HOME, unless given one).
    std::unique_ptr<QProcess> startProgram(const QString &runtime, const QString &home = QString(),
                                           QProcess::ProcessChannelMode channels = QProcess::ForwardedChannels);
    // Starts the real program as a later start and expects it to leave with status 0 in time
    // (the caller stops when it did not).
    void expectLaterStartLeaves(const QString &runtime, const QString &home = QString());
    // Starts the real program and waits until it holds the lock and listens.
    std::unique_ptr<QProcess> startFirstCopy(const QString &runtime, const QString &home);
    static bool listening(const QString &runtime);
    // The process id the lock file names (that of the last copy that took it).
    static qint64 lockHolder(const QString &runtime);

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_runtime;
    std::vector<std::unique_ptr<QProcess>> m_programs;
};

void TestSingleInstance::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_runtime = m_dir->filePath(QStringLiteral("runtime"));
    QVERIFY(QDir().mkpath(m_runtime));
    QVERIFY(QFile::setPermissions(m_runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

void TestSingleInstance::cleanup()
{
    for (const std::unique_ptr<QProcess> &program : m_programs) {
        if (program->state() == QProcess::NotRunning)
            continue;
        program->terminate();
        if (!program->waitForFinished(5000)) {
            program->kill();
            program->waitForFinished(5000);
        }
    }
    m_programs.clear();
    m_dir.reset();
}

std::unique_ptr<QProcess> TestSingleInstance::startProgram(const QString &runtime, const QString &home,
                                                           QProcess::ProcessChannelMode channels)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    if (!home.isEmpty()) {
        for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
            env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("HOME"), home);
    }
    auto program = std::make_unique<QProcess>();
    program->setProcessEnvironment(env);
    program->setProcessChannelMode(channels);
    program->start(QStringLiteral(KIV_PROGRAM), QStringList());
    return program;
}

bool TestSingleInstance::listening(const QString &runtime)
{
    QLocalSocket probe;
    probe.connectToServer(SingleInstance(runtime).serverPath());
    return probe.waitForConnected(100);
}

qint64 TestSingleInstance::lockHolder(const QString &runtime)
{
    QFile lock(SingleInstance(runtime).lockPath());
    return lock.open(QIODevice::ReadOnly) ? lock.readAll().trimmed().toLongLong() : 0;
}

std::unique_ptr<QProcess> TestSingleInstance::startFirstCopy(const QString &runtime, const QString &home)
{
    std::unique_ptr<QProcess> program = startProgram(runtime, home);
    if (!program->waitForStarted(kFirstStartMs))
        return nullptr;
    const QDeadlineTimer deadline(kFirstStartMs);
    while (!deadline.hasExpired() && program->state() == QProcess::Running
           && !(lockHolder(runtime) == program->processId() && listening(runtime)))
        QTest::qWait(20);
    if (program->state() != QProcess::Running || lockHolder(runtime) != program->processId())
        return nullptr;
    return program;
}

void TestSingleInstance::expectLaterStartLeaves(const QString &runtime, const QString &home)
{
    std::unique_ptr<QProcess> later = startProgram(runtime, home);
    QVERIFY(later->waitForStarted(kFirstStartMs));
    // The event loop runs meanwhile, so a first copy in this process can answer.
    QTRY_COMPARE_WITH_TIMEOUT(later->state(), QProcess::NotRunning, kLaterStartExitMs);
    QCOMPARE(later->exitStatus(), QProcess::NormalExit);
    QCOMPARE(later->exitCode(), 0);
}

void TestSingleInstance::laterStartBringsRunningWindowForward()
{
    // This process is the first copy, with the program's window minimised behind another one.
    const QString home = m_dir->filePath(QStringLiteral("home"));
    QVERIFY(QDir().mkpath(home));
    SingleInstance first(m_runtime);
    QCOMPARE(first.claim(), SingleInstance::Start::first);
    MainHostWindow window;
    QObject::connect(&first, &SingleInstance::showRequested, &window, &MainHostWindow::comeForward);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.showMinimized();
    QWidget other;
    other.show();
    other.activateWindow();
    QTRY_VERIFY(other.isActiveWindow());
    QVERIFY(window.isMinimized());

    expectLaterStartLeaves(m_runtime, home);
    if (QTest::currentTestFailed())
        return;
    QTRY_VERIFY(!window.isMinimized());
    QVERIFY(window.isVisible());
    QTRY_VERIFY(window.isActiveWindow());
    // It wrote nothing in the home it was given.
    QCOMPARE(filesUnder(home, QString()), (QMap<QString, QString>()));

    // Asked again, the window comes forward again.
    window.showMinimized();
    other.activateWindow();
    QTRY_VERIFY(other.isActiveWindow());
    expectLaterStartLeaves(m_runtime);
    if (QTest::currentTestFailed())
        return;
    QTRY_VERIFY(!window.isMinimized());
    QTRY_VERIFY(window.isActiveWindow());
}

void TestSingleInstance::laterStartLeavesTheRunningMountAlone()
{
    if (!MountProbe::fuseAvailable())
        QSKIP("No real FUSE mount here");
    // The first copy (this process) has a site mounted with real rclone over FUSE.
    TestEnv env;
    QTemporaryDir served;
    QVERIFY(MountProbe::writeFile(served.filePath(QStringLiteral("index.html")), "mounted site"));
    RcloneWebdavServer drive(RcloneWebdavServer::Options{QStringLiteral("alpha.lumeno.test"), QStringLiteral("tokenA"),
                                                         served.path(), {}, std::chrono::milliseconds(20000)});
    QVERIFY2(drive.start(), qPrintable(drive.errorText()));
    SingleInstance first(m_runtime);
    QCOMPARE(first.claim(), SingleInstance::Start::first);
    DesktopMountService &mounts = DesktopMountService::instance();
    const QString volume = mounts.volumePath();
    const auto unmount = qScopeGuard([&] {
        awaitTask(mounts.unmountAll());
        if (MountProbe::isMountPoint(volume))
            QProcess::execute(QStringLiteral("fusermount3"), {QStringLiteral("-uz"), volume});
    });
    QVERIFY_THROWS_NO_EXCEPTION(
        awaitTask(mounts.mountSite({QStringLiteral("p1"), drive.url(), drive.user(), drive.password()})));
    const QString site = volume + QStringLiteral("/alpha.lumeno.test/index.html");
    QCOMPARE(MountProbe::readFile(site), QByteArray("mounted site"));
    const QStringList rcloneBefore = MountProbe::rcloneProcessesServing(volume);
    QCOMPARE(rcloneBefore.size(), 1);
    const QMap<QString, QString> filesBefore = filesUnder(env.home(), volume);
    QVERIFY(!filesBefore.isEmpty());

    // A later start by the same user, in the same home.
    expectLaterStartLeaves(m_runtime);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(MountProbe::rcloneProcessesServing(volume), rcloneBefore);
    QVERIFY(MountProbe::isMountPoint(volume));
    QCOMPARE(MountProbe::readFile(site), QByteArray("mounted site"));
    QVERIFY(mounts.isMountedPage(QStringLiteral("p1")));
    QCOMPARE(awaitTask(DesktopMountService::rememberedPageIds()), QStringList{QStringLiteral("p1")});
    QCOMPARE(filesUnder(env.home(), volume), filesBefore);
}

void TestSingleInstance::laterStartOfTheProgramLeavesTheFirstRunning()
{
    const QString home = m_dir->filePath(QStringLiteral("home"));
    QVERIFY(QDir().mkpath(home));
    std::unique_ptr<QProcess> first = startFirstCopy(m_runtime, home);
    QVERIFY(first);
    const qint64 firstPid = first->processId();
    m_programs.push_back(std::move(first));

    expectLaterStartLeaves(m_runtime, home);
    if (QTest::currentTestFailed())
        return;
    expectLaterStartLeaves(m_runtime, home);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(m_programs.back()->state(), QProcess::Running);
    QCOMPARE(lockHolder(m_runtime), firstPid);
    QVERIFY(listening(m_runtime));

    // The first copy ends: the next start is the first copy again.
    m_programs.back()->terminate();
    QVERIFY(m_programs.back()->waitForFinished(10000));
    std::unique_ptr<QProcess> next = startFirstCopy(m_runtime, home);
    QVERIFY(next);
    m_programs.push_back(std::move(next));
}

void TestSingleInstance::lockOfKilledCopyBlocksNoStart()
{
    const QString home = m_dir->filePath(QStringLiteral("home"));
    QVERIFY(QDir().mkpath(home));
    std::unique_ptr<QProcess> killed = startFirstCopy(m_runtime, home);
    QVERIFY(killed);
    const qint64 killedPid = killed->processId();
    ::kill(pid_t(killedPid), SIGKILL);
    QVERIFY(killed->waitForFinished(10000));
    // Its lock and its socket stay behind.
    QCOMPARE(lockHolder(m_runtime), killedPid);
    QVERIFY(QFileInfo::exists(SingleInstance(m_runtime).serverPath()));
    QVERIFY(!listening(m_runtime));

    std::unique_ptr<QProcess> next = startFirstCopy(m_runtime, home);
    QVERIFY(next);
    QVERIFY(lockHolder(m_runtime) != killedPid);
    m_programs.push_back(std::move(next));
    expectLaterStartLeaves(m_runtime, home);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(m_programs.back()->state(), QProcess::Running);

    // In this process too: a lock whose holder died is taken over.
    m_programs.back()->kill();
    QVERIFY(m_programs.back()->waitForFinished(10000));
    SingleInstance here(m_runtime);
    QCOMPARE(here.claim(), SingleInstance::Start::first);
    QCOMPARE(lockHolder(m_runtime), QCoreApplication::applicationPid());
}

void TestSingleInstance::copiesInOtherRuntimeFoldersRunSideBySide()
{
    // Another user (or another test's session) has its own runtime folder and its own copy.
    SingleInstance mine(m_runtime);
    QCOMPARE(mine.claim(), SingleInstance::Start::first);
    const QString otherRuntime = m_dir->filePath(QStringLiteral("other-runtime"));
    QVERIFY(QDir().mkpath(otherRuntime));
    QVERIFY(QFile::setPermissions(otherRuntime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QSignalSpy asked(&mine, &SingleInstance::showRequested);
    std::unique_ptr<QProcess> other = startFirstCopy(otherRuntime, m_dir->filePath(QStringLiteral("home")));
    QVERIFY(other);
    m_programs.push_back(std::move(other));
    QCOMPARE(asked.count(), 0);

    // Within one runtime folder a second copy in this process only forwards.
    SingleInstance second(m_runtime);
    QCOMPARE(second.claim(), SingleInstance::Start::forwarded);
    QTRY_COMPARE(asked.count(), 1);
}

void TestSingleInstance::copyThatHoldsTheLockButDoesNotAnswerIsNotJoined()
{
    // A copy holds the lock but has no socket (it could not listen): a later start does not run
    // beside it, and says why.
    const int fd = ::open(QFile::encodeName(SingleInstance(m_runtime).lockPath()).constData(), O_RDWR | O_CREAT, 0600);
    QVERIFY(fd >= 0);
    const auto unlock = qScopeGuard([fd] { ::close(fd); });
    QCOMPARE(::flock(fd, LOCK_EX | LOCK_NB), 0);
    QCOMPARE(SingleInstance(m_runtime).claim(), SingleInstance::Start::unanswered);

    std::unique_ptr<QProcess> later = startProgram(m_runtime, m_dir->filePath(QStringLiteral("home")), QProcess::SeparateChannels);
    QVERIFY(later->waitForFinished(10000));
    QCOMPARE(later->exitCode(), 1);
    QVERIFY(later->readAllStandardError().contains("already running but does not answer"));
}

QTEST_MAIN(TestSingleInstance)
#include "test_single_instance.moc"
