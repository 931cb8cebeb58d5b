// Every dialog of the app in a window of the smallest size, each in the language whose text for
// it takes the most room: the whole text can be read, long names break only where they must, and
// the row menu opens inside the window. Pictures of the move and delete dialogs and of the row
// menu at the window's corner are kept for a human eye, light and dark.
#include "kiv_dashboard_fixture.h"
#include "support/rclone_webdav_server.h"
#include "support/screen_window.h"
#include "support/screenshot.h"

#include <build_settings_values.h>
#include <common/adaptive_alert_dialog.h>
#include <common/adaptive_dialog.h>
#include <common/scrim_dialog.h>
#include <common/wrapping_label.h>
#include <localization/app_locale.h>
#include <localization/localization_table.h>
#include <native/main_host_window.h>
#include <screens/kiv/kiv_connect_tab.h>
#include <services/locale_store.h>

#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>

using namespace dashboard_fixture;

namespace {

// The order matters: alertTextsFit takes entry 1, lumeno.site, as the move target, and
// connectTabDialogs looks for the chip of that same suffix.
const QStringList kSuffixes{QStringLiteral("lumeno.app"), QStringLiteral("lumeno.site"), QStringLiteral("lumeno.store"),
                            QStringLiteral("lumeno.page"), QStringLiteral("lumeno.shop")};
// A site on a free sub-domain with a long name, as the move dialog names it twice.
const QString kSiteName = QStringLiteral("sweet-crumbs-artisan-bakery-and-coffee-house.lumeno.app");

QString textOf(const QString &language, const QString &key)
{
    // Falls back from the asked language to English and then to an empty string, so a missing
    // translation is measured at the length of the English text.
    const LocalizationTable &table = LocalizationTable::instance();
    return table.text(language, key).value_or(table.text(QStringLiteral("en"), key).value_or(QString()));
}

// The language whose texts for `keys` take the most room in the dialogs' type.
QString longestLanguage(const QStringList &keys)
{
    // Texts are compared by their width in pixels, not by their number of characters, since
    // scripts differ in how wide their letters are.
    QFont font = QApplication::font();
    font.setPixelSize(14);
    const QFontMetrics metrics(font);
    QString longest;
    // Starting at -1 lets the first language win even with a width of 0. On a tie the earlier
    // language stays: widths of 300, 420 and 420 pick the second.
    int widest = -1;
    for (const QString &language : LocaleStore::supportedLanguages()) {
        int width = 0;
        for (const QString &key : keys)
            width += metrics.horizontalAdvance(textOf(language, key));
        if (width > widest) {
            widest = width;
            longest = language;
        }
    }
    return longest;
}

void useLanguage(const QString &language)
{
    AppLocale::instance().setCurrent(AppLocaleId{language, QString()});
}

QString themeName(bool dark)
{
    return dark ? QStringLiteral("dark") : QStringLiteral("light");
}

void applyTheme(bool dark)
{
    ScreenWindow::applyTheme(dark);
}

// A file name of 120 characters without a space, with the dots, dashes and underscores that
// offer breaks to a plain line breaker.
QString longFileName()
{
    const QString part = QStringLiteral("quarterly-report_spring-collection.final-v2.");
    QString name;
    // The part has 44 characters, so the loop stops at 132; cutting to 115 and adding the 5 of
    // ".html" gives exactly 120, which dashboardDialogs checks.
    while (name.size() < 115)
        name += part;
    return name.left(115) + QStringLiteral(".html");
}

// The dialog fits the window, and every line of its title and text can be brought into view.
void verifyWholeTextVisible(AdaptiveAlertDialog *dialog, const QWidget *window)
{
    // A failed check here leaves only this helper, and the calling test goes on; a caller that
    // wants to react has to ask QTest::currentTestFailed().
    QVERIFY2(dialog->height() <= window->height(),
             qPrintable(QStringLiteral("%1 > %2").arg(dialog->height()).arg(window->height())));
    QScrollArea *area = dialog->bodyArea();
    QScrollBar *bar = area->verticalScrollBar();
    for (const QString &name : {QStringLiteral("alertTitle"), QStringLiteral("alertMessage")}) {
        auto *label = dialog->findChild<QLabel *>(name);
        QVERIFY(label);
        if (!label->isVisible())
            continue;
        // A label lower than the height its wrapped text needs would cut off lines that no
        // scrolling could bring back.
        QVERIFY2(label->height() >= label->heightForWidth(label->width()),
                 qPrintable(QStringLiteral("%1: %2 < %3").arg(name).arg(label->height()).arg(label->heightForWidth(label->width()))));
        bar->setValue(bar->maximum());
        // At the far end of the scroll range the label's lower edge must lie within the viewport.
        // With a viewport 300 high and content of 460, the range ends at 160, so a label ending at
        // 440 maps to 280 and passes.
        const int bottom = label->mapTo(area->viewport(), QPoint(0, label->height())).y();
        QVERIFY2(bottom <= area->viewport()->height(), qPrintable(name + QStringLiteral(" ends out of reach")));
        // Back to the top, so that the next label starts from the same position and a picture
        // taken afterwards shows the beginning of the text.
        bar->setValue(0);
    }
}

// A line ends inside a word only when the next character would not have fit on it.
void verifyWordsBreakOnlyWhereTheyMust(const QLabel *label)
{
    // The line breaks can be read only from a WrappingLabel, so a plain QLabel in its place fails
    // the test here.
    const auto *wrapping = qobject_cast<const WrappingLabel *>(label);
    QVERIFY(wrapping);
    const QStringList lines = wrapping->lines(label->width());
    const QFontMetrics metrics(label->font());
    const int room = label->contentsRect().width();
    // Each line is compared with the one after it; a text of one line has no break to check.
    for (int i = 0; i + 1 < lines.size(); ++i) {
        const QString &line = lines[i];
        const QString &next = lines[i + 1];
        // An empty line separates paragraphs, and a space at the break means it fell between
        // words. Other breaks count as inside a word, including those after a dash or a dot.
        if (line.isEmpty() || next.isEmpty() || line.back().isSpace() || next.front().isSpace())
            continue;
        // With room for 300, a line of 296 followed by a character of 7 had to break, as 303 does
        // not fit. A line of 250 would have held the character, so that break came too early.
        QVERIFY2(metrics.horizontalAdvance(line + next.front()) > room,
                 qPrintable(QStringLiteral("broken early: \"%1\" | \"%2\"").arg(line, next)));
    }
}

// The window with the dialogs and menus over it at their places, as the user sees them.
QPixmap picture(QWidget *window, const QList<QWidget *> &overlays)
{
    // Grabbing a widget leaves out separate top-level windows, so dialogs and menus have to be
    // painted on afterwards.
    QPixmap shot = window->grab();
    QPainter painter(&shot);
    const QPoint origin = window->mapToGlobal(QPoint(0, 0));
    for (QWidget *overlay : overlays) {
        // An overlay that is a child widget is placed in the window's own coordinates and gets no
        // dimming.
        if (!overlay->isWindow()) {
            painter.drawPixmap(overlay->mapTo(window, QPoint(0, 0)), overlay->grab());
            continue;
        }
        // Dialogs darken what is behind them with black at 90 of 255, about 35 %; for a menu the
        // alpha is 0, so the window stays as it is.
        painter.fillRect(shot.rect(), QColor(0, 0, 0, qobject_cast<QMenu *>(overlay) ? 0 : 90));
        // Top-level positions are global, so the window's origin is subtracted: a dialog at (350,
        // 200) over a window at (100, 50) is drawn at (250, 150).
        painter.drawPixmap(overlay->mapToGlobal(QPoint(0, 0)) - origin, overlay->grab());
    }
    return shot;
}

void savePicture(const QPixmap &shot, const QString &name)
{
    const QString path = QDir(screenshotDir()).filePath(name + QStringLiteral(".png"));
    QVERIFY(shot.save(path));
    qInfo().noquote() << "screenshot:" << path;
}

AdaptiveAlertDialog *shownAlert()
{
    AdaptiveAlertDialog *found = nullptr;
    // Polls until an alert is visible and gives null when the wait runs out. With several visible
    // alerts the last one listed wins, so a test that opens a second alert first waits for the
    // earlier one to be destroyed.
    if (!QTest::qWaitFor([&] {
        for (QWidget *top : QApplication::topLevelWidgets())
            if (auto *dialog = qobject_cast<AdaptiveAlertDialog *>(top); dialog && dialog->isVisible())
                found = dialog;
        return found != nullptr;
    }))
        return nullptr;
    return found;
}

} // namespace

class TestDialogsFitWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void alertTextsFit_data();
    void alertTextsFit();
    void connectTabDialogs_data();
    void connectTabDialogs();
    void dashboardDialogs_data();
    void dashboardDialogs();
    void rowMenuOpensInsideTheWindow_data();
    void rowMenuOpensInsideTheWindow();
    void rowMenuPlacement_data();
    void rowMenuPlacement();
    void scrimDialogScrollsWhatDoesNotFit();

private:
    // Gives null only when rclone is not installed, which the tests turn into a skip.
    std::unique_ptr<RcloneWebdavServer> startDrive(const QString &user);
    const QSize m_smallest = MainHostWindow::minimumWindowSize;
};

void TestDialogsFitWindow::init()
{
    applyTheme(false);
}

// Runs after every data row, failed ones included. Language, theme and build settings are global
// to the process, so a row that changed them would otherwise affect the rows after it.
void TestDialogsFitWindow::cleanup()
{
    for (QWidget *top : QApplication::topLevelWidgets())
        if (qobject_cast<QDialog *>(top) || qobject_cast<QMenu *>(top))
            delete top;
    useLanguage(QStringLiteral("en"));
    applyTheme(false);
    BuildSettings::current() = BuildSettings::compiled();
}

std::unique_ptr<RcloneWebdavServer> TestDialogsFitWindow::startDrive(const QString &user)
{
    if (RcloneWebdavServer::rcloneProgram().isEmpty())
        return nullptr;
    RcloneWebdavServer::Options options;
    options.user = user;
    // Without directory caching, files that a test writes straight into the drive's folder show up
    // in the next listing.
    options.extraArgs = {QStringLiteral("--dir-cache-time"), QStringLiteral("0s")};
    auto drive = std::make_unique<RcloneWebdavServer>(options);
    // An installed rclone that does not start ends the whole run, so a broken set-up cannot pass
    // for a skipped test.
    if (!drive->start())
        qFatal("rclone drive did not start: %s", qPrintable(drive->errorText()));
    return drive;
}

