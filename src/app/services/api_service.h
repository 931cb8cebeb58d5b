#pragma once
#include "app_export.h"

#include "models/page.h"
#include "models/profile.h"

#include <QCoroTask>
#include <QString>
#include <optional>

// The profile and site-detail fetches of the older API, and the push-token registration.
// None of them raises: a failure is reported on the console and gives none (or false). The
// requests carry the login key in their query, so no URL of theirs is ever printed.
class KIV_APP_EXPORT ApiService {
public:
    // On success the profile is also in ProfileStore. A status other than 200 gives none
    // without a word; the stored profile is never cleared here.
    static QCoro::Task<std::optional<Profile>> fetchProfileInfo();
    // On success the page is also in PageStore and is the session's selected site.
    static QCoro::Task<std::optional<Page>> fetchPageDetail(QString pageId);
    // Whether the backend accepted the push token.
    static QCoro::Task<bool> registerFcmToken(QString token);
};
