#include "common/app_scroll_behavior.h"

#include <QAbstractScrollArea>
#include <QScroller>

namespace AppScrollBehavior {

void apply(QAbstractScrollArea *area)
{
    QScroller::grabGesture(area->viewport(), QScroller::LeftMouseButtonGesture);
    QScroller::grabGesture(area->viewport(), QScroller::TouchGesture);
}

} // namespace AppScrollBehavior
