#pragma once
#include "app_export.h"

#include <functional>

class QAbstractScrollArea;

// The desktop form of pull-to-refresh: dragging the view down by more than a short distance
// while it shows its top runs `refresh` when the drag ends.
namespace PullToRefresh {
KIV_APP_EXPORT void attach(QAbstractScrollArea *area, std::function<void()> refresh);
}
