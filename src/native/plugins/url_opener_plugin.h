#pragma once
#include <engine/method_channel.h>
#include <engine/plugin_registry.h>

#include <QObject>

// Opening URLs: starts the system's opener (`open` on macOS, `xdg-open` elsewhere) with the
// address as its only argument, never through a shell, and does not wait for it. Only http
// and https addresses are opened.
class UrlOpenerPlugin : public QObject {
    Q_OBJECT
public:
    static void registerWithRegistrar(PluginRegistrar *registrar);
    explicit UrlOpenerPlugin(BinaryMessenger *messenger, QString program = defaultProgram(), QObject *parent = nullptr);

    static QString defaultProgram();
    static bool isWebAddress(const QString &url);

private:
    void handle(const MethodCall &call, MethodResult &result);

    MethodChannel m_channel;
    QString m_program;
};
