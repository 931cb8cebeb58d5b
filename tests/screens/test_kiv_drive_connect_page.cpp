// The site picker and the home container, driven through their widgets against the fake
// backend, `rclone serve webdav` drives and, where the machine has it, a real FUSE mount.
#include "support/await_task.h"
#include "support/fake_backend.h"
#include "support/fake_webdav_server.h"
#include "support/helper_checks.h"
#include "support/mount_probe.h"
#include "support/rclone_webdav_server.h"
#include "support/scoped_env.h"
#include "support/screenshot.h"
#include "support/test_env.h"

#include <common/adaptive_alert_dialog.h>
#include <common/bottom_sheet.h>
#include <common/icon_badge.h>
#include <common/navigator.h>
#include <common/progress_mark.h>
#include <common/snack_bar.h>
#include <flavors.h>
#include <lumeno_app.h>
#include <main_kiv.h>
#include <models/cart_item.h>
#include <models/profile.h>
#include <platform/preferences.h>
#include <screens/auth/welcome_page.h>
#include <screens/kiv/kiv_dashboard_page.h>
#include <screens/kiv/kiv_drive_connect_page.h>
#include <screens/kiv/kiv_drive_connect_site_card.h>
#include <screens/kiv/kiv_drive_list_view.h>
#include <screens/kiv/kiv_drive_tab.h>
#include <screens/kiv/kiv_mounted_site_sheet.h>
#include <services/cart_store.h>
#include <services/cloud_drive_service.h>
#include <services/desktop_mount_service.h>
#include <services/page_store.h>
#include <services/profile_store.h>
#include <services/session_manager.h>
#include <services/webdav_service.h>
#include <theme/lumeno_theme.h>
#include <theme/workspace_colors.h>

#include <QCborArray>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScopeGuard>
#include <QScrollEvent>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>
#include <functional>
#include <memory>

