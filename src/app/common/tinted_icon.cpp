/*
 * Renders vector resources as single-colour pixmaps through the shared cache and combines them
 * into icons whose disabled state is faded.
 */
#include "common/tinted_icon.h"

#include "common/icon_pixmap_cache.h"

#include <QGuiApplication>
#include <QPainter>
#include <QSvgRenderer>

namespace TintedIcon {

QPixmap pixmap(const QString &resource, const QColor &color, int size, qreal devicePixelRatio)
{
    return cachedIconPixmap(resource + QLatin1Char('|') + color.name(QColor::HexArgb), size, devicePixelRatio,
                            [&](QPainter &painter, const QRectF &area) {
                                QSvgRenderer(resource).render(&painter, area);
                                // SourceIn keeps the alpha already painted and replaces the
                                // colour, so the flat fill takes on the drawing's shape, soft
                                // edges included.
                                painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
                                painter.fillRect(area, color);
                            });
}

QIcon icon(const QString &resource, const QColor &color, int size)
{
    QIcon result;
    const qreal ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    result.addPixmap(pixmap(resource, color, size, ratio), QIcon::Normal);
    result.addPixmap(pixmap(resource, color, size, ratio), QIcon::Active);
    QColor disabled = color;
    // Scales the colour's own alpha, so a half-transparent 0.5 becomes 0.2 instead of jumping to
    // 0.4.
    disabled.setAlphaF(color.alphaF() * 0.4);
    result.addPixmap(pixmap(resource, disabled, size, ratio), QIcon::Disabled);
    return result;
}

} // namespace TintedIcon
