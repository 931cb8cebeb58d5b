#pragma once
#include "engine/binary_messenger.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

// The running UI engine: one per process. It owns the message endpoint and hosts the
// root view that App installs with runApp().
class KIV_ENGINE_EXPORT Engine : public QObject {
    Q_OBJECT
public:
    explicit Engine(QObject *parent = nullptr);
    ~Engine() override;

    // The engine of this process, or null before one exists.
    static Engine *instance();

    BinaryMessenger *messenger() const { return m_messenger; }
    QWidget *rootView() const { return m_rootView; }
    // Takes ownership of `view` and replaces the shown root.
    void setRootView(QWidget *view);

Q_SIGNALS:
    void rootViewChanged(QWidget *view);

private:
    BinaryMessenger *m_messenger;
    QPointer<QWidget> m_rootView;
};

// App's side of the binding. ensureInitialized() answers the engine and fails when the
// library runs without one; runApp() hands the root view to the engine.
namespace EngineBinding {
KIV_ENGINE_EXPORT Engine &ensureInitialized();
KIV_ENGINE_EXPORT void runApp(QWidget *root);
}
