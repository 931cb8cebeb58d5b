// Stands in for the library App: records the threads on which the engine loads it (its static
// initialisation runs there) and runs its entry point, for test_view_controller.
#include <QThread>
#include <QtGlobal>
#include <atomic>

namespace {
std::atomic<QThread *> g_loadThread{nullptr};
std::atomic<QThread *> g_entryThread{nullptr};
const bool g_loadRecorded = (g_loadThread = QThread::currentThread(), true);
} // namespace

extern "C" Q_DECL_EXPORT void kiv_app_entry()
{
    g_entryThread = QThread::currentThread();
}

extern "C" Q_DECL_EXPORT QThread *fake_app_load_thread()
{
    return g_loadThread;
}

extern "C" Q_DECL_EXPORT QThread *fake_app_entry_thread()
{
    return g_entryThread;
}
