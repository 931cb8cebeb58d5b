// Stands in for the library App: records the threads on which the engine runs its preload and
// its entry point, for test_view_controller.
#include <QThread>
#include <QtGlobal>
#include <atomic>

namespace {
std::atomic<QThread *> g_preloadThread{nullptr};
std::atomic<QThread *> g_entryThread{nullptr};
std::atomic<bool> g_entryBeforePreloadEnded{false};
std::atomic<bool> g_preloadEnded{false};
} // namespace

extern "C" Q_DECL_EXPORT void kiv_app_preload()
{
    g_preloadThread = QThread::currentThread();
    // Long enough for the entry point to come while the preload still runs.
    QThread::msleep(300);
    g_preloadEnded = true;
}

extern "C" Q_DECL_EXPORT void kiv_app_entry()
{
    g_entryThread = QThread::currentThread();
    g_entryBeforePreloadEnded = !g_preloadEnded;
}

extern "C" Q_DECL_EXPORT QThread *fake_app_preload_thread()
{
    return g_preloadThread;
}

extern "C" Q_DECL_EXPORT QThread *fake_app_entry_thread()
{
    return g_entryThread;
}

extern "C" Q_DECL_EXPORT bool fake_app_entry_came_before_preload_ended()
{
    return g_entryBeforePreloadEnded;
}
