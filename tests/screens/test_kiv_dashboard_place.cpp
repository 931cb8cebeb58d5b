// The drive tab keeps the user's place: the breadcrumb always names the folder whose rows are
// shown, a reload of the same folder keeps the scroll position and the current row, and the
// current row is marked only while the list has the keyboard.
#include "kiv_dashboard_fixture.h"
#include "services/webdav_test_drive.h"
#include "support/helper_checks.h"
#include "support/fake_webdav_server.h"
#include "support/rclone_webdav_server.h"

#include <common/adaptive_alert_dialog.h>
#include <engine/method_channel.h>
#include <platform/channel_names.h>
#include <screens/kiv/kiv_drive_connect_page.h>
#include <screens/kiv/kiv_drive_format.h>
#include <screens/kiv/kiv_file_editor.h>
#include <theme/lumeno_theme.h>

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>

using namespace dashboard_fixture;

// Drives the drive tab through real mouse and key events against a WebDAV server, then compares
// path, rows, scroll position and current row with what was there before. Tests that need chosen
// failures or delays talk to a FakeWebdavServer whose handler reads shared flags, so an answer can
// change halfway through; the reload test runs rclone on a real folder, because its operations
// must really change the listing. The order is the same throughout: connect, open the dashboard,
// act, call waitIdle, compare. Comparing before waitIdle would see a half-finished load, which a
// few checks do on purpose.
class TestKivDashboardPlace : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs init and cleanup around each test function and around each data row, so no row
    // inherits a folder, a scroll position or a snack from the one before.
    void init();
    void cleanup();

    void failedFolderChangeGoesBackToTheShownFolder_data();
    void failedFolderChangeGoesBackToTheShownFolder();
    void failedListingAfterASiteSwitchShowsNoRowsOfTheLastSite();
    void countIsHiddenWhileAFolderLoads();
    void reloadKeepsTheUsersPlace_data();
    void reloadKeepsTheUsersPlace();
    void currentRowIsMarkedOnlyWithTheKeyboard();

private:
    // Needs a running m_server, so it may be called only after startRclone.
    QString root(const QString &relative = QString()) const { return QDir(m_server->rootDir()).filePath(relative); }
    void startRclone();
    AdaptiveAlertDialog *alertNamed(const QString &title) const;
    // Names a new folder through the add sheet and confirms it.
    bool createFolder(const QString &name);
    // Where the user is: the scroll position and the current row's name.
    QPair<int, QString> place() const;

    std::unique_ptr<Dashboard> m_dash;
    // Stays null in the tests that use a FakeWebdavServer; those keep their server as a local
    // variable.
    std::unique_ptr<RcloneWebdavServer> m_server;
};

void TestKivDashboardPlace::init()
{
    m_dash = std::make_unique<Dashboard>();
}

void TestKivDashboardPlace::cleanup()
{
    // The dashboard goes first, so that its page is gone before the server it talks to stops.
    m_dash.reset();
    m_server.reset();
}

void TestKivDashboardPlace::startRclone()
{
    if (RcloneWebdavServer::rcloneProgram().isEmpty())
        QSKIP("rclone is not installed");
    RcloneWebdavServer::Options options;
    // rclone caches directory listings by default. With a cache time of zero, files that the test
    // writes straight to the disk show up in the next listing.
    options.extraArgs = {QStringLiteral("--dir-cache-time"), QStringLiteral("0s")};
    m_server = std::make_unique<RcloneWebdavServer>(options);
    QVERIFY2(m_server->start(), qPrintable(m_server->errorText()));
}

AdaptiveAlertDialog *TestKivDashboardPlace::alertNamed(const QString &title) const
{
    // Alerts are top-level windows, so they are looked for in the application and not under the
    // page. The visibility check passes over a dialog that is closed but not yet deleted.
    for (QWidget *top : QApplication::topLevelWidgets())
        if (auto *dialog = qobject_cast<AdaptiveAlertDialog *>(top); dialog && dialog->isVisible() && dialog->title() == title)
            return dialog;
    // Null means "not there yet", which lets callers poll this inside a retrying check.
    return nullptr;
}

