/*
 * Checks which widget hosts a snack bar, how long the bar stays and what it displays. init()
 * creates a root view and registers it in GlobalKeys, which is how showGlobalSnack finds a host
 * without being given a widget. showAppSnack takes a context widget and uses the open dialog
 * around it, or else the registered root view. Where a bar may be deleted during a test it is held
 * in a QPointer, which turns null at that moment.
 */
#include <common/app_snack.h>
#include <common/global_keys.h>
#include <common/snack_bar.h>

#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>
#include <QtTest>
#include <memory>

using namespace std::chrono_literals;

// One snack bar at a time per host, its duration, and which host shows it.
class TestAppSnack : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void globalBeforeRootViewShowsNothing();
    void durations_data();
    void durations();
    void newMessageReplacesTheShownOne();
    void leavesByItself();
    void contextOutsideAnyHostUsesTheRootView();
    void openDialogHostsItsOwnBar();
    void floatsAtTheBottomAndFollowsResize();
    void messageIsPlainText();

private:
    std::unique_ptr<QWidget> m_root;
};

// Qt Test runs init() before and cleanup() after each test function and each data row, so no bar
// carries over from one row to the next.
void TestAppSnack::init()
{
    m_root = std::make_unique<QWidget>();
    m_root->resize(800, 600);
    m_root->show();
    // The registered key outlives a single test, so it has to be pointed at the new root every
    // time.
    GlobalKeys::scaffoldMessengerKey() = m_root.get();
}

void TestAppSnack::cleanup()
{
    m_root.reset();
}

void TestAppSnack::globalBeforeRootViewShowsNothing()
{
    // Without a root view there is no host, and both calls must return nullptr. cleanup() later
    // resets an already empty pointer, which does nothing.
    m_root.reset();
    QCOMPARE(showGlobalSnack(QStringLiteral("lost")), nullptr);
    QWidget loose;
    QCOMPARE(showAppSnack(&loose, QStringLiteral("lost too")), nullptr);
}

void TestAppSnack::durations_data()
{
    QTest::addColumn<bool>("isError");
    QTest::addColumn<qint64>("durationMs"); // -1: none given
    QTest::addColumn<qint64>("expectedMs");
    // Without a duration a plain message gets 3 s and an error 4 s; a given duration overrides
    // both.
    QTest::newRow("plain") << false << qint64(-1) << qint64(3000);
    QTest::newRow("error") << true << qint64(-1) << qint64(4000);
    QTest::newRow("error with 10 s") << true << qint64(10000) << qint64(10000);
    QTest::newRow("plain with 10 s") << false << qint64(10000) << qint64(10000);
}

void TestAppSnack::durations()
{
    QFETCH(bool, isError);
    QFETCH(qint64, durationMs);
    QFETCH(qint64, expectedMs);
    std::optional<std::chrono::milliseconds> duration;
    // A negative value leaves the optional empty, so the default for the kind of message applies.
    if (durationMs >= 0)
        duration = std::chrono::milliseconds(durationMs);
    SnackBar *bar = showAppSnack(m_root.get(), QStringLiteral("done"), std::nullopt, duration, isError);
    QVERIFY(bar);
    QCOMPARE(qint64(bar->duration().count()), expectedMs);
    // The countdown is already running, hence one second of slack: for 3000 ms anything above 2000
    // ms passes.
    QVERIFY(bar->remainingTime() > std::chrono::milliseconds(expectedMs) - 1s);
}

void TestAppSnack::newMessageReplacesTheShownOne()
{
    QPointer<SnackBar> first = showAppSnack(m_root.get(), QStringLiteral("first"), QColor(0xFFDC2626), 2s, true);
    QPointer<SnackBar> second = showGlobalSnack(QStringLiteral("second"));
    // No event loop turn lies between the two calls, so the first bar must be deleted at once and
    // not later.
    QVERIFY(first.isNull());
    QVERIFY(second);
    QCOMPARE(SnackBar::shownOn(m_root.get()), second.data());
    QCOMPARE(m_root->findChildren<SnackBar *>().size(), 1);
    QCOMPARE(second->message(), QStringLiteral("second"));
    // More than 2 s left shows that the second bar runs on its own 3 s default and did not inherit
    // the first one's 2 s; the next check does the same for the colour.
    QVERIFY(second->remainingTime() > 2s);
    QVERIFY(!second->background());
}

void TestAppSnack::leavesByItself()
{
    QPointer<SnackBar> bar = showGlobalSnack(QStringLiteral("brief"), std::nullopt, 20ms);
    QVERIFY(bar && bar->isVisible());
    QTRY_VERIFY(bar.isNull());
    QCOMPARE(SnackBar::shownOn(m_root.get()), nullptr);
}

void TestAppSnack::contextOutsideAnyHostUsesTheRootView()
{
    // This window is neither shown nor related to the root view, so the label inside it offers no
    // host of its own.
    QWidget notYetShown;
    auto *inside = new QLabel(&notYetShown);
    SnackBar *bar = showAppSnack(inside, QStringLiteral("from a closed screen"));
    QVERIFY(bar);
    QCOMPARE(bar->parentWidget(), m_root.get());

    // A plain child widget is not a host either, even inside the root view.
    auto *screen = new QWidget(m_root.get());
    SnackBar *fromScreen = showAppSnack(new QLabel(screen), QStringLiteral("from a screen"));
    QCOMPARE(fromScreen->parentWidget(), m_root.get());
}

void TestAppSnack::openDialogHostsItsOwnBar()
{
    auto *dialog = new QDialog(m_root.get());
    auto *field = new QLabel(dialog);
    dialog->resize(400, 300);
    dialog->show();
    // Shown first, so that a dialog bar which wrongly replaced it would be noticed below.
    QPointer<SnackBar> onRoot = showGlobalSnack(QStringLiteral("root"));

    SnackBar *bar = showAppSnack(field, QStringLiteral("copied"));
    QCOMPARE(bar->parentWidget(), dialog);
    QVERIFY(onRoot); // another host's bar stays
}

void TestAppSnack::floatsAtTheBottomAndFollowsResize()
{
    SnackBar *bar = showGlobalSnack(QStringLiteral("somewhere"));
    const auto checkPlacement = [&] {
        const QRect area = m_root->rect();
        QVERIFY(area.contains(bar->geometry()));
        // At a height of 600 area.bottom() is 599, so the bar's bottom must lie between 560 and
        // 590.
        QVERIFY(bar->geometry().bottom() < area.bottom() - 8); // floating, off the edge
        QVERIFY(bar->geometry().bottom() > area.bottom() - 40);
        // Centres are rounded to whole pixels, so one pixel of difference is allowed.
        QVERIFY(qAbs(bar->geometry().center().x() - area.center().x()) <= 1);
    };
    checkPlacement();
    m_root->resize(420, 900);
    // Lets pending events be handled before the placement is measured again.
    QCoreApplication::processEvents();
    checkPlacement();
    QVERIFY(bar->width() < 420);
}

void TestAppSnack::messageIsPlainText()
{
    SnackBar *bar = showGlobalSnack(QStringLiteral("<b>index.html</b> & co"), QColor(0xFF16A34A));
    const auto *label = bar->findChild<QLabel *>();
    // QLabel's default, Qt::AutoText, would take the <b> for markup and swallow it.
    QCOMPARE(label->textFormat(), Qt::PlainText);
    QCOMPARE(bar->message(), QStringLiteral("<b>index.html</b> & co"));
    QCOMPARE(*bar->background(), QColor(0xFF16A34A));
}

QTEST_MAIN(TestAppSnack)
#include "test_app_snack.moc"
