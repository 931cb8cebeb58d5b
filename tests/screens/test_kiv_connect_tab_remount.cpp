// A site mounted as a disk follows the connect tab's token renewal and sub-domain move: real
// rclone over FUSE, `rclone serve webdav` drives and the fake backend.
#include "support/await_task.h"
#include "support/fake_backend.h"
#include "support/mount_probe.h"
#include "support/rclone_webdav_server.h"
#include "support/screen_window.h"
#include "support/test_env.h"

#include <build_settings_values.h>
#include <common/adaptive_alert_dialog.h>
#include <common/elided_label.h>
#include <common/snack_bar.h>
#include <screens/kiv/kiv_connect_tab.h>
#include <services/desktop_mount_service.h>
#include <services/webdav_service.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace {

// Both requests are answered by the fake backend under exactly these paths. Renewal uses the first
// alone; a move uses the second and then the first, for the credentials at the new address.
const QString kAccess = QStringLiteral("/api.php?_plugin=website&_method=webdav_access&_output=json");
const QString kDomain = QStringLiteral("/api.php?_plugin=website&_method=update_domain&_output=json");
const QString kSite = QStringLiteral("7");

} // namespace

// Checks that a running mount is replaced when the credentials behind it change. connectAndMount()
// logs in and mounts the site with the old credentials and remembers the mount process;
// showTabAndConfirm() starts the change from the tab; waitForRemount() then waits for a different
// process that can read the site. Files written through the disk and looked up in the served
// directory prove which drive is really behind it.
class TestKivConnectTabRemount : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void renewalRemountsWithNewToken();
    void moveRemountsAtNewAddress();
    void failedRemountShowsError();

private:
    RcloneWebdavServer &serveDrive(const QString &user, const QString &token, const QString &root);
    // Connects and mounts site 7 on `drive`; gives the id of the mount process.
    QString connectAndMount(const RcloneWebdavServer &drive);
    void showTabAndConfirm(const QString &button);
    QString snackMessage() const
    {
        SnackBar *bar = SnackBar::shownOn(m_window.get());
        return bar ? bar->message() : QString();
    }
    // Waits until a new mount process (not `before`) has the disk up with `folder` in it.
    bool waitForRemount(const QString &before, const QString &folder);

    // The members depend on each other at run time: the mount reads from a drive, and the drive
    // serves a directory below m_roots. cleanup() takes them apart in that order instead of
    // leaving it to the destructors.
    std::unique_ptr<TestEnv> m_env;
    std::unique_ptr<FakeBackend> m_backend;
    std::unique_ptr<QTemporaryDir> m_roots;
    std::vector<std::unique_ptr<RcloneWebdavServer>> m_drives;
    std::unique_ptr<ScreenWindow> m_window;
    // The one volume shared by mounted sites. Each site is a folder in it named after its address,
    // such as shop.lumeno.app.
    QString m_mountPoint;
};

// The tests need a kernel with FUSE and its helper program. Both checks come before anything is
// created, so a machine without them skips the tests with nothing to undo.
void TestKivConnectTabRemount::init()
{
    if (!QFileInfo::exists(QStringLiteral("/dev/fuse")))
        QSKIP("No real FUSE mount here: /dev/fuse is missing");
    if (QStandardPaths::findExecutable(QStringLiteral("fusermount3")).isEmpty())
        QSKIP("No real FUSE mount here: fusermount3 is missing");
    m_env = std::make_unique<TestEnv>();
    m_backend = std::make_unique<FakeBackend>();
    m_backend->useAsApiHosts();
    m_roots = std::make_unique<QTemporaryDir>();
    // Asked for only once the TestEnv is in place, and kept so that cleanup() can still find the
    // mount if the service no longer knows of it.
    m_mountPoint = DesktopMountService::instance().volumePath();
    BuildSettings::current().freeDomainSuffixes = {QStringLiteral("lumeno.app"), QStringLiteral("lumeno.site"),
                                                   QStringLiteral("lumeno.store"), QStringLiteral("lumeno.page"),
                                                   QStringLiteral("lumeno.shop")};
    ScreenWindow::applyTheme(false);
}