// True means that the clicks were sent, not that the folder exists. The request runs afterwards,
// so callers wait for the MKCOL or for the new row themselves.
bool TestKivDashboardPlace::createFolder(const QString &name)
{
    QTest::mouseClick(m_dash->page->addButton(), Qt::LeftButton);
    BottomSheet *sheet = nullptr;
    KIV_TRY_CHECK((sheet = m_dash->addSheet()), 5000);
    QTest::mouseClick(sheet->findChild<QPushButton *>(QStringLiteral("kivNewFolder")), Qt::LeftButton);
    AdaptiveAlertDialog *dialog = nullptr;
    KIV_TRY_CHECK((dialog = alertNamed(QStringLiteral("New Folder"))), 5000);
    QTest::keyClicks(dialog->findChild<QLineEdit *>(QStringLiteral("folderName")), name);
    QTest::mouseClick(dialog->actions().at(1), Qt::LeftButton);
    return true;
}

QPair<int, QString> TestKivDashboardPlace::place() const
{
    const QModelIndex current = m_dash->list()->currentIndex();
    // Without a current row the name is empty, so a lost row shows up as a failed comparison and
    // the model is never asked for row -1.
    return {m_dash->list()->verticalScrollBar()->value(), current.isValid() ? m_dash->model()->item(current.row()).name : QString()};
}

void TestKivDashboardPlace::failedFolderChangeGoesBackToTheShownFolder_data()
{
    QTest::addColumn<QString>("start");      // the folder on screen before the change
    QTest::addColumn<QString>("crumb");      // the crumb tapped; empty: the row "broken" is tapped
    // Both rows end in a change to /docs/broken/, once downwards from /docs/ and once upwards from
    // /docs/broken/inner/, so one failing path serves both directions.
    QTest::newRow("folder row") << "/docs/" << "";
    QTest::newRow("crumb") << "/docs/broken/inner/" << "broken";
}

void TestKivDashboardPlace::failedFolderChangeGoesBackToTheShownFolder()
{
    QFETCH(QString, start);
    QFETCH(QString, crumb);
    using namespace WebdavTestDrive;
    FakeWebdavServer server;
    // The handler holds a copy of the pointer, so setting the flag later in the test changes the
    // answers of a server that is already connected.
    auto brokenFails = std::make_shared<bool>(false);
    auto rootFails = std::make_shared<bool>(false);
    connectTo(server, [brokenFails, rootFails](const FakeWebdavServer::Request &request) {
        if (request.method == "MKCOL")
            return FakeWebdavServer::Response{201, {}, {}, false, std::nullopt};
        // Targets are matched exactly. While /docs/broken/ answers 500, /docs/broken/inner/ still
        // lists, so the crumb case can reload its start folder after the new folder is made.
        if ((*brokenFails && request.target == "/docs/broken/") || (*rootFails && request.target == "/"))
            return FakeWebdavServer::Response{500, {}, {}, false, std::nullopt};
        if (request.target == "/docs/broken/")
            return FakeWebdavServer::multistatus(multistatus(folder("/docs/broken/") + folder("/docs/broken/inner/")));
        if (request.target == "/docs/broken/inner/")
            return FakeWebdavServer::multistatus(multistatus(folder("/docs/broken/inner/") + file("/docs/broken/inner/deep.txt")));
        if (request.target == "/docs/")
            return FakeWebdavServer::multistatus(
                multistatus(folder("/docs/") + folder("/docs/broken/") + file("/docs/a.txt") + file("/docs/b.txt")));
        return FakeWebdavServer::multistatus(multistatus(folder("/") + folder("/docs/") + file("/root.txt")));
    });
    m_dash->open();
    // Walks down from the root one row at a time. For /docs/broken/inner/ it taps docs, broken and
    // inner, and must wait after each, since the next row exists only once its parent has been
    // listed.
    for (const QString &segment : kiv::detail::pathSegments(start)) {
        m_dash->tapRow(segment);
        m_dash->waitIdle();
    }
    QCOMPARE(m_dash->page->currentPath(), start);
    // Taken while every folder still answers, as the reference for the rows that must remain after
    // the failure.
    const QStringList shownRows = m_dash->rows();
    *brokenFails = true;

    if (crumb.isEmpty())
        m_dash->tapRow(QStringLiteral("broken"));
    else
        QTest::mouseClick(m_dash->crumb(crumb), Qt::LeftButton);
    // The path moves with the tap, before the server has answered. This has to be checked ahead of
    // waitIdle, because the failure then takes the path back to the start.
    QCOMPARE(m_dash->page->currentPath(), QStringLiteral("/docs/broken/"));
    m_dash->waitIdle();
    QVERIFY2(m_dash->snackText().startsWith(QStringLiteral("Failed to read drive: ")), qPrintable(m_dash->snackText()));
    // The breadcrumb names the folder whose rows are shown.
    QCOMPARE(m_dash->page->currentPath(), start);
    QCOMPARE(m_dash->rows(), shownRows);
    // The last crumb stands for the shown folder and is disabled, so it must be the start folder
    // again, not "broken".
    QVERIFY(!m_dash->tab()->crumbs().last()->isEnabled());
    QCOMPARE(m_dash->tab()->crumbs().last()->text(), kiv::detail::pathSegments(start).last());

    // A new folder goes where the user sees it.
    QVERIFY(createFolder(QStringLiteral("fresh")));
    // The request leaves some time after the click, so its arrival is polled for.
    QTRY_VERIFY(std::any_of(server.requests().begin(), server.requests().end(),
                            [](const FakeWebdavServer::Request &r) { return r.method == "MKCOL"; }));
    // Only the start of the target is compared, so /docs/fresh and /docs/fresh/ both pass. A
    // folder made under the failed path /docs/broken/ would not pass in either case.
    for (const FakeWebdavServer::Request &request : server.requests())
        if (request.method == "MKCOL")
            QVERIFY2(QString::fromUtf8(request.target).startsWith(start + QStringLiteral("fresh")), request.target.constData());
    m_dash->waitIdle();

    // A failed reload of the folder on screen keeps everything as it was.
    QTest::mouseClick(m_dash->crumb(QStringLiteral("Site root")), Qt::LeftButton);
    // The root has to load once before rootFails is set, or there would be no rows for the failed
    // reload to keep.
    m_dash->waitIdle();
    QCOMPARE(m_dash->page->currentPath(), QStringLiteral("/"));
    *rootFails = true;
    QTest::mouseClick(m_dash->page->refreshButton(), Qt::LeftButton);
    m_dash->waitIdle();
    QCOMPARE(m_dash->page->currentPath(), QStringLiteral("/"));
    QCOMPARE(m_dash->rows(), (QStringList{"docs", "root.txt"}));
}

