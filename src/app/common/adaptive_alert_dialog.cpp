#include "common/adaptive_alert_dialog.h"

#include "common/adaptive_dialog.h"
#include "common/dialog_answer.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QFrame *hairline(QFrame::Shape shape)
{
    auto *line = new QFrame();
    line->setProperty("role", QStringLiteral("hairline"));
    line->setFrameShape(QFrame::NoFrame);
    if (shape == QFrame::HLine)
        line->setFixedHeight(1);
    else
        line->setFixedWidth(1);
    return line;
}

QLabel *centredLabel(const QString &role)
{
    auto *label = new QLabel();
    label->setProperty("role", role);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    return label;
}

} // namespace

AdaptiveAlertDialog::AdaptiveAlertDialog(const QString &title, QWidget *parent)
    : QDialog(parent), m_body(new QVBoxLayout()), m_title(centredLabel(QStringLiteral("alertTitle"))),
      m_message(centredLabel(QStringLiteral("alertMessage"))), m_actionRow(new QHBoxLayout())
{
    setObjectName(QStringLiteral("alertDialog"));
    setWindowTitle(title);
    setModal(true);
    // The width of a desktop alert; long texts wrap and make it taller.
    setFixedWidth(380);

    m_title->setText(title);
    m_message->hide();
    m_body->setContentsMargins(28, 24, 28, 20);
    m_body->setSpacing(10);
    m_body->addWidget(m_title);
    m_body->addWidget(m_message);

    m_actionRow->setContentsMargins(0, 0, 0, 0);
    m_actionRow->setSpacing(0);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(m_body);
    // Any height beyond what wrapped text needs goes below the text, never between the lines.
    layout->addStretch(1);
    layout->addWidget(hairline(QFrame::HLine));
    layout->addLayout(m_actionRow);
}

void AdaptiveAlertDialog::setMessage(const QString &message)
{
    m_message->setText(message);
    m_message->setVisible(!message.isEmpty());
}

void AdaptiveAlertDialog::addContent(QWidget *content)
{
    m_body->addSpacing(4);
    m_body->addWidget(content);
}

QPushButton *AdaptiveAlertDialog::addAction(QPushButton *action)
{
    if (!m_actions.isEmpty())
        m_actionRow->addWidget(hairline(QFrame::VLine));
    m_actionRow->addWidget(action, 1);
    m_actions.append(action);
    return action;
}

QString AdaptiveAlertDialog::title() const
{
    return m_title->text();
}

QString AdaptiveAlertDialog::message() const
{
    return m_message->text();
}

QCoro::Task<int> AdaptiveAlertDialog::ask(AdaptiveAlertDialog *dialog)
{
    return askDialog(dialog);
}

QCoro::Task<bool> AdaptiveAlertDialog::confirm(QWidget *parent, QString title, QString message, QString cancelLabel,
                                               QString confirmLabel, bool destructive)
{
    auto *dialog = new AdaptiveAlertDialog(title, parent);
    dialog->setMessage(message);
    dialog->addAction(adaptiveDialogAction(cancelLabel, [dialog] { dialog->reject(); }));
    dialog->addAction(adaptiveDialogAction(confirmLabel, [dialog] { dialog->accept(); }, true, destructive));
    co_return co_await ask(dialog) == QDialog::Accepted;
}