// The shared alert with each dialog's texts as its screen builds it.
void TestDialogsFitWindow::alertTextsFit_data()
{
    QTest::addColumn<QString>("titleKey");
    QTest::addColumn<QStringList>("messageKeys"); // joined by a blank line, as the screens join them
    QTest::addColumn<QString>("content");         // "", "field" or "details"
    QTest::addColumn<int>("width");
    QTest::newRow("logout") << "settingsLogout" << QStringList{"authLogoutConfirm"} << "" << 380;
    QTest::newRow("token offer in the picker")
        << "kivGenerateTokenTitle" << QStringList{"kivGenerateTokenBody", "kivGenerateTokenBody"} << "" << 380;
    QTest::newRow("forgot password") << "authForgotPassword" << QStringList{"authForgotPasswordMessage"} << "field" << 380;
    QTest::newRow("mount failed") << "kivMountFailed" << QStringList{} << "details" << 520;
    QTest::newRow("new folder") << "kivNewFolder" << QStringList{} << "field" << 380;
    QTest::newRow("move site") << "kivMoveSiteTitle" << QStringList{"kivMoveSiteBody"} << "" << 380;
}

void TestDialogsFitWindow::alertTextsFit()
{
    QFETCH(QString, titleKey);
    QFETCH(QStringList, messageKeys);
    QFETCH(QString, content);
    QFETCH(int, width);
    // The language is chosen from the title and message together, because both share the height of
    // the dialog. Rows without message keys are decided by the title alone.
    const QString language = longestLanguage(QStringList{titleKey} + messageKeys);
    ScreenWindow window(new QWidget(), m_smallest);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QStringList parts;
    // The placeholders are filled with the long site name, since the bare {name} would take far
    // less room than what a user sees.
    for (const QString &key : messageKeys)
        parts << textOf(language, key).replace(QStringLiteral("{name}"), kSiteName).replace(QStringLiteral("{current}"), kSiteName);
    auto *dialog = new AdaptiveAlertDialog(textOf(language, titleKey).replace(QStringLiteral("{ext}"), kSuffixes[1]), &window);
    // With the width fixed, longer text can only make the dialog taller, and that height is what
    // gets checked against the window.
    dialog->setFixedWidth(width);
    dialog->setMessage(parts.join(QStringLiteral("\n\n")));
    if (content == QLatin1String("field"))
        dialog->addContent(adaptiveDialogContent(new QLineEdit()));
    if (content == QLatin1String("details")) {
        // Forty lines are more than the box can show at its largest height of 240, so it takes as
        // much room as it may and scrolls its own text.
        auto *details = new QPlainTextEdit(QStringLiteral("rclone: mount failed\n").repeated(40));
        details->setMinimumHeight(120);
        details->setMaximumHeight(240);
        dialog->addContent(adaptiveDialogContent(details));
    }
    dialog->addAction(adaptiveDialogAction(textOf(language, QStringLiteral("kivCancel")), [dialog] { dialog->reject(); }));
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    verifyWholeTextVisible(dialog, &window);
    // The data row's name does not tell which language was picked, so a failure reports it here.
    if (QTest::currentTestFailed())
        qWarning("in language %s", qPrintable(language));
    delete dialog;
}

