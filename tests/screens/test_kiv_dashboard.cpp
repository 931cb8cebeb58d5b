// The file dashboard's frame and drive tab on a real drive (rclone on loopback), driven through
// its widgets: listing, breadcrumb, visit link, usage and plan, tabs, switching site and
// disconnecting; the latest listing wins on a slow server.
#include "kiv_dashboard_fixture.h"
#include "services/webdav_test_drive.h"
#include "support/fake_webdav_server.h"
#include "support/rclone_webdav_server.h"
#include "support/screenshot.h"

#include <common/adaptive_alert_dialog.h>
#include <platform/channel_names.h>
#include <screens/kiv/kiv_connect_tab.h>
#include <screens/kiv/kiv_drive_connect_page.h>
#include <screens/kiv/kiv_settings_tab.h>
#include <screens/kiv/kiv_usage_bar.h>

#include <QLabel>
#include <QScrollEvent>
#include <QStackedWidget>
#include <QToolButton>

using namespace dashboard_fixture;

namespace {

// Sets the modification time of an existing file on disk, so that a listing shows a chosen age.
// QFile::setFileTime works only on an open file, and ReadWrite opens it without cutting its
// content. A failed QVERIFY leaves this helper alone: the calling test is marked failed but runs
// on.
void setModified(const QString &path, const QDateTime &time)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(time, QFileDevice::FileModificationTime));
}

} // namespace

// Qt Test calls the private slots in the order of their declaration, with init() before and
// cleanup() after each test and each data row. A test writes files straight into the server's
// folder, connects the drive service to it, opens the dashboard and then acts on its widgets.
class TestKivDashboard : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void rowsAreSortedAndCounted();
    void emptyFolderShowsTheEmptyView();
    void breadcrumbMovesBetweenFolders();
    void visitSiteOnlyWithIndexHtml();
    void visitSiteNeverOpensAnotherHost();
    void usageAndPlan_data();
    void usageAndPlan();
    void refreshReloadsOnlyOnTheDriveTab();
    void tabsAndAddButton();
    void failedListingKeepsTheRows();
    void latestListingWins();
    void switchingSiteReturnsToRoot();
    void planOfTheSiteBeforeASwitchComesTooLate();
    void disconnectShowsThePicker();
    void keyboardMovesAndOpens();
    void pullingDownReloads();
    void screenshots();

private:
    // Maps a path on the drive to the file on disk behind it. An empty argument gives the served
    // folder itself, which screenshots() uses to clear and rebuild it.
    QString root(const QString &relative = QString()) const { return QDir(m_server->rootDir()).filePath(relative); }
    void connectDrive(const QString &label = QStringLiteral("My Shop"));

    // Members are destroyed in reverse order, which would end the server before the dashboard that
    // talks to it; cleanup() therefore resets both by hand, dashboard first.
    std::unique_ptr<Dashboard> m_dash;
    std::unique_ptr<RcloneWebdavServer> m_server;
};

void TestKivDashboard::initTestCase()
{
    // A skip in initTestCase() skips the whole class, so without rclone the tests count as skipped
    // and not as failed.
    if (RcloneWebdavServer::rcloneProgram().isEmpty())
        QSKIP("rclone is not installed");
}

void TestKivDashboard::init()
{
    m_dash = std::make_unique<Dashboard>();
    // Files written on disk by the test show at the next listing.
    RcloneWebdavServer::Options options;
    // rclone otherwise keeps folder listings in memory for a while, and a refresh right after a
    // write on disk would still give the old rows.
    options.extraArgs = {QStringLiteral("--dir-cache-time"), QStringLiteral("0s")};
    m_server = std::make_unique<RcloneWebdavServer>(options);
    // A failure in init() keeps the test function from running, so the tests can rely on a started
    // server.
    QVERIFY2(m_server->start(), qPrintable(m_server->errorText()));
}

void TestKivDashboard::cleanup()
{
    // The page goes first, while the server that its requests go to still exists.
    m_dash.reset();
    m_server.reset();
}

// Connects the drive service to this test's rclone server and waits for the result. It has to run
// before open(), as the dashboard lists whatever site the service is connected to. The label
// becomes the subtitle under the title; an empty one gives way to the user name.
void TestKivDashboard::connectDrive(const QString &label)
{
    QVERIFY(awaitTask(WebDAVService::instance().connect(m_server->url(), m_server->user(), m_server->password(), label,
                                                        QStringLiteral("7"))));
}