namespace {

// Both backend calls go to /api.php and differ only in _method, so requestsTo("/api.php") counts
// site-list loads and drive accesses together. A count of 2 after one mount therefore means one
// list load and one access.
const QString kSites = QStringLiteral("/api.php?_plugin=website&_method=mypages&_output=json");
const QString kAccess = QStringLiteral("/api.php?_plugin=website&_method=webdav_access&_output=json");
const QString kUser = QStringLiteral("shop.example");
const QString kToken = QStringLiteral("tok-live");
const QString kNoDomain = QStringLiteral("This touchpoint has no domain yet. Connect a domain first: the Cloud Drive "
                                         "is the site folder, and without a domain there is none.");
const QString kNeedsRclone = QStringLiteral("The mounting component is missing from this build.");
// Holds a string list of page ids. Tests write it directly before showHome() to make the picker
// restore those mounts, and read the result back through DesktopMountService::rememberedPageIds().
const QString kRememberedKey = QStringLiteral("kiv_desktop_mounted_pages");
// Logout has to remove this preference; logoutEndsEverything() first checks that it exists, so
// that its absence afterwards means something.
const QString kPageDetailKey = QStringLiteral("selected_page_detail_data");
const QString kPlan = QStringLiteral("/api/kiv/planStatus/json");
// Equals the domain of site 8 once its padding is trimmed. It is also the user name of the blog's
// drive and the text the dashboard shows as its site name.
const QString kBlogUser = QStringLiteral("blog.example");

// The domain goes into the reply unchanged, blanks included: "  blog.example  " reaches the picker
// padded, so the trimming under test is the picker's own.
QCborMap site(const QString &id, const QString &title, const QCborValue &domain)
{
    return {{QStringLiteral("id"), id}, {QStringLiteral("title"), title}, {QStringLiteral("domain"), domain}};
}

// An empty list still gives a successful reply with an empty "pages" array. That is the empty
// account, a different case from a ko reply, which the picker shows as an error.
FakeBackend::Reply sitesReply(const QList<QCborMap> &sites)
{
    QCborArray list;
    for (const QCborMap &s : sites)
        list.append(s);
    return FakeBackend::Reply::ok({{QStringLiteral("pages"), list}});
}

// The parent folder must exist already, since QFile does not create it. A failed QVERIFY leaves
// only this function, so the caller runs on; serveTwoDrives() catches that with
// currentTestFailed() after its fill callback.
void writeFileAt(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

// Each test prepares backend replies, drives and preferences first and calls showHome() last,
// because showing the home makes the picker load its list and restore remembered mounts. After
// that it acts through mouse and key events and looks the widgets up again through picker(),
// cards(), openDialog() and openSheet(). init() and cleanup() run around each test function and
// each of its data rows, so no state may be expected from an earlier one.
class TestKivDriveConnectPage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void savedDriveIsRestoredAndThePickerShowsFirst();
    void listInTheBackendsOrder();
    void failedLoadRetryAndEmptyList();
    void launchAtLoginSwitch_data();
    void launchAtLoginSwitch();
    void rcloneMissingGivesOnlyItsSnack();
    void failedMountShowsTheErrorDialog();
    void refusedNewTokenMountsNothing_data();
    void refusedNewTokenMountsNothing();
    void mountFromCardTapThenUnmount();
    void mountAskedForMeanwhileWaitsItsTurn_data();
    void mountAskedForMeanwhileWaitsItsTurn();
    void tokenOfferThenExploreReturnsToTheDashboard();
    void oneSiteOpensAtATime();
    void siteSwitchFromTheDashboardShowsTheOtherSitesRoot();
    void rememberedMountsComeBackAfterARestart();
    void logoutEndsEverything();
    void mountThatResumesAfterLogoutMountsNothing_data();
    void mountThatResumesAfterLogoutMountsNothing();
    void failedLogoutStepShowsItsError();

private:
    // The helpers answer whether they got through; a test stops where one did not.
    bool showHome();
    // Null when no picker is on screen. Once showHome() has returned true there is one, which is
    // why the tests use the result without checking it.
    KivDriveConnectPage *picker() const;
    QList<KivSiteCard *> cards() const;
    QString snack() const;
    AdaptiveAlertDialog *openDialog() const;
    BottomSheet *openBottomSheet() const;
    KivMountedSiteSheet *openSheet() const;
    bool clickDialogAction(const QString &label);
    void serveAccess(bool hashOnly, int delayMs = 0);
    // The drive of kUser, served by rclone; startDrive also needs a real FUSE mount. False also
    // when the test was skipped for want of one.
    bool startDriveServer();
    bool startDrive();
    // The shop (page 7) and the blog (page 8) on drives of their own; `fill` puts files on the
    // drives first. The drive access answers after *delayMs and, when `accesses` is given, notes
    // each site asked for and whether the shop was mounted at that moment.
    bool serveTwoDrives(std::shared_ptr<int> delayMs,
                        const std::function<void(const QString &shopRoot, const QString &blogRoot)> &fill = {},
                        std::shared_ptr<QList<std::pair<QString, bool>>> accesses = {});
    // Both sites remembered as mounted, and the picker showing them mounted.
    bool showTwoMountedSites(std::shared_ptr<int> delayMs,
                             const std::function<void(const QString &shopRoot, const QString &blogRoot)> &fill = {});
    // Saves the widget, or the whole root view when none is given, once in each theme.
    bool screenshot(const QString &name, QWidget *widget = nullptr);

    // The declaration order matters: members are destroyed in reverse, so the window goes before
    // the drives and the backend it talks to, and the environment goes last. cleanup() resets them
    // in the same sense.
    std::unique_ptr<TestEnv> m_env;
    std::unique_ptr<FakeBackend> m_backend;
    std::unique_ptr<RcloneWebdavServer> m_drive;
    std::unique_ptr<RcloneWebdavServer> m_blogDrive;
    std::unique_ptr<LumenoApp> m_root;
    // Plays the system's login-item state. The fake channel in init() reads and writes it through
    // the captured this, so a test can set the starting state and see what the click changed.
    bool m_loginItem = false;
    // When not empty, a request to change the login item fails with this text; asking for the
    // current state still succeeds.
    QString m_loginItemFailure;
};

void TestKivDriveConnectPage::init()
{
    m_env = std::make_unique<TestEnv>();
    FlavorConfig::setForTest(AppFlavor::kiv, {});
    m_backend = std::make_unique<FakeBackend>();
    m_backend->useAsApiHosts();
    // The three sites cover the domain cases: 7 has a plain one, 8 a padded one plus markup in its
    // title, and 9 only blanks, which counts as no domain. Tests address the cards by this order,
    // so cards()[0] is the shop, [1] the blog and [2] the draft.
    m_backend->on("POST", kSites,
                  sitesReply({site(QStringLiteral("7"), QStringLiteral("Shop"), kUser),
                              site(QStringLiteral("8"), QStringLiteral("Blog <b>bold</b>"), QStringLiteral("  blog.example  ")),
                              site(QStringLiteral("9"), QStringLiteral("Draft"), QStringLiteral("   "))}));
    // The test object lives through the whole run, so values left by an earlier test have to be
    // cleared here.
    m_loginItem = false;
    m_loginItemFailure.clear();
    // A call other than isLoginItemEnabled is taken as the request to change the state. The
    // handler keeps this, and reads both members at call time, so a test may still set them after
    // init().
    m_env->fakeChannel(QStringLiteral("lumeno_kiv/launch_at_login"), [this](const MethodCall &call, std::unique_ptr<MethodResult> r) {
        if (call.method == QLatin1String("isLoginItemEnabled")) {
            r->success(m_loginItem);
        } else if (!m_loginItemFailure.isEmpty()) {
            // The state stays as it was on a refusal, which lets launchAtLoginSwitch() check that
            // the button does not claim a change that did not happen.
            r->error(QStringLiteral("unsupported"), m_loginItemFailure);
        } else {
            m_loginItem = call.arguments.toMap().value(QStringLiteral("setEnabledValue")).toBool();
            r->success();
        }
    });
    // Without a stored session there would be nothing for the logout tests to end; they check
    // hasStoredSession() before and after.
    awaitTask(SessionManager::saveSession(42, QStringLiteral("login-key"), QStringLiteral("access"),
                                          QStringLiteral("ada@example.com")));
    // The picker's account label shows this email, checked in listInTheBackendsOrder().
    Profile profile;
    profile.email = QStringLiteral("ada@example.com");
    awaitTask(ProfileStore::instance().setProfile(profile));
    LumenoTheme::apply(LumenoTheme::light(LumenoApp::brandPrimary(), LumenoApp::brandSecondary()));
}

// Takes things down from the user inwards: window, home container, mounts, drive servers, backend,
// environment. Members that a test never set are null, and resetting them does nothing.
void TestKivDriveConnectPage::cleanup()
{
    m_root.reset();
    // The home container can outlive the root view. It has to be deleted before resetForTest()
    // drops the flavor values, which are the way to reach it here.
    if (FlavorConfig::instance().values().mainContainer)
        delete FlavorConfig::instance().values().mainContainer.data();
    FlavorConfig::resetForTest();
    // The mounts end while the servers behind them still answer; stopping a drive first would
    // leave a mounted file system with no server.
    awaitTask(DesktopMountService::instance().unmountAll());
    m_drive.reset();
    m_blogDrive.reset();
    m_backend.reset();
    m_env.reset();
    // The clipboard belongs to the whole process, so text copied by one test could otherwise
    // satisfy a clipboard check in the next.
    QGuiApplication::clipboard()->clear();
}

// The signed-in start: the root view shows the one home container.
bool TestKivDriveConnectPage::showHome()
{
    // init() sets the flavor without a container; here it is set again with one. The widget is
    // made anew on each call, so a test that simulates a restart must delete the earlier container
    // itself, as rememberedMountsComeBackAfterARestart() does.
    FlavorValues values;
    values.appName = QStringLiteral("Lumeno Kiv");
    values.mainContainer = new KivMainContainer();
    FlavorConfig::setForTest(AppFlavor::kiv, values);
    m_root = std::make_unique<LumenoApp>(true);
    m_root->resize(720, 760);
    m_root->show();
    // QVERIFY returns without a value and so does not fit a function that returns bool; the
    // helpers use the KIV_CHECK macros for that reason.
    KIV_CHECK(QTest::qWaitForWindowExposed(m_root.get()));
    // The picker may appear only after the root view has finished its asynchronous start, so it is
    // polled for up to 5 seconds.
    KIV_TRY_CHECK(picker(), 5000);
    return true;
}

// Looks only at the navigator's top entry. A picker pushed from the dashboard is that entry
// itself; the one in the home container is a descendant of it. Pickers on pages further down the
// stack are thus never returned.
KivDriveConnectPage *TestKivDriveConnectPage::picker() const
{
    QWidget *top = m_root ? m_root->navigator()->top() : nullptr;
    if (!top)
        return nullptr;
    if (auto *page = qobject_cast<KivDriveConnectPage *>(top))
        return page;
    const QList<KivDriveConnectPage *> pages = top->findChildren<KivDriveConnectPage *>();
    // Hidden pickers are passed over, so a child that exists but is not on screen does not count.
    for (KivDriveConnectPage *page : pages)
        if (page->isVisible())
            return page;
    return nullptr;
}

// Asks the picker afresh on each call, because a reload empties the list and builds it again and a
// stored card pointer could then dangle. It gives an empty list when there is no picker, so wait
// for the size before using an index.
QList<KivSiteCard *> TestKivDriveConnectPage::cards() const
{
    return picker() ? picker()->siteCards() : QList<KivSiteCard *>();
}

// An empty string stands for no snack bar on screen, which is how tests assert that an operation
// stayed silent. The root view must exist.
QString TestKivDriveConnectPage::snack() const
{
    SnackBar *bar = SnackBar::shownOn(m_root.get());
    return bar ? bar->message() : QString();
}

// Gives the first visible dialog or null. Visibility is the test because a dismissed dialog may
// still be in the object tree for a moment.
AdaptiveAlertDialog *TestKivDriveConnectPage::openDialog() const
{
    for (AdaptiveAlertDialog *dialog : m_root->findChildren<AdaptiveAlertDialog *>())
        if (dialog->isVisible())
            return dialog;
    return nullptr;
}

// A sheet sliding shut is still visible, so isClosing() is checked too. Otherwise a test that
// closes a sheet and opens the next could pick up the old one.
BottomSheet *TestKivDriveConnectPage::openBottomSheet() const
{
    for (BottomSheet *sheet : m_root->findChildren<BottomSheet *>())
        if (sheet->isVisible() && !sheet->isClosing())
            return sheet;
    return nullptr;
}

// Null also when a bottom sheet is open but holds something other than the mounted-site actions.
KivMountedSiteSheet *TestKivDriveConnectPage::openSheet() const
{
    BottomSheet *sheet = openBottomSheet();
    return sheet ? sheet->findChild<KivMountedSiteSheet *>() : nullptr;
}

// Finds the button by its exact label and clicks it. A missing dialog or label fails the test and
// gives false. The effect of the click may come later, so callers poll for it.
bool TestKivDriveConnectPage::clickDialogAction(const QString &label)
{
    AdaptiveAlertDialog *dialog = openDialog();
    KIV_CHECK(dialog);
    for (QPushButton *action : dialog->actions()) {
        if (action->text() == label) {
            QTest::mouseClick(action, Qt::LeftButton);
            return true;
        }
    }
    KIV_CHECK2(false, qPrintable(QStringLiteral("no action ") + label));
    return false;
}

// The backend's drive access for every site: the drive of kUser; `hashOnly` stands for a token
// that exists already (the backend can only show a new one).
void TestKivDriveConnectPage::serveAccess(bool hashOnly, int delayMs)
{
    // The host is read once, here, so the drive has to be started before this call. Without one
    // the reply still carries an address; rcloneMissingGivesOnlyItsSnack() uses that case, and
    // there no access may be requested at all.
    const QString host = m_drive ? m_drive->url() : QStringLiteral("http://127.0.0.1:9/");
    m_backend->on("POST", kAccess, [=](const FakeBackend::Request &request) {
        // With hashOnly, a plain request gets an empty token, which makes the picker offer a new
        // one, and a request with rotate=1 gets kToken. Without hashOnly both get kToken.
        const bool rotate = request.field("rotate") == QLatin1String("1");
        return FakeBackend::Reply::ok({{QStringLiteral("host"), host},
                                       {QStringLiteral("username"), kUser},
                                       {QStringLiteral("token"), rotate || !hashOnly ? kToken : QString()}})
            .delayedBy(delayMs);
    });
}

// Checks for FUSE before starting anything. Callers simply return on false: the skip or the
// failure has already been recorded.
bool TestKivDriveConnectPage::startDrive()
{
    if (!MountProbe::fuseAvailable())
        KIV_SKIP("No real FUSE mount here: /dev/fuse or fusermount3 is missing");
    return startDriveServer();
}

// Needs no FUSE, so it also serves tests whose rclone is a script. User and password are the ones
// serveAccess() hands out, so the issued token opens this drive.
bool TestKivDriveConnectPage::startDriveServer()
{
    RcloneWebdavServer::Options options;
    options.user = kUser;
    options.password = kToken;
    m_drive = std::make_unique<RcloneWebdavServer>(options);
    KIV_CHECK2(m_drive->start(), qPrintable(m_drive->errorText()));
    return true;
}

bool TestKivDriveConnectPage::serveTwoDrives(std::shared_ptr<int> delayMs,
                                             const std::function<void(const QString &, const QString &)> &fill,
                                             std::shared_ptr<QList<std::pair<QString, bool>>> accesses)
{
    if (!startDrive())
        return false;
    // The blog has a user and password of its own, so credentials mixed up between the two sites
    // would be refused by the drive instead of passing unnoticed.
    RcloneWebdavServer::Options blogOptions;
    blogOptions.user = kBlogUser;
    blogOptions.password = QStringLiteral("tok-blog");
    m_blogDrive = std::make_unique<RcloneWebdavServer>(blogOptions);
    KIV_CHECK2(m_blogDrive->start(), qPrintable(m_blogDrive->errorText()));
    // Runs only now because the callback needs the root folders of both started drives, and before
    // the home is shown, so the files are there at the first listing.
    if (fill)
        fill(m_drive->rootDir(), m_blogDrive->rootDir());
    // The callback returns nothing, so a QVERIFY that failed inside it shows only in the test's
    // state.
    KIV_CHECK(!QTest::currentTestFailed());
    const QString shopHost = m_drive->url();
    const QString blogHost = m_blogDrive->url();
    // The lambda copies what it uses, since it outlives this function. delayMs is copied as a
    // shared pointer and read at each request, so a test can change the delay later by writing to
    // it.
    m_backend->on("POST", kAccess, [=](const FakeBackend::Request &request) {
        // Page 8 gets the blog's drive; any other page id gets the shop's. rotate is not looked
        // at, so a token is issued at once.
        const bool blog = request.field("pageId") == QLatin1String("8");
        // The mount state is noted when the request arrives, before the reply's delay, so it tells
        // whether the shop's operation had ended by the time the blog's access was asked for.
        if (accesses)
            accesses->append({request.field("pageId"), DesktopMountService::instance().isMountedPage(QStringLiteral("7"))});
        return FakeBackend::Reply::ok({{QStringLiteral("host"), blog ? blogHost : shopHost},
                                       {QStringLiteral("username"), blog ? blogOptions.user : kUser},
                                       {QStringLiteral("token"), blog ? blogOptions.password : kToken}})
            .delayedBy(*delayMs);
    });
    return true;
}

bool TestKivDriveConnectPage::showTwoMountedSites(std::shared_ptr<int> delayMs,
                                                  const std::function<void(const QString &, const QString &)> &fill)
{
    if (!serveTwoDrives(delayMs, fill))
        return false;
    // The mounts come about through the picker's own restore: the ids are stored before the home
    // is shown, and no card is clicked.
    Preferences *prefs = awaitTask(Preferences::instance());
    awaitTask(prefs->setStringList(kRememberedKey, {QStringLiteral("7"), QStringLiteral("8")}));
    if (!showHome())
        return false;
    KIV_TRY_CHECK(cards().size() == 3, 5000);
    // Two FUSE mounts are made here, hence the long limit. The size check before it keeps the two
    // indexes valid.
    KIV_TRY_CHECK(cards()[0]->look().mounted && cards()[1]->look().mounted, 60000);
    return true;
}

bool TestKivDriveConnectPage::screenshot(const QString &name, QWidget *widget)
{
    // A failing KIV_CHECK leaves the loop early with the dark theme still applied; the guard puts
    // the light one back on that path as well.
    const auto light = qScopeGuard([] { LumenoTheme::apply(LumenoTheme::light(LumenoApp::brandPrimary(), LumenoApp::brandSecondary())); });
    for (const bool dark : {false, true}) {
        LumenoTheme::apply(dark ? LumenoTheme::dark() : LumenoTheme::light(LumenoApp::brandPrimary(), LumenoApp::brandSecondary()));
        QTest::qWait(250); // animations settle
        // The name "list", for example, gives kiv_picker_list_light and kiv_picker_list_dark.
        KIV_CHECK(saveScreenshot(widget ? widget : m_root.get(), QStringLiteral("kiv_picker_%1_%2").arg(name, dark ? "dark" : "light")));
    }
    return true;
}

// ---- The home container

void TestKivDriveConnectPage::savedDriveIsRestoredAndThePickerShowsFirst()
{
    RcloneWebdavServer drive(RcloneWebdavServer::Options{kUser, kToken, {}, {}, std::chrono::milliseconds(20000)});
    QVERIFY2(drive.start(), qPrintable(drive.errorText()));
    // connect() saves the drive as well as opening it. The restart then drops the state in memory,
    // and the check for no page id shows that the id seen later was read back from storage.
    QVERIFY(awaitTask(WebDAVService::instance().connect(drive.url(), kUser, kToken, QStringLiteral("Shop"), QStringLiteral("7"))));
    m_env->restartApp();
    QVERIFY(!WebDAVService::instance().pageId());

    QVERIFY(showHome());
    // Compared without waiting: the restore must be finished by the time the picker is on screen.
    QCOMPARE(WebDAVService::instance().pageId(), std::optional<QString>(QStringLiteral("7")));
    // A restored drive does not lead straight to the dashboard; the home container stays on top.
    QVERIFY(qobject_cast<KivMainContainer *>(m_root->navigator()->top()));
    QTRY_COMPARE(cards().size(), 3);
    QTRY_VERIFY(cards()[2]->isVisible()); // the list is on screen
}

// ---- The list

void TestKivDriveConnectPage::listInTheBackendsOrder()
{
    m_backend->on("POST", kAccess, FakeBackend::Reply::ko(QStringLiteral("needs_domain")));
    QVERIFY(showHome());
    QTRY_COMPARE(cards().size(), 3);
    QTRY_VERIFY(cards()[2]->isVisible()); // the list is on screen
    // Keeping the card pointers is fine in this test because nothing in it reloads the list.
    const QList<KivSiteCard *> shown = cards();
    QCOMPARE(shown[0]->site().title, QStringLiteral("Shop"));
    QCOMPARE(shown[1]->site().title, QStringLiteral("Blog <b>bold</b>"));
    QCOMPARE(shown[2]->site().title, QStringLiteral("Draft"));
    QCOMPARE(shown[1]->trimmedDomain(), QStringLiteral("blog.example"));
    // The site list is the only request sent to the backend so far as this test's own steps go, so
    // the last request is that one.
    QCOMPARE(m_backend->lastRequest().field("per_page"), QStringLiteral("50"));

    // Outside texts stay plain text.
    for (QLabel *label : shown[1]->findChildren<QLabel *>())
        if (!label->text().isEmpty())
            QCOMPARE(label->textFormat(), Qt::PlainText);
    auto *email = picker()->findChild<QLabel *>(QStringLiteral("accountEmail"));
    QCOMPARE(email->text(), QStringLiteral("ada@example.com"));
    QVERIFY(email->isVisible());

    // A site without a domain: amber note, disabled button, and a tap ends in the needs-domain snack.
    QVERIFY(!shown[2]->mountButton()->isEnabled());
    QVERIFY(shown[0]->mountButton()->isEnabled());
    // The note is recognised by its text together with the "missing" property, so the right words
    // without the warning state would not pass.
    const QList<QLabel *> draftLabels = shown[2]->findChildren<QLabel *>();
    QVERIFY(std::any_of(draftLabels.begin(), draftLabels.end(), [](QLabel *l) {
        return l->text() == QStringLiteral("No domain connected yet") && l->property("missing").toBool();
    }));
    QVERIFY(screenshot(QStringLiteral("list")));

    // Tab follows the layout: the header's two buttons, then each card and its mount button.
    QApplication::setActiveWindow(m_root.get());
    // Focus starts on the launch button, so the first Tab must land on logout. The window is made
    // active first because QApplication::focusWidget() is null without an active window.
    auto *launch = picker()->findChild<QToolButton *>(QStringLiteral("launchAtLoginButton"));
    launch->setFocus(Qt::TabFocusReason);
    // The draft's mount button is left out: it is disabled, and Tab skips disabled widgets, so the
    // sequence ends on the third card itself.
    const QList<QWidget *> tabOrder = {picker()->findChild<QToolButton *>(QStringLiteral("logoutButton")),
                                       shown[0], shown[0]->mountButton(), shown[1], shown[1]->mountButton(), shown[2]};
    for (QWidget *expected : tabOrder) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), expected);
    }

    // The point (60, 20) lies on the card's body, away from its button. A tap there starts a mount
    // even though the button is disabled, which is how the needs_domain reply gets its snack.
    QTest::mouseClick(shown[2], Qt::LeftButton, {}, QPoint(60, 20));
    QTRY_COMPARE(snack(), kNoDomain);
    QCOMPARE(SnackBar::shownOn(m_root.get())->background(), std::optional<QColor>(WorkspaceColors::danger()));
    // The message alone is not enough; the card must also leave its mounting state, or the site
    // could not be tried again.
    QTRY_VERIFY(!cards()[2]->look().mounting);
    QCOMPARE(cards()[2]->mountButton()->text(), QStringLiteral("Mount as disk"));
}

