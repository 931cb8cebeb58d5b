#pragma once
#include "app_export.h"

#include <QCoroTask>
#include <QDateTime>
#include <QString>
#include <optional>

// The last known place of the user as another edition stored it.
struct KIV_APP_EXPORT LocationSnapshot {
    double latitude = 0;
    double longitude = 0;
    QDateTime fetchedAt;             // local time
    QString locale;                  // normalised, always present
    std::optional<QString> country;  // exactly as stored

    bool operator==(const LocationSnapshot &) const = default;
};

// Turns what the device knows about the user's place and language into the forms the feed
// expects: a locale like "it_IT" and the cached location. Nothing in this edition writes the
// location preferences.
class KIV_APP_EXPORT LocationService {
public:
    // A language and an optional region as "language_REGION"; a language alone gets its usual
    // region, an unknown or empty one "en_US".
    static QString toApiLocale(const QString &language, const std::optional<QString> &countryCode = std::nullopt);
    // A text that already looks like "xx_YY" is kept as it is (case included); anything else
    // goes through toApiLocale as a bare language.
    static QString normalizeApiLocale(const std::optional<QString> &text);
    // None unless latitude, longitude and time are all stored. A value stored under another
    // type raises PreferenceTypeError.
    static QCoro::Task<std::optional<LocationSnapshot>> readCached();
};
