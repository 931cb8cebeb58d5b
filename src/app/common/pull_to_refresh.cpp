/*
 * Watches the scroll events of a view's viewport and remembers whether the gesture went far enough
 * past the top. The refresh runs when the gesture finishes, not while the view is still being
 * pulled.
 */
#include "common/pull_to_refresh.h"

#include <QAbstractScrollArea>
#include <QScrollEvent>
#include <QScroller>
#include <QScrollerProperties>

namespace {

constexpr qreal kPullDistance = 60;

class PullWatcher : public QObject {
public:
    // The scroll area is the parent, so the watcher and its callback live as long as the area.
    PullWatcher(QAbstractScrollArea *area, std::function<void()> refresh) : QObject(area), m_refresh(std::move(refresh))
    {
        // The top edge must give way even when the content is shorter than the view.
        QScroller *scroller = QScroller::scroller(area->viewport());
        QScrollerProperties properties = scroller->scrollerProperties();
        properties.setScrollMetric(QScrollerProperties::VerticalOvershootPolicy,
                                   QVariant::fromValue(QScrollerProperties::OvershootAlwaysOn));
        scroller->setScrollerProperties(properties);
        area->viewport()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::Scroll)
            return false;
        const auto *scroll = static_cast<QScrollEvent *>(event);
        // A new gesture must not inherit the mark of one before it.
        if (scroll->scrollState() == QScrollEvent::ScrollStarted)
            m_pulled = false;
        // Past the top the content position stays at 0 and the overshoot grows negative.
        if (scroll->contentPos().y() <= 0 && scroll->overshootDistance().y() <= -kPullDistance)
            m_pulled = true;
        // The mark stays once set: an overshoot of -75 that springs back to 0 before the end still
        // refreshes, while one of -40 does not.
        if (scroll->scrollState() == QScrollEvent::ScrollFinished && m_pulled) {
            // Cleared before the call, so a scroll event arriving during the refresh cannot run it
            // twice.
            m_pulled = false;
            m_refresh();
        }
        // The event is only observed; the view must still receive it to scroll.
        return false;
    }

private:
    std::function<void()> m_refresh;
    bool m_pulled = false;
};

} // namespace

namespace PullToRefresh {

void attach(QAbstractScrollArea *area, std::function<void()> refresh)
{
    new PullWatcher(area, std::move(refresh));
}

} // namespace PullToRefresh