void TestKivDriveConnectPage::failedLoadRetryAndEmptyList()
{
    // Replaces the list from init() for the same path, and must do so before showHome(), which
    // triggers the first load. The markup in the message checks that a backend text is shown
    // literally.
    m_backend->on("POST", kSites, FakeBackend::Reply::ko(QStringLiteral("Service <i>down</i>")));
    QVERIFY(showHome());
    QTRY_VERIFY(picker()->findChild<QWidget *>(QStringLiteral("sitesError")));
    QWidget *block = picker()->findChild<QWidget *>(QStringLiteral("sitesError"));
    const QList<QLabel *> labels = block->findChildren<QLabel *>();
    QVERIFY(std::any_of(labels.begin(), labels.end(), [](QLabel *l) {
        return l->text() == QStringLiteral("Service <i>down</i>") && l->textFormat() == Qt::PlainText;
    }));
    QVERIFY(std::any_of(labels.begin(), labels.end(), [](QLabel *l) { return l->text() == QStringLiteral("Could not load your sites"); }));
    QVERIFY(screenshot(QStringLiteral("error")));

    // The good reply goes in before the click, so the retry's request already finds it.
    m_backend->on("POST", kSites, sitesReply({site(QStringLiteral("7"), QStringLiteral("Shop"), kUser)}));
    QPushButton *retry = block->findChild<QPushButton *>();
    QCOMPARE(retry->text(), QStringLiteral("Retry"));
    QTest::mouseClick(retry, Qt::LeftButton);
    QTRY_COMPARE(cards().size(), 1);

    // Pulling the list down past its top reloads it; a short pull does not.
    const auto pull = [this](qreal distance) {
        // Sends the viewport the three events of a touch pull: start, an update with the
        // overshoot, and finish. The overshoot is negative because the list is dragged beyond its
        // top: pull(20) sends -20, pull(120) sends -120. The viewport is looked up on each call,
        // since a reload may have replaced it.
        QWidget *viewport = picker()->findChild<QScrollArea *>(QStringLiteral("siteList"))->viewport();
        const std::pair<qreal, QScrollEvent::ScrollState> steps[] = {
            {0, QScrollEvent::ScrollStarted}, {-distance, QScrollEvent::ScrollUpdated}, {0, QScrollEvent::ScrollFinished}};
        for (const auto &[overshoot, state] : steps) {
            QScrollEvent event(QPointF(0, 0), QPointF(0, overshoot), state);
            QApplication::sendEvent(viewport, &event);
        }
    };
    // Taken as a baseline so that the checks do not depend on how many loads came before: the
    // short pull must leave the count alone and the long one must add exactly 1.
    const qsizetype loads = m_backend->requestsTo(QStringLiteral("/api.php")).size();
    pull(20);
    // Gives an unwanted reload time to show up; comparing at once would pass even if one were
    // about to start.
    QTest::qWait(100);
    QCOMPARE(m_backend->requestsTo(QStringLiteral("/api.php")).size(), loads);
    pull(120);
    QTRY_COMPARE(m_backend->requestsTo(QStringLiteral("/api.php")).size(), loads + 1);
    QTRY_COMPARE(cards().size(), 1);

    // F5 reloads: the list is gone while the load runs, and an empty account shows its block.
    m_backend->on("POST", kSites, sitesReply({}));
    // Keyboard shortcuts work only in the active window.
    QApplication::setActiveWindow(m_root.get());
    QTest::keyClick(m_root.get(), Qt::Key_F5);
    QTRY_VERIFY(picker()->findChild<QWidget *>(QStringLiteral("sitesEmpty")));
    QVERIFY(cards().isEmpty());
    QWidget *empty = picker()->findChild<QWidget *>(QStringLiteral("sitesEmpty"));
    // The empty block has its own button label, "Refresh", where the error block says "Retry".
    QCOMPARE(empty->findChild<QPushButton *>()->text(), QStringLiteral("Refresh"));
    QVERIFY(screenshot(QStringLiteral("empty")));

    // Ctrl+R too.
    m_backend->on("POST", kSites, sitesReply({site(QStringLiteral("7"), QStringLiteral("Shop"), kUser)}));
    QTest::keyClick(m_root.get(), Qt::Key_R, Qt::ControlModifier);
    QTRY_COMPARE(cards().size(), 1);
}

