/*
 * Shows one open-file dialog at a time and answers the call when it closes. handle() leaves the
 * result with the dialog's finished signal and returns at once, so the event loop goes on while
 * the user chooses. m_dialog marks the call in progress.
 */
#include "native/plugins/file_picker_plugin.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>

void FilePickerPlugin::registerWithRegistrar(PluginRegistrar *registrar)
{
    registrar->adopt(new FilePickerPlugin(registrar->messenger()));
}

FilePickerPlugin::FilePickerPlugin(BinaryMessenger *messenger, QObject *parent)
    : QObject(parent), m_channel(QStringLiteral("lumeno_kiv/file_picker"), messenger)
{
    m_channel.setMethodCallHandler(
        [this](const MethodCall &call, std::unique_ptr<MethodResult> result) { handle(call, std::move(result)); });
}

void FilePickerPlugin::handle(const MethodCall &call, std::unique_ptr<MethodResult> result)
{
    if (call.method != QLatin1String("pickFile")) {
        result->notImplemented();
        return;
    }
    // m_dialog is a QPointer, so it turns null by itself once the closed dialog is deleted, and
    // the next call may go through.
    if (m_dialog) {
        result->error(QStringLiteral("already_active"), QStringLiteral("A file dialog is already open"));
        return;
    }
    auto *dialog = new QFileDialog(QApplication::activeWindow());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setDirectory(QStandardPaths::writableLocation(QStandardPaths::HomeLocation));
    m_dialog = dialog;
    // The dialog answers once, when it closes, whichever way it closes.
    std::shared_ptr<MethodResult> pending(std::move(result));
    connect(dialog, &QDialog::finished, this, [dialog, pending](int code) {
        const QStringList files = dialog->selectedFiles();
        // Cancelling is not an error: it answers null, as does an accepted dialog with no file.
        if (code != QDialog::Accepted || files.isEmpty()) {
            pending->success(QVariant());
            return;
        }
        const QFileInfo chosen(files.first());
        pending->success(QVariantMap{{QStringLiteral("name"), chosen.fileName()},
                                     {QStringLiteral("path"), chosen.absoluteFilePath()}});
    });
    // open() is window-modal and does not wait, unlike exec(); the signal is connected before it.
    dialog->open();
}
