#pragma once
#include "app_export.h"

#include <QCoroTask>

// Tells the backend which push token belongs to the signed-in account. The sync needs an
// initialised cloud project with its push-messaging client; this edition never initialises
// one, so the sync ends before it reads or sends anything.
class KIV_APP_EXPORT NotificationService {
public:
    static NotificationService &instance();

    // Awaited by the account service after every successful sign-in and sign-up.
    QCoro::Task<> syncAfterLogin();
};
