/*
 * Holds the current language in one process-wide object and signals its changes. resolve only
 * computes a choice, which takes effect through setCurrent.
 */
#include "localization/app_locale.h"

#include <QLocale>

AppLocale &AppLocale::instance()
{
    static AppLocale locale;
    return locale;
}

namespace {

std::optional<QStringList> &fakeSystemLanguages()
{
    static std::optional<QStringList> languages;
    return languages;
}

} // namespace

QStringList AppLocale::systemPreferredLanguages()
{
    // An empty list still counts as set, and resolve then ends at English.
    if (fakeSystemLanguages())
        return *fakeSystemLanguages();
    return QLocale::system().uiLanguages();
}

void AppLocale::setSystemLanguagesForTest(std::optional<QStringList> languages)
{
    fakeSystemLanguages() = std::move(languages);
}

AppLocaleId AppLocale::resolve(const std::optional<AppLocaleId> &stored, const QStringList &preferredLanguages)
{
    if (stored)
        return *stored;
    for (const QString &name : preferredLanguages) {
        const auto parsed = LocaleStore::_parse(name);
        // A system match keeps its language code alone, whereas a stored locale is returned whole.
        if (parsed)
            return {parsed->languageCode, QString()};
    }
    return {QStringLiteral("en"), QString()};
}

void AppLocale::setCurrent(const AppLocaleId &locale)
{
    // Returning early spares listeners a pointless reload.
    if (locale == m_current)
        return;
    m_current = locale;
    Q_EMIT changed();
}
