#pragma once
#include "app_export.h"

#include <QPointer>
#include <QWidget>

class Navigator;

// The root view: the navigation stack with its home, the theme and the language of the app,
// and the snack-bar host. It follows the theme and locale stores.
class KIV_APP_EXPORT LumenoApp : public QWidget {
    Q_OBJECT
public:
    explicit LumenoApp(bool isLoggedIn, QWidget *parent = nullptr);
    ~LumenoApp() override;

    bool isLoggedIn() const { return m_isLoggedIn; }
    Navigator *navigator() const { return m_navigator; }

    static QColor brandPrimary();
    static QColor brandSecondary();

private:
    void rebuild();

    const bool m_isLoggedIn;
    Navigator *m_navigator = nullptr;
};
