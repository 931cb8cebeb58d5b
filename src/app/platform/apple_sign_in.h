#pragma once
#include "app_export.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <optional>
#include <stdexcept>

// An Apple ID credential as Sign in with Apple hands it out.
struct KIV_APP_EXPORT AppleIdCredential {
    std::optional<QString> identityToken; // a JSON Web Token
    QString authorizationCode;
    std::optional<QString> email;
    std::optional<QString> givenName;
    std::optional<QString> familyName;
};

// An authorisation error of Sign in with Apple. `unknown` is Apple's error 1000, which the
// system also gives when the app may not use the service.
class KIV_APP_EXPORT AppleAuthorizationException : public std::runtime_error {
public:
    enum class Code { canceled, failed, invalidResponse, notHandled, notInteractive, unknown };
    AppleAuthorizationException(Code code, const QString &codeName, const QString &message);
    Code code() const { return m_code; }
    const QString &codeName() const { return m_codeName; }
    QString message() const { return QString::fromUtf8(what()); }

private:
    Code m_code;
    QString m_codeName;
};

// Sign in with Apple through the program's plug-in.
class KIV_APP_EXPORT AppleSignIn {
public:
    // `scopes` of "email" and "fullName"; `nonce` as it goes to Apple. Raises
    // AppleAuthorizationException for the system's authorisation errors, PlatformException or
    // MissingPluginException for anything else of the channel.
    static QCoro::Task<AppleIdCredential> getAppleIDCredential(QStringList scopes, QString nonce);
};
