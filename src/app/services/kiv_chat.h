#pragma once
#include "app_export.h"

#include <QCborMap>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <stdexcept>

// One earlier message of an assistant conversation, as sent back to the backend.
struct KIV_APP_EXPORT KivChatTurn {
    bool isUser = true;
    QString text;

    QCborMap toJson() const;
};

// One file change the assistant proposes; shown to the user, never applied.
struct KIV_APP_EXPORT KivChatProposal {
    QString path;
    QString action = QStringLiteral("modify");
    QString reason;
    std::optional<QString> before;
    std::optional<QString> after;

    static KivChatProposal fromJson(const QCborMap &json);
};

// The assistant's answer to one message.
struct KIV_APP_EXPORT KivChatResponse {
    QString reply;
    QList<KivChatProposal> proposals;
    QStringList warnings;
    qint64 usedToday = 0;
    qint64 dailyLimit = 0;

    // Throws KivChatFormatError when "proposals" or "warnings" is there but is not a list.
    static KivChatResponse fromJson(const QCborMap &json);
};

class KIV_APP_EXPORT KivChatFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The outcome of one chat turn: an error text to show, or the response; on some failures
// neither (the screen then shows a text of its own).
struct KIV_APP_EXPORT KivChatResult {
    std::optional<QString> errore;
    std::optional<KivChatResponse> risposta;
};
