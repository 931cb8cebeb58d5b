#pragma once
#include "app_export.h"

#include <QPixmap>
#include <QRectF>
#include <QString>
#include <functional>

class QPainter;

// The one cache of the app's monochrome icon pictures (drawn symbols and tinted SVG icons):
// `draw` paints the icon into a square of `size` logical pixels once per `key`, size and pixel
// ratio; rows repaint the same few icons over and over while scrolling.
KIV_APP_EXPORT QPixmap cachedIconPixmap(const QString &key, int size, qreal devicePixelRatio,
                                        const std::function<void(QPainter &, const QRectF &)> &draw);
