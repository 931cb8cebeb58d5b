// The dashboard's actions on files and folders: open, edit and save, upload, create, delete,
// and visiting the published site.
#include "common/adaptive_alert_dialog.h"
#include "common/adaptive_dialog.h"
#include "common/app_snack.h"
#include "localization/localization.h"
#include "platform/file_picker.h"
#include "screens/kiv/kiv_dashboard_page.h"
#include "screens/kiv/kiv_drive_format.h"
#include "screens/kiv/kiv_file_editor.h"
#include "screens/kiv/kiv_published_site.h"
#include "services/webdav_service.h"
#include "utils/diagnostics.h"

#include <QLineEdit>
#include <QPushButton>
#include <QStringDecoder>
#include <stdexcept>

namespace {

// The text of a download: none and empty bytes give "", bytes that are not UTF-8 give none.
std::optional<QString> decodeText(const std::optional<QByteArray> &bytes)
{
    if (!bytes || bytes->isEmpty())
        return QString();
    // A byte-order mark stays in the text, so saving writes it back.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    // decode() returns an object that does its work on conversion to QString. Naming the type here
    // forces the conversion, so that hasError() below reports on these bytes; with auto it would
    // be asked too early.
    QString text = decoder.decode(*bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// The folder that holds `path`: everything before its last "/", or "/" for the root.
QString folderOf(const QString &path)
{
    // "/docs/a.txt" gives "/docs", while "/a.txt" gives an empty string and so "/". A path without
    // a slash yields -1, which left() would take as the whole string; the lower bound of 0 turns
    // it into "/" instead.
    const QString folder = path.left(std::max<qsizetype>(0, path.lastIndexOf(QLatin1Char('/'))));
    return folder.isEmpty() ? QStringLiteral("/") : folder;
}

} // namespace

// Needs a living page, so coroutines test their QPointer before they call it.
void KivDashboardPage::_reportFailure(const QString &message)
{
    showAppSnack(this, message, QColor(kiv::detail::alertRed), std::nullopt, true);
}

// Shared ending for creating and deleting: waits for the given task, then reloads the list or
// reports the failure. Exceptions stop here, so the callers need no handler of their own. If the
// page is gone, the change still completes and just the display is skipped.
QCoro::Task<> KivDashboardPage::_changeDrive(QCoro::Task<> change)
{
    QPointer<KivDashboardPage> self(this);
    try {
        co_await std::move(change);
    } catch (...) {
        if (self)
            _reportFailure(Diagnostics::errorText(std::current_exception()));
        co_return;
    }
    if (self)
        _loadDriveItems();
}

void KivDashboardPage::_openItem(const WebDAVItem &entry)
{
    if (entry.isDirectory) {
        // The current path keeps a trailing slash, so "/docs" becomes "/docs/" and "/docs/" stays
        // as it is. It is set before the rebuild and the load so that both run with the new
        // folder.
        currentPath_ = entry.path.endsWith(QLatin1Char('/')) ? entry.path : entry.path + QLatin1Char('/');
        _rebuild();
        _loadDriveItems();
        return;
    }
    _previewFile(entry);
}

// The entry is taken by value because the coroutine still needs it after the download, when the
// caller's item may no longer exist.
QCoro::Task<> KivDashboardPage::_previewFile(WebDAVItem entry)
{
    QPointer<KivDashboardPage> self(this);
    if (entry.name.endsWith(QLatin1String(".png")) || entry.name.endsWith(QLatin1String(".jpg"))) {
        co_await ScrimDialog::ask(makePicturePlaceholder(entry, this));
        co_return;
    }
    QPointer<ScrimDialog> progress = makeProgressDialog(this);
    progress->open();
    std::optional<QByteArray> bytes;
    QString failure;
    try {
        bytes = co_await WebDAVService::instance().downloadFile(entry.path);
    } catch (...) {
        failure = Diagnostics::errorText(std::current_exception());
    }
    // The progress dialog is closed before the outcome is looked at, so it goes away after a
    // failure as well. Its own pointer is tested because it may have been destroyed during the
    // download.
    if (progress) {
        progress->done(QDialog::Rejected);
        progress->deleteLater();
    }
    if (!self)
        co_return;
    if (!failure.isEmpty()) {
        _reportFailure(failure);
        co_return;
    }
    const std::optional<QString> text = decodeText(bytes);
    QPointer<KivFileEditor> editor =
        new KivFileEditor(entry, text.value_or(KivFileEditor::unreadablePlaceholder), text.has_value(), this);
    connect(editor, &KivFileEditor::saveRequested, this, [this, editor] { _saveFile(editor); });
    connect(editor, &KivFileEditor::handToAgentRequested, this, [this, editor] { _handToAgent(editor); });
    co_await ScrimDialog::ask(editor);
}

QCoro::Task<> KivDashboardPage::_saveFile(QPointer<KivFileEditor> editor)
{
    QPointer<KivDashboardPage> self(this);
    // A second save request during a running upload is dropped, so two uploads of the same editor
    // can't overlap.
    if (!editor || editor->isSaving())
        co_return;
    // Entry and text are taken from the editor before the wait, so the upload doesn't depend on
    // the editor staying open.
    const WebDAVItem entry = editor->entry();
    editor->setSaving(true);
    try {
        co_await WebDAVService::instance().uploadFile(folderOf(entry.path), entry.name, editor->text().toUtf8());
    } catch (...) {
        const QString failure = Diagnostics::errorText(std::current_exception());
        // The editor stays open with the user's text, ready for another try.
        if (editor) {
            editor->setSaving(false);
            // The message appears on the editor while it is open, and on the page if the editor
            // has been closed meanwhile.
            showAppSnack(editor, failure, QColor(kiv::detail::alertRed), std::nullopt, true);
        } else if (self) {
            _reportFailure(failure);
        }
        co_return;
    }
    if (!self)
        co_return;
    if (editor) {
        editor->setSaving(false);
        editor->accept();
    }
    _loadDriveItems();
}

// Closes the editor without uploading, so edits that weren't saved are dropped before the tab
// changes.
void KivDashboardPage::_handToAgent(KivFileEditor *editor)
{
    editor->reject();
    _setTab(connectTab);
}

QCoro::Task<> KivDashboardPage::_pickAndUploadFile()
{
    QPointer<KivDashboardPage> self(this);
    // Fixed before the picker opens: if the user moves to another folder meanwhile, the file still
    // goes where the upload was started.
    const QString folder = currentPath_;
    try {
        const std::optional<PickedFile> picked = co_await FilePicker::pickFile();
        if (!picked)
            co_return;
        // Content already in memory is preferred, then a path to read from. A pick with neither
        // throws into the handler below, so it is reported like a failed upload.
        if (picked->bytes)
            co_await WebDAVService::instance().uploadFile(folder, picked->name, *picked->bytes);
        else if (picked->path)
            co_await WebDAVService::instance().uploadFileFrom(folder, picked->name, *picked->path);
        else
            throw std::runtime_error("Exception: Could not read the selected file.");
    } catch (...) {
        const QString failure = Diagnostics::errorText(std::current_exception());
        if (self)
            showAppSnack(this, S::of(this).get(QStringLiteral("kivUploadError")).replace(QStringLiteral("{error}"), failure));
        co_return;
    }
    if (self)
        _loadDriveItems();
}

QCoro::Task<> KivDashboardPage::_createFolder()
{
    QPointer<KivDashboardPage> self(this);
    const S s = S::of(this);
    auto *dialog = new AdaptiveAlertDialog(s.get(QStringLiteral("kivNewFolder")), this);
    dialog->setObjectName(QStringLiteral("newFolderDialog"));
    auto *field = new QLineEdit();
    field->setObjectName(QStringLiteral("folderName"));
    field->setPlaceholderText(s.get(QStringLiteral("kivFolderNameHint")));
    dialog->addContent(adaptiveDialogContent(field));
    // Shared with the button's handler, so the name can be read after the dialog has closed
    // without touching the input field again. It is stored trimmed: "  docs " becomes "docs".
    auto name = std::make_shared<QString>();
    dialog->addAction(adaptiveDialogAction(s.get(QStringLiteral("kivCancel")), [dialog] { dialog->reject(); }));
    dialog->addAction(adaptiveDialogAction(
        s.get(QStringLiteral("kivCreate")),
        [dialog, field, name] {
            // A blank name keeps the dialog open.
            *name = field->text().trimmed();
            if (!name->isEmpty())
                dialog->accept();
        },
        true));
    field->setFocus();
    const int code = co_await AdaptiveAlertDialog::ask(dialog);
    if (code != QDialog::Accepted || !self)
        co_return;
    co_await _changeDrive(WebDAVService::instance().createFolder(currentPath_, *name));
}

QCoro::Task<> KivDashboardPage::_deleteItem(WebDAVItem entry)
{
    QPointer<KivDashboardPage> self(this);
    const S s = S::of(this);
    const bool confirmed = co_await AdaptiveAlertDialog::confirm(
        this, s.get(QStringLiteral("kivDeleteItem")),
        s.get(QStringLiteral("kivDeleteConfirm")).replace(QStringLiteral("{name}"), entry.name),
        s.get(QStringLiteral("kivCancel")), s.get(QStringLiteral("kivDelete")), true);
    // The page is tested as well as the answer, since _changeDrive() is a member and must not be
    // called on a destroyed page.
    if (!confirmed || !self)
        co_return;
    co_await _changeDrive(WebDAVService::instance().deleteItem(entry.path));
}

QCoro::Task<> KivDashboardPage::_visitSite()
{
    QPointer<KivDashboardPage> self(this);
    // The name is kept for the whole call, so the error message names the address that was tried
    // even if the connection changes meanwhile.
    const QString username = WebDAVService::instance().username().value_or(QString());
    if (username.isEmpty())
        co_return;
    const bool opened = co_await KivPublishedSite::open(username);
    if (!opened && self)
        showAppSnack(this,
                     S::of(this).get(QStringLiteral("kivCouldNotOpen")).replace(QStringLiteral("{url}"), KivPublishedSite::addressText(username)),
                     QColor(kiv::detail::alertRed));
}
