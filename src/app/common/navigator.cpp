/*
 * Holds the routes in a vector whose last entry is on screen, each with its page, container and
 * pending answer. Operations that remove a route first show the new top and only then dispose of
 * the old one. The constructor adds the home route and the removing calls leave at least one, so
 * the stack is not empty between calls.
 */
#include "common/navigator.h"

#include "app_container.h"
#include "common/global_keys.h"

#include <QStackedLayout>

Navigator::Navigator(QWidget *home, QWidget *parent) : QWidget(parent), m_layout(new QStackedLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_routes.push_back({home, wrap(home), {}});
    showTop();
}

Navigator::~Navigator()
{
    // Keep-alive pages outlive the stack that showed them.
    // Whoever awaits a route still shown gets no answer; it resumes on the next turn of the
    // event loop, so its coroutine ends instead of waiting for ever.
    for (Route &route : m_routes) {
        if (route.page && route.page->property("keepAlive").toBool())
            route.page->setParent(nullptr);
        route.answer.completeLater(QVariant());
    }
}

Navigator *Navigator::of(const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->parentWidget())
        if (auto *nav = qobject_cast<Navigator *>(const_cast<QWidget *>(w)))
            return nav;
    return root();
}

Navigator *Navigator::root()
{
    return GlobalKeys::rootNavigator();
}

QWidget *Navigator::wrap(QWidget *page)
{
    auto *container = new AppContainer(page, this);
    m_layout->addWidget(container);
    return container;
}

void Navigator::dispose(Route &route, const QVariant &answer)
{
    // A keep-alive page must leave the container before that is deleted, or it would go with it as
    // a child. The answer comes last, so whoever it wakes finds the stack already settled.
    m_layout->removeWidget(route.container);
    if (route.page && route.page->property("keepAlive").toBool()) {
        route.page->hide();
        route.page->setParent(nullptr);
    }
    route.container->hide();
    route.container->deleteLater();
    route.answer.complete(answer);
}

void Navigator::showTop()
{
    if (!m_routes.empty()) {
        m_layout->setCurrentWidget(m_routes.back().container);
        if (m_routes.back().page)
            m_routes.back().page->setFocus();
    }
    Q_EMIT routesChanged();
}

QWidget *Navigator::top() const
{
    return m_routes.empty() ? nullptr : m_routes.back().page.data();
}

QWidget *Navigator::routeAt(int index) const
{
    // Null also comes back for a valid index whose page has been destroyed, because the route
    // holds it weakly.
    return index >= 0 && index < int(m_routes.size()) ? m_routes[index].page.data() : nullptr;
}

int Navigator::indexOf(const QWidget *widget) const
{
    // Searches from the top down, so the uppermost match wins; a null widget ends the loop at once
    // and gives -1.
    for (int i = int(m_routes.size()) - 1; i >= 0 && widget; --i) {
        const QWidget *page = m_routes[i].page;
        if (page && (page == widget || page->isAncestorOf(widget)))
            return i;
    }
    return -1;
}

QCoro::Task<QVariant> Navigator::push(QWidget *page)
{
    m_routes.push_back({page, wrap(page), {}});
    // The coroutine awaits its own copy, because the vector may reallocate or drop the route
    // before the answer arrives.
    const Completer<QVariant> answer = m_routes.back().answer;
    showTop();
    co_return co_await answer;
}

void Navigator::pop(const QVariant &answer)
{
    if (m_routes.size() <= 1)
        return;
    // Copied out first, as dispose still needs the container and the completer after the entry is
    // gone.
    Route route = m_routes.back();
    m_routes.pop_back();
    showTop();
    dispose(route, answer);
}

void Navigator::popRoute(QWidget *page, const QVariant &answer)
{
    for (auto it = m_routes.begin(); it != m_routes.end(); ++it) {
        if (it->page == page && m_routes.size() > 1) {
            // Erasing invalidates the iterator, hence the copy before it and the return after it.
            // A page that is the only route stays.
            Route route = *it;
            m_routes.erase(it);
            showTop();
            dispose(route, answer);
            return;
        }
    }
}

void Navigator::replace(QWidget *page)
{
    Route old = m_routes.back();
    // The depth stays the same; whoever awaited the old route gets an empty QVariant.
    m_routes.back() = {page, wrap(page), {}};
    showTop();
    dispose(old, QVariant());
}

void Navigator::replaceAll(QWidget *page)
{
    std::vector<Route> old;
    old.swap(m_routes);
    m_routes.push_back({page, wrap(page), {}});
    showTop();
    // The old routes end from the top down, each with an empty answer, after the new page is
    // showing.
    for (auto it = old.rbegin(); it != old.rend(); ++it)
        dispose(*it, QVariant());
}
