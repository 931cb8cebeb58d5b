#pragma once
#include "app_export.h"

#include <QCoroTask>
#include <QString>
#include <QVariantMap>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// Google and Facebook sign-in in the user's default browser. The backend's bridge page runs
// the provider's sign-in and hands the result back to a one-shot HTTP server on 127.0.0.1.

// How long a sign-in waits for the browser's call-back.
inline constexpr std::chrono::seconds socialLoginTimeout{300};

// The user's way out of a browser sign-in while it waits for the call-back (the tab was closed,
// the call-back never comes). Copies share one sign-in.
class KIV_APP_EXPORT SocialLoginExit {
public:
    SocialLoginExit();

    // Ends the wait as if the browser had returned nothing, closing the loopback server. No
    // effect once the wait has ended.
    void leave() const;
    // Whether the sign-in has not yet ended its wait.
    bool isWaiting() const;
    // Told once, when the wait ends, whatever ended it.
    void setOnEnded(std::function<void()> onEnded) const;

    // For the sign-in itself: how a leave ends its wait (at once if the user already left) ...
    void whenLeft(std::function<void()> end) const;
    // ... and that the wait is over.
    void ended() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

// Runs the sign-in for `provider` ("google" or "facebook") and yields the bridge's result
// object, or none when the browser could not be opened, the call-back carried an error or no
// object, or nothing came back in time. A call-back with a wrong or missing state is answered
// 400 and ignored. `exit` lets the user end the wait early (none). Raises only when the
// loopback server cannot be opened.
KIV_APP_EXPORT QCoro::Task<std::optional<QVariantMap>> openSocialLoginDesktop(QString provider,
                                                                             SocialLoginExit exit = {});

namespace social_login_detail {

// A new state value: 16 secure random bytes as 32 lower-case hexadecimal digits.
KIV_APP_EXPORT QString _randomState();

// True when the browser was started with `url`; false when that failed.
KIV_APP_EXPORT QCoro::Task<bool> _openBrowser(QString url);

// The page the browser shows after the call-back, in `languageCode` ("it" Italian, else English).
KIV_APP_EXPORT QString _donePage(QString languageCode);

} // namespace social_login_detail