// Another site opened from the picker whose first listing fails: the last site's rows must not
// stand under the new site's root, where a tap or an upload would act on the wrong drive.
void TestKivDashboardPlace::failedListingAfterASiteSwitchShowsNoRowsOfTheLastSite()
{
    using namespace WebdavTestDrive;
    // One server plays both sites. The switch lies only in the picker closing with true, while the
    // connection stays the same.
    FakeWebdavServer server;
    auto rootFails = std::make_shared<bool>(false);
    connectTo(server, [rootFails](const FakeWebdavServer::Request &request) {
        if (*rootFails && request.method == "PROPFIND")
            return FakeWebdavServer::Response{500, {}, {}, false, std::nullopt};
        return FakeWebdavServer::multistatus(multistatus(folder("/") + folder("/docs/") + file("/root.txt")));
    });
    m_dash->open();
    QCOMPARE(m_dash->rows(), (QStringList{"docs", "root.txt"}));

    *rootFails = true;
    QTest::mouseClick(m_dash->page->switchButton(), Qt::LeftButton);
    // The picker must be on top before the pop, or the pop would hit whatever page is there
    // instead.
    QTRY_VERIFY(qobject_cast<KivDriveConnectPage *>(m_dash->navigator->top()));
    m_dash->navigator->pop(true);
    m_dash->waitIdle();
    QVERIFY2(m_dash->snackText().startsWith(QStringLiteral("Failed to read drive: ")), qPrintable(m_dash->snackText()));
    QCOMPARE(m_dash->page->currentPath(), QStringLiteral("/"));
    // The path is "/" before and after, so it cannot tell a new site from a reload. Here the rows
    // must go, whereas a failed reload of the same site keeps them.
    QCOMPARE(m_dash->rows(), QStringList());

    // The next refresh that gets through shows the site's rows again.
    *rootFails = false;
    QTest::mouseClick(m_dash->page->refreshButton(), Qt::LeftButton);
    m_dash->waitIdle();
    QCOMPARE(m_dash->rows(), (QStringList{"docs", "root.txt"}));
}

