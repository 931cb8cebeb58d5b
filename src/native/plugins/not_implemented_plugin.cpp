/*
 * Answers not-implemented to every call on a channel named by the caller. registerChannel() builds
 * a new object for the given name and hands it to the registrar.
 */
#include "native/plugins/not_implemented_plugin.h"

NotImplementedPlugin::NotImplementedPlugin(const QString &channel, BinaryMessenger *messenger, QObject *parent)
    : QObject(parent), m_channel(channel, messenger)
{
    m_channel.setMethodCallHandler([](const MethodCall &, std::unique_ptr<MethodResult> result) {
        result->notImplemented();
    });
}

void NotImplementedPlugin::registerChannel(PluginRegistrar *registrar, const QString &channel)
{
    registrar->adopt(new NotImplementedPlugin(channel, registrar->messenger()));
}
