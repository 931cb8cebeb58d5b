/*
 * Gives fixed answers on the cloud identity channel, with no state behind them. The handler reads
 * only the method name, so arguments are ignored, and a method other than the two it knows gets
 * not-implemented.
 */
#include "native/plugins/cloud_identity_plugin.h"

void CloudIdentityPlugin::registerWithRegistrar(PluginRegistrar *registrar)
{
    registrar->adopt(new CloudIdentityPlugin(registrar->messenger()));
}

CloudIdentityPlugin::CloudIdentityPlugin(BinaryMessenger *messenger, QObject *parent)
    : QObject(parent), m_channel(QStringLiteral("lumeno_kiv/cloud_identity"), messenger)
{
    m_channel.setMethodCallHandler([](const MethodCall &call, std::unique_ptr<MethodResult> result) {
        if (call.method == QLatin1String("hasInitializedApp"))
            result->success(false);
        else if (call.method == QLatin1String("signOut"))
            result->error(QStringLiteral("no-app"), QStringLiteral("No cloud app has been initialised"));
        else
            result->notImplemented();
    });
}
