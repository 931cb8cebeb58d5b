/*
 * Answers package information requests on a channel that is a member, so both live and die
 * together.
 */
#pragma once
#include <engine/method_channel.h>
#include <engine/plugin_registry.h>

#include <QObject>

// Application name and version.
class PackageInfoPlugin : public QObject {
    Q_OBJECT
public:
    static void registerWithRegistrar(PluginRegistrar *registrar);
    explicit PackageInfoPlugin(BinaryMessenger *messenger, QObject *parent = nullptr);

private:
    MethodChannel m_channel;
};
