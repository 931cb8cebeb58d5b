#pragma once
#include <engine/method_channel.h>
#include <engine/plugin_registry.h>

#include <QObject>

// Cloud identity. This program never initialises the cloud project, so there is no app to
// sign in or out of: "hasInitializedApp" answers false and "signOut" answers the "no-app"
// error.
class CloudIdentityPlugin : public QObject {
    Q_OBJECT
public:
    static void registerWithRegistrar(PluginRegistrar *registrar);
    explicit CloudIdentityPlugin(BinaryMessenger *messenger, QObject *parent = nullptr);

private:
    MethodChannel m_channel;
};