// Also runs after init() has skipped, when m_env is unset and the mount point is empty, hence the
// two conditions. The disk has to be unmounted while its drive still answers, and the directories
// go last because the drives serve them.
void TestKivConnectTabRemount::cleanup()
{
    m_window.reset();
    if (m_env)
        awaitTask(DesktopMountService::instance().unmountAll());
    // Fallback for a mount that the service left behind, for example after a failed test. The `z`
    // makes it a lazy unmount, which succeeds even if a file on the disk is still open, so the
    // next test finds the mount point free.
    if (!m_mountPoint.isEmpty() && MountProbe::isMountPoint(m_mountPoint))
        QProcess::execute(QStringLiteral("fusermount3"), {QStringLiteral("-uz"), m_mountPoint});
    m_drives.clear();
    m_backend.reset();
    m_env.reset();
    m_roots.reset();
    m_mountPoint.clear();
    BuildSettings::current() = BuildSettings::compiled();
}

RcloneWebdavServer &TestKivConnectTabRemount::serveDrive(const QString &user, const QString &token, const QString &root)
{
    // The directory has to exist before rclone serves it. An existing one is no error, which lets
    // two drives with different tokens share a root.
    QDir().mkpath(root);
    m_drives.push_back(std::make_unique<RcloneWebdavServer>(
        RcloneWebdavServer::Options{user, token, root, {}, std::chrono::milliseconds(20000)}));
    if (!m_drives.back()->start())
        qFatal("rclone drive did not start: %s", qPrintable(m_drives.back()->errorText()));
    return *m_drives.back();
}

// The login and the mount get the same credentials, as if the user had connected and then mounted
// the site. The returned id is what waitForRemount() later compares with; an empty one means that
// no mount process was found.
QString TestKivConnectTabRemount::connectAndMount(const RcloneWebdavServer &drive)
{
    awaitTask(WebDAVService::instance().connect(drive.url(), drive.user(), drive.password(), QStringLiteral("Shop"), kSite));
    awaitTask(DesktopMountService::instance().mountSite({kSite, drive.url(), drive.user(), drive.password()}));
    return MountProbe::rcloneProcessServing(m_mountPoint);
}

// `button` is the object name of whatever opens a confirmation, the token button or a suffix chip.
// Action 1 is the confirming one in both dialogs.
void TestKivConnectTabRemount::showTabAndConfirm(const QString &button)
{
    m_window = std::make_unique<ScreenWindow>(new KivConnectTab(), QSize(900, 1400));
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    QTest::mouseClick(m_window->findChild<QPushButton *>(button), Qt::LeftButton);
    AdaptiveAlertDialog *dialog = nullptr;
    QVERIFY(QTest::qWaitFor([&] { return (dialog = m_window->findChild<AdaptiveAlertDialog *>()) != nullptr; }));
    dialog->actions().at(1)->click();
}

bool TestKivConnectTabRemount::waitForRemount(const QString &before, const QString &folder)
{
    // The old mount alone would satisfy the last two conditions, so the process has to be a
    // different one. A new process alone isn't enough either, since it may not have logged in yet;
    // seeing index.html through the disk shows that the drive accepted it. Each test must
    // therefore put that file in the served root.
    return QTest::qWaitFor(
        [&] {
            const QString now = MountProbe::rcloneProcessServing(m_mountPoint);
            return !now.isEmpty() && now != before && MountProbe::isMountPoint(m_mountPoint)
                   && QFileInfo::exists(m_mountPoint + u'/' + folder + QStringLiteral("/index.html"));
        },
        60000);
}