void TestKivDashboard::rowsAreSortedAndCounted()
{
    // The files are made in another order than the expected one. The folder z comes first in spite
    // of its letter, so folders stand before files, and names are sorted within each group.
    writeFile(root("b.txt"), "bb");
    writeFile(root("A.txt"), "a");
    QDir().mkpath(root("z"));
    connectDrive();
    m_dash->open();
    QCOMPARE(m_dash->rows(), (QStringList{"z", "A.txt", "b.txt"}));
    // Folders count too: z and the two files make 3.
    QCOMPARE(m_dash->page->findChild<QLabel *>(QStringLiteral("itemCount"))->text(), QStringLiteral("3 items"));
    QCOMPARE(m_dash->page->findChild<QLabel *>(QStringLiteral("appBarSubtitle"))->text(), QStringLiteral("My Shop"));
    QCOMPARE(m_dash->page->currentPath(), QStringLiteral("/"));

    // One entry: the singular.
    QDir(root("z")).removeRecursively();
    QFile::remove(root("b.txt"));
    // Nothing watches the disk: the count changes from 3 to 1 through the listing that this click
    // starts, so the test waits for it before reading the label.
    QTest::mouseClick(m_dash->page->refreshButton(), Qt::LeftButton);
    m_dash->waitIdle();
    QCOMPARE(m_dash->page->findChild<QLabel *>(QStringLiteral("itemCount"))->text(), QStringLiteral("1 item"));
}

void TestKivDashboard::emptyFolderShowsTheEmptyView()
{
    connectDrive(QString());
    m_dash->open();
    // findChild also finds hidden widgets, so finding the view proves nothing until isVisible() is
    // checked; the list has to be hidden at the same time.
    auto *content = m_dash->tab()->findChild<QWidget *>(QStringLiteral("emptyDrive"));
    QVERIFY(content && content->isVisible());
    QVERIFY(!m_dash->list()->isVisible());
    QCOMPARE(m_dash->page->findChild<QLabel *>(QStringLiteral("itemCount"))->text(), QStringLiteral("0 items"));
    // Without a label the user name stands under the title.
    QCOMPARE(m_dash->page->findChild<QLabel *>(QStringLiteral("appBarSubtitle"))->text(), m_server->user());
}

void TestKivDashboard::breadcrumbMovesBetweenFolders()
{
    // Two levels are enough for a breadcrumb with a first, a middle and a last entry: Site root, a
    // and b.
    writeFile(root("a/b/deep.txt"), "d");
    writeFile(root("a/mid.txt"), "m");
    connectDrive();
    m_dash->open();
    m_dash->tapRow(QStringLiteral("a"));
    QTRY_COMPARE(m_dash->page->currentPath(), QStringLiteral("/a/"));
    // The path changes when the row is tapped, the rows only when the listing has come. Reading
    // the rows without this wait could still give those of the folder before.
    m_dash->waitIdle();
    QCOMPARE(m_dash->rows(), (QStringList{"b", "mid.txt"}));
    m_dash->tapRow(QStringLiteral("b"));
    QTRY_COMPARE(m_dash->page->currentPath(), QStringLiteral("/a/b/"));
    m_dash->waitIdle();
    QCOMPARE(m_dash->rows(), QStringList{"deep.txt"});

    const QList<QPushButton *> crumbs = m_dash->tab()->crumbs();
    // /a/b/ gives one crumb for the root and one for each folder. The last one is the folder on
    // show and is disabled; the ones before it lead back up.
    QCOMPARE(crumbs.size(), 3);
    QCOMPARE(crumbs[0]->text(), QStringLiteral("Site root"));
    QCOMPARE(crumbs[2]->text(), QStringLiteral("b"));
    QVERIFY(!crumbs[2]->isEnabled());
    QVERIFY(crumbs[1]->isEnabled());

    QTest::mouseClick(m_dash->crumb(QStringLiteral("a")), Qt::LeftButton);
    // A plain QCOMPARE is enough, because the click itself sets the new path; only the rows need
    // waitIdle().
    QCOMPARE(m_dash->page->currentPath(), QStringLiteral("/a/"));
    m_dash->waitIdle();
    QCOMPARE(m_dash->rows(), (QStringList{"b", "mid.txt"}));
    QTest::mouseClick(m_dash->crumb(QStringLiteral("Site root")), Qt::LeftButton);
    QCOMPARE(m_dash->page->currentPath(), QStringLiteral("/"));
    m_dash->waitIdle();
    QCOMPARE(m_dash->rows(), QStringList{"a"});
    // At the root the first crumb is also the last, so it is the disabled one.
    QVERIFY(!m_dash->tab()->crumbs().first()->isEnabled());
}

