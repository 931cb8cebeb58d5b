#pragma once
#include <engine/method_channel.h>
#include <engine/plugin_registry.h>

#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <functional>

// What the system's Sign in with Apple answered: the credential's fields ("identityToken",
// "authorizationCode", "email", "givenName", "familyName"; absent ones missing), or an
// authorisation error named like the system's codes ("canceled", "failed", "invalidResponse",
// "notHandled", "notInteractive", "unknown") with its message.
struct AppleSignInOutcome {
    QVariantMap credential;
    QString errorCode; // empty: success
    QString errorMessage;
};

// Asks the system for an Apple ID credential with `scopes` ("email", "fullName") and the
// hashed `nonce`; `done` is called once on the main thread. Only macOS has the system
// service; elsewhere the answer is the "unknown" error (Apple's error 1000).
void requestAppleIdCredential(const QStringList &scopes, const QString &nonce,
                              std::function<void(AppleSignInOutcome)> done);

// Sign in with Apple over the channel: "getAppleIDCredential" with "scopes" and "nonce".
class AppleSignInPlugin : public QObject {
    Q_OBJECT
public:
    static void registerWithRegistrar(PluginRegistrar *registrar);
    explicit AppleSignInPlugin(BinaryMessenger *messenger, QObject *parent = nullptr);

private:
    MethodChannel m_channel;
};
