/*
 * A timer advances an angle and asks for a repaint, which draws the arc at that angle; showing and
 * hiding the widget start and stop the timer.
 */
#include "common/progress_mark.h"

#include <QPainter>

ProgressMark::ProgressMark(int diameter, QWidget *parent) : QWidget(parent), m_diameter(diameter)
{
    setFixedSize(diameter, diameter);
    setAttribute(Qt::WA_TranslucentBackground);
    // A mark inside a button lets the button take the clicks.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_timer.setInterval(16);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // Steps of 6 degrees every 16 ms make a full turn in 60 ticks, about a second.
        m_angle = (m_angle + 6) % 360;
        update();
    });
}

void ProgressMark::setColor(const QColor &color)
{
    m_color = color;
    update();
}

void ProgressMark::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A tenth of the diameter, but at least 2: a mark of 40 gets 4, one of 16 gets 2.
    const qreal stroke = qMax(2.0, m_diameter / 10.0);
    QPen pen(m_color.isValid() ? m_color : palette().color(QPalette::Highlight), stroke);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    const QRectF arc = QRectF(rect()).adjusted(stroke, stroke, -stroke, -stroke);
    // drawArc counts sixteenths of a degree, anticlockwise; the minus sign makes the three-quarter
    // arc turn clockwise.
    painter.drawArc(arc, -m_angle * 16, 270 * 16);
}

void ProgressMark::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_timer.start();
}

void ProgressMark::hideEvent(QHideEvent *event)
{
    m_timer.stop();
    QWidget::hideEvent(event);
}
