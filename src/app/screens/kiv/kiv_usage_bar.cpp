/*
 * Draws the usage gauge: setUsage stores the values and asks for a repaint, and paintEvent reads
 * them.
 */
#include "screens/kiv/kiv_usage_bar.h"

#include "screens/kiv/kiv_drive_format.h"
#include "theme/lumeno_theme.h"

#include <QPainter>

KivUsageBar::KivUsageBar(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("usageBar"));
    setFixedHeight(6);
    setMinimumWidth(60);
}

void KivUsageBar::setUsage(double ratio, bool warn)
{
    m_ratio = ratio;
    m_warn = warn;
    update();
}

void KivUsageBar::paintEvent(QPaintEvent *)
{
    const ColorScheme &colors = LumenoTheme::current().colors;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QRectF track = rect();
    const qreal radius = track.height() / 2;
    painter.setBrush(colors.surfaceVariant);
    painter.drawRoundedRect(track, radius, radius);
    // Without this return, the minimum width below would show a dot for an empty drive.
    if (m_ratio <= 0)
        return;
    QRectF fill = track;
    // Never narrower than high, so both ends stay round: on a 200 by 6 track, 0.01 gives 2, raised
    // to 6.
    fill.setWidth(std::max(track.height(), track.width() * m_ratio));
    painter.setBrush(m_warn ? QColor(kiv::detail::alertRed) : colors.primary);
    painter.drawRoundedRect(fill, radius, radius);
}