void TestDialogsFitWindow::connectTabDialogs_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QString>("dialog");
    for (const bool dark : {false, true}) {
        QTest::addRow("move %s", qPrintable(themeName(dark))) << dark << "move";
        QTest::addRow("token %s", qPrintable(themeName(dark))) << dark << "token";
    }
}

void TestDialogsFitWindow::connectTabDialogs()
{
    QFETCH(bool, dark);
    QFETCH(QString, dialog);
    TestEnv env;
    FakeBackend backend;
    backend.useAsApiHosts();
    // Set before the tab is built, since the test then looks for the chip of one of these
    // suffixes.
    BuildSettings::current().freeDomainSuffixes = kSuffixes;
    // The drive's user is the long site name, so the real dialog has to fit the same name that
    // alertTextsFit puts in by hand.
    std::unique_ptr<RcloneWebdavServer> drive = startDrive(kSiteName);
    if (!drive)
        QSKIP("rclone is not installed");
    QVERIFY(awaitTask(WebDAVService::instance().connect(drive->url(), drive->user(), drive->password(),
                                                        QStringLiteral("Sweet Crumbs"), QStringLiteral("7"))));
    const bool move = dialog == QLatin1String("move");
    const QStringList keys = move ? QStringList{"kivMoveSiteTitle", "kivMoveSiteBody"}
                                  : QStringList{"kivGenerateTokenTitle", "kivGenerateTokenBody"};
    const QString language = longestLanguage(keys);
    useLanguage(language);
    applyTheme(dark);

    auto *tab = new KivConnectTab();
    ScreenWindow window(tab, m_smallest);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *button = window.findChild<QPushButton *>(move ? QStringLiteral("chip:lumeno.site") : QStringLiteral("newToken"));
    QVERIFY(button && button->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton);
    AdaptiveAlertDialog *alert = shownAlert();
    QVERIFY(alert);
    // Shows that the click opened the expected dialog in the expected language. The token title
    // has no suffix to fill in, so for it the replacement changes nothing.
    QCOMPARE(alert->title(), textOf(language, keys[0]).replace(QStringLiteral("{ext}"), QStringLiteral("lumeno.site")));
    verifyWholeTextVisible(alert, &window);
    verifyWordsBreakOnlyWhereTheyMust(alert->findChild<QLabel *>(QStringLiteral("alertMessage")));
    if (move) {
        savePicture(picture(&window, {alert}), QStringLiteral("dialog_move_site_") + language + u'_' + themeName(dark));
        // The same dialog in English, as most users read it.
        const QPointer<AdaptiveAlertDialog> first(alert);
        QTest::keyClick(alert, Qt::Key_Escape);
        // The first alert must be destroyed before the second click, or shownAlert() could return
        // it again.
        QTRY_VERIFY(!first);
        useLanguage(QStringLiteral("en"));
        // The same button pointer is used after the language change, so the tab has to keep this
        // widget and not rebuild it.
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY((alert = shownAlert()) && alert->title() == QStringLiteral("Move the site to lumeno.site?"));
        verifyWholeTextVisible(alert, &window);
        QVERIFY(alert->message().endsWith(QStringLiteral("will have to be reconfigured.")));
        // The blank line between the two paragraphs stays.
        auto *message = qobject_cast<WrappingLabel *>(alert->findChild<QLabel *>(QStringLiteral("alertMessage")));
        const QStringList lines = message->lines(message->width());
        // The sentence that opens the second paragraph has to begin a line; had the paragraphs
        // been joined, it would run on from the text before it.
        QVERIFY(std::any_of(lines.begin(), lines.end(), [](const QString &line) { return line.startsWith(QStringLiteral("Files are copied")); }));
        savePicture(picture(&window, {alert}), QStringLiteral("dialog_move_site_en_") + themeName(dark));
    }
    alert->reject();
    // Waits until the closed alert is really deleted, so that it is gone before the window is
    // destroyed.
    QTRY_VERIFY(!window.findChild<AdaptiveAlertDialog *>());
}

