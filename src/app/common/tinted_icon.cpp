#include "common/tinted_icon.h"

#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <QSvgRenderer>

namespace TintedIcon {

QPixmap pixmap(const QString &resource, const QColor &color, int size, qreal devicePixelRatio)
{
    static QHash<QString, QPixmap> cache;
    const QString key = QStringLiteral("%1|%2|%3|%4").arg(resource, color.name(QColor::HexArgb)).arg(size).arg(devicePixelRatio);
    if (const auto it = cache.constFind(key); it != cache.constEnd())
        return *it;
    const int pixels = qRound(size * devicePixelRatio);
    QPixmap image(pixels, pixels);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        QSvgRenderer(resource).render(&painter, QRectF(0, 0, pixels, pixels));
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), color);
    }
    image.setDevicePixelRatio(devicePixelRatio);
    cache.insert(key, image);
    return image;
}

QIcon icon(const QString &resource, const QColor &color, int size)
{
    QIcon result;
    const qreal ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    result.addPixmap(pixmap(resource, color, size, ratio), QIcon::Normal);
    result.addPixmap(pixmap(resource, color, size, ratio), QIcon::Active);
    QColor disabled = color;
    disabled.setAlphaF(color.alphaF() * 0.4);
    result.addPixmap(pixmap(resource, disabled, size, ratio), QIcon::Disabled);
    return result;
}

} // namespace TintedIcon
