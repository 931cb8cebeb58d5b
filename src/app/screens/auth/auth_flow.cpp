/*
 * Picks the branding for the configured edition and carries a provider sign-in from the button
 * press to the home view. runSocialSignIn awaits socialSignIn, asks stillShown whether the screen
 * is still a route, and then goes on to showHome or to a snack. BrowserSignIns keeps the exits of
 * sign-ins that wait for the browser, so a screen can end one from outside the coroutine that
 * awaits it.
 */
#include "screens/auth/auth_flow.h"

#include "common/app_snack.h"
#include "common/navigator.h"
#include "flavors.h"
#include "localization/localization.h"
#include "services/social_auth_service.h"
#include "utils/diagnostics.h"

#include <QDebug>
#include <algorithm>

namespace {

std::optional<AppFlavor> configuredFlavor()
{
    try {
        return FlavorConfig::instance().flavor();
    } catch (const std::logic_error &) {
        // A missing configuration is an ordinary answer here, and both brand functions turn it
        // into the business branding.
        return std::nullopt;
    }
}

// Read when the page is built: the configuration names the one home view.
QWidget *homeView()
{
    return FlavorConfig::instance().values().mainContainer;
}

void showHome(QWidget *screen, bool alone)
{
    // homeView() runs before the navigator is touched, so if it throws, the routes stay as they
    // were and the error is only printed.
    try {
        QWidget *home = homeView();
        Navigator *navigator = Navigator::of(screen);
        if (alone)
            navigator->replaceAll(home);
        else
            navigator->replace(home);
    } catch (...) {
        Diagnostics::printError("❌ ", std::current_exception());
    }
}

} // namespace

AuthFlow::WelcomeBrand AuthFlow::welcomeBrand()
{
    const QString business = QStringLiteral("welcomeTaglineBusiness");
    const QString consumer = QStringLiteral("welcomeTaglineConsumer");
    // With no edition configured, value_or gives kiv, which has no case of its own and takes the
    // default business row with the 72 high logo.
    switch (configuredFlavor().value_or(AppFlavor::kiv)) {
    case AppFlavor::pay: return {QStringLiteral("Pay"), consumer, true, 72};
    case AppFlavor::consumer: return {QStringLiteral("Consumer"), consumer, false, 56};
    default: return {QStringLiteral("Business"), business, true, 72};
    }
}

AuthFlow::WelcomeBrand AuthFlow::signUpBrand()
{
    // An empty optional is not equal to any edition, so without a configuration the business row
    // below is used, as it is for pay.
    if (configuredFlavor() == AppFlavor::consumer)
        return {QStringLiteral("Consumer"), QStringLiteral("welcomeTaglineConsumer"), true, 56};
    return {QStringLiteral("Business"), QStringLiteral("welcomeTaglineBusiness"), true, 56};
}

QCoro::Task<LoginResult> AuthFlow::socialSignIn(LoginProvider provider, SocialLoginExit exit)
{
    switch (provider) {
    case LoginProvider::google: co_return co_await SocialAuthService::signInWithGoogle(exit);
    case LoginProvider::apple: co_return co_await SocialAuthService::signInWithApple();
    default: co_return co_await SocialAuthService::signInWithFacebook(exit);
    }
}

QString AuthFlow::socialFailureText(const LoginResult &result, const S &s)
{
    return result.messageKey ? s.get(*result.messageKey) : result.message;
}

QCoro::Task<> AuthFlow::runSocialSignIn(QWidget *screen, LoginProvider provider, std::function<void(bool)> setBusy,
                                        SocialLoginExit exit)
{
    const QPointer<QWidget> self(screen);
    setBusy(true);
    const LoginResult result = co_await socialSignIn(provider, exit);
    // The screen may be closed during the wait, and setBusy may capture it, so neither is touched
    // unless the screen is still a route.
    if (!stillShown(self))
        co_return;
    setBusy(false);
    if (result.success) {
        showHomeAlone(screen);
    } else if (result.message != QLatin1String("Cancelled")) {
        showAppSnack(screen, socialFailureText(result, S::of(screen)));
        qDebug().noquote() << QStringLiteral("Social login failed: ") + result.message;
    }
}

SocialLoginExit AuthFlow::BrowserSignIns::exitFor(LoginProvider provider, std::function<void()> onEnded)
{
    // An ended sign-in stays listed until the next call here or to leave(), which is why
    // isWaiting() asks the entry itself and does not go by its presence.
    m_waiting.removeIf([](const auto &entry) { return !entry.second.isWaiting(); });
    const SocialLoginExit exit;
    if (provider == LoginProvider::apple)
        return exit;
    exit.setOnEnded(std::move(onEnded));
    m_waiting.append({provider, exit});
    return exit;
}

bool AuthFlow::BrowserSignIns::isWaiting(LoginProvider provider) const
{
    return std::any_of(m_waiting.cbegin(), m_waiting.cend(),
                       [provider](const auto &entry) { return entry.first == provider && entry.second.isWaiting(); });
}

bool AuthFlow::BrowserSignIns::leave(std::optional<LoginProvider> provider)
{
    const auto chosen = [provider](const std::pair<LoginProvider, SocialLoginExit> &entry) {
        return !provider || entry.first == *provider;
    };
    bool left = false;
    for (const auto &entry : std::as_const(m_waiting)) {
        if (chosen(entry) && entry.second.isWaiting()) {
            entry.second.leave();
            left = true;
        }
    }
    // Entries are removed after the loop, because removing them inside it would invalidate its
    // iterators. Ended sign-ins of other providers go too.
    m_waiting.removeIf([&chosen](const auto &entry) { return chosen(entry) || !entry.second.isWaiting(); });
    return left;
}

bool AuthFlow::stillShown(const QPointer<QWidget> &screen)
{
    // The pointer is null once the widget is destroyed, and a null screen counts as not shown.
    const Navigator *navigator = screen ? Navigator::of(screen) : nullptr;
    return navigator && navigator->indexOf(screen) >= 0;
}

void AuthFlow::showHomeAlone(QWidget *screen)
{
    showHome(screen, true);
}

void AuthFlow::showHomeInstead(QWidget *screen)
{
    showHome(screen, false);
}
