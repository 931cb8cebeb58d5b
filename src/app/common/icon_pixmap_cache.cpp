/*
 * Looks a picture up in a static hash and draws it only on a miss; entries stay until the program
 * ends.
 */
#include "common/icon_pixmap_cache.h"

#include <QHash>
#include <QPainter>

QPixmap cachedIconPixmap(const QString &key, int size, qreal devicePixelRatio,
                         const std::function<void(QPainter &, const QRectF &)> &draw)
{
    static QHash<QString, QPixmap> cache;
    const QString fullKey = QStringLiteral("%1|%2|%3").arg(key).arg(size).arg(devicePixelRatio);
    if (const auto it = cache.constFind(fullKey); it != cache.constEnd())
        return *it;
    // Size 20 at ratio 1.5 gives 30 by 30 pixels, and draw is handed that device-pixel rectangle.
    const int pixels = qRound(size * devicePixelRatio);
    QPixmap image(pixels, pixels);
    image.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the image is changed and stored.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        draw(painter, QRectF(0, 0, pixels, pixels));
    }
    image.setDevicePixelRatio(devicePixelRatio);
    cache.insert(fullKey, image);
    return image;
}
