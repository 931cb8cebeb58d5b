#include "native/plugins/apple_sign_in_plugin.h"

// No system Sign in with Apple outside macOS: answer as the system does when the service
// cannot serve the app (Apple's "unknown" authorisation error, 1000).
void requestAppleIdCredential(const QStringList &, const QString &, std::function<void(AppleSignInOutcome)> done)
{
    done(AppleSignInOutcome{{},
                            QStringLiteral("unknown"),
                            QStringLiteral("Sign in with Apple is not available on this system (error 1000)")});
}
