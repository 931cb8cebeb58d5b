#pragma once
#include "app_export.h"

#include <functional>

class QAbstractScrollArea;

// Pull-to-refresh where the platform's scroll gesture gives one: pulling the view down past its
// top by a short distance (touch, or a mouse drag through AppScrollBehavior) runs `refresh`
// once the gesture ends. Keyboard users have their own shortcut on the screen.
namespace PullToRefresh {
KIV_APP_EXPORT void attach(QAbstractScrollArea *area, std::function<void()> refresh);
}
