// A new user's walk through the app against the sandbox, as scripts/sandbox.sh starts it:
// the real root view and home container, driven through their widgets from the welcome
// screen to the logout, with the sandbox's backend program and its rclone drives.
#include "sandbox_program.h"
#include "support/await_task.h"
#include "support/helper_checks.h"
#include "support/mount_probe.h"
#include "support/screenshot.h"
#include "support/test_env.h"

#include <common/adaptive_alert_dialog.h>
#include <common/bottom_sheet.h>
#include <common/elided_label.h>
#include <common/navigator.h>
#include <flavors.h>
#include <lumeno_app.h>
#include <main_kiv.h>
#include <screens/auth/sign_in_page.h>
#include <screens/auth/welcome_page.h>
#include <screens/kiv/kiv_chat_page.h>
#include <screens/kiv/kiv_chat_proposal_card.h>
#include <screens/kiv/kiv_connect_tab.h>
#include <screens/kiv/kiv_dashboard_page.h>
#include <screens/kiv/kiv_drive_connect_page.h>
#include <screens/kiv/kiv_drive_connect_site_card.h>
#include <screens/kiv/kiv_drive_list_model.h>
#include <screens/kiv/kiv_drive_list_view.h>
#include <screens/kiv/kiv_drive_tab.h>
#include <screens/kiv/kiv_file_editor.h>
#include <screens/kiv/kiv_mounted_site_sheet.h>
#include <services/desktop_mount_service.h>
#include <services/webdav_service.h>

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>
#include <memory>

// One long test, because each step needs the state left by the one before: signed in, mounted,
// connected, edited. The lookup helpers search the live widgets on each call instead of keeping
// pointers, since navigation replaces pages. They return null while nothing fits, so they can be
// polled inside the QTRY macros.
class TestSandboxWalkthrough : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void signInMountEditChatAndLogOut();

private:
    // Needs m_root, which the test creates in its first line.
    QWidget *top() const { return m_root->navigator()->top(); }
    KivDriveConnectPage *picker() const;
    KivMountedSiteSheet *openSheet() const;
    AdaptiveAlertDialog *openDialog() const;
    KivFileEditor *openEditor() const;
    // Null whenever another page is on top, so it also serves as the test for being on the
    // dashboard.
    KivDashboardPage *dashboard() const { return qobject_cast<KivDashboardPage *>(top()); }
    QStringList dashboardRows() const;
    // The helpers answer whether they got through; the walk stops where one did not.
    bool clickDialogAction(const QString &label);
    bool tapDashboardRow(const QString &name);
    bool screenshot(const QString &step);

    std::unique_ptr<SandboxProgram> m_sandbox;
    BuildSettings m_savedSettings;
    std::unique_ptr<TestEnv> m_env;
    std::unique_ptr<LumenoApp> m_root;
};

void TestSandboxWalkthrough::init()
{
    m_savedSettings = BuildSettings::current();
    m_sandbox = std::make_unique<SandboxProgram>();
    QString error;
    QVERIFY2(m_sandbox->start(&error), qPrintable(error));
    // The settings must point at the sandbox before the root view exists, because its pages send
    // requests through them.
    m_sandbox->useAsBuildSettings();
    m_env = std::make_unique<TestEnv>(TestEnv::Keychain::system);
    FlavorValues values;
    values.appName = QStringLiteral("Lumeno Kiv");
    // Created without a parent, so cleanup() deletes it if it still exists by then.
    values.mainContainer = new KivMainContainer();
    FlavorConfig::setForTest(AppFlavor::kiv, values);
}

void TestSandboxWalkthrough::cleanup()
{
    // The root view goes first, while the services and settings its pages use are still in place.
    m_root.reset();
    if (FlavorConfig::instance().values().mainContainer)
        delete FlavorConfig::instance().values().mainContainer.data();
    FlavorConfig::resetForTest();
    // Also covers a walk that stopped halfway with a disk mounted. It runs before the sandbox is
    // stopped, so the mount's server is still there while the disk is taken down.
    awaitTask(DesktopMountService::instance().unmountAll());
    m_env.reset();
    m_sandbox.reset();
    BuildSettings::current() = m_savedSettings;
    // The walk copies a prompt that contains the drive token, so it is not left on the clipboard.
    QGuiApplication::clipboard()->clear();
}

// The picker appears in two ways: as the page itself after signing in, or inside the page on top.
// The first is tried before the children are searched, and hidden pickers are passed over.
KivDriveConnectPage *TestSandboxWalkthrough::picker() const
{
    QWidget *shown = top();
    if (auto *page = qobject_cast<KivDriveConnectPage *>(shown))
        return page;
    for (KivDriveConnectPage *page : shown ? shown->findChildren<KivDriveConnectPage *>() : QList<KivDriveConnectPage *>())
        if (page->isVisible())
            return page;
    return nullptr;
}

