#pragma once
#include <engine/method_channel.h>
#include <engine/plugin_registry.h>

#include <QObject>
#include <QPointer>

#include <QFileDialog>

// File picking: "pickFile" shows the system's open dialog for one existing file of any type
// and answers {"name", "path"} of the chosen file, or null when the user cancels. A second
// call while the dialog is open is refused.
class FilePickerPlugin : public QObject {
    Q_OBJECT
public:
    static void registerWithRegistrar(PluginRegistrar *registrar);
    explicit FilePickerPlugin(BinaryMessenger *messenger, QObject *parent = nullptr);

    // The dialog on screen, if any (tests answer it).
    QFileDialog *openDialog() const { return m_dialog; }

private:
    void handle(const MethodCall &call, std::unique_ptr<MethodResult> result);

    MethodChannel m_channel;
    QPointer<QFileDialog> m_dialog;
};
