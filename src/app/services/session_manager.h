#pragma once
#include "app_export.h"

#include "models/page.h"
#include "services/session.h"

#include <QCoroTask>
#include <QString>
#include <optional>

// The signed-in user's session between runs. No memory of its own: every read goes to the
// preferences store ("user_id", "email", "photo", "selected_page_id", "selected_page") and
// the secure credential store ("login_key", "access_token"; a copy an older run left in the
// preferences is still read, then moved into the credential store). Store failures reach the
// caller; nothing is printed.
class KIV_APP_EXPORT SessionManager {
public:
    static QCoro::Task<Session> getSession();

    // Each value written before the next; a value not given leaves what is stored untouched.
    static QCoro::Task<> saveSession(qint64 userId, QString loginKey, std::optional<QString> accessToken = std::nullopt,
                                     std::optional<QString> email = std::nullopt,
                                     std::optional<QString> photo = std::nullopt);

    // Removes every session key, the credentials from both stores.
    static QCoro::Task<> clearSession();

    static QCoro::Task<> setSelectedPage(Page page);
    static QCoro::Task<std::optional<QString>> getSelectedPageId();

    // The start-up test: a login key and "user_id" are stored. Only presence counts.
    static QCoro::Task<bool> hasStoredSession();
};
