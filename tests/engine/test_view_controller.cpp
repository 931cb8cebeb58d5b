#include <engine/view_controller.h>

#include <QLabel>
#include <QtTest>

// How the engine loads App: on a thread of its own, and App's entry point on the UI thread,
// never before the event loop runs (whoever created the view registers its plug-ins first);
// App's preparation on the loading thread, once the view is shown.
class TestViewController : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void loadedBesideEntryPointOnTheUiThread();
    void shownViewStartsAppAfterItsFirstFrame();
    void viewNeverShownPreparesNothing();
    void missingLibraryIsShown();
};

namespace {

template<typename Function>
Function fakeSymbol(const char *name)
{
    QLibrary fake(QStringLiteral(FAKE_APP_LIBRARY));
    return fake.load() ? reinterpret_cast<Function>(fake.resolve(name)) : nullptr;
}

} // namespace

void TestViewController::loadedBesideEntryPointOnTheUiThread()
{
    const QString path = QStringLiteral(FAKE_APP_LIBRARY);
    const auto mapped = [&path] {
        QFile maps(QStringLiteral("/proc/self/maps"));
        return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(QFileInfo(path).fileName().toUtf8());
    };
    // Loading starts on the next turn of the event loop (or at the view's first show), on a
    // thread of its own; the entry point runs on the UI thread.
    ViewController view(nullptr, path);
    QVERIFY(!mapped());
    QTRY_VERIFY(mapped());

    using ThreadOf = QThread *(*)();
    const auto loadThread = fakeSymbol<ThreadOf>("fake_app_load_thread");
    const auto entryThread = fakeSymbol<ThreadOf>("fake_app_entry_thread");
    QVERIFY(loadThread && entryThread);
    QVERIFY(loadThread() && loadThread() != QThread::currentThread());
    QTRY_COMPARE(entryThread(), QThread::currentThread());

    // The early preparation runs on the loading thread at once; the rest waits until the view's
    // window is on the screen, then runs there too.
    const auto prepareEarlyThread = fakeSymbol<ThreadOf>("fake_app_prepare_early_thread");
    const auto prepareThread = fakeSymbol<ThreadOf>("fake_app_prepare_thread");
    QVERIFY(prepareEarlyThread && prepareThread);
    QTRY_COMPARE(prepareEarlyThread(), loadThread());
    QTest::qWait(100);
    QVERIFY(!prepareThread());
    view.show();
    QTRY_COMPARE(prepareThread(), loadThread());
}

// Records whether App's entry point had run when the view was first painted.
class FirstPaintProbe : public QObject {
public:
    using Count = int (*)();
    explicit FirstPaintProbe(Count entryCount) : m_entryCount(entryCount) {}
    bool painted = false;
    int entriesAtFirstPaint = -1;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !std::exchange(painted, true))
            entriesAtFirstPaint = m_entryCount();
        return false;
    }

private:
    Count m_entryCount;
};

void TestViewController::shownViewStartsAppAfterItsFirstFrame()
{
    const auto entryCount = fakeSymbol<FirstPaintProbe::Count>("fake_app_entry_count");
    QVERIFY(entryCount);
    const int before = entryCount();
    ViewController view(nullptr, QStringLiteral(FAKE_APP_LIBRARY));
    FirstPaintProbe probe(entryCount);
    view.installEventFilter(&probe);
    view.show();
    QTRY_COMPARE(entryCount(), before + 1);
    QVERIFY(probe.painted);
    QCOMPARE(probe.entriesAtFirstPaint, before);
}

void TestViewController::viewNeverShownPreparesNothing()
{
    using Count = int (*)();
    const auto prepareCount = fakeSymbol<Count>("fake_app_prepare_count");
    QVERIFY(prepareCount);
    const int before = prepareCount();
    {
        ViewController view(nullptr, QStringLiteral(FAKE_APP_LIBRARY));
        QTest::qWait(100);
    } // returns: the loading thread is not left waiting for a show
    QCOMPARE(prepareCount(), before);
}

void TestViewController::missingLibraryIsShown()
{
    ViewController view(nullptr, QStringLiteral("/nonexistent/App"));
    QTRY_VERIFY(view.findChild<QLabel *>());
    QVERIFY(view.findChild<QLabel *>()->text().startsWith(QStringLiteral("Could not load the application library")));
}

QTEST_MAIN(TestViewController)
#include "test_view_controller.moc"
