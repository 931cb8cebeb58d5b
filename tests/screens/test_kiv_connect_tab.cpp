// The connect tab on its own in a window, against the fake backend and rclone WebDAV drives.
#include "support/await_task.h"
#include "support/fake_backend.h"
#include "support/rclone_webdav_server.h"
#include "support/screen_window.h"
#include "support/screenshot.h"
#include "support/test_env.h"

#include <build_settings_values.h>
#include <common/adaptive_alert_dialog.h>
#include <common/app_snack.h>
#include <common/elided_label.h>
#include <common/snack_bar.h>
#include <engine/method_channel.h>
#include <screens/kiv/kiv_chat_page.h>
#include <screens/kiv/kiv_connect_tab.h>
#include <services/cloud_drive_service.h>
#include <services/webdav_service.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <memory>

using namespace std::chrono_literals;

namespace {

// The fake backend's replies are registered under the full path with its query string. Both calls
// go to the same /api.php and differ in `_method`, which is also how moveToAnotherSuffix() picks
// the move out of the recorded requests.
const QString kAccess = QStringLiteral("/api.php?_plugin=website&_method=webdav_access&_output=json");
const QString kDomain = QStringLiteral("/api.php?_plugin=website&_method=update_domain&_output=json");
const QString kSite = QStringLiteral("7");
// The order matters: freeSubdomainChips() expects the first entry to be the suffix of
// shop.lumeno.app, the site it connects, and so to be the one checked chip.
const QStringList kSuffixes{QStringLiteral("lumeno.app"), QStringLiteral("lumeno.site"), QStringLiteral("lumeno.store"),
                            QStringLiteral("lumeno.page"), QStringLiteral("lumeno.shop")};

} // namespace

// Each test sets up the same chain: serveDrive() starts a real WebDAV server, connectTo() logs the
// shared WebDAVService in to it, and showTab() builds the tab on that state. Backend replies are
// registered before the button that triggers them is clicked. The tests then work the tab through
// its object names and compare three things: the widgets, the snack bar, and what the services and
// the fake backend hold afterwards. The services are process-wide singletons, so the environment
// is built and torn down around each test.
class TestKivConnectTab : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs init() and cleanup() around each test function and, for a test with a `_data`
    // slot, around each of its rows, so no row sees the login of the one before.
    void init();
    void cleanup();
    void compiledSuffixesArePlainDomainNames();
    void tokenIsMasked_data();
    void tokenIsMasked();
    void copyingMaskedTokenCopiesToken();
    void copySnackQueuesBehindShownSnack();
    void noUserName();
    void freeSubdomainChips();
    void moveToAnotherSuffix_data();
    void moveToAnotherSuffix();
    void closingMoveDialogDoesNothing();
    void customDomainShowsNote();
    void visitSite_data();
    void visitSite();
    void renewalShowsNewTokenAndPromptCarriesIt();
    void failedRenewalShowsError();
    void leavingDuringRenewalShowsNothing();
    void freshStateWhenSelectedAgainButNotUnderPushedChat();
    void screenshots();

private:
    // A drive served by rclone with these credentials, connected as site 7 ("Shop").
    RcloneWebdavServer &serveDrive(const QString &user, const QString &token, const QString &root = {});
    void connectTo(const RcloneWebdavServer &drive);
    void showTab();
    // Gives null, with a warning, when the name is unknown. Most callers dereference the result at
    // once, so the warning is what names the missing widget in the log.
    template<typename T>
    T *find(const QString &name) const
    {
        T *widget = m_window->findChild<T *>(name);
        if (!widget)
            qWarning("No %s named %s", T::staticMetaObject.className(), qPrintable(name));
        return widget;
    }
    // Each credential sits in a widget named "field:" plus its key, with children named "value",
    // "copy" and, for the token, "eye". The names repeat from field to field, so the lookup has to
    // go through the field first.
    QString fieldValue(const QString &key) const;
    QAbstractButton *fieldButton(const QString &key, const QString &button) const;
    AdaptiveAlertDialog *openDialog() const;
    QString snackMessage() const;

    std::unique_ptr<TestEnv> m_env;
    std::unique_ptr<FakeBackend> m_backend;
    // Held by pointer so that the references given out by serveDrive() stay valid: a growing
    // vector moves the pointers, not the servers. Tests rely on this when they keep the old drive
    // while starting the new one.
    std::vector<std::unique_ptr<RcloneWebdavServer>> m_drives;
    std::unique_ptr<ScreenWindow> m_window;
    // Never deleted here; it is only good as long as m_window lives, so cleanup() clears it right
    // after the window is destroyed.
    KivConnectTab *m_tab = nullptr;
};