void TestKivDashboard::visitSiteOnlyWithIndexHtml()
{
    writeFile(root("Index.html"), "<p>");
    writeFile(root("site/index.html"), "<p>");
    QStringList opened;
    bool openerAnswers = false;
    // Stands in for the platform side that opens links. It records the url argument of each call
    // and answers false, which the dashboard has to report as a link that could not be opened.
    m_dash->env.fakeChannel(QString::fromLatin1(ChannelNames::urlOpener),
                            [&](const MethodCall &call, std::unique_ptr<MethodResult> result) {
                                opened << call.arguments.toMap().value(QStringLiteral("url")).toString();
                                result->success(openerAnswers);
                            });
    connectDrive();
    m_dash->open();
    QPushButton *visit = m_dash->tab()->visitSiteButton();
    QVERIFY(!visit->isVisible());

    m_dash->tapRow(QStringLiteral("site"));
    m_dash->waitIdle();
    // The button follows the rows of the folder on show, and site/ lists an index.html.
    QTRY_VERIFY(visit->isVisible());
    QTest::mouseClick(visit, Qt::LeftButton);
    QTRY_COMPARE(opened, QStringList{QStringLiteral("https://") + m_server->user()});
    QTRY_COMPARE(m_dash->snackText(), QStringLiteral("Could not open https://") + m_server->user());
    // This failure has the red background; a failed listing, in failedListingKeepsTheRows(), has
    // none.
    QCOMPARE(SnackBar::shownOn(m_dash->navigator)->background(), std::optional<QColor>(QColor(0xFFDC2626)));

    QTest::mouseClick(m_dash->crumb(QStringLiteral("Site root")), Qt::LeftButton);
    m_dash->waitIdle();
    // The root is judged anew after going back, and the button is hidden again.
    QVERIFY(!visit->isVisible());
}

// The user name names the host and nothing else: a name that would send the browser to
// another site is not opened, and the failure names it.
void TestKivDashboard::visitSiteNeverOpensAnotherHost()
{
    // This test needs a user name of its own, so it starts a second server and connects to that
    // one; the server from init() is left unused here.
    RcloneWebdavServer::Options options;
    options.user = QStringLiteral("shop.example@elsewhere.example");
    options.password = QStringLiteral("pw-1");
    RcloneWebdavServer server(options);
    QVERIFY2(server.start(), qPrintable(server.errorText()));
    writeFile(QDir(server.rootDir()).filePath(QStringLiteral("index.html")), "<p>");
    QStringList opened;
    m_dash->env.fakeChannel(QString::fromLatin1(ChannelNames::urlOpener),
                            [&](const MethodCall &call, std::unique_ptr<MethodResult> result) {
                                opened << call.arguments.toMap().value(QStringLiteral("url")).toString();
                                // The fake would answer with success, so the failure message below
                                // cannot come from the opener; the name has to be turned down
                                // before the channel is called.
                                result->success(true);
                            });
    QVERIFY(awaitTask(WebDAVService::instance().connect(server.url(), options.user, options.password, QString(),
                                                        QStringLiteral("7"))));
    m_dash->open();
    QPushButton *visit = m_dash->tab()->visitSiteButton();
    QTRY_VERIFY(visit->isVisible());
    QTest::mouseClick(visit, Qt::LeftButton);
    QTRY_COMPARE(m_dash->snackText(), QStringLiteral("Could not open https://shop.example@elsewhere.example"));
    QVERIFY(opened.isEmpty());
}

