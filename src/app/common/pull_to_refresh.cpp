#include "common/pull_to_refresh.h"

#include <QAbstractScrollArea>
#include <QMouseEvent>
#include <QScrollBar>
#include <optional>

namespace {

constexpr int kPullDistance = 80;

class PullWatcher : public QObject {
public:
    PullWatcher(QAbstractScrollArea *area, std::function<void()> refresh)
        : QObject(area), m_area(area), m_refresh(std::move(refresh))
    {
        area->viewport()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto *mouse = static_cast<QMouseEvent *>(event);
            if (mouse->button() == Qt::LeftButton && m_area->verticalScrollBar()->value() == m_area->verticalScrollBar()->minimum())
                m_startY = mouse->globalPosition().y();
            break;
        }
        case QEvent::MouseButtonRelease: {
            auto *mouse = static_cast<QMouseEvent *>(event);
            const bool pulled = m_startY && mouse->globalPosition().y() - *m_startY > kPullDistance
                                && m_area->verticalScrollBar()->value() == m_area->verticalScrollBar()->minimum();
            m_startY.reset();
            if (pulled)
                m_refresh();
            break;
        }
        default:
            break;
        }
        return false;
    }

private:
    QAbstractScrollArea *m_area;
    std::function<void()> m_refresh;
    std::optional<qreal> m_startY;
};

} // namespace

namespace PullToRefresh {

void attach(QAbstractScrollArea *area, std::function<void()> refresh)
{
    new PullWatcher(area, std::move(refresh));
}

} // namespace PullToRefresh