void TestKivConnectTab::init()
{
    m_env = std::make_unique<TestEnv>();
    m_backend = std::make_unique<FakeBackend>();
    m_backend->useAsApiHosts();
    // Changes the process-wide settings, and must come before a tab is built. The tests thereby
    // depend on a fixed list and not on the one compiled in.
    BuildSettings::current().freeDomainSuffixes = kSuffixes;
    ScreenWindow::applyTheme(false);
}

// Tears down in the reverse order of use: the window with the tab goes first, while the drives,
// the backend and the environment it may still call are alive.
void TestKivConnectTab::cleanup()
{
    m_window.reset();
    m_tab = nullptr;
    m_drives.clear();
    m_backend.reset();
    m_env.reset();
    // The settings outlive the test objects, so the compiled values are put back by hand.
    BuildSettings::current() = BuildSettings::compiled();
}

// Starts one more drive next to those already running and keeps it until cleanup(). An empty
// `root` leaves the choice of directory to the server, which reports it through rootDir().
RcloneWebdavServer &TestKivConnectTab::serveDrive(const QString &user, const QString &token, const QString &root)
{
    m_drives.push_back(std::make_unique<RcloneWebdavServer>(
        RcloneWebdavServer::Options{user, token, root, {}, std::chrono::milliseconds(20000)}));
    RcloneWebdavServer &drive = *m_drives.back();
    // QVERIFY contains a plain `return` and can't be used in a function that returns a reference.
    // With no drive there is nothing to refer to either, so the whole program ends here with
    // rclone's error text.
    if (!drive.start())
        qFatal("rclone drive did not start: %s", qPrintable(drive.errorText()));
    return drive;
}

// Logs in with the drive's own address and credentials and waits for the task to finish, so that a
// tab shown afterwards starts out connected. The name "Shop" comes back in the copied
// instructions, and the site id in the saved token and the move request.
void TestKivConnectTab::connectTo(const RcloneWebdavServer &drive)
{
    awaitTask(WebDAVService::instance().connect(drive.url(), drive.user(), drive.password(), QStringLiteral("Shop"), kSite));
}

void TestKivConnectTab::showTab()
{
    m_tab = new KivConnectTab();
    m_window = std::make_unique<ScreenWindow>(m_tab, QSize(900, 1500));
    m_window->show();
    // A failing QVERIFY returns from showTab() only; the test that called it is marked as failed
    // but carries on with its next line.
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

QString TestKivConnectTab::fieldValue(const QString &key) const
{
    QWidget *field = find<QWidget>(QStringLiteral("field:") + key);
    return field ? field->findChild<ElidedLabel *>(QStringLiteral("value"))->text() : QString();
}

QAbstractButton *TestKivConnectTab::fieldButton(const QString &key, const QString &button) const
{
    QWidget *field = find<QWidget>(QStringLiteral("field:") + key);
    return field ? field->findChild<QAbstractButton *>(button) : nullptr;
}

// Polls for up to five seconds, Qt's default, until a dialog in the window is visible, not merely
// created. Gives null on timeout, which callers check with QVERIFY before they touch the buttons.
AdaptiveAlertDialog *TestKivConnectTab::openDialog() const
{
    AdaptiveAlertDialog *dialog = nullptr;
    const bool shown = QTest::qWaitFor([&] {
        dialog = m_window->findChild<AdaptiveAlertDialog *>();
        return dialog && dialog->isVisible();
    });
    return shown ? dialog : nullptr;
}

// An empty string means that no bar is shown, which is how tests state that nothing was announced.
QString TestKivConnectTab::snackMessage() const
{
    SnackBar *bar = SnackBar::shownOn(m_window.get());
    return bar ? bar->message() : QString();
}

// Reads compiled() because init() has already replaced the list in current(). The suffixes are
// used bare, as "lumeno.store" in chip names and in the `domain_ext` field, so a leading dot would
// be wrong there; requiring a dot somewhere rules out a single word such as "lumeno".
void TestKivConnectTab::compiledSuffixesArePlainDomainNames()
{
    const QStringList suffixes = BuildSettings::compiled().freeDomainSuffixes;
    QCOMPARE(suffixes.size(), 5);
    for (const QString &suffix : suffixes) {
        QVERIFY2(!suffix.startsWith(u'.'), qPrintable(suffix));
        QVERIFY2(suffix.contains(u'.'), qPrintable(suffix));
    }
}

// The number of dots follows the token's length but is held between 8 and 32: 5 characters give 8
// dots, 20 give 20, and 40 give 32. Very short and very long tokens therefore don't show their
// real length.
void TestKivConnectTab::tokenIsMasked_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("dots");
    QTest::newRow("5 characters") << 5 << 8;
    QTest::newRow("20 characters") << 20 << 20;
    QTest::newRow("40 characters") << 40 << 32;
}

