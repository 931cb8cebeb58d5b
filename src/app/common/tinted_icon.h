#pragma once
#include "app_export.h"

#include <QColor>
#include <QIcon>
#include <QString>

// One of the app's line icons (resources/icons/<name>.svg) drawn in `color`, so marks follow
// the theme's colours instead of carrying their own.
KIV_APP_EXPORT QIcon tintedIcon(const QString &name, const QColor &color, int size = 24);
