#include "native/app_delegate.h"
#include "native/main_host_window.h"
#include "native/single_instance.h"
#include "native/startup_trace.h"

#include <engine/view_controller.h>

#include <QApplication>
#include <QIcon>
#include <QPointer>

#include <cstdio>

namespace {

// What the main interface file holds: the one delegate and the one main window.
struct MainInterface {
    AppDelegate *delegate;
    MainHostWindow *window;
};

MainInterface loadMainInterface(QApplication &app)
{
    auto *delegate = new AppDelegate(&app);
    auto *window = new MainHostWindow();
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(QStringLiteral("Lumeno Kiv"));
    window->resize(1100, 760);
    window->setMinimumSize(MainHostWindow::minimumWindowSize);
    window->awakeFromNib();
    return {delegate, window};
}

int applicationMain(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Lumeno Kiv"));
    QApplication::setOrganizationName(QStringLiteral("Lumeno"));
    QApplication::setDesktopFileName(QStringLiteral("lumeno-kiv"));
    // One copy per user owns the mounts, the preferences and the keychain entries; a later
    // start only brings that copy's window forward, before App is loaded.
    SingleInstance instance;
    switch (instance.claim()) {
    case SingleInstance::Start::first:
        break;
    case SingleInstance::Start::forwarded:
        return 0;
    case SingleInstance::Start::unanswered:
        std::fputs("Lumeno Kiv is already running but does not answer.\n", stderr);
        return 1;
    }
    const MainInterface ui = loadMainInterface(app);
    QObject::connect(&instance, &SingleInstance::showRequested, ui.window, &MainHostWindow::comeForward);
    // The first screen is the root view App hands to the engine.
    StartupTrace::installIfAsked([window = QPointer<MainHostWindow>(ui.window)](const QWidget *widget) {
        const QWidget *root = window ? window->viewController()->engine()->rootView() : nullptr;
        return root && (widget == root || root->isAncestorOf(widget));
    });
    QApplication::setQuitOnLastWindowClosed(ui.delegate->applicationShouldTerminateAfterLastWindowClosed());
    ui.window->show();
    return app.exec();
}

} // namespace

int main(int argc, char **argv)
{
    return applicationMain(argc, argv);
}
