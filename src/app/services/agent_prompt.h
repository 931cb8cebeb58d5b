#pragma once
#include "app_export.h"

#include <QMap>
#include <QString>
#include <optional>

// The first message a user pastes into an AI coding agent: the site, how to reach its files
// (the drive's WebDAV credentials or the local folder of a mounted site) and the platform's
// rules. The texts live in data files, one table per kind, keyed by language code; a code a
// table lacks takes its English text.
class KIV_APP_EXPORT AgentPrompt {
public:
    using Table = QMap<QString, QString>;

    // Named arguments of build: {.localPath = ...} or {.token = ...}.
    struct Options {
        std::optional<QString> localPath;
        std::optional<QString> token;
    };

    AgentPrompt() = delete;

    static QString build(const QString &site, const QString &lang, const QString &path,
                         const QString &title, const QString &username, const Options &options = {});

    // The whole prompt; its endpoint line holds endpointMarker, which build fills with the
    // build's default drive endpoint before anything else.
    static const Table &templates();
    static const Table &localFolderSections();
    static const Table &missingTokenMarkers();
    static const Table &tokenNotes();
    static const Table &missingTokenNotes();

    static inline const QString endpointMarker = QStringLiteral("{endpoint}");
};
