#pragma once
#include "app_export.h"
#include "common/completer.h"

#include <QCoroTask>
#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <vector>

class QStackedLayout;

// The window's navigation stack: push (awaiting the answer the route pops with), pop,
// replace the top route, replace the whole stack. A removed route's widget is deleted,
// unless it carries the property "keepAlive" (the one home view of the signed-in user).
class KIV_APP_EXPORT Navigator : public QWidget {
    Q_OBJECT
public:
    explicit Navigator(QWidget *home, QWidget *parent = nullptr);
    ~Navigator() override;

    // The navigator that shows `widget`, or the root navigator when it is not on one.
    static Navigator *of(const QWidget *widget);
    static Navigator *root();

    QCoro::Task<QVariant> push(QWidget *page);
    void pop(const QVariant &answer = QVariant());
    // Removes the route showing `page` (wherever it stands) with `answer`.
    void popRoute(QWidget *page, const QVariant &answer = QVariant());
    void replace(QWidget *page);
    void replaceAll(QWidget *page);

    bool canPop() const { return m_routes.size() > 1; }
    int depth() const { return int(m_routes.size()); }
    QWidget *top() const;
    QWidget *routeAt(int index) const;
    // The index of the route that shows `widget` (its page is the widget or holds it), or -1:
    // a screen that is no route any more drops the outcome of what it awaited.
    int indexOf(const QWidget *widget) const;

Q_SIGNALS:
    void routesChanged();

private:
    struct Route {
        QPointer<QWidget> page;
        QWidget *container;
        Completer<QVariant> answer;
    };
    QWidget *wrap(QWidget *page);
    void dispose(Route &route, const QVariant &answer);
    void showTop();

    QStackedLayout *m_layout;
    std::vector<Route> m_routes;
};
