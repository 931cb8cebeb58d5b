/*
 * Builds locale texts for the feed and reads the cached location from the preferences. readCached
 * passes the stored locale through normalizeApiLocale, which keeps a text that already has a
 * region and hands the others to toApiLocale. That function takes a given region or looks one up
 * by language, so a locale text always results.
 */
#include "services/location_service.h"

#include "platform/preferences.h"

#include <QHash>

namespace {

QString defaultLocaleOf(const QString &language)
{
    static const QHash<QString, QString> regions{
        {QStringLiteral("it"), QStringLiteral("it_IT")}, {QStringLiteral("de"), QStringLiteral("de_DE")},
        {QStringLiteral("fr"), QStringLiteral("fr_FR")}, {QStringLiteral("es"), QStringLiteral("es_ES")},
        {QStringLiteral("pt"), QStringLiteral("pt_PT")}, {QStringLiteral("zh"), QStringLiteral("zh_CN")},
        {QStringLiteral("ja"), QStringLiteral("ja_JP")}, {QStringLiteral("fi"), QStringLiteral("fi_FI")},
    };
    // English has no entry of its own and gets "en_US" through the same default as an unknown
    // language.
    return regions.value(language, QStringLiteral("en_US"));
}

} // namespace

QString LocationService::toApiLocale(const QString &language, const std::optional<QString> &countryCode)
{
    const QString lang = language.trimmed().toLower();
    const QString cc = countryCode.value_or(QString()).trimmed().toUpper();
    if (lang.isEmpty())
        return QStringLiteral("en_US");
    // A given region is used without being checked against the table: "DE" with "at" gives
    // "de_AT".
    if (!cc.isEmpty())
        return lang + u'_' + cc;
    return defaultLocaleOf(lang);
}

QString LocationService::normalizeApiLocale(const std::optional<QString> &text)
{
    const QString t = text.value_or(QString()).trimmed();
    if (t.isEmpty())
        return QStringLiteral("en_US");
    // Five characters is the length of the shortest full form, "it_IT". A bare "IT" fails this
    // test and becomes "it_IT" through the table.
    if (t.contains(u'_') && t.size() >= 5)
        return t;
    return toApiLocale(t);
}

QCoro::Task<std::optional<LocationSnapshot>> LocationService::readCached()
{
    Preferences *prefs = co_await Preferences::instance();
    const std::optional<double> latitude = prefs->getDouble(QStringLiteral("location_latitude"));
    const std::optional<double> longitude = prefs->getDouble(QStringLiteral("location_longitude"));
    const std::optional<qint64> fetchedAtMs = prefs->getInt(QStringLiteral("location_fetched_at_ms"));
    // Tests presence, not value, so a stored latitude or longitude of 0 is still accepted.
    if (!latitude || !longitude || !fetchedAtMs)
        co_return std::nullopt;
    // The stored time counts milliseconds from the UTC epoch and is converted to local time here.
    // A missing locale becomes "en_US", while a missing country does not prevent a snapshot.
    co_return LocationSnapshot{
        *latitude,
        *longitude,
        QDateTime::fromMSecsSinceEpoch(*fetchedAtMs).toLocalTime(),
        normalizeApiLocale(prefs->getString(QStringLiteral("location_locale"))),
        prefs->getString(QStringLiteral("location_country")),
    };
}