// Each row gives the reply of the plan request and what the labels make of it. The files of the
// test take 1048576 + 524288 = 1572864 bytes, which is 1.5 MB in units of 1024.
void TestKivDashboard::usageAndPlan_data()
{
    QTest::addColumn<QByteArray>("plan"); // empty: the backend fails
    QTest::addColumn<QString>("usageText");
    QTest::addColumn<QString>("planBadge");
    QTest::addColumn<bool>("warns");
    QTest::addColumn<QString>("settingsLine");
    // Without an answer the page falls back to the free plan with 100.0 MB.
    QTest::newRow("no plan status") << QByteArray() << "1.5 MB / 100.0 MB" << "FREE" << false << "FREE · 100.0 MB";
    QTest::newRow("startup with 2 GiB") << QByteArray(R"({"plan":"startup","storage_bytes":2147483648})")
                                        << "1.5 MB / 2.0 GB" << "STARTUP" << false << "STARTUP · 2.0 GB";
    // 1900000 / 1048576 is 1.81, shown as 1.8 MB. 1572864 of 1900000 bytes are about 83 percent,
    // which is enough for the warning; the 1.5 percent of the first row is not.
    QTest::newRow("nearly full") << QByteArray(R"({"plan":"free","storage_bytes":1900000})") << "1.5 MB / 1.8 MB"
                                 << "FREE" << true << "FREE · 1.8 MB";
    // A limit of 0 is taken as it stands and shown as 0 B, not replaced by the fallback of 100.0
    // MB, and it gives no warning although the usage is above it.
    QTest::newRow("limit 0") << QByteArray(R"({"plan":"free","storage_bytes":0})") << "1.5 MB / 0 B" << "FREE" << false
                             << "FREE · 0 B";
}

void TestKivDashboard::usageAndPlan()
{
    QFETCH(QByteArray, plan);
    QFETCH(QString, usageText);
    QFETCH(QString, planBadge);
    QFETCH(bool, warns);
    QFETCH(QString, settingsLine);
    // The row with the empty plan sets no reply, so the request meets the backend's failure.
    if (!plan.isEmpty())
        m_dash->backend.on("POST", planPath, planReply(plan));
    writeFile(root("one.bin"), QByteArray(1048576, 'x'));
    writeFile(root("half.bin"), QByteArray(524288, 'y'));
    connectDrive();
    m_dash->open();
    // Plan and quota come after the listing.
    QTRY_VERIFY(!m_dash->backend.requestsTo(planPath).isEmpty());
    auto *usage = m_dash->page->findChild<QLabel *>(QStringLiteral("usageText"));
    auto *badge = m_dash->page->findChild<QLabel *>(QStringLiteral("planName"));
    // The request seen above may still be unanswered, so the labels are polled until they hold the
    // expected text.
    QTRY_COMPARE(usage->text(), usageText);
    QTRY_COMPARE(badge->text(), planBadge);
    // The badge and the usage bar each carry the warning, and both have to agree with the row.
    QCOMPARE(badge->property("warn").toBool(), warns);
    QCOMPARE(m_dash->page->findChild<KivUsageBar *>()->warns(), warns);
    // The settings tab is filled while the drive tab is on show, so its line can be read without
    // switching to it.
    QCOMPARE(m_dash->page->settingsTabWidget()->planLine()->text(), settingsLine);
}

void TestKivDashboard::refreshReloadsOnlyOnTheDriveTab()
{
    writeFile(root("first.txt"), "1");
    connectDrive();
    m_dash->open();
    writeFile(root("second.txt"), "2");
    // Tab 2 is the settings tab. The refresh button can be clicked there, but starts no listing.
    QTest::mouseClick(m_dash->page->tabButton(2), Qt::LeftButton);
    QTest::mouseClick(m_dash->page->refreshButton(), Qt::LeftButton);
    QVERIFY(!m_dash->page->isLoading());
    QTest::mouseClick(m_dash->page->tabButton(0), Qt::LeftButton);
    // Going back to the drive tab starts no listing either: second.txt is already on disk, and the
    // rows still lack it.
    QVERIFY(!m_dash->page->isLoading());
    QCOMPARE(m_dash->rows(), QStringList{"first.txt"});
    QTest::mouseClick(m_dash->page->refreshButton(), Qt::LeftButton);
    // Loading begins within the click, which is also why the two checks above can be made at once
    // and without a wait.
    QVERIFY(m_dash->page->isLoading());
    m_dash->waitIdle();
    QCOMPARE(m_dash->rows(), (QStringList{"first.txt", "second.txt"}));
}

