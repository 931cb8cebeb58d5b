#pragma once
#include "engine/engine.h"
#include "engine/plugin_registry.h"

#include <QLibrary>
#include <QSemaphore>
#include <QWidget>
#include <atomic>
#include <memory>

class QStackedLayout;
class QThread;

// Hosts the engine in a window: creating it starts the engine, which loads the library App
// from beside the program and runs its entry point on a later turn of the event loop (after
// the window has registered its plug-ins, and, when the view is shown, after its first frame).
// App is loaded on a thread of its own, from the view's first show (or the next turn of the
// event loop, if that comes first), so that loading it overlaps the rest of the window's show;
// its entry point runs on the UI thread, while its optional preparation runs on the loading
// thread beside it: `prepareEarlySymbol` at once, `prepareSymbol` once this view's window is on
// the screen (so that it does not slow the window's show).
class KIV_ENGINE_EXPORT ViewController : public QWidget, public PluginRegistry {
    Q_OBJECT
public:
    // `libraryPath` empty: the App library next to the running program.
    explicit ViewController(QWidget *parent = nullptr, const QString &libraryPath = QString());
    ~ViewController() override;

    Engine *engine() const { return m_engine; }
    PluginRegistrar *registrarForPlugin(const QString &key) override;
    QStringList registrationOrder() const { return m_registry->registrationOrder(); }

    static QString defaultLibraryPath();
    static constexpr const char *entryPointSymbol = "kiv_app_entry";
    static constexpr const char *prepareSymbol = "kiv_app_prepare";
    static constexpr const char *prepareEarlySymbol = "kiv_app_prepare_early";

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void startLoading();
    void startPreparation();
    void loadLibrary();
    void libraryLoaded();
    void queueEntryPoint();
    void runEntryPoint();
    void showRoot(QWidget *view);
    void showLoadError(const QString &message);

    Engine *m_engine;
    std::unique_ptr<MessengerPluginRegistry> m_registry;
    QStackedLayout *m_layout;
    QLibrary m_library;
    QSemaphore m_onScreen;
    bool m_loadingStarted = false;
    bool m_preparationStarted = false;
    bool m_libraryLoaded = false;
    bool m_painted = false;
    bool m_entryQueued = false;
    std::atomic<bool> m_closing = false;
    QThread *m_loader;
};