void TestKivConnectTabRemount::renewalRemountsWithNewToken()
{
    const QString root = m_roots->filePath(QStringLiteral("shop"));
    RcloneWebdavServer &old = serveDrive(QStringLiteral("shop.lumeno.app"), QStringLiteral("tok-old"), root);
    QVERIFY(MountProbe::writeFile(root + QStringLiteral("/index.html"), "shop"));
    const QString before = connectAndMount(old);
    QVERIFY(!before.isEmpty());

    // From the renewal on, the drive answers to the new token only.
    const RcloneWebdavServer &renewed = serveDrive(QStringLiteral("shop.lumeno.app"), QStringLiteral("tok-new"), root);
    // A request without `rotate` gets an empty token, so tok-new is handed out by the rotation
    // alone and the new mount has to work with the token from that reply.
    m_backend->on("POST", kAccess, [&](const FakeBackend::Request &request) {
        const bool rotate = request.field(QStringLiteral("rotate")) == QLatin1String("1");
        return FakeBackend::Reply::ok({{QStringLiteral("host"), renewed.url()},
                                       {QStringLiteral("username"), QStringLiteral("shop.lumeno.app")},
                                       {QStringLiteral("token"), rotate ? QStringLiteral("tok-new") : QString()}});
    });
    showTabAndConfirm(QStringLiteral("newToken"));
    QTRY_COMPARE_WITH_TIMEOUT(WebDAVService::instance().token(), std::optional(QStringLiteral("tok-new")), 20000);
    QTRY_COMPARE(snackMessage(), QStringLiteral("New token generated"));
    // With the old drive gone, a mount still using tok-old has nothing to read from, so what
    // appears on the disk from here on comes through the new token.
    old.stop();

    QVERIFY(waitForRemount(before, QStringLiteral("shop.lumeno.app")));
    QVERIFY(DesktopMountService::instance().isMountedPage(kSite));
    // Goes the whole way round: written on the disk, found in the directory the drive serves.
    // rclone may upload a file some time after it is closed, hence the long limit.
    QVERIFY(MountProbe::writeFile(m_mountPoint + QStringLiteral("/shop.lumeno.app/after-renewal.txt"), "written with the new token"));
    QTRY_COMPARE_WITH_TIMEOUT(MountProbe::readFile(root + QStringLiteral("/after-renewal.txt")), QByteArray("written with the new token"), 60000);
}

// Unlike a renewal, a move changes the address, so the folder on the disk changes its name too.
// Old and new drive have separate roots here, which makes it visible where a write ends up.
void TestKivConnectTabRemount::moveRemountsAtNewAddress()
{
    const QString oldRoot = m_roots->filePath(QStringLiteral("old"));
    const QString newRoot = m_roots->filePath(QStringLiteral("new"));
    const RcloneWebdavServer &old = serveDrive(QStringLiteral("shop.lumeno.app"), QStringLiteral("tok-1"), oldRoot);
    QVERIFY(MountProbe::writeFile(oldRoot + QStringLiteral("/index.html"), "shop"));
    const QString before = connectAndMount(old);
    QVERIFY(!before.isEmpty());

    // The backend copies the files to the new address and reissues the credentials there.
    const RcloneWebdavServer &moved = serveDrive(QStringLiteral("shop.lumeno.store"), QStringLiteral("tok-2"), newRoot);
    // The fake backend only answers and copies nothing, so the file that waitForRemount() looks
    // for is put at the new address by hand.
    QVERIFY(MountProbe::writeFile(newRoot + QStringLiteral("/index.html"), "shop"));
    m_backend->on("POST", kDomain, FakeBackend::Reply::ok({{QStringLiteral("domain"), QStringLiteral("shop.lumeno.store")}}));
    m_backend->on("POST", kAccess, FakeBackend::Reply::ok({{QStringLiteral("host"), moved.url()},
                                                           {QStringLiteral("username"), QStringLiteral("shop.lumeno.store")},
                                                           {QStringLiteral("token"), QStringLiteral("tok-2")}}));
    showTabAndConfirm(QStringLiteral("chip:lumeno.store"));
    QTRY_COMPARE_WITH_TIMEOUT(WebDAVService::instance().username(), std::optional(QStringLiteral("shop.lumeno.store")), 20000);
    QTRY_COMPARE(snackMessage(), QStringLiteral("Site moved to shop.lumeno.store"));

    QVERIFY(waitForRemount(before, QStringLiteral("shop.lumeno.store")));
    // The local path has to follow the move, and the folder with the old name must be gone, or
    // programs would go on working in a place that no longer belongs to the site.
    QCOMPARE(DesktopMountService::instance().localPathFor(kSite),
             std::optional(m_mountPoint + QStringLiteral("/shop.lumeno.store")));
    QVERIFY(!QFileInfo::exists(m_mountPoint + QStringLiteral("/shop.lumeno.app")));
    QVERIFY(MountProbe::writeFile(m_mountPoint + QStringLiteral("/shop.lumeno.store/after-move.txt"), "written at the new address"));
    QTRY_COMPARE_WITH_TIMEOUT(MountProbe::readFile(newRoot + QStringLiteral("/after-move.txt")), QByteArray("written at the new address"), 60000);
    // The old drive is still running and would accept tok-1, so an empty result here shows that
    // the disk really left it and isn't writing to both.
    QVERIFY(!QFileInfo::exists(oldRoot + QStringLiteral("/after-move.txt")));
}

