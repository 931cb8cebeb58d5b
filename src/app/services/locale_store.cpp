/*
 * Holds the app's stored locale in a process-wide instance. init() reads the feed settings, _parse
 * reduces the text to a supported language with an optional region, and changed() is emitted only
 * if that gives a locale.
 */
#include "services/locale_store.h"

#include "services/feed_settings_store.h"

LocaleStore &LocaleStore::instance()
{
    static LocaleStore store;
    return store;
}

const QStringList &LocaleStore::supportedLanguages()
{
    static const QStringList languages{QStringLiteral("en"), QStringLiteral("it"), QStringLiteral("de"),
                                       QStringLiteral("fr"), QStringLiteral("es"), QStringLiteral("pt"),
                                       QStringLiteral("zh"), QStringLiteral("ja"), QStringLiteral("fi")};
    return languages;
}

std::optional<AppLocaleId> LocaleStore::_parse(const std::optional<QString> &text)
{
    if (!text || text->trimmed().isEmpty())
        return std::nullopt;
    QString normalised = text->trimmed();
    // Both separators are accepted: "pt-BR" becomes "pt_BR" and splits into "pt" and "BR".
    normalised.replace(u'-', u'_');
    const QStringList pieces = normalised.split(u'_');
    const QString language = pieces.first().toLower();
    if (!supportedLanguages().contains(language))
        return std::nullopt;
    // Only a second piece of two characters counts as a region; "zh_Hans_CN" therefore gives "zh"
    // with no region.
    if (pieces.size() > 1 && pieces.at(1).trimmed().size() == 2)
        return AppLocaleId{language, pieces.at(1).trimmed().toUpper()};
    return AppLocaleId{language, QString()};
}

QCoro::Task<> LocaleStore::init()
{
    const FeedSettings settings = co_await FeedSettingsStore::read();
    // Assigned before the signal, so a slot that calls locale() sees the new value.
    m_locale = _parse(settings.locale);
    if (m_locale)
        Q_EMIT changed();
}
