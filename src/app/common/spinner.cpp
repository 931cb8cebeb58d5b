/*
 * Each timer tick moves an angle and requests a repaint of the arc; the show and hide events start
 * and stop the ticking.
 */
#include "common/spinner.h"

#include "theme/lumeno_theme.h"

#include <QPainter>

Spinner::Spinner(int size, QWidget *parent) : QWidget(parent), m_size(size)
{
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_timer.setInterval(16);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // Steps of 8 degrees every 16 ms close a turn in 45 ticks, about 0.7 seconds.
        m_angle = (m_angle + 8) % 360;
        update();
    });
}

void Spinner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal stroke = std::max(2.0, m_size / 10.0);
    const QRectF arc = QRectF(rect()).adjusted(stroke, stroke, -stroke, -stroke);
    // The theme is asked at each paint, so an unset colour is not fixed at construction.
    painter.setPen(QPen(m_color.value_or(LumenoTheme::current().colors.primary), stroke, Qt::SolidLine, Qt::RoundCap));
    painter.drawArc(arc, -m_angle * 16, 270 * 16);
}

void Spinner::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_timer.start();
}

void Spinner::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_timer.stop();
}