void TestKivDashboardPlace::countIsHiddenWhileAFolderLoads()
{
    using namespace WebdavTestDrive;
    FakeWebdavServer server;
    connectTo(server, [](const FakeWebdavServer::Request &request) {
        if (request.target == "/slow/") {
            FakeWebdavServer::Response late =
                FakeWebdavServer::multistatus(multistatus(folder("/slow/") + file("/slow/only.txt")));
            // Long enough for the checks right after the tap to run while the folder is still
            // loading.
            late.delayMs = 1200;
            return late;
        }
        return FakeWebdavServer::multistatus(multistatus(folder("/") + folder("/slow/") + file("/a.txt") + file("/b.txt")));
    });
    m_dash->open();
    auto *count = m_dash->tab()->findChild<QLabel *>(QStringLiteral("itemCount"));
    QVERIFY(count->isVisible());
    // The folder counts too: slow, a.txt and b.txt make three.
    QCOMPARE(count->text(), QStringLiteral("3 items"));

    m_dash->tapRow(QStringLiteral("slow"));
    // No waiting between the tap and these two checks, since they look at the loading state
    // itself.
    QVERIFY(m_dash->page->isLoading());
    QVERIFY(!count->isVisible());
    m_dash->waitIdle();
    QVERIFY(count->isVisible());
    QCOMPARE(count->text(), QStringLiteral("1 item"));
}

void TestKivDashboardPlace::reloadKeepsTheUsersPlace_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("currentAfter"); // the current row's name after the reload
    QTest::newRow("refresh") << "refresh" << "f150.txt";
    // With its own row gone, the current row passes to the next one, f151.txt, and the scroll
    // position stays.
    QTest::newRow("delete the current row") << "delete" << "f151.txt";
    QTest::newRow("new folder") << "new folder" << "f150.txt";
    QTest::newRow("upload") << "upload" << "f150.txt";
    QTest::newRow("save") << "save" << "f150.txt";
}

void TestKivDashboardPlace::reloadKeepsTheUsersPlace()
{
    QFETCH(QString, operation);
    QFETCH(QString, currentAfter);
    startRclone();
    // Padding to three digits gives f000.txt to f299.txt, so order by name is also order by number
    // and f151.txt follows f150.txt.
    for (int i = 0; i < 300; ++i)
        writeFile(root(QStringLiteral("f%1.txt").arg(i, 3, 10, QLatin1Char('0'))), "x");
    QDir().mkpath(root(QStringLiteral("sub")));
    writeFile(root(QStringLiteral("sub/inner.txt")), "i");
    // Answers the file picker at once with a one-byte file, so the upload runs without a system
    // dialog and adds exactly one row.
    m_dash->env.fakeChannel(QString::fromLatin1(ChannelNames::filePicker),
                            [](const MethodCall &, std::unique_ptr<MethodResult> result) {
                                result->success(QVariantMap{{QStringLiteral("name"), QStringLiteral("picked.txt")},
                                                            {QStringLiteral("bytes"), QByteArray("p")}});
                            });
    QVERIFY(awaitTask(WebDAVService::instance().connect(m_server->url(), m_server->user(), m_server->password(),
                                                        QStringLiteral("Shop"), QStringLiteral("7"))));
    m_dash->open();
    // 300 files and the folder sub; inner.txt lies inside sub and is not counted.
    QCOMPARE(m_dash->model()->rowCount(), 301);

    // The user has scrolled far down and moved to a row with the keyboard.
    KivDriveListView *list = m_dash->list();
    list->setFocus();
    const int row = m_dash->rowOf(QStringLiteral("f150.txt"));
    // Making a row current also scrolls it into view, which is what moves the list away from its
    // top.
    list->setCurrentIndex(m_dash->model()->index(row));
    const int scroll = list->verticalScrollBar()->value();
    // At zero, a reload that jumped to the top would go unnoticed.
    QVERIFY(scroll > 0);
    const int rowsBefore = m_dash->model()->rowCount();

    if (operation == QLatin1String("refresh")) {
        QTest::mouseClick(m_dash->page->refreshButton(), Qt::LeftButton);
        m_dash->waitIdle();
    } else if (operation == QLatin1String("delete")) {
        m_dash->chooseFromRowMenu(QStringLiteral("f150.txt"), QStringLiteral("delete"));
        AdaptiveAlertDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = alertNamed(QStringLiteral("Delete Item"))));
        QTest::mouseClick(dialog->actions().at(1), Qt::LeftButton);
        // Waiting for the row count proves that the reload has happened: 300 after the delete, 302
        // after a new folder or an upload. Idle alone could also be the moment before it starts.
        QTRY_COMPARE(m_dash->model()->rowCount(), rowsBefore - 1);
    } else if (operation == QLatin1String("new folder")) {
        QVERIFY(createFolder(QStringLiteral("zz")));
        QTRY_COMPARE(m_dash->model()->rowCount(), rowsBefore + 1);
    } else if (operation == QLatin1String("upload")) {
        QTest::mouseClick(m_dash->page->addButton(), Qt::LeftButton);
        BottomSheet *sheet = nullptr;
        QTRY_VERIFY((sheet = m_dash->addSheet()));
        QTest::mouseClick(sheet->findChild<QPushButton *>(QStringLiteral("kivUploadFile")), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(m_dash->model()->rowCount(), rowsBefore + 1, 15000);
    } else if (operation == QLatin1String("save")) {
        // Return opens the current row, so this also relies on f150.txt being current.
        QTest::keyClick(list, Qt::Key_Return);
        KivFileEditor *editor = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((editor = m_dash->dialogNamed<KivFileEditor>(QStringLiteral("fileEditor"))), 10000);
        auto *text = editor->findChild<QPlainTextEdit *>();
        text->setFocus();
        // The cursor starts ahead of the text, so typing y turns the file's "x" into "yx".
        QTest::keyClicks(text, QStringLiteral("y"));
        QTest::keyClick(text, Qt::Key_S, Qt::ControlModifier);
        QTRY_VERIFY_WITH_TIMEOUT(!m_dash->dialogNamed<KivFileEditor>(QStringLiteral("fileEditor")), 15000);
        // Read from the served folder on disk, so the save is proven to have reached the server
        // and not just the editor.
        QTRY_COMPARE(readFile(root(QStringLiteral("f150.txt"))), QByteArray("yx"));
    }
    m_dash->waitIdle();
    // Gives late events a chance to move the list, so that a jump after the reload is caught as
    // well.
    QTest::qWait(50);
    QCOMPARE(place(), qMakePair(scroll, currentAfter));

    // Another folder starts at its top, and coming back too.
    m_dash->tapRow(QStringLiteral("sub"));
    m_dash->waitIdle();
    // inner.txt is the only row, so the first row has become current and nothing of f150.txt is
    // carried over.
    QCOMPARE(place(), qMakePair(0, QStringLiteral("inner.txt")));
    QTest::mouseClick(m_dash->crumb(QStringLiteral("Site root")), Qt::LeftButton);
    m_dash->waitIdle();
    QCOMPARE(list->verticalScrollBar()->value(), 0);
}