void TestKivConnectTab::tokenIsMasked()
{
    QFETCH(int, length);
    QFETCH(int, dots);
    const QString token = QString(length, u'k');
    connectTo(serveDrive(QStringLiteral("shop.lumeno.app"), token));
    showTab();

    QCOMPARE(fieldValue(QStringLiteral("kivSecretToken")), QString(dots, QChar(0x2022)));
    // The eye is a toggle: the first click shows the token in full, the second has to bring back
    // exactly the same mask.
    fieldButton(QStringLiteral("kivSecretToken"), QStringLiteral("eye"))->click();
    QCOMPARE(fieldValue(QStringLiteral("kivSecretToken")), token);
    fieldButton(QStringLiteral("kivSecretToken"), QStringLiteral("eye"))->click();
    QCOMPARE(fieldValue(QStringLiteral("kivSecretToken")), QString(dots, QChar(0x2022)));
}

void TestKivConnectTab::copyingMaskedTokenCopiesToken()
{
    const RcloneWebdavServer &drive = serveDrive(QStringLiteral("shop.lumeno.app"), QStringLiteral("secret-token-1"));
    connectTo(drive);
    showTab();

    // 14 characters lie between the two limits, so the mask has 14 dots. The field stays masked
    // for the copy, which must put the token and not the dots on the clipboard.
    QCOMPARE(fieldValue(QStringLiteral("kivSecretToken")), QString(14, QChar(0x2022)));
    QTest::mouseClick(fieldButton(QStringLiteral("kivSecretToken"), QStringLiteral("copy")), Qt::LeftButton);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("secret-token-1"));
    QCOMPARE(snackMessage(), QStringLiteral("Secret token copied"));
    QCOMPARE(SnackBar::shownOn(m_window.get())->duration(), 2000ms);

    // The other fields copy their values, named by their labels as the table gives them.
    QTest::mouseClick(fieldButton(QStringLiteral("kivWebdavEndpoint"), QStringLiteral("copy")), Qt::LeftButton);
    QCOMPARE(QGuiApplication::clipboard()->text(), drive.url());
    // The folder is derived from the user name as "sites/" + name + "/", so shop.lumeno.app gives
    // sites/shop.lumeno.app/.
    QTest::mouseClick(fieldButton(QStringLiteral("kivRemoteFolder"), QStringLiteral("copy")), Qt::LeftButton);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("sites/shop.lumeno.app/"));
}

void TestKivConnectTab::copySnackQueuesBehindShownSnack()
{
    connectTo(serveDrive(QStringLiteral("shop.lumeno.app"), QStringLiteral("tok-1")));
    showTab();

    // A short first snack of 600 ms that is still up when both copy buttons are clicked, so that
    // their messages have to wait in line.
    showAppSnack(m_tab, QStringLiteral("Earlier news"), std::nullopt, 600ms);
    QTest::mouseClick(fieldButton(QStringLiteral("kivUsername"), QStringLiteral("copy")), Qt::LeftButton);
    QTest::mouseClick(fieldButton(QStringLiteral("kivSecretToken"), QStringLiteral("copy")), Qt::LeftButton);
    // Only the messages queue. The clipboard changes at each click and already holds the second
    // value while the first snack is still showing.
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("tok-1"));
    // The shown bar stays; the copies follow it one after the other.
    QCOMPARE(snackMessage(), QStringLiteral("Earlier news"));
    // The time limits add up from the bars ahead: the first message has to wait out the 600 ms
    // snack, the second a copy snack, whose duration is 2000 ms. Polling catches each text while
    // its bar is up.
    QTRY_COMPARE_WITH_TIMEOUT(snackMessage(), QStringLiteral("Username copied"), 3000);
    QTRY_COMPARE_WITH_TIMEOUT(snackMessage(), QStringLiteral("Secret token copied"), 4000);
}

