#include "common/app_scroll_behavior.h"

#include <QAbstractScrollArea>
#include <QScrollArea>
#include <QScroller>

namespace AppScrollBehavior {

void apply(QAbstractScrollArea *area)
{
    QScroller::grabGesture(area->viewport(), QScroller::LeftMouseButtonGesture);
    QScroller::grabGesture(area->viewport(), QScroller::TouchGesture);
}

QScrollArea *clearScrollArea(QWidget *content)
{
    auto *scroll = new QScrollArea();
    scroll->setProperty("role", QStringLiteral("clearScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // No tab stop of its own: Tab goes from control to control and the area follows the focus.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    apply(scroll);
    scroll->setWidget(content);
    return scroll;
}

} // namespace AppScrollBehavior