void TestKivDashboardPlace::currentRowIsMarkedOnlyWithTheKeyboard()
{
    using namespace WebdavTestDrive;
    FakeWebdavServer server;
    connectTo(server, [](const FakeWebdavServer::Request &) {
        // Three rows, so that there is always an unmarked row to compare with another.
        return FakeWebdavServer::multistatus(multistatus(folder("/") + file("/a.txt") + file("/b.txt") + file("/c.txt")));
    });
    m_dash->open();
    KivDriveListView *list = m_dash->list();
    QCOMPARE(list->currentIndex().row(), 0);
    m_dash->window->activateWindow();
    // A widget has keyboard focus only in the active window, so the hasFocus checks below depend
    // on this.
    QVERIFY(QTest::qWaitForWindowActive(m_dash->window.get()));
    // A spot on the row's left, away from its symbol and text.
    auto rowSpot = [&](int row) {
        const QRect rect = list->visualRect(m_dash->model()->index(row));
        // Renders the list afresh on each call and reads one pixel, so a mark shows as a colour
        // that differs from another row's.
        return list->viewport()->grab().toImage().pixelColor(rect.left() + 4, rect.top() + 4);
    };

    m_dash->page->refreshButton()->setFocus();
    QTRY_VERIFY(!list->hasFocus());
    // Row 0 is still current here, yet must look just like row 1 while the focus is on the button.
    QCOMPARE(rowSpot(0), rowSpot(1));

    list->setFocus();
    QTRY_VERIFY(list->hasFocus());
    QVERIFY(rowSpot(0) != rowSpot(1));
    QTest::keyClick(list, Qt::Key_Down);
    QCOMPARE(list->currentIndex().row(), 1);
    QVERIFY(rowSpot(1) != rowSpot(0));
    // Row 0 has lost its mark and looks like row 2, which was never current, so the mark moved and
    // did not spread.
    QCOMPARE(rowSpot(0), rowSpot(2));
}

// Supplies main with a QApplication. The moc file is included below because the Q_OBJECT class is
// declared in this source file and not in a header.
QTEST_MAIN(TestKivDashboardPlace)
#include "test_kiv_dashboard_place.moc"
