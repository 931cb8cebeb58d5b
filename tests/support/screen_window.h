#pragma once
#include <common/global_keys.h>
#include <common/navigator.h>
#include <theme/font_loader.h>
#include <theme/lumeno_theme.h>

#include <QCoreApplication>
#include <QVBoxLayout>
#include <QWidget>

// A window that stands in for the root view in screen tests: the app-wide snack-bar host and the
// root navigation stack with `home` at its bottom, in the light or the dark theme of the edition.
class ScreenWindow : public QWidget {
public:
    explicit ScreenWindow(QWidget *home, QSize size = QSize(900, 1000))
    {
        setObjectName(QStringLiteral("screenWindow"));
        m_navigator = new Navigator(home, this);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(m_navigator);
        GlobalKeys::scaffoldMessengerKey() = this;
        GlobalKeys::rootNavigatorRef() = m_navigator;
        resize(size);
    }
    ~ScreenWindow() override
    {
        GlobalKeys::scaffoldMessengerKey() = nullptr;
        GlobalKeys::rootNavigatorRef() = nullptr;
        // What still awaits a route resumes now, so no coroutine outlives the test.
        delete m_navigator;
        QCoreApplication::sendPostedEvents();
    }

    Navigator *navigator() const { return m_navigator; }

    // Applies the theme the root view would; screens built afterwards take its colours.
    static void applyTheme(bool dark)
    {
        FontLoader::ensureLoaded();
        LumenoTheme::apply(dark ? LumenoTheme::dark() : LumenoTheme::light(QColor(0xFF1A1A2E), QColor(0xFF3EABDF)));
    }

private:
    Navigator *m_navigator;
};