KivMountedSiteSheet *TestSandboxWalkthrough::openSheet() const
{
    // A sheet that is closing may still be visible during its animation, so it is left out. The
    // first open sheet decides the answer, which is null if that sheet holds something else.
    for (BottomSheet *sheet : m_root->findChildren<BottomSheet *>())
        if (sheet->isVisible() && !sheet->isClosing())
            return sheet->findChild<KivMountedSiteSheet *>();
    return nullptr;
}

AdaptiveAlertDialog *TestSandboxWalkthrough::openDialog() const
{
    // A dialog may be a window of its own or a child inside the root view, so both places are
    // searched, windows first.
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *dialog = qobject_cast<AdaptiveAlertDialog *>(widget); dialog && dialog->isVisible())
            return dialog;
    for (AdaptiveAlertDialog *dialog : m_root->findChildren<AdaptiveAlertDialog *>())
        if (dialog->isVisible())
            return dialog;
    return nullptr;
}

KivFileEditor *TestSandboxWalkthrough::openEditor() const
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *editor = qobject_cast<KivFileEditor *>(widget); editor && editor->isVisible())
            return editor;
    return nullptr;
}

// Gives an empty list away from the dashboard, so waiting conditions can call it early. The names
// keep the model's order: a name's position in the list is its row, which tapDashboardRow() relies
// on.
QStringList TestSandboxWalkthrough::dashboardRows() const
{
    QStringList names;
    if (!dashboard())
        return names;
    const KivDriveListModel *model = dashboard()->driveTabWidget()->model();
    for (int row = 0; row < model->rowCount(); ++row)
        names << model->item(row).name;
    return names;
}

bool TestSandboxWalkthrough::clickDialogAction(const QString &label)
{
    // This does not wait for a dialog, so callers first wait until openDialog() finds one.
    AdaptiveAlertDialog *dialog = openDialog();
    KIV_CHECK(dialog);
    for (QPushButton *action : dialog->actions())
        if (action->text() == label) {
            QTest::mouseClick(action, Qt::LeftButton);
            return true;
        }
    KIV_CHECK2(false, qPrintable(QStringLiteral("no action ") + label));
    return false;
}

bool TestSandboxWalkthrough::tapDashboardRow(const QString &name)
{
    KIV_CHECK(dashboard());
    KivDriveTab *tab = dashboard()->driveTabWidget();
    // A name that is not listed gives -1, for which the model returns an invalid index; the next
    // check reports it by name.
    const QModelIndex index = tab->model()->index(int(dashboardRows().indexOf(name)));
    KIV_CHECK2(index.isValid(), qPrintable(name + QStringLiteral(" is not listed")));
    // Scrolling comes first, because the rectangle of a row outside the view would put the click
    // outside the viewport.
    tab->listView()->scrollTo(index);
    const QRect rect = tab->listView()->visualRect(index);
    // The click goes to the viewport, which receives an item view's mouse events. It lands about a
    // quarter of the way across: for a row 800 wide starting at 0, the centre is 399 and the click
    // is at 399 - 200 = 199.
    QTest::mouseClick(tab->listView()->viewport(), Qt::LeftButton, {}, rect.center() - QPoint(rect.width() / 4, 0));
    return true;
}

bool TestSandboxWalkthrough::screenshot(const QString &step)
{
    QTest::qWait(250); // animations settle
    QWidget *shown = m_root.get();
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (widget != shown && widget->isVisible() && widget->isWindow() && qobject_cast<QDialog *>(widget))
            shown = widget; // a dialog of its own shows over the root view
    // The step completes the name, for example sandbox_walk_01_welcome; the numbers keep the
    // pictures in the order of the walk.
    KIV_CHECK(saveScreenshot(shown, QStringLiteral("sandbox_walk_") + step));
    return true;
}

