#pragma once
#include <QString>
#include <memory>
#include <optional>

enum class LoginItemStatus { notRegistered, enabled, requiresApproval, notFound };

// The system's registration of the program as a login item.
class LoginItemService {
public:
    virtual ~LoginItemService() = default;
    virtual LoginItemStatus status() = 0;
    // Each answers nothing on success, else the system's localised description of the failure.
    virtual std::optional<QString> registerMainApp() = 0;
    virtual std::optional<QString> unregisterMainApp() = 0;

    // The service of this operating system, and whether the running system has one.
    static std::unique_ptr<LoginItemService> createForSystem();
    static bool systemSupportsLoginItems();
};

#if !defined(Q_OS_MACOS)
// Linux: an XDG autostart entry, $XDG_CONFIG_HOME/autostart (or ~/.config/autostart).
class XdgAutostartService : public LoginItemService {
public:
    // Empty arguments: the user's autostart folder and the running executable.
    explicit XdgAutostartService(QString autostartDir = QString(), QString executable = QString());
    LoginItemStatus status() override;
    std::optional<QString> registerMainApp() override;
    std::optional<QString> unregisterMainApp() override;

    QString entryPath() const;
    static QString defaultAutostartDir();

private:
    QString m_dir;
    QString m_executable;
};
#endif
