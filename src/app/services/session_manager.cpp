/*
 * Stores the signed-in user's session across two places: the login key and access token go through
 * Credentials, the rest through the preferences. saveSession and setSelectedPage write it,
 * getSession gathers it into one record, and clearSession removes it. The functions share no copy
 * in memory, only the key names below. A session counts as stored only when both the user id and
 * the login key are present.
 */
#include "services/session_manager.h"

#include "platform/credentials.h"
#include "platform/preferences.h"
#include "utils/json_text.h"

#include <QStringList>

namespace {

const QString kUserId = QStringLiteral("user_id");
const QString kLoginKey = QStringLiteral("login_key");
const QString kAccessToken = QStringLiteral("access_token");
const QString kEmail = QStringLiteral("email");
const QString kPhoto = QStringLiteral("photo");
const QString kSelectedPageId = QStringLiteral("selected_page_id");
const QString kSelectedPage = QStringLiteral("selected_page");

// A damaged stored page (wrong type, not JSON, not an object, a bad member) gives none.
std::optional<Page> storedPage(const Preferences &prefs)
{
    try {
        const std::optional<QString> text = prefs.getString(kSelectedPage);
        if (!text)
            return std::nullopt;
        const std::optional<QCborValue> json = JsonText::tryParse(text->toUtf8());
        if (!json || !json->isMap())
            return std::nullopt;
        return Page::fromJson(json->toMap());
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

} // namespace

QCoro::Task<Session> SessionManager::getSession()
{
    Session session;
    Preferences *prefs = co_await Preferences::instance();
    session.selectedPageId = prefs->getString(kSelectedPageId);
    // Read apart from the id, so a damaged page leaves selectedPage empty while selectedPageId may
    // still be set.
    session.selectedPage = storedPage(*prefs);
    session.userId = prefs->getInt(kUserId);
    session.loginKey = co_await Credentials::read(kLoginKey);
    session.accessToken = co_await Credentials::read(kAccessToken);
    session.email = prefs->getString(kEmail);
    session.photo = prefs->getString(kPhoto);
    co_return session;
}

// The entries are written one after another, not as a unit: if writing the login key throws and
// none was stored before, user_id is already in the preferences, yet hasStoredSession still
// answers false.
QCoro::Task<> SessionManager::saveSession(qint64 userId, QString loginKey, std::optional<QString> accessToken,
                                          std::optional<QString> email, std::optional<QString> photo)
{
    Preferences *prefs = co_await Preferences::instance();
    co_await prefs->setInt(kUserId, userId);
    co_await Credentials::write(kLoginKey, loginKey);
    // An absent optional skips its write, leaving whatever an earlier save stored under that key.
    if (accessToken)
        co_await Credentials::write(kAccessToken, *accessToken);
    if (email)
        co_await prefs->setString(kEmail, *email);
    if (photo)
        co_await prefs->setString(kPhoto, *photo);
}

QCoro::Task<> SessionManager::clearSession()
{
    Preferences *prefs = co_await Preferences::instance();
    // With this entry gone, hasStoredSession answers false even if a later removal throws.
    co_await prefs->remove(kUserId);
    co_await Credentials::remove(kLoginKey);
    co_await Credentials::remove(kAccessToken);
    // The last four belong to other editions' payment accounts, cleared with the session.
    static const QStringList kOtherKeys{kEmail, kPhoto, kSelectedPageId, kSelectedPage,
                                        QStringLiteral("stripe_account_id"), QStringLiteral("stripe_publishable_key"),
                                        QStringLiteral("stripe_location_id"), QStringLiteral("stripe_customer_id")};
    for (const QString &key : kOtherKeys)
        co_await prefs->remove(key);
}

// The id and the full page are separate entries, so getSelectedPageId can answer without parsing
// JSON.
QCoro::Task<> SessionManager::setSelectedPage(Page page)
{
    Preferences *prefs = co_await Preferences::instance();
    co_await prefs->setString(kSelectedPageId, page.id);
    co_await prefs->setString(kSelectedPage, QString::fromUtf8(JsonText::serialize(page.toJson())));
}

QCoro::Task<std::optional<QString>> SessionManager::getSelectedPageId()
{
    Preferences *prefs = co_await Preferences::instance();
    co_return prefs->getString(kSelectedPageId);
}

QCoro::Task<bool> SessionManager::hasStoredSession()
{
    // The preferences first: a user who never signed in costs no round trip to the keychain.
    Preferences *prefs = co_await Preferences::instance();
    if (!prefs->containsKey(kUserId))
        co_return false;
    // A user id whose login key is absent does not count as a session.
    co_return (co_await Credentials::read(kLoginKey)).has_value();
}
