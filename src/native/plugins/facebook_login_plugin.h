#pragma once
#include <engine/method_channel.h>
#include <engine/plugin_registry.h>

#include <QObject>

// Facebook login for desktop. Facebook sign-in runs in the browser through the backend's
// bridge, so the program holds no Facebook session: "logOut" has nothing to end and succeeds.
class FacebookLoginPlugin : public QObject {
    Q_OBJECT
public:
    static void registerWithRegistrar(PluginRegistrar *registrar);
    explicit FacebookLoginPlugin(BinaryMessenger *messenger, QObject *parent = nullptr);

private:
    MethodChannel m_channel;
};