void TestDialogsFitWindow::dashboardDialogs_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

void TestDialogsFitWindow::dashboardDialogs()
{
    QFETCH(bool, dark);
    // Started before the Dashboard is constructed and so destroyed after it: the server outlives
    // the page that talks to it.
    std::unique_ptr<RcloneWebdavServer> drive = startDrive(QStringLiteral("kiv-user"));
    if (!drive)
        QSKIP("rclone is not installed");
    const QString name = longFileName();
    QCOMPARE(name.size(), 120);
    Dashboard dash;
    // Both files are in place before open(), so the first listing already holds them.
    writeFile(QDir(drive->rootDir()).filePath(name), "<html></html>");
    writeFile(QDir(drive->rootDir()).filePath(QStringLiteral("about.html")), "<html></html>");
    QVERIFY(awaitTask(WebDAVService::instance().connect(drive->url(), drive->user(), drive->password(),
                                                        QStringLiteral("Shop"), QStringLiteral("7"))));
    const QString language = longestLanguage({QStringLiteral("kivDeleteItem"), QStringLiteral("kivDeleteConfirm")});
    applyTheme(dark);
    dash.open();
    // open() gives the window its own size of 900 x 720, so the smallest size has to be set
    // afterwards; the short wait lets the layout follow before rows are clicked.
    dash.window->resize(m_smallest);
    QTest::qWait(50);

    struct Case {
        QString language;
        QString tag;
    };
    // One round uses the roomiest language and one English. If English is itself the roomiest,
    // both rounds write the same picture file.
    for (const Case &c : {Case{language, language}, Case{QStringLiteral("en"), QStringLiteral("en")}}) {
        useLanguage(c.language);
        dash.chooseFromRowMenu(name, QStringLiteral("delete"));
        AdaptiveAlertDialog *alert = shownAlert();
        QVERIFY(alert);
        // The message must hold all 120 characters of the name, so shortening it with an ellipsis
        // would fail.
        QVERIFY(alert->message().contains(name));
        verifyWholeTextVisible(alert, dash.window.get());
        verifyWordsBreakOnlyWhereTheyMust(alert->findChild<QLabel *>(QStringLiteral("alertMessage")));
        savePicture(picture(dash.window.get(), {alert}), QStringLiteral("dialog_delete_long_name_") + c.tag + u'_' + themeName(dark));
        const QPointer<AdaptiveAlertDialog> closed(alert);
        alert->reject();
        QTRY_VERIFY(!closed);
    }

    useLanguage(longestLanguage({QStringLiteral("kivNewFolder"), QStringLiteral("kivFolderNameHint")}));
    QTest::mouseClick(dash.page->addButton(), Qt::LeftButton);
    BottomSheet *sheet = nullptr;
    QTRY_VERIFY((sheet = dash.addSheet()));
    QTest::mouseClick(sheet->findChild<QPushButton *>(QStringLiteral("kivNewFolder")), Qt::LeftButton);
    AdaptiveAlertDialog *alert = shownAlert();
    QVERIFY(alert);
    verifyWholeTextVisible(alert, dash.window.get());
    auto *field = alert->findChild<QLineEdit *>(QStringLiteral("folderName"));
    QVERIFY(field->isVisible());
    // The field's lower edge is mapped into the dialog, because a field can count as visible and
    // still be laid out past the dialog's edge.
    QVERIFY(field->mapTo(alert, QPoint(0, field->height())).y() <= alert->height());
    alert->reject();
}

