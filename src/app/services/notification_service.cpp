#include "services/notification_service.h"

NotificationService &NotificationService::instance()
{
    static NotificationService service;
    return service;
}

QCoro::Task<> NotificationService::syncAfterLogin()
{
    // No cloud app is ever initialised in this edition: there is no token to sync.
    co_return;
}