// The refused row expects the platform's message inside the snack, in whatever language it comes;
// the other two rows expect the picker's own texts.
void TestKivDriveConnectPage::launchAtLoginSwitch_data()
{
    QTest::addColumn<bool>("startsOn");
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("expectedSnack");
    QTest::newRow("turn on") << false << QString() << "Lumeno Kiv will open automatically at login";
    QTest::newRow("turn off") << true << QString() << "Automatic launch at login turned off";
    QTest::newRow("refused") << false << "Launch at login richiede macOS 13 o superiore"
                             << "Launch at login richiede macOS 13 o superiore";
}

void TestKivDriveConnectPage::launchAtLoginSwitch()
{
    QFETCH(bool, startsOn);
    QFETCH(QString, failure);
    QFETCH(QString, expectedSnack);
    m_loginItem = startsOn;
    m_loginItemFailure = failure;
    QVERIFY(showHome());
    auto *button = picker()->findChild<QToolButton *>(QStringLiteral("launchAtLoginButton"));
    QCOMPARE(button->toolTip(), QStringLiteral("Launch at login"));
    // The picker learns the login-item state from the channel asynchronously, so the button is
    // polled until it agrees before the click flips it.
    QTRY_COMPARE(button->property("on").toBool(), startsOn);
    QTest::mouseClick(button, Qt::LeftButton);
    QTRY_VERIFY(snack().contains(expectedSnack));
    // Turning on goes from false to true and turning off from true to false, while the refused row
    // stays at false.
    QCOMPARE(m_loginItem, failure.isEmpty() ? !startsOn : startsOn);
    // No waiting here: once the snack is shown, the button must already match the system's state.
    QCOMPARE(button->property("on").toBool(), m_loginItem);
}

// ---- Mounting

void TestKivDriveConnectPage::rcloneMissingGivesOnlyItsSnack()
{
    // With PATH pointing to an empty folder and no candidate paths, rclone cannot be found even on
    // a machine that has it. ScopedEnv holds the change for this function only.
    QTemporaryDir emptyPath;
    const ScopedEnv path("PATH", emptyPath.path().toUtf8());
    DesktopMountService::instance().setRcloneCandidatesForTest(QStringList());
    serveAccess(false);
    QVERIFY(showHome());
    QTRY_COMPARE(cards().size(), 3);
    QTRY_VERIFY(cards()[2]->isVisible()); // the list is on screen

    QTest::mouseClick(cards()[0]->mountButton(), Qt::LeftButton);
    QTRY_COMPARE(snack(), kNeedsRclone);
    // The first snack has to go, or the next comparison would be met by the old message and not by
    // the card tap.
    SnackBar::shownOn(m_root.get())->deleteLater();
    QTRY_VERIFY(snack().isEmpty());
    QTest::mouseClick(cards()[1], Qt::LeftButton, {}, QPoint(60, 20));
    QTRY_COMPARE(snack(), kNeedsRclone);

    // The count stays at 1 although both the button and the card were used, so the check for
    // rclone comes before any drive access is requested.
    QVERIFY(m_backend->requestsTo(QStringLiteral("/api.php")).size() == 1); // only the site list
    QVERIFY(!openSheet() && !openDialog());
    QVERIFY(!cards()[0]->look().mounting && cards()[0]->mountButton()->isVisible());
}

void TestKivDriveConnectPage::failedMountShowsTheErrorDialog()
{
    // An rclone whose mount fails at once and says why in its log.
    QTemporaryDir tools;
    // The script stands in for rclone and needs no FUSE. "obscure" reads the token from standard
    // input and prints a fixed word; "mount" walks its arguments to find the value after
    // --log-file, writes the error there and exits with 1. The picker's dialog must then show a
    // reason that exists only in that log.
    const QString rclone = tools.filePath(QStringLiteral("rclone"));
    QFile script(rclone);
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\n"
                 "case \"$1\" in\n"
                 "  obscure) read token; echo obscured ;;\n"
                 "  mount) while [ $# -gt 0 ]; do [ \"$1\" = --log-file ] && log=\"$2\"; shift; done\n"
                 "         printf '2026/12/17 10:00:00 NOTICE: Serving remote control\\n"
                 "2026/12/17 10:00:01 ERROR : Fatal error: failed to mount FUSE fs: fusermount3: mount failed: "
                 "Operation not permitted\\n' > \"$log\"; exit 1 ;;\n"
                 "esac\n");
    script.close();
    // A freshly written file is not executable, so the service could not start the script without
    // this.
    QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    DesktopMountService::instance().setRcloneCandidatesForTest(QStringList{rclone});
    // Four polls 50 ms apart come to about 200 ms, so the test does not hang on the service's
    // default waiting time.
    DesktopMountService::Timing timing;
    timing.pollInterval = std::chrono::milliseconds(50);
    timing.pollCount = 4;
    DesktopMountService::instance().setTimingForTest(timing);
    // The drive itself is a working one, so the issued token is accepted and the failure can come
    // only from the mount step.
    QVERIFY(startDriveServer());
    serveAccess(false);
    QVERIFY(showHome());
    QTRY_COMPARE(cards().size(), 3);
    QTRY_VERIFY(cards()[2]->isVisible()); // the list is on screen

    QTest::mouseClick(cards()[0]->mountButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(openDialog(), 20000);
    AdaptiveAlertDialog *dialog = openDialog();
    QCOMPARE(dialog->title(), QStringLiteral("Could not mount the disk"));
    auto *details = dialog->findChild<QPlainTextEdit *>();
    QVERIFY(details && details->isReadOnly());
    const QString text = details->toPlainText();
    // The dialog carries the whole error text, its prefix included, and the log's reason is part
    // of it. The full text is kept to compare with the clipboard below.
    QVERIFY2(text.startsWith(QStringLiteral("Bad state: ")), qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("Operation not permitted")));
    QTRY_VERIFY(!cards()[0]->look().mounting);
    QVERIFY(cards()[0]->mountButton()->isVisible() && cards()[0]->mountButton()->isEnabled());
    QVERIFY(screenshot(QStringLiteral("mount_error_dialog"), dialog));

    QVERIFY(clickDialogAction(QStringLiteral("Copy")));
    QCOMPARE(QGuiApplication::clipboard()->text(), text);
    // Copy must leave the dialog open, so the test waits a little before checking; Cancel is what
    // closes it.
    QTest::qWait(100);
    QVERIFY(dialog->isVisible());
    QVERIFY(clickDialogAction(QStringLiteral("Cancel")));
    QTRY_VERIFY(!openDialog());
    QVERIFY(!DesktopMountService::instance().isMountedPage(QStringLiteral("7")));
}

