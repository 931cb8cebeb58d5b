/*
 * Looks up the chat's texts by language and key in a JSON resource, read once on first use.
 */
#include "screens/kiv/kiv_chat_texts.h"

#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

using Table = QHash<QString, QHash<QString, QString>>;

// On failure the table is empty, so text() answers with the keys themselves.
Table loadTable()
{
    QFile file(QStringLiteral(":/kiv_chat/texts.json"));
    if (!file.open(QIODevice::ReadOnly)) {
        qCritical("The assistant chat's texts are missing from the resources");
        return {};
    }
    Table table;
    const QJsonObject languages = QJsonDocument::fromJson(file.readAll()).object();
    for (auto lang = languages.begin(); lang != languages.end(); ++lang) {
        const QJsonObject keys = lang->toObject();
        for (auto key = keys.begin(); key != keys.end(); ++key)
            table[lang.key()].insert(key.key(), key->toString());
    }
    return table;
}

const Table &table()
{
    // Initialised on the first call only, so a failed load isn't retried.
    static const Table loaded = loadTable();
    return loaded;
}

} // namespace

// Falls back from the language to English and then to the key: "action_rename", if in neither
// table, is returned as it is.
QString KivChatTexts::text(const QString &lang, const QString &key)
{
    const QString english = QStringLiteral("en");
    const auto &texts = table().contains(lang) ? table()[lang] : table()[english];
    if (const auto found = texts.constFind(key); found != texts.cend())
        return *found;
    return table()[english].value(key, key);
}