// No connectTo() here, so the tab is built without a login. What depends on a site shows a dash
// and is disabled, and neither the sub-domain chips nor the custom domain note appears, since
// there is no address to sort into one or the other.
void TestKivConnectTab::noUserName()
{
    showTab();

    QCOMPARE(find<QLabel>(QStringLiteral("address"))->text(), QStringLiteral("—"));
    QVERIFY(!find<QPushButton>(QStringLiteral("visitSite"))->isEnabled());
    QVERIFY(!find<QPushButton>(QStringLiteral("copyInstructions"))->isEnabled());
    QVERIFY(!find<QWidget>(QStringLiteral("freeSubdomain"))->isVisible());
    QVERIFY(!find<QWidget>(QStringLiteral("customDomainNote"))->isVisible());
    // The endpoint is the exception: without a login it falls back to the configured default, a
    // real value that can still be copied.
    QCOMPARE(fieldValue(QStringLiteral("kivWebdavEndpoint")), BuildSettings::current().defaultWebdavEndpoint);
    QVERIFY(fieldButton(QStringLiteral("kivWebdavEndpoint"), QStringLiteral("copy"))->isEnabled());
    for (const QString &key : {QStringLiteral("kivRemoteFolder"), QStringLiteral("kivUsername"), QStringLiteral("kivSecretToken")}) {
        QCOMPARE(fieldValue(key), QStringLiteral("—"));
        QVERIFY(!fieldButton(key, QStringLiteral("copy"))->isEnabled());
    }
    QVERIFY(!fieldButton(QStringLiteral("kivSecretToken"), QStringLiteral("eye"))->isEnabled());
}

void TestKivConnectTab::freeSubdomainChips()
{
    connectTo(serveDrive(QStringLiteral("shop.lumeno.app"), QStringLiteral("tok-1")));
    showTab();

    QVERIFY(find<QWidget>(QStringLiteral("freeSubdomain"))->isVisible());
    QVERIFY(!find<QWidget>(QStringLiteral("customDomainNote"))->isVisible());
    QVERIFY(!find<QProgressBar>(QStringLiteral("movingBar"))->isVisible());
    // The chip of the current suffix is checked and disabled, since moving there would change
    // nothing; the others are unchecked and enabled. With shop.lumeno.app that is the first chip,
    // lumeno.app.
    for (const QString &suffix : kSuffixes) {
        QPushButton *chip = find<QPushButton>(QStringLiteral("chip:") + suffix);
        QVERIFY(chip && chip->isVisible());
        QCOMPARE(chip->text(), suffix);
        QCOMPARE(chip->isChecked(), suffix == kSuffixes.first());
        QCOMPARE(chip->isEnabled(), suffix != kSuffixes.first());
    }
    QTest::mouseClick(find<QPushButton>(QStringLiteral("chip:lumeno.app")), Qt::LeftButton);
    // A dialog could open a moment after the click, so some time passes before its absence counts.
    QTest::qWait(100);
    QVERIFY(!m_window->findChild<AdaptiveAlertDialog *>());
}

void TestKivConnectTab::moveToAnotherSuffix_data()
{
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("moved");
    QTest::newRow("one label") << "shop.lumeno.app" << "shop.lumeno.store";
    QTest::newRow("several labels") << "www.shop.lumeno.app" << "www.lumeno.store";
}