void TestKivDriveConnectPage::refusedNewTokenMountsNothing_data()
{
    QTest::addColumn<bool>("restore");
    QTest::newRow("mount from the card") << false;
    QTest::newRow("restore of a remembered site") << true;
}

// The backend issues a token that the site's drive refuses: the picker says so, and nothing is
// mounted, remembered or started, nor is the token kept.
void TestKivDriveConnectPage::refusedNewTokenMountsNothing()
{
    QFETCH(bool, restore);
    // Answers each request with 401 and a Basic challenge, so whichever credentials arrive are
    // refused.
    FakeWebdavServer drive([](const FakeWebdavServer::Request &) {
        return FakeWebdavServer::Response{401, {}, {{"WWW-Authenticate", "Basic realm=\"drive\""}}, false, std::nullopt};
    });
    // An rclone that notes every start.
    QTemporaryDir tools;
    // The script appends its first argument to a file next to itself. If that file is absent at
    // the end, rclone was not run for any subcommand, not even to prepare the password.
    const QString rclone = tools.filePath(QStringLiteral("rclone"));
    const QString started = tools.filePath(QStringLiteral("started"));
    QFile script(rclone);
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\necho \"$1\" >> \"$(dirname \"$0\")/started\"\nexit 1\n");
    script.close();
    QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    DesktopMountService::instance().setRcloneCandidatesForTest(QStringList{rclone});
    // A token is issued whether or not a new one was asked for, so the refusal has to come from
    // the drive and not from the backend.
    m_backend->on("POST", kAccess, FakeBackend::Reply::ok({{QStringLiteral("host"), drive.url()},
                                                           {QStringLiteral("username"), kUser},
                                                           {QStringLiteral("token"), kToken}}));
    Preferences *prefs = awaitTask(Preferences::instance());
    if (restore)
        awaitTask(prefs->setStringList(kRememberedKey, {QStringLiteral("7")}));
    showHome();
    QTRY_COMPARE(cards().size(), 3);
    QTRY_VERIFY(cards()[2]->isVisible()); // the list is on screen

    if (restore) {
        // The restore has no visible sign of its end, so the drive's single request marks the
        // moment it tried. The extra 300 ms leaves room for a wrong message or a second attempt to
        // appear.
        QTRY_COMPARE(drive.requests().size(), 1);
        QTest::qWait(300);
        QVERIFY(snack().isEmpty());  // the restore is silent
    } else {
        QTest::mouseClick(cards()[0]->mountButton(), Qt::LeftButton);
        QTRY_COMPARE(snack(), QStringLiteral("Cloud Drive rejected these credentials. Generate a new token and try again."));
        QTRY_VERIFY(!cards()[0]->look().mounting);
        QVERIFY(cards()[0]->mountButton()->isVisible() && cards()[0]->mountButton()->isEnabled());
        QCOMPARE(awaitTask(DesktopMountService::rememberedPageIds()), QStringList());
    }
    // Exactly one request: a refused token is not tried again. The next line shows that it carried
    // the new credentials, the base64 form of "shop.example:tok-live".
    QCOMPARE(drive.requests().size(), 1);
    QCOMPARE(drive.requests()[0].headers.value("authorization"), "Basic " + (kUser + u':' + kToken).toUtf8().toBase64());
    QVERIFY(!cards()[0]->look().mounted);
    QVERIFY(!openSheet() && !openDialog());
    QVERIFY(!DesktopMountService::instance().isMountedPage(QStringLiteral("7")));
    QVERIFY(!QFile::exists(started));
    // The token is checked against the drive before it is stored; if it were kept, the next mount
    // would start from a token known to fail.
    QCOMPARE(awaitTask(CloudDriveService::savedToken(QStringLiteral("7"))), std::nullopt);
}

void TestKivDriveConnectPage::mountFromCardTapThenUnmount()
{
    if (!startDrive())
        return;
    // The 800 ms delay keeps the mount under way long enough for the check of the card's progress
    // mark, which is made straight after the click without waiting.
    serveAccess(false, 800);
    QVERIFY(showHome());
    QTRY_COMPARE(cards().size(), 3);
    QTRY_VERIFY(cards()[2]->isVisible()); // the list is on screen

    // The tapped card shows its progress mark at once.
    QTest::mouseClick(cards()[0], Qt::LeftButton, {}, QPoint(60, 20));
    QVERIFY(cards()[0]->look().mounting && cards()[0]->progressMark()->isVisible() && !cards()[0]->mountButton()->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(openSheet(), 60000);
    QCOMPARE(m_backend->requestsTo(QStringLiteral("/api.php")).size(), 2); // the list and one drive access
    // Mounting one site must leave the others alone: the blog is neither mounted nor blocked.
    QVERIFY(!DesktopMountService::instance().isMountedPage(QStringLiteral("8")));
    QVERIFY(cards()[1]->mountButton()->isEnabled());
    QTRY_VERIFY(cards()[0]->look().mounted && !cards()[0]->look().mounting);
    QCOMPARE(cards()[0]->badge()->iconResource(), QStringLiteral(":/picker_icons/disk.svg"));
    QVERIFY(cards()[0]->mountedButton()->isVisible());
    QCOMPARE(cards()[0]->mountedButton()->toolTip(), QStringLiteral("Mounted"));
    // The sheet takes its colours when it opens: one for each theme.
    QTest::keyClick(openSheet(), Qt::Key_Escape);
    QTRY_VERIFY(!openSheet());
    // The sheet is closed and opened again for each theme because a theme change would not
    // recolour one that is already open.
    for (const bool dark : {false, true}) {
        LumenoTheme::apply(dark ? LumenoTheme::dark() : LumenoTheme::light(LumenoApp::brandPrimary(), LumenoApp::brandSecondary()));
        QTest::mouseClick(cards()[0]->mountedButton(), Qt::LeftButton);
        QTRY_VERIFY(openSheet());
        QTest::qWait(300);
        QVERIFY(saveScreenshot(m_root.get(), QStringLiteral("kiv_picker_sheet_%1").arg(dark ? "dark" : "light")));
        QTest::keyClick(openSheet(), Qt::Key_Escape);
        QTRY_VERIFY(!openSheet());
    }
    LumenoTheme::apply(LumenoTheme::light(LumenoApp::brandPrimary(), LumenoApp::brandSecondary()));
    QTest::mouseClick(cards()[0], Qt::LeftButton, {}, QPoint(60, 20));
    QTRY_VERIFY(openSheet());

    // The folder is named after the site's drive user under the service's volume path, so it ends
    // in "/shop.example".
    const QString localPath = DesktopMountService::instance().volumePath() + QStringLiteral("/") + kUser;
    QTest::mouseClick(openSheet()->button(KivMountedSiteSheet::Action::copyLocalPath), Qt::LeftButton);
    QTRY_COMPARE(QGuiApplication::clipboard()->text(), localPath);
    QTRY_COMPARE(snack(), QStringLiteral("Local path copied"));
    QTRY_VERIFY(!openSheet());
    QVERIFY(screenshot(QStringLiteral("mounted_card")));

    // Escape closes the sheet, from whichever action has the focus; the prompt names the local
    // folder and no token.
    QApplication::setActiveWindow(m_root.get());
    QTest::mouseClick(cards()[0]->mountedButton(), Qt::LeftButton);
    QTRY_VERIFY(openSheet());
    // Escape is sent to the widget that has the focus, so the test first waits until the focus has
    // moved into the sheet.
    QTRY_VERIFY(openSheet()->isAncestorOf(QApplication::focusWidget()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QTRY_VERIFY(!openSheet());
    // The sheet keeps the keyboard: it opens on its prominent action, Tab goes round its actions
    // in their order without leaving it, and Return runs the focused one.
    QTest::mouseClick(cards()[0], Qt::LeftButton, {}, QPoint(60, 20));
    QTRY_VERIFY(openSheet());
    using Action = KivMountedSiteSheet::Action;
    QTRY_COMPARE(QApplication::focusWidget(), openSheet()->button(Action::copyAgentPrompt));
    // The round ends where it began: the fifth Tab, from unmount, comes back to copyAgentPrompt
    // and not to a widget behind the sheet.
    for (const Action action : {Action::openFolder, Action::exploreInApp, Action::copyLocalPath, Action::unmount,
                                Action::copyAgentPrompt}) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), openSheet()->button(action));
    }
    // Backwards from copyAgentPrompt the first step wraps to unmount and the second reaches
    // copyLocalPath, the action that Return then runs.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), openSheet()->button(Action::unmount));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    // The clipboard may still hold this very path from the earlier copy; cleared, it can match
    // only if Return copies it again.
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTRY_COMPARE(QGuiApplication::clipboard()->text(), localPath);
    QTRY_VERIFY(!openSheet());
    QTest::mouseClick(cards()[0], Qt::LeftButton, {}, QPoint(60, 20));
    QTRY_VERIFY(openSheet());
    QTRY_COMPARE(QApplication::focusWidget(), openSheet()->button(Action::copyAgentPrompt));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTRY_COMPARE(snack(), QStringLiteral("Prompt for AI Agent copied"));
    // The prompt is meant to be pasted elsewhere, so it must tell where the files are without
    // giving away the drive's token.
    QVERIFY(QGuiApplication::clipboard()->text().contains(localPath));
    QVERIFY(!QGuiApplication::clipboard()->text().contains(kToken));

    // A click outside closes it too.
    QTest::mouseClick(cards()[0]->mountedButton(), Qt::LeftButton);
    QTRY_VERIFY(openSheet());
    // The bottom sheet covers more than its panel, so a click near its top left corner counts as a
    // click outside the actions.
    QTest::mouseClick(openBottomSheet(), Qt::LeftButton, {}, QPoint(10, 10));
    QTRY_VERIFY(!openSheet());

    QTest::mouseClick(cards()[0]->mountedButton(), Qt::LeftButton);
    QTRY_VERIFY(openSheet());
    QTest::mouseClick(openSheet()->button(KivMountedSiteSheet::Action::unmount), Qt::LeftButton);
    // Unmounting waits for the file system to go, hence the long limit. The card then returns to
    // its first state: button text, folder icon and no mount in the service.
    QTRY_VERIFY_WITH_TIMEOUT(cards()[0]->mountButton()->isVisible(), 30000);
    QCOMPARE(cards()[0]->mountButton()->text(), QStringLiteral("Mount as disk"));
    QVERIFY(!DesktopMountService::instance().isMountedPage(QStringLiteral("7")));
    QCOMPARE(cards()[0]->badge()->iconResource(), QStringLiteral(":/picker_icons/folder_shared.svg"));
}

