#pragma once
#include "app_export.h"

class QAbstractScrollArea;
class QScrollArea;
class QWidget;

// Scrolling views can be dragged with the mouse and the trackpad as well as by touch, besides
// being scrolled with the wheel.
namespace AppScrollBehavior {
KIV_APP_EXPORT void apply(QAbstractScrollArea *area);
// A frameless, see-through area that scrolls `content` up and down, and takes that behaviour.
KIV_APP_EXPORT QScrollArea *clearScrollArea(QWidget *content);
}