// The tabs are 0 for the drive, 1 for connect and 2 for settings. The add button acts on the
// folder on show, and it is visible on the drive tab alone.
void TestKivDashboard::tabsAndAddButton()
{
    connectDrive();
    m_dash->open();
    QToolButton *add = m_dash->page->addButton();
    QVERIFY(add->isVisible());
    QTest::mouseClick(m_dash->page->tabButton(1), Qt::LeftButton);
    QCOMPARE(m_dash->page->currentTab(), 1);
    QVERIFY(!add->isVisible());
    auto *connect = m_dash->page->findChild<KivConnectTab *>();
    QVERIFY(connect && connect->isVisible());
    QTest::mouseClick(m_dash->page->tabButton(2), Qt::LeftButton);
    QVERIFY(m_dash->page->settingsTabWidget()->isVisible());
    QVERIFY(!add->isVisible());
    QCOMPARE(m_dash->page->settingsTabWidget()->findChild<QLabel *>(QStringLiteral("serverLine"))->text(),
             QStringLiteral("Server: ") + m_server->url());
    QCOMPARE(m_dash->page->settingsTabWidget()->findChild<QLabel *>(QStringLiteral("usernameLine"))->text(),
             QStringLiteral("Domain Username: ") + m_server->user());
    QTest::mouseClick(m_dash->page->tabButton(0), Qt::LeftButton);
    QVERIFY(add->isVisible());

    // A dashboard opened on the settings tab.
    m_dash->open(2);
    QCOMPARE(m_dash->page->initialTab(), 2);
    QVERIFY(m_dash->page->settingsTabWidget()->isVisible());
}

void TestKivDashboard::failedListingKeepsTheRows()
{
    writeFile(root("kept.txt"), "k");
    connectDrive();
    m_dash->open();
    // With the server gone the next listing cannot be answered. The rows that follow are therefore
    // those of the first listing.
    m_server->stop();
    QTest::mouseClick(m_dash->page->refreshButton(), Qt::LeftButton);
    m_dash->waitIdle();
    // The text after this prefix comes from the failed request and may differ between systems, so
    // only the start is compared.
    QVERIFY2(m_dash->snackText().startsWith(QStringLiteral("Failed to read drive: Could not read folder: ")),
             qPrintable(m_dash->snackText()));
    QVERIFY(!SnackBar::shownOn(m_dash->navigator)->background());
    QCOMPARE(m_dash->rows(), QStringList{"kept.txt"});
}

void TestKivDashboard::latestListingWins()
{
    using namespace WebdavTestDrive;
    FakeWebdavServer slow;
    // Every folder except /slow/ gets the root listing at once. A listing begins with the entry of
    // the folder itself, which is not shown: of /, /slow/ and /root.txt the rows keep two.
    connectTo(slow, [](const FakeWebdavServer::Request &request) {
        if (request.target == "/slow/") {
            FakeWebdavServer::Response late = FakeWebdavServer::multistatus(
                multistatus(folder("/slow/") + file("/slow/old-folder-file.txt")));
            late.delayMs = 1500;
            return late;
        }
        return FakeWebdavServer::multistatus(multistatus(folder("/") + folder("/slow/") + file("/root.txt")));
    });
    m_dash->open();
    QCOMPARE(m_dash->rows(), (QStringList{"slow", "root.txt"}));
    m_dash->tapRow(QStringLiteral("slow"));
    // Path and loading state change with the tap, long before the answer that is held back for
    // 1500 ms.
    QCOMPARE(m_dash->page->currentPath(), QStringLiteral("/slow/"));
    QVERIFY(m_dash->page->isLoading());
    // The user goes back before the slow folder answers.
    QTest::mouseClick(m_dash->crumb(QStringLiteral("Site root")), Qt::LeftButton);
    m_dash->waitIdle();
    // Longer than the delay of 1500 ms, so the late answer has had its time to arrive. Without
    // this wait the checks below would run before it could do any harm.
    QTest::qWait(2000);
    QCOMPARE(m_dash->page->currentPath(), QStringLiteral("/"));
    // Had the late answer been taken, old-folder-file.txt would stand here under the path of the
    // root.
    QCOMPARE(m_dash->rows(), (QStringList{"slow", "root.txt"}));
    QVERIFY(!m_dash->page->isLoading());
}

