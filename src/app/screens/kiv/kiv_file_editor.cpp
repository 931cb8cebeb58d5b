#include "screens/kiv/kiv_file_editor.h"

#include "common/elided_label.h"
#include "common/progress_mark.h"
#include "common/symbol.h"
#include "localization/localization.h"
#include "theme/lumeno_theme.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Title row: the name (cut with an ellipsis) and a close button; then a divider.
QWidget *titleRow(const QString &title, ScrimDialog *dialog, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(20, 12, 10, 12);
    auto *label = new ElidedLabel(row);
    label->setObjectName(QStringLiteral("dialogTitle"));
    label->setProperty("role", "subtitle");
    label->setText(title);
    auto *close = new QToolButton(row);
    close->setObjectName(QStringLiteral("closeButton"));
    close->setIcon(Symbols::icon(Symbol::close, LumenoTheme::current().colors.onSurface, 20));
    close->setIconSize(QSize(20, 20));
    // Tab can still reach the button, but a mouse click on it does not take the focus from the
    // text.
    close->setFocusPolicy(Qt::TabFocus);
    // Goes straight to reject without looking at a running save, so it still works while Cancel is
    // disabled.
    QObject::connect(close, &QToolButton::clicked, dialog, &QDialog::reject);
    layout->addWidget(label, 1);
    layout->addWidget(close);
    return row;
}

QFrame *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setProperty("role", "hairline");
    line->setFixedHeight(1);
    return line;
}

} // namespace

// The constructor does not put this line in by itself; it comes in as the text, together with
// readable set to false.
const QString KivFileEditor::unreadablePlaceholder = QStringLiteral("// Binary or unreadable content");

KivFileEditor::KivFileEditor(const WebDAVItem &entry, const QString &text, bool readable, QWidget *context)
    : ScrimDialog(context), m_entry(entry), m_readable(readable)
{
    setObjectName(QStringLiteral("fileEditor"));
    const S s = S::of(context);
    const ColorScheme &colors = LumenoTheme::current().colors;
    auto *content = new QWidget(this);
    auto *layout = new QVBoxLayout(content);
    // No margins here, so that the divider runs from edge to edge; the body below brings its own
    // 16 pixels.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(titleRow(QStringLiteral("Editing: ") + entry.name, this, content));
    layout->addWidget(divider(content));

    auto *body = new QVBoxLayout();
    body->setContentsMargins(16, 16, 16, 16);
    body->setSpacing(12);
    m_text = new QPlainTextEdit(content);
    m_text->setObjectName(QStringLiteral("editorText"));
    m_text->setProperty("role", "editor");
    // Windows line breaks are shown as plain breaks and written back as they came.
    m_crlf = text.contains(QLatin1String("\r\n")) && text.count(QLatin1Char('\n')) == text.count(QLatin1String("\r\n"));
    // The flag is set only when every '\n' belongs to a "\r\n". "a\r\nb\r\n" counts 2 and 2, so it
    // is converted; "a\r\nb\n" counts 2 and 1, so the flag stays false. The replace works in
    // place, hence the copy of the const text.
    m_text->setPlainText(m_crlf ? QString(text).replace(QLatin1String("\r\n"), QLatin1String("\n")) : text);
    m_text->setLineWrapMode(QPlainTextEdit::NoWrap);
    QFont font(LumenoTheme::monoFont());
    font.setPointSize(13);
    font.setStyleHint(QFont::Monospace);
    m_text->setFont(font);
    body->addWidget(m_text, 1);

    // The comparison is case-sensitive. For other names m_handToAgent keeps its null, so users of
    // handToAgentButton() have to check it.
    if (entry.name.endsWith(QLatin1String(".md"))) {
        m_handToAgent = new QPushButton(Symbols::icon(Symbol::robot, colors.onPrimary, 20),
                                        s.get(QStringLiteral("kivHandToAgent")), content);
        m_handToAgent->setObjectName(QStringLiteral("handToAgent"));
        m_handToAgent->setProperty("variant", "primary");
        connect(m_handToAgent, &QPushButton::clicked, this, &KivFileEditor::handToAgentRequested);
        body->addWidget(m_handToAgent);
    }

    auto *actions = new QHBoxLayout();
    actions->addStretch(1);
    m_cancel = new QPushButton(s.get(QStringLiteral("kivCancel")), content);
    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    m_cancel->setProperty("variant", "text");
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    m_save = new QPushButton(Symbols::icon(Symbol::save, colors.onPrimary, 18), s.get(QStringLiteral("kivSaveChanges")),
                             content);
    m_save->setObjectName(QStringLiteral("saveButton"));
    m_save->setProperty("variant", "primary");
    // A child of the button but in no layout: it is drawn over the button, and _updateButtons has
    // to place it by hand.
    m_saveSpinner = new ProgressMark(16, m_save);
    m_saveSpinner->setColor(Qt::white);
    m_saveSpinner->hide();
    // Repeats the condition that enables the button, so no save is requested twice or for
    // unreadable content, however the click came about.
    connect(m_save, &QPushButton::clicked, this, [this] {
        if (!m_saving && m_readable)
            Q_EMIT saveRequested();
    });
    actions->addWidget(m_cancel);
    actions->addWidget(m_save);
    body->addLayout(actions);
    layout->addLayout(body, 1);

    auto *saveShortcut = new QShortcut(QKeySequence::Save, this);
    // The save key goes through click(), so it takes the same path and the same checks as the
    // mouse.
    connect(saveShortcut, &QShortcut::activated, m_save, [this] {
        if (m_save->isEnabled())
            m_save->click();
    });

    setContent(content, QSize(800, 700));
    // The whole allowed height: the text area takes what the other rows leave.
    panel()->setMinimumHeight(0);
    // Has to come after Cancel, Save and the spinner exist, since it uses all three. It also sets
    // the first state: with readable false, Save starts disabled.
    _updateButtons();
    m_text->setFocus();
}

