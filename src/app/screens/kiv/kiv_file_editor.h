#pragma once
#include "app_export.h"
#include "common/scrim_dialog.h"
#include "services/webdav_item.h"

class QPlainTextEdit;
class QPushButton;
class ProgressMark;

// The text editor of a drive file. Saving itself is the dashboard's; the editor asks for it
// and shows the saving state. Escape (as Cancel), the close button and a tap outside close it
// unsaved; while saving only the close button and a tap outside do.
class KIV_APP_EXPORT KivFileEditor : public ScrimDialog {
    Q_OBJECT
public:
    // The line shown in place of content that is not valid UTF-8.
    static const QString unreadablePlaceholder;

    // `readable` false: the text is the placeholder line, which must never be saved over the file.
    KivFileEditor(const WebDAVItem &entry, const QString &text, bool readable, QWidget *context);

    const WebDAVItem &entry() const { return m_entry; }
    // The text to save, with the file's own line breaks.
    QString text() const;
    bool isSaving() const { return m_saving; }
    void setSaving(bool saving);

    QPlainTextEdit *textArea() const { return m_text; }
    QPushButton *saveButton() const { return m_save; }
    QPushButton *cancelButton() const { return m_cancel; }
    // Null unless the file is Markdown.
    QPushButton *handToAgentButton() const { return m_handToAgent; }

Q_SIGNALS:
    void saveRequested();
    void handToAgentRequested();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void _updateButtons();

    WebDAVItem m_entry;
    bool m_readable;
    bool m_saving = false;
    bool m_crlf = false;
    QPlainTextEdit *m_text;
    QPushButton *m_save;
    QPushButton *m_cancel;
    QPushButton *m_handToAgent = nullptr;
    ProgressMark *m_saveSpinner;
};

// The stand-in for a PNG or JPEG file: its name and a picture symbol; nothing is fetched.
KIV_APP_EXPORT ScrimDialog *makePicturePlaceholder(const WebDAVItem &entry, QWidget *context);
// The progress mark shown while a file is fetched; a tap outside does not close it.
KIV_APP_EXPORT ScrimDialog *makeProgressDialog(QWidget *context);