void TestKivDriveConnectPage::mountAskedForMeanwhileWaitsItsTurn_data()
{
    QTest::addColumn<QString>("running");
    QTest::addColumn<bool>("byCardTap"); // else by its "Mount as disk" button
    QTest::newRow("behind the restore") << "restore" << true;
    QTest::newRow("behind a mount") << "mount" << false;
    QTest::newRow("behind an unmount") << "unmount" << true;
}

// The shop's mount, its restore or its unmount runs, slowed by the drive access; the blog asked
// for meanwhile shows its progress mark at once and mounts when the shop's operation has ended.
void TestKivDriveConnectPage::mountAskedForMeanwhileWaitsItsTurn()
{
    QFETCH(QString, running);
    QFETCH(bool, byCardTap);
    // The restore and the mount are held for 2.5 seconds so that the blog's request arrives while
    // they run. For the unmount the delay is 0, because there the shop must first be mounted by
    // the restore.
    auto delayMs = std::make_shared<int>(running == QLatin1String("unmount") ? 0 : 2500);
    auto accesses = std::make_shared<QList<std::pair<QString, bool>>>();
    if (!serveTwoDrives(delayMs, {}, accesses))
        return;
    // The restore row needs the shop remembered for its own sake, and the unmount row uses the
    // same route to get a mounted shop.
    if (running != QLatin1String("mount")) {
        Preferences *prefs = awaitTask(Preferences::instance());
        awaitTask(prefs->setStringList(kRememberedKey, {QStringLiteral("7")}));
    }
    QVERIFY(showHome());
    QTRY_COMPARE(cards().size(), 3);
    QTRY_VERIFY(cards()[2]->isVisible()); // the list is on screen
    // All three must hold together: the state, the visible mark and the hidden button. A state
    // that is set but not yet drawn does not count.
    const auto shows = [this](int card) {
        return cards()[card]->look().mounting && cards()[card]->progressMark()->isVisible()
               && !cards()[card]->mountButton()->isVisible();
    };

    if (running == QLatin1String("restore")) {
        QTRY_VERIFY(shows(0));
    } else if (running == QLatin1String("mount")) {
        QTest::mouseClick(cards()[0]->mountButton(), Qt::LeftButton);
        QVERIFY(shows(0));
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(cards()[0]->look().mounted, 60000);
        QTest::mouseClick(cards()[0]->mountedButton(), Qt::LeftButton);
        QTRY_VERIFY(openSheet());
        QTest::mouseClick(openSheet()->button(KivMountedSiteSheet::Action::unmount), Qt::LeftButton);
    }
    if (byCardTap)
        QTest::mouseClick(cards()[1], Qt::LeftButton, {}, QPoint(60, 20));
    else
        QTest::mouseClick(cards()[1]->mountButton(), Qt::LeftButton);
    // Checked without waiting: a queued request must show at once, or the user would take the
    // click for lost.
    QVERIFY(shows(1));
    if (running == QLatin1String("restore"))
        QVERIFY(screenshot(QStringLiteral("restore_with_a_waiting_mount")));
    // Asked for again while it waits: still one mount.
    QTest::mouseClick(cards()[1], Qt::LeftButton, {}, QPoint(60, 20));

    // Its mount ends in its sheet, and the shop is where its own operation left it.
    const bool shopMounted = running != QLatin1String("unmount");
    // In the mount row the shop's own sheet may open first, so an open sheet alone proves nothing.
    // The blog's title inside it tells whose it is.
    const auto blogSheet = [this] {
        const QList<QLabel *> labels = openSheet() ? openSheet()->findChildren<QLabel *>() : QList<QLabel *>();
        return std::any_of(labels.begin(), labels.end(), [](QLabel *l) { return l->text() == QStringLiteral("Blog <b>bold</b>"); });
    };
    QTRY_VERIFY_WITH_TIMEOUT(blogSheet(), 60000);
    QVERIFY(DesktopMountService::instance().isMountedPage(QStringLiteral("8")));
    QTRY_VERIFY(!cards()[1]->look().mounting && cards()[1]->look().mounted);
    QCOMPARE(DesktopMountService::instance().isMountedPage(QStringLiteral("7")), shopMounted);
    QCOMPARE(cards()[0]->look().mounted, shopMounted);
    QVERIFY(!cards()[0]->look().mounting);
    // The blog's drive was asked for once, after the shop's operation had ended.
    QList<bool> blogAccesses;
    // Expected is a list with exactly one entry equal to shopMounted: {true} after a restore or a
    // mount, {false} after an unmount. A second entry would mean the repeated tap queued another
    // mount, and the opposite value that the blog did not wait.
    for (const auto &[pageId, shopWasMounted] : std::as_const(*accesses))
        if (pageId == QLatin1String("8"))
            blogAccesses.append(shopWasMounted);
    QCOMPARE(blogAccesses, QList<bool>{shopMounted});
    // The remembered ids follow the outcome: 7 and 8 in the order they were mounted, or only 8
    // once the shop has been unmounted.
    const QStringList remembered = shopMounted ? QStringList{QStringLiteral("7"), QStringLiteral("8")} : QStringList{QStringLiteral("8")};
    QCOMPARE(awaitTask(DesktopMountService::rememberedPageIds()), remembered);
}

void TestKivDriveConnectPage::tokenOfferThenExploreReturnsToTheDashboard()
{
    if (!startDrive())
        return;
    // Plain requests get no token, so each operation that lacks a saved one has to offer a new
    // one.
    serveAccess(true);
    QVERIFY(showHome());
    QTRY_COMPARE(cards().size(), 3);
    QTRY_VERIFY(cards()[2]->isVisible()); // the list is on screen

    // The dashboard's site switch: a dashboard of a connected drive with a picker pushed on it,
    // waiting for its answer.
    QVERIFY(awaitTask(WebDAVService::instance().connect(m_drive->url(), kUser, kToken, QStringLiteral("Shop"),
                                                        QStringLiteral("7"))));
    auto *dashboard = new KivDashboardPage(0);
    // The dashboard takes the place of the home container, so the picker found from here on is the
    // pushed one and not the container's.
    m_root->navigator()->replace(dashboard);
    auto *switcher = new KivDriveConnectPage();
    // Two levels: the outer optional is set when push() finishes, that is when the picker closes,
    // and the QVariant inside is the answer it gave. It is shared so that the coroutine can still
    // write to it if it resumes late.
    auto answer = std::make_shared<std::optional<QVariant>>();
    // The values are passed as parameters and not captured: a coroutine keeps copies of its
    // parameters, but captures live in the lambda object, which is gone at the end of this
    // statement while the coroutine still waits.
    [](Navigator *navigator, QWidget *page, std::shared_ptr<std::optional<QVariant>> out) -> QCoro::Task<> {
        *out = co_await navigator->push(page);
    }(m_root->navigator(), switcher, answer);
    QTRY_COMPARE(cards().size(), 3);
    QTRY_VERIFY(cards()[2]->isVisible()); // the list is on screen

    QTest::mouseClick(cards()[0], Qt::LeftButton, {}, QPoint(60, 20));
    QTRY_VERIFY(openDialog());
    QCOMPARE(openDialog()->title(), QStringLiteral("Generate a new token?"));
    QVERIFY(openDialog()->message().startsWith(QStringLiteral("A Cloud Drive token already exists for shop.example")));
    // The card stays busy while the question is open, since the mount has not been given up yet.
    QVERIFY(cards()[0]->look().mounting);
    QVERIFY(clickDialogAction(QStringLiteral("Cancel")));
    QTRY_VERIFY(!cards()[0]->look().mounting);
    QVERIFY(snack().isEmpty());
    QVERIFY(!openSheet());

    QTest::mouseClick(cards()[0], Qt::LeftButton, {}, QPoint(60, 20));
    QTRY_VERIFY(openDialog());
    QVERIFY(clickDialogAction(QStringLiteral("Generate")));
    QTRY_VERIFY_WITH_TIMEOUT(openSheet(), 60000);
    QCOMPARE(m_backend->lastRequest().field("rotate"), QStringLiteral("1"));

    // Opening in the app makes the same offer when the token is gone meanwhile; Cancel leaves no
    // progress mark and no message.
    m_env->secrets().remove(QStringLiteral("kiv_drive_token_7"));
    QTest::mouseClick(openSheet()->button(KivMountedSiteSheet::Action::exploreInApp), Qt::LeftButton);
    QTRY_VERIFY(openDialog());
    QCOMPARE(openDialog()->title(), QStringLiteral("Generate a new token?"));
    QVERIFY(clickDialogAction(QStringLiteral("Cancel")));
    QTRY_VERIFY(!openDialog());
    QVERIFY(!cards()[0]->look().opening && !cards()[0]->progressMark()->isVisible());
    QVERIFY(snack().isEmpty());
    // Cancel ends only the attempt to open the site; the picker stays and its caller keeps
    // waiting.
    QVERIFY(!answer->has_value());

    QTest::mouseClick(cards()[0], Qt::LeftButton, {}, QPoint(60, 20));
    QTRY_VERIFY(openSheet());
    QTest::mouseClick(openSheet()->button(KivMountedSiteSheet::Action::exploreInApp), Qt::LeftButton);
    QTRY_VERIFY(openDialog());
    QVERIFY(clickDialogAction(QStringLiteral("Generate")));
    QTRY_VERIFY_WITH_TIMEOUT(answer->has_value(), 30000);
    // The answer true tells the dashboard that a site was opened, and the dashboard that pushed
    // the picker is on top again.
    QCOMPARE(answer->value(), QVariant(true));
    QCOMPARE(m_backend->lastRequest().field("rotate"), QStringLiteral("1"));
    QCOMPARE(m_root->navigator()->top(), dashboard);
    QCOMPARE(WebDAVService::instance().pageId(), std::optional<QString>(QStringLiteral("7")));
    // The mount outlives the picker.
    QVERIFY(DesktopMountService::instance().isMountedPage(QStringLiteral("7")));
}