void TestKivDashboard::switchingSiteReturnsToRoot()
{
    writeFile(root("docs/page.md"), "#");
    m_dash->backend.on("POST", planPath, planReply(R"({"plan":"enterprise","storage_bytes":5})"));
    connectDrive();
    m_dash->open();
    // Waiting for the first plan here keeps its request out of the count that is compared after
    // the switch.
    QTRY_COMPARE(m_dash->page->planName(), QStringLiteral("enterprise"));
    m_dash->tapRow(QStringLiteral("docs"));
    m_dash->waitIdle();

    // Back from the picker without a site: nothing changes.
    QTest::mouseClick(m_dash->page->switchButton(), Qt::LeftButton);
    QTRY_VERIFY(qobject_cast<KivDriveConnectPage *>(m_dash->navigator->top()));
    // The picker's result says whether a site was opened: false leaves path and rows alone, true
    // makes the dashboard start over at the root.
    m_dash->navigator->pop(false);
    QCOMPARE(m_dash->navigator->top(), m_dash->page.data());
    QCOMPARE(m_dash->page->currentPath(), QStringLiteral("/docs/"));
    QCOMPARE(m_dash->rows(), QStringList{"page.md"});

    // A site opened: the root again, then plan and quota, here failing.
    m_dash->backend.on("POST", planPath, FakeBackend::Reply::ko());
    // Counted before the switch, so that the comparison below shows exactly one new plan request.
    const qsizetype planRequests = m_dash->backend.requestsTo(planPath).size();
    QTest::mouseClick(m_dash->page->switchButton(), Qt::LeftButton);
    QTRY_VERIFY(qobject_cast<KivDriveConnectPage *>(m_dash->navigator->top()));
    // The drive service is still connected to the same server, so the root lists docs again; what
    // is tested is the reset and not another site's content.
    m_dash->navigator->pop(true);
    QCOMPARE(m_dash->page->currentPath(), QStringLiteral("/"));
    m_dash->waitIdle();
    QCOMPARE(m_dash->rows(), QStringList{"docs"});
    QTRY_COMPARE(m_dash->backend.requestsTo(planPath).size(), planRequests + 1);
    // After the failed request the plan name stays, while the 5 bytes of the earlier answer are
    // gone from both labels.
    QTRY_COMPARE(m_dash->page->settingsTabWidget()->planLine()->text(), QStringLiteral("ENTERPRISE · 0 B"));
    QCOMPARE(m_dash->page->findChild<QLabel *>(QStringLiteral("usageText"))->text(), QStringLiteral("0 B / 100.0 MB"));
}

// The plan asked for at start-up answers only after the one asked for after a site switch: the
// newer answer stays.
void TestKivDashboard::planOfTheSiteBeforeASwitchComesTooLate()
{
    int planRequests = 0;
    // The first request is answered late and the second at once, so the answers arrive in the
    // reverse order of the requests.
    m_dash->backend.on("POST", planPath, [&planRequests](const FakeBackend::Request &) {
        ++planRequests;
        return planRequests == 1 ? planReply(R"({"plan":"startup","storage_bytes":1073741824})").delayedBy(1500)
                                 : planReply(R"({"plan":"retail","storage_bytes":10737418240})");
    });
    connectDrive();
    m_dash->open();
    // The first request has to be on its way before the switch; otherwise the counter would give
    // the delayed answer to the wrong one.
    QTRY_COMPARE(planRequests, 1);
    QTest::mouseClick(m_dash->page->switchButton(), Qt::LeftButton);
    QTRY_VERIFY(qobject_cast<KivDriveConnectPage *>(m_dash->navigator->top()));
    m_dash->navigator->pop(true);
    QTRY_COMPARE(planRequests, 2);
    QTRY_COMPARE(m_dash->page->planName(), QStringLiteral("retail"));
    QTest::qWait(2000); // the first answer has come and gone
    QCOMPARE(m_dash->page->planName(), QStringLiteral("retail"));
    // 10737418240 bytes are 10 times 1024 to the third, hence 10.0 GB. The late answer would have
    // left STARTUP here.
    QCOMPARE(m_dash->page->settingsTabWidget()->planLine()->text(), QStringLiteral("RETAIL · 10.0 GB"));
}

