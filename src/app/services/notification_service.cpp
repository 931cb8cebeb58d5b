/*
 * Registers the stored push token with the backend after a sign-in and records in the preferences
 * whether that worked. syncAfterLogin stops early without a cloud app or a stored token; otherwise
 * it stores the token as unsynced, sends it, and marks it synced only once the backend accepts it.
 * The token and its flag live in the preferences, not in the service object.
 */
#include "services/notification_service.h"

#include "platform/cloud_identity.h"
#include "platform/preferences.h"
#include "services/api_service.h"

#include <QDebug>

namespace {

void printLine(const QString &line)
{
    qDebug().noquote() << line;
}

// A program without the cloud identity plug-in has no cloud app either.
QCoro::Task<bool> hasCloudApp()
{
    try {
        co_return co_await CloudIdentity::hasInitializedApp();
    } catch (...) {
        co_return false;
    }
}

} // namespace

NotificationService &NotificationService::instance()
{
    static NotificationService service;
    return service;
}

QCoro::Task<> NotificationService::syncAfterLogin()
{
    if (!co_await hasCloudApp())
        co_return;
    Preferences *prefs = co_await Preferences::instance();
    const std::optional<QString> token = prefs->getString(QStringLiteral("fcm_token"));
    if (!token)
        co_return;
    // The flag is lowered before sending, so a refused or throwing request leaves false behind
    // rather than an older true.
    co_await _persistToken(*token, false);
    co_await _syncTokenToBackend(*token);
}

// The token comes by value so that the coroutine frame owns it across the suspensions.
QCoro::Task<> NotificationService::_persistToken(QString token, bool synced)
{
    Preferences *prefs = co_await Preferences::instance();
    co_await prefs->setString(QStringLiteral("fcm_token"), token);
    co_await prefs->setBool(QStringLiteral("fcm_token_synced"), synced);
}

QCoro::Task<> NotificationService::_syncTokenToBackend(QString token)
{
    if (co_await ApiService::registerFcmToken(token)) {
        co_await _persistToken(token, true);
        printLine(QStringLiteral("[FCM] Token synced to backend ✅"));
    } else {
        printLine(QStringLiteral("[FCM] Token sync failed – will retry on next launch"));
    }
}

QCoro::Task<> firebaseMessagingBackgroundHandler(RemoteMessage message)
{
    printLine(QStringLiteral("[FCM] Background message: ") + message.messageId.value_or(QStringLiteral("null")));
    co_return;
}
