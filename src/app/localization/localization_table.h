#pragma once
#include "app_export.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>

// The app's texts by language and key, read once from the JSON files built into the
// resources (one file per language, an object of key to text).
class KIV_APP_EXPORT LocalizationTable {
public:
    static const LocalizationTable &instance();

    // Reads every supported language's file below `folder` ("<folder>/<language>.json").
    // A missing or malformed file leaves that language empty, so its texts fall back to English.
    static LocalizationTable load(const QString &folder);

    bool hasLanguage(const QString &language) const { return m_texts.contains(language); }
    std::optional<QString> text(const QString &language, const QString &key) const;
    QStringList keys(const QString &language) const;

private:
    QHash<QString, QHash<QString, QString>> m_texts;
};
