#pragma once
#include <QMainWindow>
#include <memory>

class MethodChannel;
class ViewController;

// The program's main window: when it wakes it puts the engine's view controller in place,
// opens the launch-at-login channel and registers the platform plug-ins.
class MainHostWindow : public QMainWindow {
    Q_OBJECT
public:
    // The smallest the window can be made; every screen and dialog is laid out to fit it.
    static constexpr QSize minimumWindowSize{720, 520};

    explicit MainHostWindow(QWidget *parent = nullptr);
    ~MainHostWindow() override;

    void awakeFromNib();
    // Shown, un-minimised, raised and activated: another start of the program asked for it.
    void comeForward();
    ViewController *viewController() const { return m_viewController; }

private:
    ViewController *m_viewController = nullptr;
    std::unique_ptr<MethodChannel> m_launchAtLogin;
};
