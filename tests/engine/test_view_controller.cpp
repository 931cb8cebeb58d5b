#include <engine/view_controller.h>

#include <QLabel>
#include <QtTest>

// How the engine loads App: on a thread of its own, with App's preload there once the window
// is on the screen, and App's entry point on the UI thread, never before the event loop runs
// (whoever created the view registers its plug-ins first).
class TestViewController : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void entryPointOnTheUiThreadPreloadBesideIt();
    void missingLibraryIsShown();
};

void TestViewController::entryPointOnTheUiThreadPreloadBesideIt()
{
    QLibrary fake(QStringLiteral(FAKE_APP_LIBRARY));
    QVERIFY2(fake.load(), qPrintable(fake.errorString()));
    using ThreadOf = QThread *(*)();
    const auto preloadThread = reinterpret_cast<ThreadOf>(fake.resolve("fake_app_preload_thread"));
    const auto entryThread = reinterpret_cast<ThreadOf>(fake.resolve("fake_app_entry_thread"));
    const auto entryBeforePreloadEnded = reinterpret_cast<bool (*)()>(fake.resolve("fake_app_entry_came_before_preload_ended"));
    QVERIFY(preloadThread && entryThread && entryBeforePreloadEnded);

    ViewController view(nullptr, fake.fileName());
    // Without the event loop the library loads, but neither its entry point nor (the view not
    // being on the screen) its preload runs.
    QThread::msleep(500);
    QVERIFY(!entryThread());
    QVERIFY(!preloadThread());

    view.show();
    QTRY_COMPARE(entryThread(), QThread::currentThread());
    QTRY_VERIFY(preloadThread());
    QVERIFY(preloadThread() != QThread::currentThread());
    QVERIFY(entryBeforePreloadEnded());
}

void TestViewController::missingLibraryIsShown()
{
    ViewController view(nullptr, QStringLiteral("/nonexistent/App"));
    QTRY_VERIFY(view.findChild<QLabel *>());
    QVERIFY(view.findChild<QLabel *>()->text().startsWith(QStringLiteral("Could not load the application library")));
}

QTEST_MAIN(TestViewController)
#include "test_view_controller.moc"