// Separates the two halves of the operation: the rotation succeeds, but the request for access
// made for the new mount is refused. The refusal has to be reported without undoing the renewal.
void TestKivConnectTabRemount::failedRemountShowsError()
{
    const QString root = m_roots->filePath(QStringLiteral("shop"));
    const RcloneWebdavServer &old = serveDrive(QStringLiteral("shop.lumeno.app"), QStringLiteral("tok-old"), root);
    QVERIFY(MountProbe::writeFile(root + QStringLiteral("/index.html"), "shop"));
    connectAndMount(old);

    const RcloneWebdavServer &renewed = serveDrive(QStringLiteral("shop.lumeno.app"), QStringLiteral("tok-new"), root);
    m_backend->on("POST", kAccess, [&](const FakeBackend::Request &request) {
        // The two requests go to the same path and differ only in `rotate`, so the handler can let
        // the first through and refuse the one that follows.
        if (request.field(QStringLiteral("rotate")) != QLatin1String("1"))
            return FakeBackend::Reply::ko(QStringLiteral("Drive access is paused"));
        return FakeBackend::Reply::ok({{QStringLiteral("host"), renewed.url()},
                                       {QStringLiteral("username"), QStringLiteral("shop.lumeno.app")},
                                       {QStringLiteral("token"), QStringLiteral("tok-new")}});
    });
    showTabAndConfirm(QStringLiteral("newToken"));

    // Waits for this particular text, as another message may be shown before it. The wording is
    // the backend's own, passed on to the user.
    QTRY_COMPARE_WITH_TIMEOUT(snackMessage(), QStringLiteral("Drive access is paused"), 20000);
    QCOMPARE(SnackBar::shownOn(m_window.get())->background(), std::optional(QColor(0xFFDC2626)));
    // The renewal itself stands: the new token is in use and shown.
    QCOMPARE(WebDAVService::instance().token(), std::optional(QStringLiteral("tok-new")));
    // The token is readable without a click on the eye, as after a renewal without trouble. The
    // old one no longer counts, so the user needs the new one even though the disk didn't come
    // back.
    QWidget *field = m_window->findChild<QWidget *>(QStringLiteral("field:kivSecretToken"));
    QCOMPARE(field->findChild<ElidedLabel *>(QStringLiteral("value"))->text(), QStringLiteral("tok-new"));
}

// A program of its own with its own main(), so a machine without FUSE skips these tests while the
// other connect tab tests still run.
QTEST_MAIN(TestKivConnectTabRemount)
#include "test_kiv_connect_tab_remount.moc"