void TestKivDashboard::disconnectShowsThePicker()
{
    connectDrive();
    m_dash->open(2);
    QTest::mouseClick(m_dash->page->settingsTabWidget()->disconnectButton(), Qt::LeftButton);
    QTRY_VERIFY(qobject_cast<KivDriveConnectPage *>(m_dash->navigator->top()));
    // The picker takes the place of the dashboard and is not put on top of it, so there is no page
    // to go back to.
    QCOMPARE(m_dash->navigator->depth(), 1);
    // The page pointer turns null when the page is deleted, which may happen a little after the
    // picker shows, so this is polled.
    QTRY_VERIFY(!m_dash->page);
    QVERIFY(!WebDAVService::instance().username());
    QVERIFY(!WebDAVService::instance().baseUrl());
}

void TestKivDashboard::keyboardMovesAndOpens()
{
    QDir().mkpath(root("alpha"));
    QDir().mkpath(root("beta"));
    connectDrive();
    m_dash->open();
    m_dash->list()->setFocus();
    // Row 0 is already current when the list gets the focus, so one Down reaches beta, the second
    // folder by name.
    QCOMPARE(m_dash->list()->currentIndex().row(), 0);
    QTest::keyClick(m_dash->list(), Qt::Key_Down);
    QCOMPARE(m_dash->list()->currentIndex().row(), 1);
    QTest::keyClick(m_dash->list(), Qt::Key_Return);
    QCOMPARE(m_dash->page->currentPath(), QStringLiteral("/beta/"));
    m_dash->waitIdle();

    // The add sheet: the focus on its first entry, Tab to the next, Escape closes it, Return
    // chooses the focused entry.
    auto openSheet = [this]() -> BottomSheet * {
        m_dash->page->addButton()->setFocus();
        QTest::keyClick(m_dash->page->addButton(), Qt::Key_Space);
        BottomSheet *sheet = nullptr;
        [&] { QTRY_VERIFY((sheet = m_dash->addSheet())); }();
        return sheet;
    };
    BottomSheet *sheet = openSheet();
    QVERIFY(sheet);
    // The entry gets the focus some time after the sheet appears, so it is polled; keys sent
    // earlier would go to another widget.
    QTRY_COMPARE(QApplication::focusWidget(), sheet->findChild<QPushButton *>(QStringLiteral("kivUploadFile")));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), sheet->findChild<QPushButton *>(QStringLiteral("kivNewFolder")));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QTRY_VERIFY(!m_dash->addSheet());

    sheet = openSheet();
    QVERIFY(sheet);
    QTRY_COMPARE(QApplication::focusWidget(), sheet->findChild<QPushButton *>(QStringLiteral("kivUploadFile")));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    // The sheet closes first, and then the dialog of the chosen entry is looked for.
    QTRY_VERIFY(!m_dash->addSheet());
    AdaptiveAlertDialog *dialog = nullptr;
    QTRY_VERIFY((dialog = m_dash->dialogNamed<AdaptiveAlertDialog>(QStringLiteral("newFolderDialog"))));
    QTest::keyClick(dialog, Qt::Key_Escape);
    QTRY_VERIFY(!m_dash->dialogNamed<AdaptiveAlertDialog>(QStringLiteral("newFolderDialog")));
    QCOMPARE(m_dash->page->currentPath(), QStringLiteral("/beta/"));
}

