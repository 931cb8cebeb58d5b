#pragma once
#include "app_export.h"

#include <QCoroTask>
#include <QStringList>
#include <optional>

enum class AgeGroup { under18, from18to25, from26to35, from36to45, over46 };

struct KIV_APP_EXPORT FeedSettings {
    std::optional<QString> country;
    std::optional<QString> locale;
    std::optional<QString> cityId;
    std::optional<QString> cityName;
    std::optional<QStringList> interestIds;
    std::optional<QString> gender;
    std::optional<AgeGroup> ageGroup;
};

// Reads the feed preferences that other editions write. Reading also removes a city that is
// stored without a country.
class KIV_APP_EXPORT FeedSettingsStore {
public:
    static QCoro::Task<FeedSettings> read();
};
