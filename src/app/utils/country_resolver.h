#pragma once
#include "app_export.h"

#include "services/feed_settings_store.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <optional>

// What the platform says about the user's languages, read afresh at every use.
struct KIV_APP_EXPORT SystemLocales {
    QStringList preferred;  // the system's preferred locales, BCP 47 names, most preferred first
    QString currentRegion;  // region code of the system's current locale; empty when it has none
    QString localeName;     // the operating system's locale name, e.g. "it_IT" or "en-US"

    // From Qt and the environment, or what setForTest put in place.
    static SystemLocales read();
    // Replaces what read() gives until called with none.
    static void setForTest(std::optional<SystemLocales> locales);
};

// The user's two-letter country in capitals: the feed settings' country, the cached
// location's country, the region of the settings' locale, the system's locales, else "IT".
KIV_APP_EXPORT QCoro::Task<QString> resolveUserCountry(FeedSettings settings,
                                                      std::optional<QString> locationCountry);

namespace detail {
KIV_APP_EXPORT bool _isBlank(const std::optional<QString> &text);
KIV_APP_EXPORT std::optional<QString> _asCountryCode(const std::optional<QString> &text);
KIV_APP_EXPORT std::optional<QString> _countryFromLocaleString(const std::optional<QString> &text);
}
