#include <engine/view_controller.h>

#include <QLabel>
#include <QtTest>

// How the engine loads App: on a thread of its own, with App's preload there, and App's entry
// point on the UI thread, never before the event loop runs (whoever created the view
// registers its plug-ins first).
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
    const auto entryDuringPreload = reinterpret_cast<bool (*)()>(fake.resolve("fake_app_entry_came_during_preload"));
    QVERIFY(preloadThread && entryThread && entryDuringPreload);

    ViewController view(nullptr, fake.fileName());
    // Waits without running the event loop: the library loads meanwhile, its entry point waits.
    for (int i = 0; i < 1000 && !preloadThread(); ++i)
        QThread::msleep(10);
    QVERIFY(preloadThread());
    QVERIFY(!entryThread());
    QTRY_COMPARE(entryThread(), QThread::currentThread());
    QVERIFY(preloadThread() != QThread::currentThread());
    QVERIFY(entryDuringPreload());
}

void TestViewController::missingLibraryIsShown()
{
    ViewController view(nullptr, QStringLiteral("/nonexistent/App"));
    QTRY_VERIFY(view.findChild<QLabel *>());
    QVERIFY(view.findChild<QLabel *>()->text().startsWith(QStringLiteral("Could not load the application library")));
}

QTEST_MAIN(TestViewController)
#include "test_view_controller.moc"
