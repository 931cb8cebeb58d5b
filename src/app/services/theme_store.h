#pragma once
#include "app_export.h"

#include <QCoroTask>
#include <QObject>

enum class ThemeMode { system, light, dark };

// The stored theme mode ("app_theme_mode": 0 system, 1 light, 2 dark). Nothing in this
// edition writes it; it is read once at start.
class KIV_APP_EXPORT ThemeStore : public QObject {
    Q_OBJECT
public:
    static ThemeStore &instance();
    ThemeMode themeMode() const { return m_themeMode; }
    // Raises on an unreadable store or a stored mode outside 0 to 2; the mode then stays.
    QCoro::Task<> init();
    void resetForTest() { m_themeMode = ThemeMode::system; }

Q_SIGNALS:
    void changed();

private:
    ThemeMode m_themeMode = ThemeMode::system;
};
