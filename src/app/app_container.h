#pragma once
#include "app_export.h"

#include <QWidget>

// The one app-wide wrapper around the content of every route. It shows its child unchanged;
// a route without content gets an empty box.
class KIV_APP_EXPORT AppContainer : public QWidget {
    Q_OBJECT
public:
    explicit AppContainer(QWidget *child, QWidget *parent = nullptr);
    QWidget *child() const { return m_child; }

private:
    QWidget *m_child;
};
