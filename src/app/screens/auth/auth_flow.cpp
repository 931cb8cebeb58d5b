#include "screens/auth/auth_flow.h"

#include "common/app_snack.h"
#include "common/navigator.h"
#include "flavors.h"
#include "localization/localization.h"
#include "services/social_auth_service.h"
#include "utils/diagnostics.h"

#include <QDebug>

namespace {

std::optional<AppFlavor> configuredFlavor()
{
    try {
        return FlavorConfig::instance().flavor();
    } catch (const std::logic_error &) {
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
    switch (configuredFlavor().value_or(AppFlavor::kiv)) {
    case AppFlavor::pay: return {QStringLiteral("Pay"), consumer, true, 72};
    case AppFlavor::consumer: return {QStringLiteral("Consumer"), consumer, false, 56};
    default: return {QStringLiteral("Business"), business, true, 72};
    }
}

AuthFlow::WelcomeBrand AuthFlow::signUpBrand()
{
    if (configuredFlavor() == AppFlavor::consumer)
        return {QStringLiteral("Consumer"), QStringLiteral("welcomeTaglineConsumer"), true, 56};
    return {QStringLiteral("Business"), QStringLiteral("welcomeTaglineBusiness"), true, 56};
}

QCoro::Task<LoginResult> AuthFlow::socialSignIn(LoginProvider provider)
{
    switch (provider) {
    case LoginProvider::google: co_return co_await SocialAuthService::signInWithGoogle();
    case LoginProvider::apple: co_return co_await SocialAuthService::signInWithApple();
    default: co_return co_await SocialAuthService::signInWithFacebook();
    }
}

QString AuthFlow::socialFailureText(const LoginResult &result, const S &s)
{
    return result.messageKey ? s.get(*result.messageKey) : result.message;
}

QCoro::Task<> AuthFlow::runSocialSignIn(QWidget *screen, LoginProvider provider, std::function<void(bool)> setBusy)
{
    const QPointer<QWidget> self(screen);
    setBusy(true);
    const LoginResult result = co_await socialSignIn(provider);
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

bool AuthFlow::stillShown(const QPointer<QWidget> &screen)
{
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
