/*
 * Passes a credential request from the channel to requestAppleIdCredential() and turns its outcome
 * into the channel's answer. An empty errorCode means success; otherwise code and message go back
 * as the error.
 */
#include "native/plugins/apple_sign_in_plugin.h"

#include <memory>

void AppleSignInPlugin::registerWithRegistrar(PluginRegistrar *registrar)
{
    registrar->adopt(new AppleSignInPlugin(registrar->messenger()));
}

AppleSignInPlugin::AppleSignInPlugin(BinaryMessenger *messenger, QObject *parent)
    : QObject(parent), m_channel(QStringLiteral("lumeno_kiv/apple_sign_in"), messenger)
{
    m_channel.setMethodCallHandler([](const MethodCall &call, std::unique_ptr<MethodResult> result) {
        if (call.method != QLatin1String("getAppleIDCredential")) {
            result->notImplemented();
            return;
        }
        const QVariantMap args = call.arguments.toMap();
        const QVariant nonce = args.value(QStringLiteral("nonce"));
        // A missing nonce is allowed and goes on as an empty text; one of another type is refused.
        if (nonce.isValid() && nonce.metaType().id() != QMetaType::QString) {
            result->error(QStringLiteral("bad_arguments"), QStringLiteral("The nonce must be a text"));
            return;
        }
        QStringList scopes;
        for (const QVariant &scope : args.value(QStringLiteral("scopes")).toList())
            scopes.append(scope.toString());
        // std::function needs a copyable lambda, so the result moves from unique_ptr to shared_ptr
        // and can also outlive this handler.
        std::shared_ptr<MethodResult> answer(std::move(result));
        requestAppleIdCredential(scopes, nonce.toString(), [answer](AppleSignInOutcome outcome) {
            if (outcome.errorCode.isEmpty())
                answer->success(outcome.credential);
            else
                answer->error(outcome.errorCode, outcome.errorMessage);
        });
    });
}
