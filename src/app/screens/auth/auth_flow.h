#pragma once
#include "app_export.h"

#include "services/login_provider.h"
#include "services/login_result.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <functional>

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

// The Google, Apple or Facebook (any other provider) sign-in; never raises.
KIV_APP_EXPORT QCoro::Task<LoginResult> socialSignIn(LoginProvider provider);
// The text a failed social sign-in shows: its key's text when it has one, else its message.
KIV_APP_EXPORT QString socialFailureText(const LoginResult &result, const S &s);
// A social sign-in started on `screen`: busy while it runs; then, while the screen is still
// shown, the home view alone on success, or the failure in a snack ("Cancelled" shows nothing).
KIV_APP_EXPORT QCoro::Task<> runSocialSignIn(QWidget *screen, LoginProvider provider,
                                             std::function<void(bool busy)> setBusy);

// Whether `screen` is still a route of its navigator: a closed screen drops the outcome of
// what it awaited.
KIV_APP_EXPORT bool stillShown(const QPointer<QWidget> &screen);

// The edition's home view in place of every route (after a sign-in) ...
KIV_APP_EXPORT void showHomeAlone(QWidget *screen);
// ... or in place of `screen`'s route only (after a sign-up).
KIV_APP_EXPORT void showHomeInstead(QWidget *screen);

} // namespace AuthFlow
