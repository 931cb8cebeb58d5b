#pragma once
#include <engine/method_channel.h>
#include <engine/plugin_registry.h>

#include <QObject>

// The secure credential store: the system keychain through qtkeychain (Keychain on macOS,
// Secret Service on Linux). There is no plaintext fallback: without a keychain every call
// answers an error.
class KeychainPlugin : public QObject {
    Q_OBJECT
public:
    static void registerWithRegistrar(PluginRegistrar *registrar);
    explicit KeychainPlugin(BinaryMessenger *messenger, QString service = QString(), QObject *parent = nullptr);

    static QString defaultService() { return QStringLiteral("Lumeno Kiv"); }

private:
    void handle(const MethodCall &call, std::unique_ptr<MethodResult> result);

    MethodChannel m_channel;
    QString m_service;
};