// Follows a whole move: the dialog names the new address before the backend is asked,
// `update_domain` moves the site, `webdav_access` hands out the new credentials, and the services
// and fields switch over to them. A second drive runs from the start because the login at the new
// address is a real one.
void TestKivConnectTab::moveToAnotherSuffix()
{
    QFETCH(QString, current);
    QFETCH(QString, moved);
    connectTo(serveDrive(current, QStringLiteral("tok-old")));
    const RcloneWebdavServer &movedDrive = serveDrive(moved, QStringLiteral("tok-moved"));
    // The delay of 300 ms keeps the move running long enough for the progress bar and the disabled
    // chips to be observed.
    m_backend->on("POST", kDomain, FakeBackend::Reply::json(QCborValue(QCborMap{{QStringLiteral("result"), QStringLiteral("ok")},
                                                                                {QStringLiteral("domain"), moved}}))
                                       .delayedBy(300));
    m_backend->on("POST", kAccess, FakeBackend::Reply::ok({{QStringLiteral("host"), movedDrive.url()},
                                                           {QStringLiteral("username"), moved},
                                                           {QStringLiteral("token"), QStringLiteral("tok-moved")}}));
    showTab();

    QTest::mouseClick(find<QPushButton>(QStringLiteral("chip:lumeno.store")), Qt::LeftButton);
    AdaptiveAlertDialog *dialog = openDialog();
    QVERIFY(dialog);
    QCOMPARE(dialog->title(), QStringLiteral("Move the site to lumeno.store?"));
    QCOMPARE(dialog->message(), QStringLiteral("The site becomes %1.\n\nFiles are copied to the new address and the drive "
                                               "credentials are reissued, so any agent or WebDAV client connected to %2 "
                                               "will have to be reconfigured.")
                                    .arg(moved, current));
    QCOMPARE(dialog->actions().size(), 2);
    QCOMPARE(dialog->actions().at(1)->text(), QStringLiteral("Move"));
    // Action 0 cancels and action 1 confirms; the other tests rely on the same order.
    dialog->actions().at(1)->click();

    QTRY_VERIFY(find<QProgressBar>(QStringLiteral("movingBar"))->isVisible());
    for (const QString &suffix : kSuffixes)
        QVERIFY(!find<QPushButton>(QStringLiteral("chip:") + suffix)->isEnabled());

    // The address label changes only once the move has gone through, so it is what to wait for
    // before the checks below. The limit is generous because both backend calls and the login at
    // the real drive come first.
    QTRY_COMPARE_WITH_TIMEOUT(find<QLabel>(QStringLiteral("address"))->text(), moved, 20000);
    QCOMPARE(snackMessage(), QStringLiteral("Site moved to ") + moved);
    // Green marks success here; the failure tests compare with the red 0xFFDC2626.
    QCOMPARE(SnackBar::shownOn(m_window.get())->background(), std::optional(QColor(0xFF16A34A)));
    QCOMPARE(m_backend->requestsTo(QStringLiteral("/api.php")).size() > 0, true);
    // The move also asks for new credentials, so the last request need not be the move and the
    // list is searched by `_method`. If no move was sent, a default Request is returned and the
    // field comparisons below fail in the ordinary way.
    const FakeBackend::Request move = [&] {
        for (const FakeBackend::Request &r : m_backend->requests())
            if (r.queryItem(QStringLiteral("_method")) == QLatin1String("update_domain"))
                return r;
        return FakeBackend::Request();
    }();
    QCOMPARE(move.field(QStringLiteral("domain_ext")), QStringLiteral("lumeno.store"));
    QCOMPARE(move.field(QStringLiteral("pageId")), kSite);
    // The login in memory and the token saved under the site id have to change together with the
    // labels; otherwise the tab would show the new address while later work used the old
    // credentials.
    QCOMPARE(WebDAVService::instance().username(), std::optional(moved));
    QCOMPARE(awaitTask(CloudDriveService::savedToken(kSite)), std::optional(QStringLiteral("tok-moved")));
    QCOMPARE(fieldValue(QStringLiteral("kivUsername")), moved);
    QCOMPARE(fieldValue(QStringLiteral("kivRemoteFolder")), QStringLiteral("sites/") + moved + u'/');
    QVERIFY(!find<QProgressBar>(QStringLiteral("movingBar"))->isVisible());
    QVERIFY(find<QPushButton>(QStringLiteral("chip:lumeno.store"))->isChecked());
    QVERIFY(find<QPushButton>(QStringLiteral("chip:lumeno.app"))->isEnabled());
}

// Runs through both confirmations, the move and the new token, and leaves each with Escape, which
// has to count as a refusal.
void TestKivConnectTab::closingMoveDialogDoesNothing()
{
    connectTo(serveDrive(QStringLiteral("shop.lumeno.app"), QStringLiteral("tok-1")));
    showTab();
    for (const QString &button : {QStringLiteral("chip:lumeno.page"), QStringLiteral("newToken")}) {
        QTest::mouseClick(find<QPushButton>(button), Qt::LeftButton);
        AdaptiveAlertDialog *dialog = openDialog();
        QVERIFY(dialog);
        QTest::keyClick(dialog, Qt::Key_Escape);
        // findChild() also finds hidden dialogs, so this waits until the dialog is really gone
        // from the window. Otherwise the next round could pick up the old one.
        QTRY_VERIFY(!m_window->findChild<AdaptiveAlertDialog *>());
    }
    // Leaves time for a stray request to arrive. The list can be expected to be empty because
    // connectTo() talks to the drive, not to the backend, and showing the tab asks the backend for
    // nothing.
    QTest::qWait(100);
    QVERIFY(m_backend->requests().isEmpty());
    QVERIFY(!find<QProgressBar>(QStringLiteral("movingBar"))->isVisible());
    QVERIFY(find<QPushButton>(QStringLiteral("newToken"))->isEnabled());
    QCOMPARE(snackMessage(), QString());
}

// A name under none of the configured suffixes can't be moved by a chip, so the note takes the
// place of the chips. Visiting the site works all the same.
void TestKivConnectTab::customDomainShowsNote()
{
    connectTo(serveDrive(QStringLiteral("trattoria-al-porto.it"), QStringLiteral("tok-1")));
    showTab();

    QCOMPARE(find<QLabel>(QStringLiteral("address"))->text(), QStringLiteral("trattoria-al-porto.it"));
    QVERIFY(find<QWidget>(QStringLiteral("customDomainNote"))->isVisible());
    QCOMPARE(find<QLabel>(QStringLiteral("customDomainNote"))->text(),
             QStringLiteral("Custom domain — the free subdomain switch only applies to *.lumeno.* addresses."));
    QVERIFY(!find<QWidget>(QStringLiteral("freeSubdomain"))->isVisible());
    QVERIFY(find<QPushButton>(QStringLiteral("visitSite"))->isEnabled());
}