// Two mounted sites; while the first opens in the app (its drive access answers late), the
// second cannot be opened too: finishing later, it would leave the drive client on another site
// than the dashboard shows.
void TestKivDriveConnectPage::oneSiteOpensAtATime()
{
    // Zero while the two sites are being restored; it is raised only afterwards, so the slow
    // answer hits the opening and not the mounts.
    auto delayMs = std::make_shared<int>(0);
    if (!showTwoMountedSites(delayMs))
        return;

    *delayMs = 1500;
    QTest::mouseClick(cards()[0], Qt::LeftButton, {}, QPoint(60, 20));
    QTRY_VERIFY(openSheet());
    QTest::mouseClick(openSheet()->button(KivMountedSiteSheet::Action::exploreInApp), Qt::LeftButton);
    QTRY_VERIFY(cards()[0]->look().opening);
    QTest::mouseClick(cards()[1], Qt::LeftButton, {}, QPoint(60, 20));
    QTRY_VERIFY(openSheet());
    // The sheet of the second site still opens, but this action is disabled. The click on it that
    // follows must have no effect.
    QVERIFY(!openSheet()->button(KivMountedSiteSheet::Action::exploreInApp)->isEnabled());
    QTest::mouseClick(openSheet()->button(KivMountedSiteSheet::Action::exploreInApp), Qt::LeftButton);

    QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<KivDashboardPage *>(m_root->navigator()->top()), 30000);
    // Twice the access delay of 1.5 seconds, so a second opening would have changed the page id by
    // now.
    QTest::qWait(3000); // a second open would have come and gone
    QCOMPARE(WebDAVService::instance().pageId(), std::optional<QString>(QStringLiteral("7")));
}

