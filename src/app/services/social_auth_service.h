#pragma once
#include "app_export.h"

#include "services/login_result.h"
#include "services/social_login_desktop.h"

#include <QCoroTask>
#include <QString>
#include <optional>

// Sign-in with Google, Facebook or Apple, turned into a sign-in to the backend account.
// Google and Facebook run in the browser through the desktop bridge; Apple through the
// system's Sign in with Apple. Keeps no state; no operation raises.
class KIV_APP_EXPORT SocialAuthService {
public:
    // `exit` lets the user leave the browser's wait, which ends as "Cancelled".
    static QCoro::Task<LoginResult> signInWithGoogle(SocialLoginExit exit = {});
    static QCoro::Task<LoginResult> signInWithFacebook(SocialLoginExit exit = {});
    static QCoro::Task<LoginResult> signInWithApple();

    // Ends the provider sign-ins (the cloud identity, when the cloud project has an app, and
    // the platform's Facebook login). Never fails.
    static QCoro::Task<> signOut();

    // The "email" claim of an identity token's payload; the signature is not checked (the
    // backend gets the whole token).
    static std::optional<QString> _emailFromIdentityToken(const QString &identityToken);

    // The raw nonce of an Apple sign-in: 32 characters from a 64-character alphabet, chosen by
    // the secure random generator.
    static QString _rawNonce();
    // SHA-256 of the text's UTF-8 bytes as 64 lower-case hexadecimal digits.
    static QString _sha256Hex(const QString &text);
};