void TestDialogsFitWindow::rowMenuOpensInsideTheWindow_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

void TestDialogsFitWindow::rowMenuOpensInsideTheWindow()
{
    QFETCH(bool, dark);
    std::unique_ptr<RcloneWebdavServer> drive = startDrive(QStringLiteral("kiv-user"));
    if (!drive)
        QSKIP("rclone is not installed");
    Dashboard dash;
    // The numbers are padded to two digits, page-00 to page-11, so that sorting by name matches
    // their numeric order.
    for (int i = 0; i < 12; ++i)
        writeFile(QDir(drive->rootDir()).filePath(QStringLiteral("page-%1.html").arg(i, 2, 10, QLatin1Char('0'))), "p");
    QVERIFY(awaitTask(WebDAVService::instance().connect(drive->url(), drive->user(), drive->password(),
                                                        QStringLiteral("Shop"), QStringLiteral("7"))));
    useLanguage(longestLanguage({QStringLiteral("kivOpen"), QStringLiteral("kivDelete")}));
    applyTheme(dark);
    dash.open();
    dash.window->resize(m_smallest);
    QTest::qWait(50);

    // The lowest row wholly in view: its menu button sits at the window's bottom right corner.
    KivDriveListView *list = dash.list();
    int lowest = -1;
    // Later rows overwrite earlier ones, so the last row wholly inside the viewport remains. A row
    // cut by the lower edge is passed over.
    for (int row = 0; row < dash.model()->rowCount(); ++row)
        if (list->viewport()->rect().contains(list->visualRect(dash.model()->index(row))))
            lowest = row;
    // Rejects -1, when no row fits, as well as row 0, which would not be near the bottom of the
    // window.
    QVERIFY(lowest > 0);
    const QRect button = KivDriveRowDelegate::menuButtonRect(list->visualRect(dash.model()->index(lowest)));
    // Clicked directly, because chooseFromRowMenu() scrolls the row first and then picks an entry,
    // which would close the menu before it can be measured.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, button.center());
    QMenu *menu = nullptr;
    QTRY_VERIFY((menu = dash.page->findChild<QMenu *>(QStringLiteral("rowMenu"))) && menu->isVisible());
    // A menu is a top-level window whose geometry is in global coordinates, so the window's
    // rectangle is converted to match.
    const QRect window(dash.window->mapToGlobal(QPoint(0, 0)), dash.window->size());
    QVERIFY2(window.contains(menu->geometry()),
             qPrintable(QStringLiteral("menu at %1,%2 %3x%4").arg(menu->x()).arg(menu->y()).arg(menu->width()).arg(menu->height())));
    // Still beside its button.
    const QRect anchor(list->viewport()->mapToGlobal(button.topLeft()), button.size());
    QVERIFY(menu->geometry().right() <= anchor.right() + 1 || menu->geometry().left() >= anchor.left());
    // QRect's bottom() is the last row of pixels inside the rectangle, so these strict comparisons
    // mean that menu and button share no row.
    QVERIFY(menu->geometry().bottom() < anchor.top() || menu->geometry().top() > anchor.bottom());
    savePicture(picture(dash.window.get(), {menu}), QStringLiteral("row_menu_corner_") + themeName(dark));
    menu->close();
}

