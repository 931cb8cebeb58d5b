/*
 * Builds a fixed-width modal alert whose text part scrolls above a pinned row of buttons. Setters
 * fill the body and the row, and the height is worked out from the wrapped text: just before the
 * dialog is shown, and again when its text, content, font or style changes while that matters.
 * confirm() wires two buttons to reject() and accept(), and ask() turns the code the dialog
 * finishes with into the awaited answer.
 */
#include "common/adaptive_alert_dialog.h"

#include "common/adaptive_dialog.h"
#include "common/app_scroll_behavior.h"
#include "common/dialog_answer.h"
#include "common/wrapping_label.h"

#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// Made without a parent; the layout it is added to gives it one. Only the thin side is fixed, so
// the other side stretches with the layout.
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
    auto *label = new WrappingLabel();
    label->setProperty("role", role);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    return label;
}

// Room kept between the dialog and the edges of the window it covers.
constexpr int kWindowMargin = 24;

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

    m_title->setObjectName(QStringLiteral("alertTitle"));
    m_title->setText(title);
    m_message->setObjectName(QStringLiteral("alertMessage"));
    m_message->hide();
    auto *body = new QWidget();
    body->setObjectName(QStringLiteral("alertBodyContent"));
    body->setLayout(m_body);
    m_body->setContentsMargins(28, 24, 28, 20);
    m_body->setSpacing(10);
    m_body->addWidget(m_title);
    m_body->addWidget(m_message);
    // Any height beyond what wrapped text needs goes below the text, never between the lines.
    m_body->addStretch(1);

    // Title, text and content scroll together when the window is too short for them.
    m_scroll = AppScrollBehavior::clearScrollArea(body);
    m_scroll->setObjectName(QStringLiteral("alertBody"));

    m_actionRow->setContentsMargins(0, 0, 0, 0);
    m_actionRow->setSpacing(0);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The stretch gives spare height to the body, so the action row keeps its own height at the
    // bottom.
    layout->addWidget(m_scroll, 1);
    layout->addWidget(hairline(QFrame::HLine));
    layout->addLayout(m_actionRow);
}

// The limit comes from the parent's window, or from the screen when there is no parent: a window
// 600 high leaves 600 - 2 * 24 = 552. With no screen either, there is no limit.
int AdaptiveAlertDialog::availableHeight() const
{
    const QWidget *owner = parentWidget() ? parentWidget()->window() : nullptr;
    if (owner)
        return owner->height() - 2 * kWindowMargin;
    const QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry().height() - 2 * kWindowMargin : QWIDGETSIZE_MAX;
}

void AdaptiveAlertDialog::fitToContent()
{
    // The body's height at the dialog's width, as far as the window allows; the rest scrolls.
    QWidget *body = m_scroll->widget();
    // Equal minimum and maximum mean the width is fixed, and that value holds even before the
    // first layout has run.
    const int width = minimumWidth() == maximumWidth() ? minimumWidth() : std::max(this->width(), sizeHint().width());
    const int bodyHeight = body->hasHeightForWidth() ? body->heightForWidth(width) : body->sizeHint().height();
    // The 1 is the hairline above the actions.
    const int actionsHeight = 1 + m_actionRow->sizeHint().height();
    const int wanted = bodyHeight + actionsHeight;
    // With a body of 200 and actions of 45, 245 is wanted. A window 200 high allows 152, so the
    // body scrolls; one 100 high allows 52, but the floor of 45 + 40 = 85 wins and keeps a strip
    // of text in view.
    const int height = std::max(actionsHeight + 40, std::min(wanted, availableHeight()));
    // The second test catches a height that already matches by chance but is not fixed yet.
    if (height != this->height() || minimumHeight() != height)
        setFixedHeight(height);
}

void AdaptiveAlertDialog::setVisible(bool visible)
{
    // Sized before it is shown, so that it is placed in the middle of its window at that size.
    if (visible) {
        // Polishing applies the style's fonts first; otherwise the text would be measured with the
        // wrong ones.
        ensurePolished();
        fitToContent();
    }
    QDialog::setVisible(visible);
}

bool AdaptiveAlertDialog::event(QEvent *event)
{
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        fitToContent();
    return QDialog::event(event);
}

void AdaptiveAlertDialog::setMessage(const QString &message)
{
    m_message->setText(message);
    // A hidden label takes no room in the layout, so an empty message leaves no gap.
    m_message->setVisible(!message.isEmpty());
    if (isVisible())
        fitToContent();
}

void AdaptiveAlertDialog::addContent(QWidget *content)
{
    // Above the stretch that closes the body.
    const int end = m_body->count() - 1;
    // With title, message and stretch, end is 2: the spacing goes to 2, the content to 3, and the
    // stretch moves to 4 and stays last.
    m_body->insertSpacing(end, 4);
    m_body->insertWidget(end + 1, content);
    if (isVisible())
        fitToContent();
}

QPushButton *AdaptiveAlertDialog::addAction(QPushButton *action)
{
    // A divider goes before each action but the first, so three actions get two dividers.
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
