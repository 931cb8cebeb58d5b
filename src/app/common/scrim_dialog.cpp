/*
 * Covers a window with a frameless dialog that paints a dimmed picture of that window and centres
 * a panel on it. Showing the dialog takes the picture and places the panel; a resize places the
 * panel again. An event filter on the window makes the cover follow it while the dialog is
 * visible.
 */
#include "common/scrim_dialog.h"

#include "common/app_scroll_behavior.h"
#include "common/dialog_answer.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

// A null context gives a dialog without a window to cover: it has no picture and keeps its own
// geometry.
ScrimDialog::ScrimDialog(QWidget *context)
    : QDialog(context ? context->window() : nullptr, Qt::FramelessWindowHint | Qt::Dialog),
      m_window(context ? context->window() : nullptr), m_panel(new QWidget(this))
{
    setModal(true);
    m_panel->setObjectName(QStringLiteral("dialogPanel"));
    m_panel->setAttribute(Qt::WA_StyledBackground);
    auto *layout = new QVBoxLayout(m_panel);
    layout->setContentsMargins(0, 0, 0, 0);
    if (m_window)
        m_window->installEventFilter(this);
}

void ScrimDialog::setContent(QWidget *content, QSize maxSize)
{
    m_maxSize = maxSize;
    // Content that the window is too small for scrolls inside the panel.
    QScrollArea *scroll = AppScrollBehavior::clearScrollArea(content);
    scroll->setObjectName(QStringLiteral("dialogPanelScroll"));
    m_panel->layout()->addWidget(scroll);
    placePanel();
}

void ScrimDialog::cover()
{
    if (!m_window)
        return;
    // mapToGlobal of the origin gives the window's content corner, so the cover leaves out the
    // frame and title bar.
    setGeometry(QRect(m_window->mapToGlobal(QPoint(0, 0)), m_window->size()));
    // The window behind, dimmed, drawn once per size: no compositor is needed for see-through.
    m_backdrop = m_window->grab();
    QPainter painter(&m_backdrop);
    painter.fillRect(m_backdrop.rect(), QColor(0, 0, 0, 110));
}

void ScrimDialog::placePanel()
{
    const QSize area = size();
    const int margin = 24;
    // A window of 1000 by 700 with a maximum of 480 by 800 gives a panel of 480 by 652 at (260,
    // 24).
    int width = std::min(m_maxSize.width(), area.width() - 2 * margin);
    int height = std::min(m_maxSize.height(), area.height() - 2 * margin);
    // A window narrower than both margins would give a negative size.
    width = std::max(width, 0);
    height = std::max(height, 0);
    const int x = (area.width() - width) / 2;
    m_panel->setGeometry(x, (area.height() - height) / 2, width, height);
}

void ScrimDialog::showEvent(QShowEvent *event)
{
    // The cover sets the dialog's size, from which placePanel then works.
    cover();
    placePanel();
    QDialog::showEvent(event);
}

void ScrimDialog::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    placePanel();
}

void ScrimDialog::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Without a window there is no picture, so a half-transparent fill stands in.
    if (m_backdrop.isNull())
        painter.fillRect(rect(), QColor(0, 0, 0, 110));
    else
        painter.drawPixmap(0, 0, m_backdrop);
}

void ScrimDialog::mousePressEvent(QMouseEvent *event)
{
    // Presses on the panel itself go on to QDialog and never dismiss.
    if (m_dismissible && !m_panel->geometry().contains(event->position().toPoint()))
        reject();
    else
        QDialog::mousePressEvent(event);
}

void ScrimDialog::keyPressEvent(QKeyEvent *event)
{
    // QDialog would reject on Escape, so the key is swallowed here.
    if (event->key() == Qt::Key_Escape && !m_dismissible)
        return;
    QDialog::keyPressEvent(event);
}

bool ScrimDialog::eventFilter(QObject *watched, QEvent *event)
{
    // A hidden dialog skips this, as showEvent takes a fresh picture anyway.
    if (watched == m_window && (event->type() == QEvent::Resize || event->type() == QEvent::Move) && isVisible())
        cover();
    return QDialog::eventFilter(watched, event);
}

QCoro::Task<int> ScrimDialog::ask(ScrimDialog *dialog)
{
    return askDialog(dialog);
}
