// Stands in for the library App: records the threads on which the engine loads it (its static
// initialisation runs there), runs its entry point and its preparation, for
// test_view_controller.
#include <QThread>
#include <QtGlobal>
#include <atomic>

namespace {
std::atomic<QThread *> g_loadThread{nullptr};
std::atomic<QThread *> g_entryThread{nullptr};
std::atomic<int> g_entryCount{0};
std::atomic<QThread *> g_prepareEarlyThread{nullptr};
std::atomic<QThread *> g_prepareThread{nullptr};
std::atomic<int> g_prepareCount{0};
const bool g_loadRecorded = (g_loadThread = QThread::currentThread(), true);
} // namespace

extern "C" Q_DECL_EXPORT void kiv_app_entry()
{
    g_entryThread = QThread::currentThread();
    ++g_entryCount;
}

extern "C" Q_DECL_EXPORT int fake_app_entry_count()
{
    return g_entryCount;
}

extern "C" Q_DECL_EXPORT void kiv_app_prepare_early()
{
    g_prepareEarlyThread = QThread::currentThread();
}

extern "C" Q_DECL_EXPORT QThread *fake_app_prepare_early_thread()
{
    return g_prepareEarlyThread;
}

extern "C" Q_DECL_EXPORT void kiv_app_prepare()
{
    g_prepareThread = QThread::currentThread();
    ++g_prepareCount;
}

extern "C" Q_DECL_EXPORT QThread *fake_app_prepare_thread()
{
    return g_prepareThread;
}

extern "C" Q_DECL_EXPORT int fake_app_prepare_count()
{
    return g_prepareCount;
}

extern "C" Q_DECL_EXPORT QThread *fake_app_load_thread()
{
    return g_loadThread;
}

extern "C" Q_DECL_EXPORT QThread *fake_app_entry_thread()
{
    return g_entryThread;
}
