/*
 * Works out the user's country by asking one source after another and taking the first that yields
 * a two-character code. Explicit settings come first, then the location, then what
 * SystemLocales::read() reports, with a fixed default at the end. A test can replace the system's
 * answers through a value shared by read() and setForTest(). The coroutine awaits nothing, so it
 * runs straight through.
 */
#include "utils/country_resolver.h"

#include "localization/app_locale.h"

#include <QLocale>
#include <QRegularExpression>

namespace detail {

bool _isBlank(const std::optional<QString> &text)
{
    // The test for a missing value must come first, since text-> needs one.
    return !text || text->trimmed().isEmpty();
}

// Letters are not required: "12" counts as a code.
std::optional<QString> _asCountryCode(const std::optional<QString> &text)
{
    if (_isBlank(text))
        return std::nullopt;
    // Trimmed before it is measured: " it " becomes "IT", while "ITA" is refused.
    const QString code = text->trimmed();
    if (code.size() != 2)
        return std::nullopt;
    return code.toUpper();
}

// Takes what follows the last underscore, or the last hyphen if there is no underscore:
// "zh_Hans_CN" gives "CN". The result is unchecked and may be empty ("it_"), so callers pass it
// through _asCountryCode.
std::optional<QString> _countryFromLocaleString(const std::optional<QString> &text)
{
    if (_isBlank(text))
        return std::nullopt;
    for (const QChar separator : {u'_', u'-'}) {
        const qsizetype at = text->lastIndexOf(separator);
        if (at >= 0)
            return text->mid(at + 1);
    }
    return std::nullopt;
}

} // namespace detail

namespace {

std::optional<SystemLocales> &fakeLocales()
{
    static std::optional<SystemLocales> locales;
    return locales;
}

// The region subtag of a BCP 47 name ("de-AT", "zh-Hans-CN"); none for a bare language.
std::optional<QString> regionOf(const QString &name)
{
    QStringList subtags = name.split(QRegularExpression(QStringLiteral("[-_]")));
    if (subtags.size() < 2)
        return std::nullopt;
    subtags.removeFirst();
    if (subtags.first().size() == 4 && subtags.size() > 1) // a script comes before the region
        subtags.removeFirst();
    const QString candidate = subtags.first();
    if (candidate.size() >= 4) // a script alone, or a variant
        return std::nullopt;
    // May be a three-digit area such as "419"; the caller's length check refuses it.
    return candidate;
}

// POSIX names carry a codeset and a modifier ("it_IT.UTF-8@euro") that are not part of the
// locale's name.
QString environmentLocaleName()
{
    // In POSIX order of precedence. The first non-empty name ends the search, even a plain "C",
    // which holds no country.
    for (const char *variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        QString value = qEnvironmentVariable(variable);
        value = value.section(u'.', 0, 0).section(u'@', 0, 0);
        if (!value.isEmpty())
            return value;
    }
    return QLocale::system().name();
}

} // namespace

SystemLocales SystemLocales::read()
{
    if (fakeLocales())
        return *fakeLocales();
    const QLocale system = QLocale::system();
    const QString region = system.territory() == QLocale::AnyTerritory
        ? QString()
        : QLocale::territoryToCode(system.territory());
    return {AppLocale::systemPreferredLanguages(), region, environmentLocaleName()};
}

void SystemLocales::setForTest(std::optional<SystemLocales> locales)
{
    fakeLocales() = std::move(locales);
}

QCoro::Task<QString> resolveUserCountry(FeedSettings settings, std::optional<QString> locationCountry)
{
    using namespace detail;
    if (const auto code = _asCountryCode(settings.country))
        co_return *code;
    if (const auto code = _asCountryCode(locationCountry))
        co_return *code;
    if (const auto code = _asCountryCode(_countryFromLocaleString(settings.locale)))
        co_return *code;
    const SystemLocales system = SystemLocales::read();
    // A name without a usable region is passed over: "en" followed by "de-AT" gives "AT".
    for (const QString &name : system.preferred) {
        const std::optional<QString> region = regionOf(name);
        if (region && region->trimmed().size() == 2)
            co_return region->trimmed().toUpper();
    }
    if (const auto code = _asCountryCode(system.currentRegion))
        co_return *code;
    if (const auto code = _asCountryCode(_countryFromLocaleString(system.localeName)))
        co_return *code;
    co_return QStringLiteral("IT");
}
