/*
 * Assembles the prompt from JSON tables in the app's resources. Each accessor loads its table at
 * the first call into a function-local static and returns the same table afterwards. build takes
 * the template for the language, fills in the endpoint, swaps the first section when a local
 * folder is given, and then replaces the remaining markers.
 */
#include "services/agent_prompt.h"

#include "build_settings_values.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace {

// A table file maps a language code to a text, or to its lines (each ends with a line break
// in the text).
AgentPrompt::Table _loadTable(const QString &name)
{
    QFile file(QStringLiteral(":/agent_prompt/%1.json").arg(name));
    if (!file.open(QIODevice::ReadOnly)) {
        qCritical("Agent prompt table %s is missing from the resources", qPrintable(name));
        return {};
    }
    // A file that does not parse as a JSON object gives an empty table, like a missing one;
    // lookups then yield empty strings.
    const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
    AgentPrompt::Table table;
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (it->isArray()) {
            QString text;
            // The lines ["a", "b"] become "a\nb\n".
            for (const QJsonValue &line : it->toArray())
                text += line.toString() + u'\n';
            table.insert(it.key(), text);
        } else {
            table.insert(it.key(), it->toString());
        }
    }
    return table;
}

QString _textFor(const AgentPrompt::Table &table, const QString &lang)
{
    // If the table has no English entry either, the result is an empty string.
    return table.value(lang, table.value(QStringLiteral("en")));
}

} // namespace

const AgentPrompt::Table &AgentPrompt::templates()
{
    static const Table table = _loadTable(QStringLiteral("templates"));
    return table;
}

const AgentPrompt::Table &AgentPrompt::localFolderSections()
{
    static const Table table = _loadTable(QStringLiteral("local_folder_sections"));
    return table;
}

const AgentPrompt::Table &AgentPrompt::missingTokenMarkers()
{
    static const Table table = _loadTable(QStringLiteral("missing_token_markers"));
    return table;
}

const AgentPrompt::Table &AgentPrompt::tokenNotes()
{
    static const Table table = _loadTable(QStringLiteral("token_notes"));
    return table;
}

const AgentPrompt::Table &AgentPrompt::missingTokenNotes()
{
    static const Table table = _loadTable(QStringLiteral("missing_token_notes"));
    return table;
}

QString AgentPrompt::build(const QString &site, const QString &lang, const QString &path,
                           const QString &title, const QString &username, const Options &options)
{
    // Without a path, the user name "shop.example" gives "sites/shop.example/".
    const QString folder = path.isEmpty() ? QStringLiteral("sites/") + username + u'/' : path;
    // A token that is set but empty counts as missing.
    const bool hasToken = options.token && !options.token->isEmpty();

    QString text = _textFor(templates(), lang);
    // Done before the title and the other values go in, so a title that contains this marker keeps
    // it as typed.
    text.replace(endpointMarker, BuildSettings::current().defaultWebdavEndpoint);

    if (options.localPath && !options.localPath->isEmpty()) {
        QString section = _textFor(localFolderSections(), lang);
        section.replace(QStringLiteral("{localPath}"), *options.localPath);
        // Spliced in by offsets: the folder is a user's path and may hold anything.
        static const QRegularExpression sectionOne(QStringLiteral("## 1\\..*?(?=## 2\\.)"),
                                                   QRegularExpression::DotMatchesEverythingOption);
        const QRegularExpressionMatch match = sectionOne.match(text);
        // The match runs from "## 1." up to, but not including, "## 2.", so the second heading
        // survives. Without both headings the template stays as it is. Markers inside the new
        // section are filled by the replacements below.
        if (match.hasMatch())
            text.replace(match.capturedStart(), match.capturedLength(), section);
    }

    text.replace(QStringLiteral("{title}"), title);
    text.replace(QStringLiteral("{site}"), site.isEmpty() ? username : site);
    text.replace(QStringLiteral("{path}"), folder);
    text.replace(QStringLiteral("{username}"), username);
    text.replace(QStringLiteral("{token}"),
                 hasToken ? *options.token : _textFor(missingTokenMarkers(), lang));
    // The closing brace in "{token}" keeps the replacement above from touching this marker.
    text.replace(QStringLiteral("{tokenNote}"),
                 hasToken ? _textFor(tokenNotes(), lang) : _textFor(missingTokenNotes(), lang));
    return text;
}