void TestSandboxWalkthrough::signInMountEditChatAndLogOut()
{
    m_root = std::make_unique<LumenoApp>(false);
    m_root->resize(900, 780);
    m_root->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_root.get()));
    // Keyboard focus is given within the active window, which the typing steps depend on.
    QApplication::setActiveWindow(m_root.get());

    // Welcome, then the sign-in form with the printed demo account.
    QTRY_VERIFY(qobject_cast<WelcomePage *>(top()));
    QVERIFY(screenshot(QStringLiteral("01_welcome")));
    QTest::mouseClick(top()->findChild<QPushButton *>(QStringLiteral("signInButton")), Qt::LeftButton);
    QTRY_VERIFY(qobject_cast<SignInPage *>(top()));
    auto *username = top()->findChild<QLineEdit *>(QStringLiteral("usernameField"));
    auto *password = top()->findChild<QLineEdit *>(QStringLiteral("passwordField"));
    QTest::keyClicks(username, m_sandbox->value(QStringLiteral("KIV_DEMO_USER")));
    QTest::keyClicks(password, m_sandbox->value(QStringLiteral("KIV_DEMO_PASSWORD")));
    QVERIFY(screenshot(QStringLiteral("02_sign_in")));
    // Return in the password field submits the form, so no button is pressed here.
    QTest::keyClick(password, Qt::Key_Return);

    // The picker lists the account's three sites.
    QTRY_VERIFY_WITH_TIMEOUT(picker() && picker()->siteCards().size() == 3, 20000);
    // A depth of 1 shows that the welcome and sign-in pages were replaced, so there is no way back
    // to them.
    QCOMPARE(m_root->navigator()->depth(), 1);
    QList<KivSiteCard *> cards = picker()->siteCards();
    QCOMPARE(cards.at(0)->site().title, QStringLiteral("Demo Shop"));
    QVERIFY(cards.at(0)->mountButton()->isEnabled() && cards.at(1)->mountButton()->isEnabled());
    QVERIFY(!cards.at(2)->mountButton()->isEnabled()); // no domain, no drive
    QVERIFY(screenshot(QStringLiteral("03_picker")));

    // Checked this late so that the steps up to the picker still run on machines that cannot
    // mount.
    if (!MountProbe::fuseAvailable())
        QSKIP("No real FUSE mount here (/dev/fuse or fusermount3 is missing): the walk stops at the picker");

    // Mounted as a disk, the site's files are on the local folder.
    QTest::mouseClick(cards.at(0)->mountButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(openSheet(), 60000);
    // Kept for the end of the walk, where the same path is checked after the logout.
    const std::optional<QString> localPath = DesktopMountService::instance().localPathFor(QStringLiteral("101"));
    QVERIFY(localPath);
    QVERIFY(MountProbe::readFile(*localPath + QStringLiteral("/index.html")).contains("<title>Demo Shop</title>"));
    QVERIFY(screenshot(QStringLiteral("04_mounted_sheet")));

    // "Explore in app" opens the site's drive in the dashboard.
    QTest::mouseClick(openSheet()->button(KivMountedSiteSheet::Action::exploreInApp), Qt::LeftButton);
    // Waits for either outcome, so an unexpected dialog fails at once with its title instead of as
    // a plain timeout.
    QTRY_VERIFY_WITH_TIMEOUT(dashboard() || openDialog(), 30000);
    if (openDialog())
        QFAIL(qPrintable(QStringLiteral("Explore in app asked: ") + openDialog()->title()));
    // Both conditions are needed: the rows must be there and the loading finished before a row is
    // tapped.
    QTRY_VERIFY_WITH_TIMEOUT(!dashboard()->isLoading() && dashboardRows().contains(QStringLiteral("index.html")), 20000);
    QCOMPARE(WebDAVService::instance().pageId(), std::optional<QString>(QStringLiteral("101")));
    // "lumeno" is a folder, but the model keeps its bare name without a trailing slash.
    for (const QString &name : {"README.md", "app.js", "logo.png", "lumeno", "style.css"})
        QVERIFY2(dashboardRows().contains(name), qPrintable(name));
    QVERIFY(screenshot(QStringLiteral("05_dashboard")));

    // The home page edited and saved lands on the drive.
    QVERIFY(tapDashboardRow(QStringLiteral("index.html")));
    // A QPointer turns null when its object is deleted, so the wait after saving works whether the
    // editor is hidden or destroyed.
    QPointer<KivFileEditor> editor;
    QTRY_VERIFY_WITH_TIMEOUT((editor = openEditor()), 15000);
    QVERIFY(editor->textArea()->toPlainText().contains(QStringLiteral("<title>Demo Shop</title>")));
    QTextCursor cursor = editor->textArea()->textCursor();
    // The text is added at the end to leave the page's markup intact. textCursor() returns a copy,
    // so moving it has no effect until it is set back.
    cursor.movePosition(QTextCursor::End);
    editor->textArea()->setTextCursor(cursor);
    editor->textArea()->setFocus();
    QTest::keyClicks(editor->textArea(), QStringLiteral("<!-- edited in the sandbox -->"));
    QTest::keyClick(editor->textArea(), Qt::Key_Return);
    QVERIFY(screenshot(QStringLiteral("06_editor")));
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!editor || !editor->isVisible(), 15000);
    // Read from the backend's own folder, not through the app or the mounted disk, so the text can
    // be there only if the save reached the drive's storage.
    const QString driveFile = m_sandbox->folder() + QStringLiteral("/drive-101/index.html");
    QTRY_VERIFY(MountProbe::readFile(driveFile).contains("<!-- edited in the sandbox -->"));
    // The old title must still be present, as the save has to keep the rest of the page.
    QVERIFY(MountProbe::readFile(driveFile).contains("<title>Demo Shop</title>"));
    QVERIFY(screenshot(QStringLiteral("07_saved")));

    // The connect tab: the drive's user name, and a prompt that carries the token.
    QTest::mouseClick(dashboard()->tabButton(KivDashboardPage::connectTab), Qt::LeftButton);
    KivConnectTab *connect = nullptr;
    QTRY_VERIFY((connect = dashboard()->findChild<KivConnectTab *>()) && connect->isVisible());
    QWidget *userField = connect->findChild<QWidget *>(QStringLiteral("field:kivUsername"));
    QVERIFY(userField);
    QCOMPARE(userField->findChild<ElidedLabel *>(QStringLiteral("value"))->text(), QStringLiteral("demo-shop.lumeno.app"));
    QVERIFY(screenshot(QStringLiteral("08_connect_tab")));
    // Emptied first, so a token found afterwards can only come from this click.
    QGuiApplication::clipboard()->clear();
    QTest::mouseClick(connect->findChild<QPushButton *>(QStringLiteral("copyInstructions")), Qt::LeftButton);
    const QString token = WebDAVService::instance().token().value_or(QString());
    // An empty token would make the clipboard check below pass for any text, because every string
    // contains the empty string.
    QVERIFY(!token.isEmpty());
    QTRY_VERIFY(QGuiApplication::clipboard()->text().contains(token));

    // The site assistant: a message gets the scripted reply with its proposals and warning.
    QTest::mouseClick(connect->findChild<QPushButton *>(QStringLiteral("chatEntry")), Qt::LeftButton);
    QTRY_VERIFY(qobject_cast<KivChatPage *>(top()));
    auto *chat = qobject_cast<KivChatPage *>(top());
    QTest::keyClicks(chat->findChild<QPlainTextEdit *>(QStringLiteral("input")), QStringLiteral("Add an offer"));
    QTest::mouseClick(chat->findChild<QToolButton *>(QStringLiteral("send")), Qt::LeftButton);
    // The reply arrives asynchronously, so the cards are counted again until there are two.
    QTRY_COMPARE_WITH_TIMEOUT(chat->findChildren<KivChatProposalCard *>().size(), 2, 20000);
    QVERIFY(chat->findChild<QLabel *>(QStringLiteral("warningText")));
    QVERIFY(screenshot(QStringLiteral("09_assistant")));
    QTest::mouseClick(chat->findChild<QToolButton *>(QStringLiteral("back")), Qt::LeftButton);
    QTRY_VERIFY(dashboard());

    // Switch site shows the picker over the dashboard; its logout ends the session.
    QTest::mouseClick(dashboard()->switchButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(picker() && picker()->siteCards().size() == 3, 20000);
    // The disk mounted at the start is still in place: going on to the dashboard and the assistant
    // did not unmount it, and the card shows that.
    QTRY_VERIFY(picker()->siteCards().at(0)->look().mounted);
    QVERIFY(screenshot(QStringLiteral("10_switch_site")));
    QTest::mouseClick(picker()->findChild<QToolButton *>(QStringLiteral("logoutButton")), Qt::LeftButton);
    QTRY_VERIFY(openDialog());
    QVERIFY(screenshot(QStringLiteral("11_logout_confirm")));
    QVERIFY(clickDialogAction(QStringLiteral("Logout")));
    // The limit is generous because logging out also takes down the mounted disk, as the checks
    // below confirm.
    QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<WelcomePage *>(top()), 30000);
    QCOMPARE(m_root->navigator()->depth(), 1);
    // The unmount is confirmed at three levels: the service's own record, the mount point in the
    // system and the rclone process serving it. The last two are polled, since they may lag behind
    // the service.
    QVERIFY(!DesktopMountService::instance().isMountedPage(QStringLiteral("101")));
    QTRY_VERIFY(!MountProbe::isMountPoint(*localPath));
    QTRY_VERIFY(MountProbe::rcloneProcessServing(*localPath).isEmpty());
    QVERIFY(screenshot(QStringLiteral("12_welcome_again")));
}

QTEST_MAIN(TestSandboxWalkthrough)
#include "test_sandbox_walkthrough.moc"