void TestKivDashboard::pullingDownReloads()
{
    writeFile(root("first.txt"), "1");
    connectDrive();
    m_dash->open();
    writeFile(root("second.txt"), "2");
    QWidget *viewport = m_dash->list()->viewport();
    // Plays the three events of a touch scroll by hand. The content position stays 0 and the
    // overshoot is negative, which means the list is at its top and is pulled further down by the
    // given distance.
    auto pull = [viewport](qreal distance) {
        QScrollEvent started(QPointF(0, 0), QPointF(0, 0), QScrollEvent::ScrollStarted);
        QScrollEvent dragged(QPointF(0, 0), QPointF(0, -distance), QScrollEvent::ScrollUpdated);
        QScrollEvent finished(QPointF(0, 0), QPointF(0, 0), QScrollEvent::ScrollFinished);
        for (QScrollEvent *event : {&started, &dragged, &finished})
            QApplication::sendEvent(viewport, event);
    };
    // 20 is too short a pull and must not reload; 80 is far enough. The point where it changes
    // lies between the two.
    pull(20);
    QVERIFY(!m_dash->page->isLoading());
    pull(80);
    QVERIFY(m_dash->page->isLoading());
    m_dash->waitIdle();
    QCOMPARE(m_dash->rows(), (QStringList{"first.txt", "second.txt"}));
}

// Takes the pictures of the drive and settings tabs in both themes. A round ends with a logout, so
// the next one connects and opens again under its own theme.
void TestKivDashboard::screenshots()
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (const bool dark : {false, true}) {
        LumenoTheme::apply(dark ? LumenoTheme::dark() : LumenoTheme::light(QColor(0xFF1A1A2E), QColor(0xFF3EABDF)));
        const QString theme = dark ? QStringLiteral("dark") : QStringLiteral("light");
        // Removes the served folder together with its content, hence the mkpath after it. The
        // second round then starts from the same files as the first.
        QDir(root()).removeRecursively();
        QDir().mkpath(root());
        QDir().mkpath(root("assets"));
        QDir().mkpath(root("lumeno/docs"));
        writeFile(root("index.html"), QByteArray(2300, 'h'));
        writeFile(root("style.css"), QByteArray(12698, 'c'));
        writeFile(root("app.js"), QByteArray(800, 'j'));
        writeFile(root("README.md"), "# Shop\n");
        writeFile(root("logo.png"), QByteArray(48000, 'p'));
        writeFile(root("promo.mp4"), QByteArray(3000000, 'v'));
        writeFile(root("brochure.pdf"), QByteArray(250000, 'd'));
        writeFile(root("backup.zip"), QByteArray(900000, 'z'));
        writeFile(root("a very long file name that will not fit in one row of the list.txt"), "x");
        // Different ages give the rows different dates: two years, forty days and, for the other
        // files, just now.
        setModified(root("brochure.pdf"), now.addYears(-2));
        setModified(root("logo.png"), now.addDays(-40));
        m_dash->backend.on("POST", planPath, planReply(R"({"plan":"startup","storage_bytes":1073741824})"));
        connectDrive();
        m_dash->open();
        QTRY_COMPARE(m_dash->page->planName(), QStringLiteral("startup"));
        m_dash->window->resize(900, 980);
        QTest::qWait(100);
        QVERIFY(saveScreenshot(m_dash->window.get(), QStringLiteral("kiv_drive_tab_") + theme));

        // Nearly full: the bar and the plan turn red.
        m_dash->backend.on("POST", planPath, planReply(R"({"plan":"free","storage_bytes":4000000})"));
        m_dash->open();
        QTRY_VERIFY(m_dash->page->findChild<KivUsageBar *>()->warns());
        QTest::qWait(100);
        QVERIFY(saveScreenshot(m_dash->window.get(), QStringLiteral("kiv_drive_tab_red_") + theme));

        // assets was made without any file, so this picture shows the empty view.
        m_dash->tapRow(QStringLiteral("assets"));
        m_dash->waitIdle();
        QTest::qWait(100);
        QVERIFY(saveScreenshot(m_dash->window.get(), QStringLiteral("kiv_drive_tab_empty_") + theme));

        QTest::mouseClick(m_dash->page->tabButton(2), Qt::LeftButton);
        QTest::qWait(100);
        QVERIFY(saveScreenshot(m_dash->window.get(), QStringLiteral("kiv_settings_tab_") + theme));
        awaitTask(WebDAVService::instance().logout());
    }
    // The theme was set by a static call and would otherwise stay dark after the last round.
    LumenoTheme::apply(LumenoTheme::light(QColor(0xFF1A1A2E), QColor(0xFF3EABDF)));
}

// The class with Q_OBJECT is defined in this .cpp file, so the moc output has to be included below
// it; without that the build fails at the link step.
QTEST_MAIN(TestKivDashboard)
#include "test_kiv_dashboard.moc"
