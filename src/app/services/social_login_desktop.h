#pragma once
#include "app_export.h"

#include <QCoroTask>
#include <QString>
#include <QVariantMap>
#include <chrono>
#include <optional>

// Google and Facebook sign-in in the user's default browser. The backend's bridge page runs
// the provider's sign-in and hands the result back to a one-shot HTTP server on 127.0.0.1.

// How long a sign-in waits for the browser's call-back.
inline constexpr std::chrono::seconds socialLoginTimeout{300};

// Runs the sign-in for `provider` ("google" or "facebook") and yields the bridge's result
// object, or none when the browser could not be opened, the call-back carried an error or no
// object, or nothing came back in time. A call-back with a wrong or missing state is answered
// 400 and ignored. Raises only when the loopback server cannot be opened.
KIV_APP_EXPORT QCoro::Task<std::optional<QVariantMap>> openSocialLoginDesktop(QString provider);

namespace social_login_detail {

// A new state value: 16 secure random bytes as 32 lower-case hexadecimal digits.
KIV_APP_EXPORT QString _randomState();

// True when the browser was started with `url`; false when that failed.
KIV_APP_EXPORT QCoro::Task<bool> _openBrowser(QString url);

// The page the browser shows after the call-back, in `languageCode` ("it" Italian, else English).
KIV_APP_EXPORT QString _donePage(QString languageCode);

} // namespace social_login_detail
