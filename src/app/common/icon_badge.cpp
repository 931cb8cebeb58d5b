/*
 * Stores the look of an icon and paints it on demand; the tinted picture is fetched only during
 * painting.
 */
#include "common/icon_badge.h"

#include "common/tinted_icon.h"

#include <QPainter>

IconBadge::IconBadge(int size, int radius, QWidget *parent) : QWidget(parent), m_radius(radius)
{
    setFixedSize(size, size);
}

void IconBadge::setLook(const QString &iconResource, const QColor &iconColor, const QColor &background)
{
    // Setting the same look again costs no repaint.
    if (m_icon == iconResource && m_iconColor == iconColor && m_background == background)
        return;
    m_icon = iconResource;
    m_iconColor = iconColor;
    m_background = background;
    update();
}

void IconBadge::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_background);
    painter.drawRoundedRect(rect(), m_radius, m_radius);
    // The icon takes 11/20 of the width, rounded down: a badge of 40 gives an icon of 22, set in
    // by 9 on both axes.
    const int iconSize = width() * 11 / 20;
    const QRect iconRect((width() - iconSize) / 2, (height() - iconSize) / 2, iconSize, iconSize);
    painter.drawPixmap(iconRect, TintedIcon::pixmap(m_icon, m_iconColor, iconSize, devicePixelRatioF()));
}