QString KivFileEditor::text() const
{
    // The text area gives '\n' for each line end, including lines typed since opening, so with
    // m_crlf set "a\nb" leaves as "a\r\nb".
    const QString shown = m_text->toPlainText();
    return m_crlf ? QString(shown).replace(QLatin1Char('\n'), QLatin1String("\r\n")) : shown;
}

void KivFileEditor::setSaving(bool saving)
{
    // Nothing in the editor clears this flag. After a failed save the caller must pass false, or
    // Save, Cancel and Escape stay blocked.
    m_saving = saving;
    _updateButtons();
}

void KivFileEditor::keyPressEvent(QKeyEvent *event)
{
    // Escape is the Cancel button, which waits while a save runs.
    if (event->key() == Qt::Key_Escape && m_saving) {
        // Returning here keeps the key from the base class, where a dialog takes Escape as reject;
        // accepting it stops it from travelling on to a parent.
        event->accept();
        return;
    }
    ScrimDialog::keyPressEvent(event);
}

void KivFileEditor::_updateButtons()
{
    m_cancel->setEnabled(!m_saving);
    // Content that failed to decode is never written back over the file.
    m_save->setEnabled(!m_saving && m_readable);
    if (m_saving) {
        m_save->setIcon(QIcon());
        // Computed at each start because the button's height is known only after layout: a height
        // of 40 gives y = 12. The icon is removed first so that the two do not overlap.
        m_saveSpinner->move(16, (m_save->height() - 16) / 2);
        m_saveSpinner->show();
    } else {
        m_saveSpinner->hide();
        m_save->setIcon(Symbols::icon(Symbol::save, LumenoTheme::current().colors.onPrimary, 18));
    }
}

ScrimDialog *makePicturePlaceholder(const WebDAVItem &entry, QWidget *context)
{
    auto *dialog = new ScrimDialog(context);
    dialog->setObjectName(QStringLiteral("picturePlaceholder"));
    auto *content = new QWidget(dialog);
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(titleRow(entry.name, dialog, content));
    layout->addWidget(divider(content));
    auto *tile = new QLabel(content);
    tile->setObjectName(QStringLiteral("pictureTile"));
    tile->setFixedSize(160, 160);
    tile->setAlignment(Qt::AlignCenter);
    QColor symbolColor = LumenoTheme::current().colors.primary;
    symbolColor.setAlphaF(0.35f);
    // Rendered for the screen's pixel ratio, so the symbol stays sharp on scaled displays.
    tile->setPixmap(Symbols::pixmap(Symbol::picture, symbolColor, 96, tile->devicePixelRatioF()));
    layout->addStretch(1);
    layout->addWidget(tile, 0, Qt::AlignCenter);
    layout->addStretch(1);
    dialog->setContent(content, QSize(500, 600));
    return dialog;
}

ScrimDialog *makeProgressDialog(QWidget *context)
{
    auto *dialog = new ScrimDialog(context);
    dialog->setObjectName(QStringLiteral("progressDialog"));
    dialog->setDismissible(false);
    auto *content = new QWidget(dialog);
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->addWidget(new ProgressMark(40, content), 0, Qt::AlignCenter);
    // The mark of 40 plus a margin of 24 on both sides makes 88; change the three numbers
    // together.
    dialog->setContent(content, QSize(88, 88));
    return dialog;
}
