/*
 * Covers a window with a scrim and slides a panel up from its bottom edge. showAndWait() places
 * the sheet, starts the animation, moves the focus inside and suspends until the sheet is
 * dismissed or destroyed. Scrim clicks, Escape and long drags all end in dismiss(), which releases
 * the waiter first and then slides the panel out and deletes the sheet. Event filters on the panel
 * and the window handle dragging and resizing.
 */
#include "common/bottom_sheet.h"

#include "common/completer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QStyleOption>
#include <QVBoxLayout>

namespace {
constexpr int kMaxWidth = 640;
// Pixels the panel must be dragged past: a drag of 61 closes it, one of 60 lets it return.
constexpr int kDragToClose = 60;
}

// `context` must not be null: its window becomes the parent, and both that window and the panel
// are watched through eventFilter().
BottomSheet::BottomSheet(QWidget *content, QWidget *context)
    : QWidget(context->window()), m_panel(new QFrame(this)), m_animation(new QPropertyAnimation(m_panel, "pos", this))
{
    setProperty("kivRole", QStringLiteral("scrim"));
    setAttribute(Qt::WA_StyledBackground);
    setFocusPolicy(Qt::StrongFocus);
    m_panel->setProperty("kivRole", QStringLiteral("sheet"));
    m_panel->setAttribute(Qt::WA_StyledBackground);
    auto *handle = new QFrame(m_panel);
    handle->setProperty("kivRole", QStringLiteral("sheetHandle"));
    handle->setFixedSize(40, 4);
    auto *layout = new QVBoxLayout(m_panel);
    layout->setContentsMargins(24, 10, 24, 24);
    layout->setSpacing(12);
    layout->addWidget(handle, 0, Qt::AlignHCenter);
    layout->addWidget(content);
    m_panel->installEventFilter(this);
    parentWidget()->installEventFilter(this);
    m_animation->setDuration(180);
    m_animation->setEasingCurve(QEasingCurve::OutCubic);
    hide();
}

// In a window of 1000 by 700, a panel that asks for a height of 300 rests at x 180, y 400, 640
// wide. A smaller window caps both sides.
QRect BottomSheet::restingGeometry() const
{
    const int width = qMin(kMaxWidth, this->width());
    const int height = qMin(m_panel->sizeHint().height(), this->height());
    return {(this->width() - width) / 2, this->height() - height, width, height};
}

void BottomSheet::place()
{
    setGeometry(parentWidget()->rect());
    // A running or closing animation owns the panel's position, so only the scrim follows the
    // window then.
    if (m_animation->state() != QAbstractAnimation::Running && !m_closing)
        m_panel->setGeometry(restingGeometry());
}

QCoro::Task<> BottomSheet::showAndWait(BottomSheet *sheet)
{
    const Completer<bool> closed;
    connect(sheet, &BottomSheet::dismissed, sheet, [closed] { closed.complete(true); });
    // Covers a sheet deleted without dismiss(), for instance along with its window. After a normal
    // close this second completion is ignored.
    connect(sheet, &QObject::destroyed, [closed] { closed.complete(false); });
    // Read before the sheet takes the focus, so that dismiss() can give it back.
    sheet->m_previousFocus = QApplication::focusWidget();
    sheet->place();
    sheet->show();
    sheet->raise();
    const QRect rest = sheet->restingGeometry();
    // Starts one panel height lower, just below the window's edge: y 700 for a rest position of
    // 400.
    sheet->m_panel->setGeometry(rest.translated(0, rest.height()));
    sheet->m_animation->setStartValue(sheet->m_panel->pos());
    sheet->m_animation->setEndValue(rest.topLeft());
    sheet->m_animation->start();
    const QList<QWidget *> stops = sheet->tabStops();
    // Without a Tab stop the sheet itself takes the focus, so that Escape still reaches
    // keyPressEvent().
    if (stops.isEmpty())
        sheet->setFocus(Qt::PopupFocusReason);
    else
        stops.first()->setFocus(Qt::PopupFocusReason);
    co_await closed;
}

void BottomSheet::dismiss()
{
    if (m_closing)
        return;
    m_closing = true;
    if (m_previousFocus)
        m_previousFocus->setFocus();
    // The waiter resumes inside this signal, so the closing flag and the old focus are set before
    // it.
    Q_EMIT dismissed();
    m_animation->stop();
    // Starts from where the panel is now, which may be halfway through opening or dragged down.
    m_animation->setStartValue(m_panel->pos());
    m_animation->setEndValue(QPoint(m_panel->x(), height()));
    // Connected only here, so the end of the opening animation does not delete the sheet.
    connect(m_animation, &QPropertyAnimation::finished, this, &QObject::deleteLater);
    m_animation->start();
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

bool BottomSheet::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        place();
    } else if (watched == m_panel) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            // Global coordinates, because the panel moves under the pointer and local ones would
            // shift with it.
            m_dragStartY = static_cast<QMouseEvent *>(event)->globalPosition().toPoint().y();
            break;
        case QEvent::MouseMove:
            if (m_dragStartY) {
                const int dy = static_cast<QMouseEvent *>(event)->globalPosition().toPoint().y() - *m_dragStartY;
                // Upward movement counts as 0, so the panel never rises above its resting place.
                m_panel->move(m_panel->x(), restingGeometry().y() + qMax(0, dy));
            }
            break;
        case QEvent::MouseButtonRelease:
            if (m_dragStartY) {
                const int dy = static_cast<QMouseEvent *>(event)->globalPosition().toPoint().y() - *m_dragStartY;
                m_dragStartY.reset();
                if (dy > kDragToClose)
                    dismiss();
                else
                    m_panel->move(restingGeometry().topLeft());
            }
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void BottomSheet::mousePressEvent(QMouseEvent *event)
{
    // Presses the panel's widgets don't take travel up to here; the test keeps them from closing
    // the sheet.
    if (!m_panel->geometry().contains(event->position().toPoint()))
        dismiss();
}

QList<QWidget *> BottomSheet::tabStops() const
{
    QList<QWidget *> stops;
    // The focus chain is a ring, so the walk ends when it comes back to the sheet.
    for (QWidget *w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain())
        if (m_panel->isAncestorOf(w) && w->isVisibleTo(m_panel) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus))
            stops.append(w);
    return stops;
}

bool BottomSheet::focusNextPrevChild(bool next)
{
    const QList<QWidget *> stops = tabStops();
    // True even with nowhere to go: the key counts as handled and the focus stays in the sheet.
    if (stops.isEmpty())
        return true;
    const qsizetype at = stops.indexOf(QApplication::focusWidget());
    const qsizetype step = next ? 1 : -1;
    // From outside the stops, Tab enters at the first and Backtab at the last. Adding the size
    // keeps the index from going negative: with three stops, back from 0 gives (0 - 1 + 3) % 3 =
    // 2.
    const qsizetype to = at < 0 ? (next ? 0 : stops.size() - 1) : (at + step + stops.size()) % stops.size();
    stops[to]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void BottomSheet::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        dismiss();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // A button that does not take Return itself (outside a dialog) still answers it here.
        if (auto *button = qobject_cast<QAbstractButton *>(QApplication::focusWidget()); button && m_panel->isAncestorOf(button)) {
            button->click();
            return;
        }
        break;
    default:
        break;
    }
    QWidget::keyPressEvent(event);
}

void BottomSheet::paintEvent(QPaintEvent *)
{
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}
