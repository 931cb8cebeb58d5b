#pragma once
#include <engine/method_channel.h>
#include <engine/plugin_registry.h>

#include <QObject>

// A plug-in kind this edition registers but never calls: its channel answers
// not-implemented to every method.
class NotImplementedPlugin : public QObject {
    Q_OBJECT
public:
    NotImplementedPlugin(const QString &channel, BinaryMessenger *messenger, QObject *parent = nullptr);
    static void registerChannel(PluginRegistrar *registrar, const QString &channel);

private:
    MethodChannel m_channel;
};
