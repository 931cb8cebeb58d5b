#pragma once
#include "app_export.h"

#include "services/kiv_chat.h"
#include "services/kiv_plan.h"

#include <QCborMap>
#include <QCoroTask>
#include <QList>
#include <QString>
#include <QUrl>
#include <optional>

// The edition's own backend operations: the account's storage plan and one turn of the site
// assistant. Stateless; every request goes through BaseApiService. Neither operation raises:
// the plan is absent on any failure, and a chat turn ends in a KivChatResult.
class KIV_APP_EXPORT KivService {
public:
    KivService() = delete;

    static QCoro::Task<std::optional<KivPlan>> fetchPlanStatus();

    // `history` in conversation order, oldest first; `pageId` is the connected site's id.
    static QCoro::Task<KivChatResult> chat(QList<KivChatTurn> history, QString message, QString pageId);

private:
    static QUrl _endpoint(const QString &name);
    // The plan-status reply's "feedback" object (empty when it has none), or none on failure.
    static QCoro::Task<std::optional<QCborMap>> _post();
};
