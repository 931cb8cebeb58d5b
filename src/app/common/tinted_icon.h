#pragma once
#include "app_export.h"

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

// A monochrome vector icon of the app's resources (":/<path>.svg") painted in one colour.
// Pixmaps are drawn once per name, colour, size and pixel ratio.
namespace TintedIcon {
KIV_APP_EXPORT QPixmap pixmap(const QString &resource, const QColor &color, int size, qreal devicePixelRatio = 1.0);
KIV_APP_EXPORT QIcon icon(const QString &resource, const QColor &color, int size = 24);
}
