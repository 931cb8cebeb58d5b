/*
 * Runs the two backend operations as coroutines over BaseApiService and turns their failures into
 * values. Both build their address with _endpoint and accept a reply only if _isOk finds "ok" in
 * it, then read its "feedback" map. The plan request collapses each failure into an empty
 * optional, whereas chat keeps an error text where there is one to show.
 */
#include "services/kiv_service.h"

#include "build_settings_values.h"
#include "services/api_exception.h"
#include "services/base_api_service.h"
#include "utils/json_text.h"

#include <QCborArray>

namespace {

bool _isOk(const QCborMap &reply)
{
    // The type is checked first, so a "result" that is missing or not a string counts as a
    // failure.
    const QCborValue result = reply.value(QLatin1String("result"));
    return result.isString() && result.toString() == QLatin1String("ok");
}

QString _historyJson(const QList<KivChatTurn> &history)
{
    QCborArray turns;
    for (const KivChatTurn &turn : history)
        turns.append(turn.toJson());
    return QString::fromUtf8(JsonText::serialize(turns));
}

} // namespace

QUrl KivService::_endpoint(const QString &name)
{
    // The name becomes one path segment: "chat" gives a path of /api/kiv/chat/json on the
    // configured host.
    return QUrl(BuildSettings::current().apiHost + QStringLiteral("/api/kiv/") + name + QStringLiteral("/json"));
}

QCoro::Task<std::optional<QCborMap>> KivService::_post()
{
    try {
        const ApiResponse response = co_await BaseApiService::postRequest(_endpoint(QStringLiteral("planStatus")), {});
        if (response.statusCode != 200)
            co_return std::nullopt;
        // tryParse gives an empty optional for a body it cannot parse, which the next check
        // handles together with a reply that is not a map.
        const std::optional<QCborValue> reply = JsonText::tryParse(response.body.toUtf8());
        if (!reply || !reply->isMap() || !_isOk(reply->toMap()))
            co_return std::nullopt;
        const QCborValue feedback = reply->toMap().value(QLatin1String("feedback"));
        // An accepted reply without a feedback map yields an empty map, not a failure, so
        // fetchPlanStatus then returns a plan made of the defaults.
        co_return feedback.isMap() ? feedback.toMap() : QCborMap();
    } catch (...) {
        // No connection, the time bound, a "ko" reply: the plan is simply not known.
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<KivPlan>> KivService::fetchPlanStatus()
{
    const std::optional<QCborMap> feedback = co_await _post();
    if (!feedback)
        co_return std::nullopt;
    co_return KivPlan::fromJson(*feedback);
}

QCoro::Task<KivChatResult> KivService::chat(QList<KivChatTurn> history, QString message, QString pageId)
{
    // The fields are pairs of texts, so the list of turns travels as one JSON string inside the
    // "history" field.
    const TextPairs fields{
        {QStringLiteral("page_id"), pageId},
        {QStringLiteral("message"), message},
        {QStringLiteral("history"), _historyJson(history)},
    };
    try {
        const ApiResponse response = co_await BaseApiService::postRequest(_endpoint(QStringLiteral("chat")), fields);
        // The status is not looked at: only the body says whether the turn worked.
        const QCborValue reply = JsonText::parse(response.body.toUtf8());
        if (reply.isMap() && _isOk(reply.toMap())) {
            const QCborValue feedback = reply.toMap().value(QLatin1String("feedback"));
            if (feedback.isMap())
                co_return KivChatResult{std::nullopt, KivChatResponse::fromJson(feedback.toMap())};
        }
        // Reached when the reply is not a map, its result is not "ok", or its feedback is not a
        // map.
        co_return KivChatResult{QStringLiteral("Request failed"), std::nullopt};
    } catch (const ApiException &e) {
        // This handler must stay ahead of the catch-all, which would otherwise drop the feedback
        // text the exception carries.
        co_return KivChatResult{e.feedback(), std::nullopt};
    } catch (...) {
        // No connection, the time bound, a body that is not JSON, lists that are not lists:
        // the screen shows a text of its own.
        co_return KivChatResult{};
    }
}
