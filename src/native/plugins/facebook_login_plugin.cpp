/*
 * Answers "logOut" with plain success and other methods with not-implemented; the handler keeps no
 * state and ignores arguments, so a repeated "logOut" succeeds as well.
 */
#include "native/plugins/facebook_login_plugin.h"

void FacebookLoginPlugin::registerWithRegistrar(PluginRegistrar *registrar)
{
    registrar->adopt(new FacebookLoginPlugin(registrar->messenger()));
}

FacebookLoginPlugin::FacebookLoginPlugin(BinaryMessenger *messenger, QObject *parent)
    : QObject(parent), m_channel(QStringLiteral("lumeno_kiv/facebook_login"), messenger)
{
    m_channel.setMethodCallHandler([](const MethodCall &call, std::unique_ptr<MethodResult> result) {
        if (call.method == QLatin1String("logOut"))
            result->success();
        else
            result->notImplemented();
    });
}
