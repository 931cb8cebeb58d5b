/*
 * Loads one JSON file per supported language into a nested hash and answers lookups from it.
 * instance reads the built-in folder on first use and keeps that table, while load can fill a
 * separate table from another folder. A bad file is logged and does not stop the other languages.
 */
#include "localization/localization_table.h"

#include "services/locale_store.h"

#include <QDebug>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

std::optional<QHash<QString, QString>> readLanguage(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    // A JSON array parses without error, so the object check is needed as well.
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        qWarning().noquote() << "Localisation file" << path << "is not a JSON object:" << error.errorString();
        return std::nullopt;
    }
    QHash<QString, QString> texts;
    const QJsonObject object = document.object();
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        // A value of another type costs only its own key, which text then reports as absent.
        if (it.value().isString())
            texts.insert(it.key(), it.value().toString());
        else
            qWarning().noquote() << "Localisation file" << path << "has a text that is not a string:" << it.key();
    }
    return texts;
}

} // namespace

const LocalizationTable &LocalizationTable::instance()
{
    static const LocalizationTable table = load(QStringLiteral(":/localization"));
    return table;
}

LocalizationTable LocalizationTable::load(const QString &folder)
{
    LocalizationTable table;
    for (const QString &language : LocaleStore::supportedLanguages()) {
        const QString path = folder + u'/' + language + QStringLiteral(".json");
        // A failed file adds no entry, so hasLanguage is false for it; an empty object still
        // registers its language.
        if (auto texts = readLanguage(path))
            table.m_texts.insert(language, std::move(*texts));
        else
            qWarning().noquote() << "Localisation file" << path << "could not be read";
    }
    return table;
}

// An absent language or key gives no value, while a stored empty text comes back as an empty
// string.
std::optional<QString> LocalizationTable::text(const QString &language, const QString &key) const
{
    const auto languageIt = m_texts.constFind(language);
    if (languageIt == m_texts.constEnd())
        return std::nullopt;
    const auto textIt = languageIt->constFind(key);
    if (textIt == languageIt->constEnd())
        return std::nullopt;
    return *textIt;
}

QStringList LocalizationTable::keys(const QString &language) const
{
    // An unknown language gives an empty list; the order of keys is unspecified.
    return m_texts.value(language).keys();
}
