#pragma once
#include "app_export.h"

#include "services/login_provider.h"
#include "services/login_result.h"
#include "services/social_login_desktop.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>
#include <utility>

class QWidget;
class S;

// What the sign-in screens share: the edition's branding, the provider sign-ins and the way
// to the home view.
namespace AuthFlow {

// The welcome card's title, tagline key and logo height by edition (the business row while no
// edition is configured).
struct WelcomeBrand {
    QString title;
    QString taglineKey;
    bool photoBackdrop = true;
    int logoHeight = 72;
    bool operator==(const WelcomeBrand &) const = default;
};
KIV_APP_EXPORT WelcomeBrand welcomeBrand();
// The sign-up card's title and tagline key: consumer or business, never "Pay".
KIV_APP_EXPORT WelcomeBrand signUpBrand();

// The Google, Apple or Facebook (any other provider) sign-in; never raises. `exit` lets the user
// leave a Google or Facebook sign-in while it waits for the browser.
KIV_APP_EXPORT QCoro::Task<LoginResult> socialSignIn(LoginProvider provider, SocialLoginExit exit = {});
// The text a failed social sign-in shows: its key's text when it has one, else its message.
KIV_APP_EXPORT QString socialFailureText(const LoginResult &result, const S &s);
// A social sign-in started on `screen`: busy while it runs; then, while the screen is still
// shown, the home view alone on success, or the failure in a snack ("Cancelled" shows nothing).
KIV_APP_EXPORT QCoro::Task<> runSocialSignIn(QWidget *screen, LoginProvider provider,
                                             std::function<void(bool busy)> setBusy, SocialLoginExit exit = {});

// The Google and Facebook sign-ins a screen started that still wait for the browser. Escape, or
// the same provider's button again, leaves them: they end as "Cancelled".
class KIV_APP_EXPORT BrowserSignIns {
public:
    // The way out of a new sign-in of `provider`, kept while its wait lasts; `onEnded` is told
    // when that wait ends. Apple waits for no browser: its exit is not kept.
    SocialLoginExit exitFor(LoginProvider provider, std::function<void()> onEnded = nullptr);
    bool isWaiting(LoginProvider provider) const;
    // Leaves the waiting sign-ins of `provider`, or of every provider; false when none waited.
    bool leave(std::optional<LoginProvider> provider = std::nullopt);

private:
    QList<std::pair<LoginProvider, SocialLoginExit>> m_waiting;
};

// Whether `screen` is still a route of its navigator: a closed screen drops the outcome of
// what it awaited.
KIV_APP_EXPORT bool stillShown(const QPointer<QWidget> &screen);

// The edition's home view in place of every route (after a sign-in) ...
KIV_APP_EXPORT void showHomeAlone(QWidget *screen);
// ... or in place of `screen`'s route only (after a sign-up).
KIV_APP_EXPORT void showHomeInstead(QWidget *screen);

} // namespace AuthFlow
