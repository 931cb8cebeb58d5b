/*
 * Keeps the user's profile in memory and mirrors it to the preferences as JSON. init fills the
 * memory copy from the stored text; setProfile and clear change memory first, then the
 * preferences, and signal changed last.
 */
#include "services/profile_store.h"

#include "platform/preferences.h"
#include "utils/diagnostics.h"
#include "utils/json_text.h"

#include <QDebug>
#include <stdexcept>

namespace {
const QString kProfileKey = QStringLiteral("user_profile_data");
}

ProfileStore &ProfileStore::instance()
{
    static ProfileStore store;
    return store;
}

QCoro::Task<> ProfileStore::init()
{
    Preferences *prefs = co_await Preferences::instance();
    try {
        const std::optional<QString> stored = prefs->getString(kProfileKey);
        if (!stored)
            co_return;
        const QCborValue json = JsonText::parse(stored->toUtf8());
        if (!json.isMap())
            throw std::invalid_argument("The stored profile is not a JSON object");
        // Assigned only after the whole conversion succeeds, so a damaged text leaves m_profile as
        // it was.
        m_profile = Profile::fromJson(json.toMap());
    } catch (...) {
        qDebug().noquote() << QStringLiteral("Error decoding profile: ") + Diagnostics::errorText(std::current_exception());
        co_return;
    }
    Q_EMIT changed();
}

QCoro::Task<> ProfileStore::setProfile(Profile profile)
{
    // Set before the first suspension; if the write then throws, readers already have the new
    // profile and changed is not emitted.
    m_profile = profile;
    Preferences *prefs = co_await Preferences::instance();
    co_await prefs->setString(kProfileKey, QString::fromUtf8(JsonText::serialize(profile.toJson())));
    Q_EMIT changed();
}

QCoro::Task<> ProfileStore::clear()
{
    m_profile.reset();
    Preferences *prefs = co_await Preferences::instance();
    co_await prefs->remove(kProfileKey);
    Q_EMIT changed();
}
