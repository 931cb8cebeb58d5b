/*
 * Treats the secure store as the home of each credential and the preferences as an older place to
 * be emptied.
 */
#include "platform/credentials.h"

#include "platform/preferences.h"
#include "platform/secure_store.h"

#include <QDebug>

QCoro::Task<std::optional<QString>> Credentials::read(QString key)
{
    if (auto stored = co_await SecureStore::read(key))
        co_return stored;
    Preferences *prefs = co_await Preferences::instance();
    if (!prefs->containsKey(key))
        co_return std::nullopt;
    // A value that is not text raises PreferenceTypeError here, outside the try, so it reaches the
    // caller.
    const std::optional<QString> legacy = prefs->getString(key);
    try {
        // The write must come before the removal; the other way round, a failing write would lose
        // the only copy.
        co_await SecureStore::write(key, *legacy);
        co_await prefs->remove(key);
    } catch (const std::exception &e) {
        // Keep the older copy where it is; it is still good for this run.
        qWarning().noquote() << "Could not move a stored credential into the credential store:" << e.what();
    }
    co_return legacy;
}

QCoro::Task<> Credentials::write(QString key, QString value)
{
    co_await SecureStore::write(key, value);
    Preferences *prefs = co_await Preferences::instance();
    if (prefs->containsKey(key))
        co_await prefs->remove(key);
}

QCoro::Task<> Credentials::remove(QString key)
{
    co_await SecureStore::remove(key);
    // Without this step the next read would find the older copy and bring the removed credential
    // back.
    Preferences *prefs = co_await Preferences::instance();
    if (prefs->containsKey(key))
        co_await prefs->remove(key);
}
