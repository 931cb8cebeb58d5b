/*
 * Turns an arc by timer ticks that move the angle and request a repaint; the timer runs between
 * the show and hide events.
 */
#include "common/progress_spinner.h"

#include <QPainter>

ProgressSpinner::ProgressSpinner(int diameter, qreal strokeWidth, QWidget *parent) : QWidget(parent), m_stroke(strokeWidth)
{
    setFixedSize(diameter, diameter);
    m_timer.setInterval(16);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_angle = (m_angle + 6) % 360;
        update();
    });
}

void ProgressSpinner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(palette().color(QPalette::Highlight), m_stroke);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    // Half the pen lies outside the arc's path, so a stroke of 2 needs an inset of 1.5 to stay
    // within the widget.
    const qreal inset = m_stroke / 2 + 0.5;
    // Angles are in sixteenths of a degree: 270 * 16 is three quarters of a circle.
    painter.drawArc(QRectF(rect()).adjusted(inset, inset, -inset, -inset), -m_angle * 16, 270 * 16);
}

void ProgressSpinner::showEvent(QShowEvent *event)
{
    m_timer.start();
    QWidget::showEvent(event);
}

void ProgressSpinner::hideEvent(QHideEvent *event)
{
    m_timer.stop();
    QWidget::hideEvent(event);
}