// The dashboard's site switch through the real picker: "Explore in app" on another mounted site
// closes the picker with true, and the dashboard shows that site's root and asks for the plan again.
void TestKivDriveConnectPage::siteSwitchFromTheDashboardShowsTheOtherSitesRoot()
{
    // The test only counts the plan requests, so a refusal is enough as an answer.
    m_backend->on("POST", kPlan, FakeBackend::Reply::ko());
    // The two roots have no name in common: the shop lists "assets", the blog "drafts" and
    // "post.md". A listing therefore tells which site the dashboard is showing.
    const bool shown = showTwoMountedSites(std::make_shared<int>(0), [](const QString &shopRoot, const QString &blogRoot) {
        QVERIFY(QDir(shopRoot).mkpath(QStringLiteral("assets")));
        writeFileAt(QDir(shopRoot).filePath(QStringLiteral("assets/logo.txt")), "shop");
        QVERIFY(QDir(blogRoot).mkpath(QStringLiteral("drafts")));
        writeFileAt(QDir(blogRoot).filePath(QStringLiteral("post.md")), "# blog");
    });
    if (!shown)
        return;
    auto explore = [this](int card) {
        QTest::mouseClick(cards()[card], Qt::LeftButton, {}, QPoint(60, 20));
        QTRY_VERIFY(openSheet());
        QTest::mouseClick(openSheet()->button(KivMountedSiteSheet::Action::exploreInApp), Qt::LeftButton);
    };
    // Sorted, so that the comparison does not depend on the order in which the drive or the
    // dashboard lists the items.
    auto names = [](const QList<WebDAVItem> &items) {
        QStringList out;
        for (const WebDAVItem &item : items)
            out << item.name;
        out.sort();
        return out;
    };

    // The shop's dashboard, one folder down.
    explore(0);
    // The same dashboard must come back after the switch. QPointer turns null if the page is
    // destroyed meanwhile, so the later comparison cannot match a stale address.
    QPointer<KivDashboardPage> dashboard;
    QTRY_VERIFY_WITH_TIMEOUT((dashboard = qobject_cast<KivDashboardPage *>(m_root->navigator()->top())), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(names(dashboard->items()), QStringList{"assets"}, 15000);
    QVERIFY(!dashboard->isLoading());
    KivDriveListView *list = dashboard->driveTabWidget()->listView();
    list->setFocus();
    // The root holds only "assets", so Return on the list opens that folder. Starting the switch
    // one folder down lets the path check below show a real reset.
    QTest::keyClick(list, Qt::Key_Return);
    QTRY_COMPARE(dashboard->currentPath(), QStringLiteral("/assets/"));
    QTRY_COMPARE_WITH_TIMEOUT(names(dashboard->items()), QStringList{"logo.txt"}, 15000);
    // The dashboard's own plan request at its start has come (it may lag behind the listing).
    QTRY_COMPARE(m_backend->requestsTo(kPlan).size(), 1);
    // Counted after the first request has arrived; otherwise a late one could pass for the request
    // caused by the switch.
    const qsizetype planRequests = m_backend->requestsTo(kPlan).size();

    // Switch site: the picker on top of the dashboard, then the blog opened in the app.
    QTest::mouseClick(dashboard->switchButton(), Qt::LeftButton);
    QTRY_VERIFY(qobject_cast<KivDriveConnectPage *>(m_root->navigator()->top()));
    QTRY_COMPARE(cards().size(), 3);
    QTRY_VERIFY(cards()[2]->isVisible()); // the list is on screen
    // This is a new picker, not the one that made the mounts, so it has to take the blog's state
    // from the mount service.
    QTRY_VERIFY_WITH_TIMEOUT(cards()[1]->look().mounted, 30000);
    explore(1);
    QTRY_COMPARE_WITH_TIMEOUT(m_root->navigator()->top(), dashboard.data(), 30000);
    QCOMPARE(WebDAVService::instance().pageId(), std::optional<QString>(QStringLiteral("8")));
    // The path goes from "/assets/" back to "/": the shop's folder need not exist on the blog's
    // drive.
    QCOMPARE(dashboard->currentPath(), QStringLiteral("/"));
    QTRY_COMPARE_WITH_TIMEOUT(names(dashboard->items()), (QStringList{"drafts", "post.md"}), 15000);
    QTRY_VERIFY(!dashboard->isLoading());
    QCOMPARE(dashboard->currentTab(), 0);
    QCOMPARE(dashboard->driveTabWidget()->findChild<QLabel *>(QStringLiteral("siteName"))->text(), kBlogUser);
    // The plan belongs to the site, so the switch must cause exactly one further request.
    QTRY_COMPARE(m_backend->requestsTo(kPlan).size(), planRequests + 1);
}

void TestKivDriveConnectPage::rememberedMountsComeBackAfterARestart()
{
    if (!startDrive())
        return;
    serveAccess(false);
    QVERIFY(showHome());
    QTRY_COMPARE(cards().size(), 3);
    QTRY_VERIFY(cards()[2]->isVisible()); // the list is on screen
    QTest::mouseClick(cards()[0]->mountButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(openSheet(), 60000);
    QTRY_VERIFY(!cards()[0]->look().mounting);

    // A restart: the mount ends with the process; a site that left the account is remembered too.
    m_root.reset();
    // Deleting the root view is not enough: the container and its picker have to go too, so that
    // showHome() starts with new ones as a fresh process would.
    delete FlavorConfig::instance().values().mainContainer.data();
    m_env->restartApp();
    Preferences *prefs = awaitTask(Preferences::instance());
    // Page 99 is in no site list and stands first on purpose: it must not keep page 7 from being
    // restored.
    awaitTask(prefs->setStringList(kRememberedKey, {QStringLiteral("99"), QStringLiteral("7")}));
    QVERIFY(!DesktopMountService::instance().isMountedPage(QStringLiteral("7")));

    QVERIFY(showHome());
    QTRY_VERIFY_WITH_TIMEOUT(DesktopMountService::instance().isMountedPage(QStringLiteral("7")), 60000);
    QTRY_VERIFY(cards()[0]->look().mounted);
    QVERIFY(!openSheet()); // the restore shows nothing
    QVERIFY(!DesktopMountService::instance().isMountedPage(QStringLiteral("99")));
    // The restore also tidies the list: the id of the missing site is dropped and the one that was
    // mounted stays.
    QCOMPARE(awaitTask(DesktopMountService::rememberedPageIds()), QStringList{QStringLiteral("7")});
}

void TestKivDriveConnectPage::logoutEndsEverything()
{
    if (!startDrive())
        return;
    serveAccess(false);
    awaitTask(CartStore::instance().init());
    // A selected page leaves its detail in the preferences, giving the logout something to clear.
    // The check below makes sure that it was written.
    Page selected;
    selected.id = QStringLiteral("7");
    selected.title = QStringLiteral("Shop");
    awaitTask(PageStore::instance().setPageDetail(selected));
    QVERIFY(awaitTask(Preferences::instance())->containsKey(kPageDetailKey));
    QVERIFY(showHome());
    QTRY_COMPARE(cards().size(), 3);
    QTRY_VERIFY(cards()[2]->isVisible()); // the list is on screen
    QTest::mouseClick(cards()[0]->mountButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(openSheet(), 60000);
    QTest::keyClick(openSheet(), Qt::Key_Escape);
    QTRY_VERIFY(!openSheet());

    auto *logout = picker()->findChild<QToolButton *>(QStringLiteral("logoutButton"));
    QCOMPARE(logout->toolTip(), QStringLiteral("Logout"));
    QTest::mouseClick(logout, Qt::LeftButton);
    QTRY_VERIFY(openDialog());
    QCOMPARE(openDialog()->message(), QStringLiteral("Are you sure you want to log out?"));
    QVERIFY(clickDialogAction(QStringLiteral("Cancel")));
    QTRY_VERIFY(!openDialog());
    // Cancel must end nothing, so the session is still stored.
    QVERIFY(awaitTask(SessionManager::hasStoredSession()));

    QTest::mouseClick(logout, Qt::LeftButton);
    QTRY_VERIFY(openDialog());
    QVERIFY(clickDialogAction(QStringLiteral("Logout")));
    QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<WelcomePage *>(m_root->navigator()->top()), 30000);
    // The welcome page is the only entry, so there is no way back to pages of the account that was
    // signed out.
    QCOMPARE(m_root->navigator()->depth(), 1);
    QVERIFY(!DesktopMountService::instance().isMountedPage(QStringLiteral("7")));
    QCOMPARE(awaitTask(DesktopMountService::rememberedPageIds()), QStringList());
    QVERIFY(!awaitTask(SessionManager::hasStoredSession()));
    QVERIFY(!ProfileStore::instance().profile());
    QVERIFY(CartStore::instance().items().isEmpty());
    QVERIFY(!awaitTask(Preferences::instance())->containsKey(kPageDetailKey));
    // The per-site token stays for the next sign-in.
    QVERIFY(m_env->secrets().contains(QStringLiteral("kiv_drive_token_7")));

    // The next sign-in shows the same container afresh: a new picker, and nothing mounts at once.
    QPointer<KivDriveConnectPage> earlier = picker();
    awaitTask(SessionManager::saveSession(42, QStringLiteral("login-key"), QStringLiteral("access")));
    // The container object is the same one as before the logout, so it has to build a new picker
    // by itself when it is shown again.
    m_root->navigator()->push(FlavorConfig::instance().values().mainContainer);
    QTRY_COMPARE(cards().size(), 3);
    QTRY_VERIFY(cards()[2]->isVisible()); // the list is on screen
    QVERIFY(picker() != earlier);
    QTest::qWait(200);
    // The token is still saved, but the remembered list was emptied by the logout, so there is
    // nothing to restore.
    QVERIFY(!DesktopMountService::instance().isMountedPage(QStringLiteral("7")));
    QVERIFY(cards()[0]->mountButton()->isVisible());
}

// A mount is waiting for its slow drive access when the user logs out. Nothing may be mounted
// with the signed-out account's tokens once the access arrives.
void TestKivDriveConnectPage::mountThatResumesAfterLogoutMountsNothing_data()
{
    QTest::addColumn<QString>("start");
    QTest::newRow("restore of remembered mounts") << "restore";
    QTest::newRow("mount from a card") << "card";
    QTest::newRow("mount with a new token") << "rotate";
}

void TestKivDriveConnectPage::mountThatResumesAfterLogoutMountsNothing()
{
    QFETCH(QString, start);
    if (!startDrive())
        return;
    // The delay leaves 1.5 seconds for the logout to overtake each access. Only the rotate row
    // starts without a token and therefore meets the question first.
    serveAccess(start == QLatin1String("rotate"), 1500);
    if (start == QLatin1String("restore")) {
        // Seeds what an earlier run would have left behind: a saved token and the remembered page.
        m_env->secrets().insert(QStringLiteral("kiv_drive_token_7"), kToken);
        Preferences *prefs = awaitTask(Preferences::instance());
        awaitTask(prefs->setStringList(kRememberedKey, {QStringLiteral("7")}));
    }
    QVERIFY(showHome());
    QTRY_COMPARE(cards().size(), 3);
    QTRY_VERIFY(cards()[2]->isVisible()); // the list is on screen
    if (start != QLatin1String("restore"))
        QTest::mouseClick(cards()[0]->mountButton(), Qt::LeftButton);
    if (start == QLatin1String("rotate")) {
        // The question appears only after the first slow access has answered. Generate then sends
        // a second one, equally slow, and it is this one that the logout overtakes.
        QTRY_VERIFY_WITH_TIMEOUT(openDialog(), 10000);
        QVERIFY(clickDialogAction(QStringLiteral("Generate")));
        QTRY_VERIFY(!openDialog());
    }
    // The drive access is on its way; a mount asked for meanwhile waits its turn, and the logout
    // drops it.
    QTRY_VERIFY(cards()[0]->look().mounting && cards()[0]->progressMark()->isVisible()); // the list is on screen
    // Queued behind the shop's mount; it must not reach the backend later, which the loop over the
    // requests at the end checks.
    QTest::mouseClick(cards()[1]->mountButton(), Qt::LeftButton);
    QVERIFY(cards()[1]->look().mounting && cards()[1]->progressMark()->isVisible());

    QTest::mouseClick(picker()->findChild<QToolButton *>(QStringLiteral("logoutButton")), Qt::LeftButton);
    QTRY_VERIFY(openDialog());
    QVERIFY(clickDialogAction(QStringLiteral("Logout")));
    QTRY_VERIFY(qobject_cast<WelcomePage *>(m_root->navigator()->top()));

    // Well above the access delay of 1.5 seconds, because the test waits for something that must
    // not happen and has no event to poll for.
    QTest::qWait(5000); // the late drive access has come and a mount would have had its time
    QVERIFY(!DesktopMountService::instance().isMountedPage(QStringLiteral("7")));
    QVERIFY(!DesktopMountService::instance().isMountedPage(QStringLiteral("8")));
    QCOMPARE(awaitTask(DesktopMountService::rememberedPageIds()), QStringList());
    for (const FakeBackend::Request &request : m_backend->requestsTo(QStringLiteral("/api.php")))
        QVERIFY(request.field("pageId") != QLatin1String("8"));
}

void TestKivDriveConnectPage::failedLogoutStepShowsItsError()
{
    QVERIFY(showHome());
    QTRY_COMPARE(cards().size(), 3);
    QTRY_VERIFY(cards()[2]->isVisible()); // the list is on screen
    // The credential store refuses from now on: removing the session's key fails.
    m_env->fakeChannel(QStringLiteral("lumeno_kiv/secure_store"), [](const MethodCall &, std::unique_ptr<MethodResult> r) {
        r->error(QStringLiteral("keychain"), QStringLiteral("The keyring is locked"));
    });
    QTest::mouseClick(picker()->findChild<QToolButton *>(QStringLiteral("logoutButton")), Qt::LeftButton);
    QTRY_VERIFY(openDialog());
    QVERIFY(clickDialogAction(QStringLiteral("Logout")));
    QTRY_VERIFY(snack().contains(QStringLiteral("The keyring is locked")));
    QCOMPARE(SnackBar::shownOn(m_root.get())->background(), std::optional<QColor>(WorkspaceColors::danger()));
    // A logout that fails part way must leave the user on the picker with the error in view, and
    // not on the welcome page as if signed out.
    QVERIFY(picker());
    QVERIFY(!qobject_cast<WelcomePage *>(m_root->navigator()->top()));
    // The picker takes mount requests again.
    QTRY_VERIFY(cards()[0]->mountButton()->isEnabled());
}

// QTEST_MAIN supplies the main() that runs the slots. The include below it is needed because the
// Q_OBJECT class is defined in this source file, so its generated code has to be compiled here.
QTEST_MAIN(TestKivDriveConnectPage)
#include "test_kiv_drive_connect_page.moc"
