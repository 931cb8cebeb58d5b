#pragma once
#include "app_export.h"

class QAbstractScrollArea;

// Scrolling views can be dragged with the mouse and the trackpad as well as by touch, besides
// being scrolled with the wheel.
namespace AppScrollBehavior {
KIV_APP_EXPORT void apply(QAbstractScrollArea *area);
}
