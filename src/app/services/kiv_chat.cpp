/*
 * Converts assistant chat data between its C++ types and CBOR maps. Turns go out through toJson; a
 * reply comes in through KivChatResponse::fromJson, which builds each proposal in turn. Single
 * fields fall back to defaults, while a malformed list rejects the whole reply.
 */
#include "services/kiv_chat.h"

#include "utils/json_text.h"

#include <QCborArray>

namespace {

QString _text(const QCborMap &json, QLatin1String key, const QString &fallback = {})
{
    return JsonText::optionalTextForm(json.value(key)).value_or(fallback);
}

// Absent and null count as an empty list; anything else that is not a list is a bad reply.
QCborArray _list(const QCborMap &json, QLatin1String key)
{
    const QCborValue value = json.value(key);
    if (JsonText::isAbsent(value))
        return {};
    if (!value.isArray())
        throw KivChatFormatError("The assistant's reply has a \"" + std::string(key.data(), key.size())
                                 + "\" that is not a list");
    return value.toArray();
}

} // namespace

QCborMap KivChatTurn::toJson() const
{
    return {{QStringLiteral("role"), isUser ? QStringLiteral("user") : QStringLiteral("model")},
            {QStringLiteral("text"), text}};
}

KivChatProposal KivChatProposal::fromJson(const QCborMap &json)
{
    KivChatProposal proposal;
    proposal.path = _text(json, QLatin1String("path"));
    // The member's initial value is passed as the fallback, so a proposal without an action stays
    // "modify".
    proposal.action = _text(json, QLatin1String("action"), proposal.action);
    proposal.reason = _text(json, QLatin1String("reason"));
    // These two take no fallback, so having no text remains distinct from having an empty one.
    proposal.before = JsonText::optionalTextForm(json.value(QLatin1String("before")));
    proposal.after = JsonText::optionalTextForm(json.value(QLatin1String("after")));
    return proposal;
}

KivChatResponse KivChatResponse::fromJson(const QCborMap &json)
{
    KivChatResponse response;
    response.reply = _text(json, QLatin1String("reply"));
    // Entries that are not maps are skipped without an error: a list of one map and the number 3
    // gives one proposal. Warnings, below, are all kept, each turned into text.
    for (const QCborValue &entry : _list(json, QLatin1String("proposals")))
        if (entry.isMap())
            response.proposals.append(KivChatProposal::fromJson(entry.toMap()));
    for (const QCborValue &entry : _list(json, QLatin1String("warnings")))
        response.warnings.append(JsonText::textForm(entry));
    response.usedToday = JsonText::wholeNumberOf(json.value(QLatin1String("used_today"))).value_or(0);
    response.dailyLimit = JsonText::wholeNumberOf(json.value(QLatin1String("daily_limit"))).value_or(0);
    return response;
}
