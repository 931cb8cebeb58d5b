/*
 * Loads one stored integer into a process-wide instance; sector() stays empty until init() has
 * found a value from 0 to 5.
 */
#include "services/industry_service.h"

#include "platform/preferences.h"

IndustryService &IndustryService::instance()
{
    static IndustryService service;
    return service;
}

QCoro::Task<> IndustryService::init()
{
    Preferences *prefs = co_await Preferences::instance();
    const std::optional<qint64> stored = prefs->getInt(QStringLiteral("selected_industry_sector"));
    if (stored && *stored >= 0 && *stored <= 5)
        m_sector = int(*stored);
}
