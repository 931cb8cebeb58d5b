#pragma once
#include "app_export.h"

#include <QCoroTask>
#include <QString>
#include <optional>

// A push message as the push-messaging client hands it over.
struct KIV_APP_EXPORT RemoteMessage {
    std::optional<QString> messageId;
};

// Tells the backend which push token belongs to the signed-in account, and remembers
// ("fcm_token_synced") whether the backend took it. The sync needs an initialised cloud
// project with its push-messaging client; this edition never initialises one, so the sync ends
// before it reads or sends anything. The token is never printed.
class KIV_APP_EXPORT NotificationService {
public:
    static NotificationService &instance();

    // Awaited by the account service after every successful sign-in and sign-up. A refused
    // token is not an error; a failing preferences store is.
    QCoro::Task<> syncAfterLogin();

private:
    QCoro::Task<> _persistToken(QString token, bool synced);
    QCoro::Task<> _syncTokenToBackend(QString token);
};

// What the push-messaging client runs for a message that arrives in the background; nothing
// registers it in this edition.
KIV_APP_EXPORT QCoro::Task<> firebaseMessagingBackgroundHandler(RemoteMessage message);
