/*
 * Puts a KivDashboardPage inside a Navigator in a real window and gives tests calls that click its
 * rows and menus and read back what shows. A test constructs Dashboard, connects a drive and then
 * calls open(), which waits until the page has stopped loading; helpers that go through tab() need
 * that page to be alive. Lookups answer with null, -1 or an empty rectangle when nothing matches,
 * whereas the acting helpers record a test failure and return to their caller, which carries on
 * unless it checks.
 */
#pragma once
// A file dashboard on a connected drive, shown in a navigation stack as the app shows it, with
// helpers that drive its real widgets.
#include "support/await_task.h"
#include "support/fake_backend.h"
#include "support/test_env.h"

#include <common/bottom_sheet.h>
#include <common/global_keys.h>
#include <common/navigator.h>
#include <common/scrim_dialog.h>
#include <common/snack_bar.h>
#include <screens/kiv/kiv_dashboard_page.h>
#include <screens/kiv/kiv_drive_list_model.h>
#include <screens/kiv/kiv_drive_list_view.h>
#include <screens/kiv/kiv_drive_row_delegate.h>
#include <screens/kiv/kiv_drive_tab.h>
#include <services/webdav_service.h>
#include <theme/font_loader.h>
#include <theme/lumeno_theme.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>
#include <memory>

namespace dashboard_fixture {

inline const QString planPath = QStringLiteral("/api/kiv/planStatus/json");

inline void writeFile(const QString &path, const QByteArray &bytes)
{
    // QFile does not create missing directories, so the parent path is made first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    // The marker lets a comparison tell a file that is not there from one that is empty.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

inline FakeBackend::Reply planReply(const QByteArray &feedback)
{
    // The feedback is pasted in as raw JSON, so it must be a complete value: {"a":1} gives
    // {"result":"ok","feedback":{"a":1}}.
    return FakeBackend::Reply::json(R"({"result":"ok","feedback":)" + feedback + "}");
}

// The world of one test: a temporary HOME, a fake backend for the plan, and a navigation stack
// in a window; the drive is connected by the test.
struct Dashboard {
    // Members are destroyed in reverse order, so the environment outlives the backend and the
    // window.
    TestEnv env;
    FakeBackend backend;
    std::unique_ptr<QWidget> window;
    QPointer<Navigator> navigator;
    QPointer<KivDashboardPage> page;

    Dashboard()
    {
        FontLoader::ensureLoaded();
        LumenoTheme::apply(LumenoTheme::current());
        backend.useAsApiHosts();
        backend.on("POST", planPath, FakeBackend::Reply::ko(QStringLiteral("No plan")));
    }

    ~Dashboard()
    {
        // A test that stopped at a failed check can leave dialogs or menus open; they go before
        // the window they were opened over.
        for (QWidget *top : QApplication::topLevelWidgets())
            if (qobject_cast<QDialog *>(top) || qobject_cast<QMenu *>(top))
                delete top;
        window.reset();
        // Events already queued are delivered here, while env and backend still exist, because
        // members are destroyed only after this body ends.
        QCoreApplication::sendPostedEvents();
    }

    // Shows a new dashboard as the root route and waits for its first listing.
    void open(int initialTab = 0)
    {
        window = std::make_unique<QWidget>();
        window->resize(900, 720);
        page = new KivDashboardPage(initialTab);
        navigator = new Navigator(page, window.get());
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(navigator);
        // Registered before the window shows, so code that asks for the root navigator or the
        // messenger during the first show finds this one.
        GlobalKeys::rootNavigatorRef() = navigator;
        GlobalKeys::scaffoldMessengerKey() = navigator;
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        waitIdle();
    }

    void waitIdle()
    {
        // A page that has been destroyed makes the condition false, so the wait ends in a time-out
        // instead of a null dereference.
        QTRY_VERIFY_WITH_TIMEOUT(page && !page->isLoading(), 15000);
    }

    KivDriveTab *tab() const { return page->driveTabWidget(); }
    KivDriveListModel *model() const { return tab()->model(); }
    KivDriveListView *list() const { return tab()->listView(); }

    QStringList rows() const
    {
        QStringList out;
        for (int i = 0; i < model()->rowCount(); ++i)
            out << model()->item(i).name;
        return out;
    }

    int rowOf(const QString &name) const { return int(rows().indexOf(name)); }

    QRect rowRect(const QString &name) const
    {
        const int row = rowOf(name);
        if (row < 0)
            return {};
        // visualRect depends on the scroll position, so the row is scrolled into view before its
        // rectangle is taken.
        list()->scrollTo(model()->index(row));
        return list()->visualRect(model()->index(row));
    }

    void tapRow(const QString &name)
    {
        const QRect rect = rowRect(name);
        QVERIFY2(rect.isValid(), qPrintable(name + QStringLiteral(" is not listed")));
        // The click lands a quarter of the width in from the left, away from the menu button: in a
        // row 400 wide starting at 0, the centre is 199 and the click is at 99.
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, rect.center() - QPoint(rect.width() / 4, 0));
    }

    // Opens a row's menu and picks "open" or "delete".
    void chooseFromRowMenu(const QString &name, const QString &value)
    {
        const QRect rect = rowRect(name);
        QVERIFY(rect.isValid());
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, KivDriveRowDelegate::menuButtonRect(rect).center());
        QMenu *menu = nullptr;
        QTRY_VERIFY((menu = page->findChild<QMenu *>(QStringLiteral("rowMenu"))) && menu->isVisible());
        // Entries are matched by their data, not their label, so this works in whichever language
        // is set.
        for (QAction *action : menu->actions())
            if (action->data().toString() == value) {
                menu->setActiveAction(action);
                QTest::keyClick(menu, Qt::Key_Return);
                return;
            }
        QFAIL("no such menu entry");
    }

    template<typename T = ScrimDialog>
    T *dialogNamed(const QString &objectName) const
    {
        for (QWidget *top : QApplication::topLevelWidgets())
            if (auto *dialog = qobject_cast<T *>(top); dialog && dialog->objectName() == objectName && dialog->isVisible())
                return dialog;
        return nullptr;
    }

    // The add sheet while it is open.
    BottomSheet *addSheet() const
    {
        // A sheet on its way out can still be visible, so isClosing() is checked as well.
        for (BottomSheet *sheet : window->findChildren<BottomSheet *>())
            if (sheet->objectName() == QLatin1String("addSheet") && sheet->isVisible() && !sheet->isClosing())
                return sheet;
        return nullptr;
    }

    QString snackText(const QWidget *host = nullptr) const
    {
        SnackBar *bar = SnackBar::shownOn(host ? host : navigator.data());
        return bar ? bar->message() : QString();
    }

    QPushButton *crumb(const QString &label) const
    {
        for (QPushButton *button : tab()->crumbs())
            if (button->text() == label)
                return button;
        return nullptr;
    }
};

} // namespace dashboard_fixture
