#pragma once
#include "app_export.h"

#include <QColor>

class QWidget;

// Colour shortcuts for screens: the primary and surface colours of the theme in force.
namespace ThemeExt {
KIV_APP_EXPORT QColor primary(const QWidget *context = nullptr);
KIV_APP_EXPORT QColor surface(const QWidget *context = nullptr);
}
