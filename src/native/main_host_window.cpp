/*
 * Assembles the main window around the engine's view and brings it forward when asked.
 * awakeFromNib() has to run before viewController() gives anything but null.
 */
#include "native/main_host_window.h"

#include "native/launch_at_login_channel.h"
#include "native/register_generated_plugins.h"

#include <engine/view_controller.h>

MainHostWindow::MainHostWindow(QWidget *parent) : QMainWindow(parent) {}

// Defaulted here, where MethodChannel is a complete type, as unique_ptr needs in order to delete
// it.
MainHostWindow::~MainHostWindow() = default;

void MainHostWindow::awakeFromNib()
{
    m_viewController = new ViewController();
    const QRect frame = geometry();
    setCentralWidget(m_viewController);
    setGeometry(frame);
    update();
    m_launchAtLogin = LaunchAtLoginChannel::open(m_viewController->engine()->messenger(),
                                                 LoginItemService::createForSystem(),
                                                 &LoginItemService::systemSupportsLoginItems);
    RegisterGeneratedPlugins(m_viewController);
}

void MainHostWindow::comeForward()
{
    // Only the minimised flag is cleared, so a maximised window comes back maximised.
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    raise();
    activateWindow();
}