// `answer` is what the faked opener replies, `opened` the addresses it must have been asked for,
// and an empty `snack` means that none appears. In the last row the text before the "@" would be
// read as user info, making elsewhere.example the host. The opener would answer "true" there, so
// the error has to come from a check made before it is asked.
void TestKivConnectTab::visitSite_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QStringList>("opened");
    QTest::addColumn<QString>("snack");
    const QString shop = QStringLiteral("shop.lumeno.app");
    const QStringList shopUrl{QStringLiteral("https://shop.lumeno.app")};
    QTest::newRow("opened") << shop << "true" << shopUrl << "";
    QTest::newRow("refused") << shop << "false" << shopUrl << "Could not open https://shop.lumeno.app";
    QTest::newRow("failed") << shop << "error" << shopUrl << "Could not open https://shop.lumeno.app";
    // A user name that would make another host of the address is never opened.
    QTest::newRow("not a host name") << "shop.lumeno.app@elsewhere.example" << "true" << QStringList()
                                     << "Could not open https://shop.lumeno.app@elsewhere.example";
}

void TestKivConnectTab::visitSite()
{
    QFETCH(QString, user);
    QFETCH(QString, answer);
    QFETCH(QStringList, opened);
    QFETCH(QString, snack);
    QStringList asked;
    // Takes the place of the platform's URL opener, so no browser starts; it records each address
    // and gives the row's answer. A refusal (`false`) and a channel error take different paths but
    // must end in the same message.
    m_env->fakeChannel(QStringLiteral("lumeno_kiv/url_opener"), [&](const MethodCall &call, std::unique_ptr<MethodResult> r) {
        asked.append(call.arguments.toMap().value(QStringLiteral("url")).toString());
        if (answer == QLatin1String("error"))
            r->error(QStringLiteral("no_browser"), QStringLiteral("No browser"));
        else
            r->success(answer == QLatin1String("true"));
    });
    connectTo(serveDrive(user, QStringLiteral("tok-1")));
    showTab();

    QTest::mouseClick(find<QPushButton>(QStringLiteral("visitSite")), Qt::LeftButton);
    if (!opened.isEmpty())
        QTRY_COMPARE(asked, opened);
    // With an empty expected snack the next comparison would pass at once, so a late message or a
    // second call to the opener gets a chance to show up first. `asked` is compared again
    // afterwards for that reason.
    QTest::qWait(50);
    QTRY_COMPARE(snackMessage(), snack);
    QCOMPARE(asked, opened);
    if (!snack.isEmpty())
        QCOMPARE(SnackBar::shownOn(m_window.get())->background(), std::optional(QColor(0xFFDC2626)));
}