void TestDialogsFitWindow::rowMenuPlacement_data()
{
    // A window at (100, 50) of the smallest size, a 40 x 40 button and a 150 x 80 menu.
    QTest::addColumn<QPoint>("button"); // the button's top left corner
    QTest::addColumn<QPoint>("menu");   // where the menu opens
    QTest::newRow("room below and to the right: under it, left-aligned") << QPoint(300, 200) << QPoint(300, 240);
    // Left-aligned, the menu would reach from 776 to 926. Aligned with the button's right edge at
    // 776 + 40 = 816, it starts at 816 - 150 = 666. These rows depend on the smallest window size;
    // if that changes, the positions have to be worked out again.
    QTest::newRow("right edge: right-aligned with it") << QPoint(776, 200) << QPoint(666, 240);
    // Below the button the menu would end at 520 + 40 + 80 = 640; above it, the menu starts at 520
    // - 80 = 440.
    QTest::newRow("bottom edge: above it") << QPoint(300, 520) << QPoint(300, 440);
    QTest::newRow("bottom right corner: above it, right-aligned") << QPoint(776, 520) << QPoint(666, 440);
    // Above the button the menu would start at 60 - 80 = -20, over the window's top at 50, so it
    // opens at 60 + 40 = 100.
    QTest::newRow("near the top: under it") << QPoint(300, 60) << QPoint(300, 100);
}

void TestDialogsFitWindow::rowMenuPlacement()
{
    QFETCH(QPoint, button);
    QFETCH(QPoint, menu);
    const QRect window(QPoint(100, 50), m_smallest);
    const QSize size(150, 80);
    const QPoint at = kiv::detail::rowMenuPosition(QRect(button, QSize(40, 40)), size, window);
    QCOMPARE(at, menu);
    // Checked apart from the expected corner, so a wrong number in the table cannot hide a menu
    // that sticks out of the window.
    QVERIFY(window.contains(QRect(at, size)));
}

void TestDialogsFitWindow::scrimDialogScrollsWhatDoesNotFit()
{
    ScreenWindow window(new QWidget(), m_smallest);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *dialog = new ScrimDialog(&window);
    auto *content = new QWidget();
    // The minimum height keeps the content from being squeezed to fit, so the dialog has to scroll
    // it. The label at 870 marks the far end.
    content->setMinimumHeight(900);
    auto *last = new QLabel(QStringLiteral("The end"), content);
    last->move(10, 870);
    dialog->setContent(content, QSize(500, 1200));
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    QVERIFY(dialog->panel()->height() <= window.height());
    auto *area = dialog->panel()->findChild<QScrollArea *>();
    QVERIFY(area);
    area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
    // Scrolled to the end, the label's lower edge must lie inside the viewport; otherwise the last
    // part of the content could not be reached.
    QVERIFY(last->mapTo(area->viewport(), QPoint(0, last->height())).y() <= area->viewport()->height());
    delete dialog;
}

QTEST_MAIN(TestDialogsFitWindow)
#include "test_dialogs_fit_window.moc"
