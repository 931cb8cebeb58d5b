#pragma once
#include "app_export.h"

#include "models/home_feed_item.h"
#include "models/page.h"
#include "models/profile.h"

#include <QCborArray>
#include <QCoroTask>
#include <QString>
#include <optional>

// The profile and site-detail fetches of the older API, the push-token registration and the
// home feed. None of them raises: a failure is reported on the console and gives none (or
// false); the home feed fails silently with an empty response. The older API's requests carry
// the login key in their query, so no URL of theirs is ever printed.
class KIV_APP_EXPORT ApiService {
public:
    // On success the profile is also in ProfileStore. A status other than 200 gives none
    // without a word; the stored profile is never cleared here.
    static QCoro::Task<std::optional<Profile>> fetchProfileInfo();
    // On success the page is also in PageStore and is the session's selected site.
    static QCoro::Task<std::optional<Page>> fetchPageDetail(QString pageId);
    // Whether the backend accepted the push token.
    static QCoro::Task<bool> registerFcmToken(QString token);

    // The first page of a home-feed tab. A reply with items for the tab asked for is also kept
    // in the preferences (written in the background) under "home_feed_cache_v1_<tab>_<locale>_
    // <country>_<city id>", the arguments as passed; any failure gives the empty response and
    // leaves the cache as it was.
    static QCoro::Task<HomeFeedResponse> fetchHomeFeed(QString tab, QString locale, QString country,
                                                       std::optional<QString> cityId = std::nullopt,
                                                       std::optional<double> lat = std::nullopt,
                                                       std::optional<double> lon = std::nullopt);

private:
    // Stores the items' JSON text under `key`; a failure is printed, never raised.
    static QCoro::Task<> _writeFeedCache(QString key, QCborArray items);
};
