/*
 * Loads the saved theme mode into the one store of the process and announces it with changed().
 */
#include "services/theme_store.h"

#include "platform/preferences.h"

#include <stdexcept>

ThemeStore &ThemeStore::instance()
{
    static ThemeStore store;
    return store;
}

QCoro::Task<> ThemeStore::init()
{
    Preferences *prefs = co_await Preferences::instance();
    const std::optional<qint64> stored = prefs->getInt(QStringLiteral("app_theme_mode"));
    if (!stored)
        co_return;
    // Checked before the cast: a stored 3 throws while the mode is unchanged and no signal has
    // gone out.
    if (*stored < 0 || *stored > 2)
        throw std::range_error(QStringLiteral("RangeError (index): Invalid value: Not in inclusive range 0..2: %1")
                                   .arg(*stored)
                                   .toStdString());
    m_themeMode = static_cast<ThemeMode>(*stored);
    Q_EMIT changed();
}