// Both drives serve the same directory under the same user name and differ only in the token, just
// as a site does before and after a renewal.
void TestKivConnectTab::renewalShowsNewTokenAndPromptCarriesIt()
{
    const RcloneWebdavServer &old = serveDrive(QStringLiteral("shop.lumeno.app"), QStringLiteral("tok-old"));
    connectTo(old);
    // The backend's renewal ends the old token; the drive then answers to the new one only.
    const RcloneWebdavServer &renewed = serveDrive(QStringLiteral("shop.lumeno.app"), QStringLiteral("tok-renewed-0123456789"), old.rootDir());
    // Only a request with `rotate` set to 1 gets the new token; others get an empty one. The new
    // token can therefore reach the field only if the tab really asked for a rotation.
    m_backend->on("POST", kAccess, [&](const FakeBackend::Request &request) {
        const bool rotate = request.field(QStringLiteral("rotate")) == QLatin1String("1");
        return FakeBackend::Reply::ok({{QStringLiteral("host"), renewed.url()},
                                       {QStringLiteral("username"), QStringLiteral("shop.lumeno.app")},
                                       {QStringLiteral("token"), rotate ? QStringLiteral("tok-renewed-0123456789") : QString()}})
            .delayedBy(300);
    });
    showTab();

    QTest::mouseClick(find<QPushButton>(QStringLiteral("newToken")), Qt::LeftButton);
    AdaptiveAlertDialog *dialog = openDialog();
    QVERIFY(dialog);
    QCOMPARE(dialog->title(), QStringLiteral("Generate a new token?"));
    QCOMPARE(dialog->message(), QStringLiteral("The current token stops working immediately. Any agent or WebDAV client "
                                               "still using it will have to be reconfigured with the new one."));
    QCOMPARE(dialog->actions().at(0)->text(), QStringLiteral("Cancel"));
    QCOMPARE(dialog->actions().at(1)->text(), QStringLiteral("Generate"));
    dialog->actions().at(1)->click();

    // The reply is held back for 300 ms, and the disabled button, the spinner and the screenshot
    // all have to be caught in that time.
    QTRY_VERIFY(!find<QPushButton>(QStringLiteral("newToken"))->isEnabled());
    QVERIFY(find<QWidget>(QStringLiteral("newTokenSpinner"))->isVisible());
    QVERIFY(saveScreenshot(find<QWidget>(QStringLiteral("credentialsCard")), QStringLiteral("connect_tab_renewing_light")));
    // The new token appears in full without a click on the eye: a renewal leaves the field
    // unmasked.
    QTRY_COMPARE_WITH_TIMEOUT(fieldValue(QStringLiteral("kivSecretToken")), QStringLiteral("tok-renewed-0123456789"), 20000);
    QVERIFY(find<QPushButton>(QStringLiteral("newToken"))->isEnabled());
    QVERIFY(!find<QWidget>(QStringLiteral("newTokenSpinner"))->isVisible());
    QCOMPARE(snackMessage(), QStringLiteral("New token generated"));
    QCOMPARE(SnackBar::shownOn(m_window.get())->background(), std::optional(QColor(0xFF16A34A)));
    QCOMPARE(m_backend->lastRequest().field(QStringLiteral("rotate")), QStringLiteral("1"));

    // The prompt has to be built from the current credentials, not from those the tab started
    // with. "Shop" is the name given in connectTo(), and as the site isn't mounted as a disk,
    // there must be no local path in the text.
    QTest::mouseClick(find<QPushButton>(QStringLiteral("copyInstructions")), Qt::LeftButton);
    const QString prompt = QGuiApplication::clipboard()->text();
    QVERIFY2(prompt.contains(QStringLiteral("- Token: tok-renewed-0123456789\n")), qPrintable(prompt));
    QVERIFY(prompt.contains(QStringLiteral("- Folder: sites/shop.lumeno.app/\n")));
    QVERIFY(prompt.contains(QStringLiteral("touchpoint 'Shop'")));
    QVERIFY(!prompt.contains(QStringLiteral("Local Path")));
}

// A refused renewal must leave everything as it was: the backend's own message is shown in red,
// the button can be used again, and the old token stays in the service and in the masked field,
// where its 7 characters give the minimum of 8 dots.
void TestKivConnectTab::failedRenewalShowsError()
{
    connectTo(serveDrive(QStringLiteral("shop.lumeno.app"), QStringLiteral("tok-old")));
    m_backend->on("POST", kAccess, FakeBackend::Reply::ko(QStringLiteral("Too many renewals")));
    showTab();

    QTest::mouseClick(find<QPushButton>(QStringLiteral("newToken")), Qt::LeftButton);
    AdaptiveAlertDialog *dialog = openDialog();
    QVERIFY(dialog);
    dialog->actions().at(1)->click();
    QTRY_COMPARE(snackMessage(), QStringLiteral("Too many renewals"));
    QCOMPARE(SnackBar::shownOn(m_window.get())->background(), std::optional(QColor(0xFFDC2626)));
    QVERIFY(find<QPushButton>(QStringLiteral("newToken"))->isEnabled());
    QCOMPARE(fieldValue(QStringLiteral("kivSecretToken")), QString(8, QChar(0x2022)));
    QCOMPARE(WebDAVService::instance().token(), std::optional(QStringLiteral("tok-old")));
}

