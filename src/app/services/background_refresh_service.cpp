/*
 * Refreshes the home-feed cache without a screen. A runner is given refreshFeed, which calls
 * warmFeedCache and prints what it raises. That method derives the locale, country and tabs from
 * the saved settings, the cached location and the session, then starts one fetch per tab. The
 * replies are dropped, because fetchHomeFeed writes the cache itself.
 */
#include "services/background_refresh_service.h"

#include "services/api_service.h"
#include "services/feed_settings_store.h"
#include "services/location_service.h"
#include "services/session_manager.h"
#include "utils/country_resolver.h"
#include "utils/diagnostics.h"

#include <QDebug>
#include <QRegularExpression>
#include <vector>

namespace {

// "it_IT" or "en-US" as the feed's locale.
QString localeFromSystemName(const QString &name)
{
    // "it_IT" gives the language "it" and the country "IT"; a name without a separator, such as
    // "C", gives no country. A split returns at least one part, so first() is valid.
    const QStringList parts = name.split(QRegularExpression(QStringLiteral("[_-]")));
    const std::optional<QString> country = parts.size() >= 2 ? std::optional<QString>(parts.at(1)) : std::nullopt;
    return LocationService::toApiLocale(parts.first(), country);
}

QCoro::Task<bool> refreshFeed(QString, QVariantMap)
{
    try {
        co_await BackgroundRefreshService::warmFeedCache();
    } catch (...) {
        qDebug().noquote() << QStringLiteral("Background refresh failed: ") + Diagnostics::errorText(std::current_exception());
    }
    co_return true;
}

} // namespace

void backgroundRefreshDispatcher(BackgroundTaskRunner &runner)
{
    runner.executeTask(&refreshFeed);
}

QCoro::Task<> BackgroundRefreshService::warmFeedCache()
{
    const FeedSettings settings = co_await FeedSettingsStore::read();
    const std::optional<LocationSnapshot> snapshot = co_await LocationService::readCached();

    // The saved setting comes first, then the cached location's locale, then the system's. A blank
    // setting counts as none.
    QString locale;
    if (settings.locale && !settings.locale->trimmed().isEmpty())
        locale = LocationService::normalizeApiLocale(settings.locale);
    else if (snapshot)
        locale = LocationService::normalizeApiLocale(snapshot->locale);
    else
        locale = localeFromSystemName(SystemLocales::read().localeName);

    const std::optional<QString> locationCountry = snapshot ? snapshot->country : std::nullopt;
    const QString country = co_await resolveUserCountry(settings, locationCountry);
    const Session session = co_await SessionManager::getSession();

    // A signed-out user without a cached location gets this tab alone; a user id and a location
    // add one each.
    QStringList tabs{QStringLiteral("foryou")};
    if (session.userId)
        tabs.append(QStringLiteral("following"));
    if (snapshot)
        tabs.append(QStringLiteral("nearby"));

    // The coordinates go with every tab's request, not just "nearby".
    const std::optional<double> lat = snapshot ? std::optional<double>(snapshot->latitude) : std::nullopt;
    const std::optional<double> lon = snapshot ? std::optional<double>(snapshot->longitude) : std::nullopt;
    // Each task starts running when it is created, so the requests are in flight together.
    std::vector<QCoro::Task<HomeFeedResponse>> fetches;
    for (const QString &tab : tabs)
        fetches.push_back(ApiService::fetchHomeFeed(tab, locale, country, settings.cityId, lat, lon));
    // The fetches already overlap, so waiting for them in turn takes about as long as the slowest,
    // not the sum.
    for (auto &fetch : fetches)
        co_await std::move(fetch);
}
