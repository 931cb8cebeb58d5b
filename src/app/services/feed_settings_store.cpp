/*
 * Turns stored preference strings into typed feed settings. The read first waits for the
 * preferences object, then passes the interests, gender and age through a parser or filter, so
 * text it does not recognise becomes an unset field, not an error. Country, city and locale are
 * taken as stored. The city is checked against the country afterwards, and that check can write to
 * the store.
 */
#include "services/feed_settings_store.h"

#include "platform/preferences.h"
#include "utils/json_text.h"


namespace {

// Matches whole labels, untrimmed, with either an en dash or a plain hyphen in the ranges; "46"
// without the plus gives nullopt.
std::optional<AgeGroup> ageGroupFromLabel(const QString &label)
{
    if (label == QLatin1String("< 18"))
        return AgeGroup::under18;
    if (label == QStringLiteral("18–25") || label == QLatin1String("18-25"))
        return AgeGroup::from18to25;
    if (label == QStringLiteral("26–35") || label == QLatin1String("26-35"))
        return AgeGroup::from26to35;
    if (label == QStringLiteral("36–45") || label == QLatin1String("36-45"))
        return AgeGroup::from36to45;
    if (label == QLatin1String("46+"))
        return AgeGroup::over46;
    return std::nullopt;
}

std::optional<QStringList> interestIdsFrom(const std::optional<QString> &text)
{
    if (!text || text->trimmed().isEmpty())
        return std::nullopt;
    const std::optional<QCborValue> parsed = JsonText::tryParse(text->toUtf8());
    if (!parsed || !parsed->isArray())
        return std::nullopt;
    // An empty array gives an empty list, which stays distinct from the nullopt of absent, blank
    // or non-array text.
    QStringList ids;
    for (const QCborValue &value : parsed->toArray())
        ids.append(JsonText::textForm(value));
    return ids;
}

} // namespace

QCoro::Task<FeedSettings> FeedSettingsStore::read()
{
    Preferences *prefs = co_await Preferences::instance();
    FeedSettings settings;
    settings.interestIds = interestIdsFrom(prefs->getString(QStringLiteral("feed_interest_ids_json")));

    if (const auto gender = prefs->getString(QStringLiteral("feed_gender"))) {
        const QString lower = gender->toLower();
        if (lower == QLatin1String("male") || lower == QLatin1String("female") || lower == QLatin1String("other"))
            settings.gender = lower;
    }
    if (const auto age = prefs->getString(QStringLiteral("feed_age_group")))
        settings.ageGroup = ageGroupFromLabel(*age);

    settings.country = prefs->getString(QStringLiteral("feed_country"));
    settings.cityId = prefs->getString(QStringLiteral("feed_city_id"));
    settings.cityName = prefs->getString(QStringLiteral("feed_city_name"));
    const bool countryMissing = !settings.country || settings.country->trimmed().isEmpty();
    // A country of blanks counts as missing. The values were read before the removal, so the
    // copies in settings are reset too.
    if (settings.cityId && !settings.cityId->isEmpty() && countryMissing) {
        co_await prefs->remove(QStringLiteral("feed_city_id"));
        co_await prefs->remove(QStringLiteral("feed_city_name"));
        settings.cityId.reset();
        settings.cityName.reset();
    }
    settings.locale = prefs->getString(QStringLiteral("feed_locale"));
    co_return settings;
}
