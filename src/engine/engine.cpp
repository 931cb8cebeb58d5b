/*
 * Keeps a process-wide pointer to the engine constructed last and swaps the root view it hosts;
 * runApp reaches that engine through ensureInitialized, which throws when there is none.
 */
#include "engine/engine.h"

#include <stdexcept>

namespace {
Engine *g_engine = nullptr;
}

Engine::Engine(QObject *parent) : QObject(parent), m_messenger(new BinaryMessenger(this))
{
    g_engine = this;
}

Engine::~Engine()
{
    // A view with a parent is left for that parent to delete.
    if (m_rootView && !m_rootView->parent())
        delete m_rootView;
    if (g_engine == this)
        g_engine = nullptr;
}

Engine *Engine::instance()
{
    return g_engine;
}

void Engine::setRootView(QWidget *view)
{
    QWidget *old = m_rootView;
    m_rootView = view;
    Q_EMIT rootViewChanged(view);
    // Setting the same view again must not delete it.
    if (old && old != view)
        old->deleteLater();
}

namespace EngineBinding {

Engine &ensureInitialized()
{
    if (!g_engine)
        throw std::runtime_error("No UI engine is running");
    return *g_engine;
}

void runApp(QWidget *root)
{
    ensureInitialized().setRootView(root);
}

} // namespace EngineBinding