// Hiding the tab must not cancel a renewal that is under way. The backend has already replaced the
// token by then, so the new one has to be stored even if nobody is looking; only the message is
// dropped.
void TestKivConnectTab::leavingDuringRenewalShowsNothing()
{
    const RcloneWebdavServer &old = serveDrive(QStringLiteral("shop.lumeno.app"), QStringLiteral("tok-old"));
    connectTo(old);
    const RcloneWebdavServer &renewed = serveDrive(QStringLiteral("shop.lumeno.app"), QStringLiteral("tok-renewed"), old.rootDir());
    m_backend->on("POST", kAccess, FakeBackend::Reply::ok({{QStringLiteral("host"), renewed.url()},
                                                           {QStringLiteral("username"), QStringLiteral("shop.lumeno.app")},
                                                           {QStringLiteral("token"), QStringLiteral("tok-renewed")}})
                                       .delayedBy(500));
    showTab();
    QTest::mouseClick(find<QPushButton>(QStringLiteral("newToken")), Qt::LeftButton);
    AdaptiveAlertDialog *dialog = openDialog();
    QVERIFY(dialog);
    dialog->actions().at(1)->click();
    // Makes sure that the renewal has begun before the tab is hidden. The reply takes 500 ms, so
    // it arrives while the tab is out of sight.
    QTRY_VERIFY(!find<QPushButton>(QStringLiteral("newToken"))->isEnabled());

    // Another tab is selected while the renewal runs.
    m_tab->hide();
    QTRY_COMPARE_WITH_TIMEOUT(WebDAVService::instance().token(), std::optional(QStringLiteral("tok-renewed")), 20000);
    QTRY_COMPARE(awaitTask(CloudDriveService::savedToken(kSite)), std::optional(QStringLiteral("tok-renewed")));
    // The token is stored by now, and a message would follow shortly after, so wait a little
    // before stating that there is none.
    QTest::qWait(100);
    QCOMPARE(snackMessage(), QString());

    // Selected again: a fresh state, masked and idle, with the new token.
    m_tab->show();
    QVERIFY(find<QPushButton>(QStringLiteral("newToken"))->isEnabled());
    // The 11 characters of tok-renewed give 11 dots, where the old token would give 8, so the mask
    // alone already shows which token is held.
    QCOMPARE(fieldValue(QStringLiteral("kivSecretToken")), QString(11, QChar(0x2022)));
    fieldButton(QStringLiteral("kivSecretToken"), QStringLiteral("eye"))->click();
    QCOMPARE(fieldValue(QStringLiteral("kivSecretToken")), QStringLiteral("tok-renewed"));
}

// The tab is out of view in both cases but has to tell them apart: a page pushed on top keeps its
// state, while being hidden and shown by itself resets it. A revealed token serves as the marker.
void TestKivConnectTab::freshStateWhenSelectedAgainButNotUnderPushedChat()
{
    connectTo(serveDrive(QStringLiteral("shop.lumeno.app"), QStringLiteral("tok-1")));
    showTab();
    fieldButton(QStringLiteral("kivSecretToken"), QStringLiteral("eye"))->click();
    QCOMPARE(fieldValue(QStringLiteral("kivSecretToken")), QStringLiteral("tok-1"));

    // The assistant entry pushes the chat; coming back shows the tab as it was.
    QTest::mouseClick(find<QPushButton>(QStringLiteral("chatEntry")), Qt::LeftButton);
    // Depth 2 is the tab's own page with the chat on top of it.
    QCOMPARE(m_window->navigator()->depth(), 2);
    QVERIFY(qobject_cast<KivChatPage *>(m_window->navigator()->top()));
    m_window->navigator()->pop();
    QTRY_VERIFY(m_tab->isVisible());
    QCOMPARE(fieldValue(QStringLiteral("kivSecretToken")), QStringLiteral("tok-1"));

    // Selecting the tab anew (the dashboard hides it for another tab) starts masked.
    m_tab->hide();
    m_tab->show();
    QCOMPARE(fieldValue(QStringLiteral("kivSecretToken")), QString(8, QChar(0x2022)));
}

// Saves four pictures, a free and a custom address in each theme. All are made in one test
// function, so cleanup() doesn't run in between and the loop has to clear up after each picture
// itself.
void TestKivConnectTab::screenshots()
{
    for (const bool dark : {false, true}) {
        const QString theme = dark ? QStringLiteral("dark") : QStringLiteral("light");
        ScreenWindow::applyTheme(dark);
        for (const QString &user : {QStringLiteral("shop.lumeno.app"), QStringLiteral("trattoria-al-porto.it")}) {
            // Same order as in cleanup(): first the window that uses the login, then the drives,
            // then the login itself, so that the next user name starts from a logged-out service.
            m_window.reset();
            m_drives.clear();
            awaitTask(WebDAVService::instance().logout());
            connectTo(serveDrive(user, QStringLiteral("0123456789abcdef0123")));
            showTab();
            const bool free = user.endsWith(QLatin1String("lumeno.app"));
            QVERIFY(saveScreenshot(m_window.get(), QStringLiteral("connect_tab_%1_%2")
                                                      .arg(free ? QStringLiteral("free") : QStringLiteral("custom"), theme)));
        }
    }
}

// The class is declared in a .cpp file, so its generated meta-object code has to be included
// below. Qt Test finds the test functions through it, as the private slots of the class.
QTEST_MAIN(TestKivConnectTab)
#include "test_kiv_connect_tab.moc"
