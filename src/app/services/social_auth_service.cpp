/*
 * Turns a provider's sign-in into a sign-in to the backend account. Each flow first gets a token
 * from the provider, copies it with any e-mail or name into a LoginArguments, and hands that to
 * AuthApiService::login, whose result goes back unchanged. Google and Facebook take their token
 * from the browser bridge's answer map, Apple from the system credential tied to a fresh nonce.
 * Exceptions are caught inside each flow and become a failed LoginResult, so callers look at the
 * result instead of catching. Signing out runs in sequence, the cloud identity first and Facebook
 * after it.
 */
#include "services/social_auth_service.h"

#include "platform/apple_sign_in.h"
#include "platform/cloud_identity.h"
#include "platform/facebook_login.h"
#include "services/auth_api_service.h"
#include "services/social_login_desktop.h"
#include "utils/diagnostics.h"
#include "utils/json_text.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QJsonDocument>
#include <QJsonArray>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QStringDecoder>
#include <stdexcept>

namespace {

// Also the message when the bridge gave no token at all, so a time-out or a browser that did not
// open reads the same as a user's cancel.
const QString kCancelled = QStringLiteral("Cancelled");

void printLine(const QString &line)
{
    qDebug().noquote() << line;
}

// The key is left out except for the unavailable Apple sign-in, where it marks the case apart from
// its message.
LoginResult failure(const QString &message, std::optional<QString> key = std::nullopt)
{
    return LoginResult{false, message, std::move(key)};
}

// An entry of the bridge's answer that must be a text when present (null counts as absent).
std::optional<QString> textEntry(const QVariantMap &answer, const QString &key)
{
    const QVariant value = answer.value(key);
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    // A value of another type, such as the number 12, is not converted with toString. It throws,
    // and the calling sign-in's catch turns that into a failed result naming the entry.
    if (value.metaType().id() != QMetaType::QString)
        throw std::runtime_error(
            QStringLiteral("The sign-in answered \"%1\" with a value that is not a text").arg(key).toStdString());
    return value.toString();
}

} // namespace

QCoro::Task<LoginResult> SocialAuthService::signInWithGoogle(SocialLoginExit exit)
{
    try {
        printLine(QStringLiteral("🔐 Starting Google Sign In flow..."));
        const std::optional<QVariantMap> answer = co_await openSocialLoginDesktop(QStringLiteral("google"), exit);
        // No answer and an answer without "idToken" both leave this empty and end as cancelled.
        const std::optional<QString> idToken = answer ? textEntry(*answer, QStringLiteral("idToken")) : std::nullopt;
        if (!idToken)
            co_return failure(kCancelled);
        LoginArguments request;
        request.googleToken = *idToken;
        // Awaited inside the try, so an exception thrown during the backend login also ends as a
        // failed result instead of leaving the coroutine.
        co_return co_await AuthApiService::login(LoginProvider::google, request);
    } catch (...) {
        const QString error = Diagnostics::errorText(std::current_exception());
        printLine(QStringLiteral("🔐 EXCEPTION IN GOOGLE SIGN IN: ") + error);
        co_return failure(error);
    }
}

QCoro::Task<LoginResult> SocialAuthService::signInWithFacebook(SocialLoginExit exit)
{
    try {
        const std::optional<QVariantMap> answer = co_await openSocialLoginDesktop(QStringLiteral("facebook"), exit);
        const std::optional<QString> accessToken =
            answer ? textEntry(*answer, QStringLiteral("accessToken")) : std::nullopt;
        if (!accessToken)
            co_return failure(kCancelled);
        LoginArguments request;
        request.fbAccessToken = *accessToken;
        // The answer holds a value here, because an empty one leaves accessToken empty and has
        // already returned. The e-mail is optional, but one that is not a text fails the whole
        // sign-in.
        request.email = textEntry(*answer, QStringLiteral("email"));
        co_return co_await AuthApiService::login(LoginProvider::facebook, request);
    } catch (...) {
        const QString error = Diagnostics::errorText(std::current_exception());
        printLine(QStringLiteral("Facebook sign in error: ") + error);
        co_return failure(error);
    }
}

QCoro::Task<LoginResult> SocialAuthService::signInWithApple()
{
    try {
        const QString rawNonce = _rawNonce();
        // One hash serves both sides: Apple receives it with the request and the backend receives
        // it as appleNonce. The two must stay the same value; the raw nonce is used only to derive
        // it.
        const QString hashedNonce = _sha256Hex(rawNonce);
        const QStringList scopes{QStringLiteral("email"), QStringLiteral("fullName")};
        const AppleIdCredential credential = co_await AppleSignIn::getAppleIDCredential(scopes, hashedNonce);
        if (!credential.identityToken)
            co_return failure(QStringLiteral("No Apple identity token"));

        // The cloud identity sign-in needs an initialised cloud project, which this edition
        // never has; so there is no cloud user to take a name or an e-mail from either.

        QStringList nameParts;
        // Absent and empty parts are skipped so that join adds no stray space: a given name "Ada"
        // without a family name gives "Ada".
        for (const std::optional<QString> &part : {credential.givenName, credential.familyName}) {
            if (part && !part->isEmpty())
                nameParts.append(*part);
        }
        const QString fullName = nameParts.join(u' ');

        LoginArguments request;
        request.appleToken = *credential.identityToken;
        request.appleAuthCode = credential.authorizationCode;
        // An empty name is sent as absent, not as an empty text.
        request.appleFullName = fullName.isEmpty() ? std::nullopt : std::optional(fullName);
        request.appleNonce = hashedNonce;
        // The credential's own e-mail wins. Apple supplies it only at the first authorisation, so
        // later sign-ins fall back to the claim in the token, which may be missing too.
        request.email = credential.email ? credential.email : _emailFromIdentityToken(*credential.identityToken);
        co_return co_await AuthApiService::login(LoginProvider::apple, request);
    } catch (const AppleAuthorizationException &e) {
        // Apple's own errors are sorted by code before the general handler: a cancel gives the
        // shared message, code 1000 gives a message with a key, and the others pass on Apple's
        // message.
        switch (e.code()) {
        case AppleAuthorizationException::Code::canceled:
            co_return failure(kCancelled);
        case AppleAuthorizationException::Code::unknown:
            printLine(QStringLiteral("⚠️ Accedi con Apple non disponibile (errore 1000): il profilo di provisioning "
                                     "potrebbe non includere la capability Sign in with Apple. Verifica l'App ID e "
                                     "rigenera il profilo."));
            co_return failure(QStringLiteral("Apple Sign-In unavailable (error 1000)"),
                              QStringLiteral("appleSignInUnavailable"));
        default:
            printLine(QStringLiteral("Apple sign in error: ") + e.codeName() + u' ' + e.message());
            co_return failure(e.message());
        }
    } catch (...) {
        const QString error = Diagnostics::errorText(std::current_exception());
        printLine(QStringLiteral("Apple sign in error: ") + error);
        co_return failure(error);
    }
}

QCoro::Task<> SocialAuthService::signOut()
{
    bool cloudApp = false;
    try {
        // If this question itself throws, cloudApp stays false, so the cloud sign-out is skipped
        // and the Facebook one still runs.
        cloudApp = co_await CloudIdentity::hasInitializedApp();
    } catch (...) {
    }
    if (cloudApp) {
        try {
            co_await CloudIdentity::signOut();
        } catch (...) {
            printLine(QStringLiteral("Error signing out: ") + Diagnostics::errorText(std::current_exception()));
            // A failed cloud sign-out ends the call here; the Facebook log-out is reached when
            // there is no cloud app or its sign-out succeeded.
            co_return;
        }
    }
    try {
        co_await FacebookLogin::logOut();
    } catch (...) {
    }
}

std::optional<QString> SocialAuthService::_emailFromIdentityToken(const QString &identityToken)
{
    const QStringList parts = identityToken.split(u'.');
    // A signed token is header.payload.signature. Empty parts are kept by split, so this demands
    // exactly two dots.
    if (parts.size() != 3)
        return std::nullopt;
    try {
        // Base64 turns 3 bytes into 4 characters, so a remainder of 1 cannot occur in a valid
        // text. The other remainders are padded below: 2 gets two "=", 3 gets one, 0 gets none.
        if (parts.at(1).size() % 4 == 1)
            throw std::runtime_error("The payload is not URL-safe Base64");
        QByteArray payload = parts.at(1).toLatin1();
        payload.append(QByteArray((4 - payload.size() % 4) % 4, '='));
        // Without the abort flag Qt skips illegal characters and would decode a damaged payload to
        // something else.
        const auto decoded = QByteArray::fromBase64Encoding(
            payload, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            throw std::runtime_error("The payload is not URL-safe Base64");
        // Stateless makes a character cut off at the end count as an error instead of being held
        // for a next call. The conversion runs when the result becomes a QString, so hasError is
        // asked only after that.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString json = utf8(*decoded);
        if (utf8.hasError())
            throw std::runtime_error("The payload is not UTF-8");
        const QCborValue claims = JsonText::parse(json.toUtf8());
        // A payload that parses but is not an object takes the same path as one without the claim.
        const QCborValue email = claims.isMap() ? claims.toMap().value(QStringLiteral("email")) : QCborValue();
        if (JsonText::isAbsent(email))
            return std::nullopt;
        const QString text = JsonText::textForm(email);
        return text.isEmpty() ? std::nullopt : std::optional(text);
    } catch (const std::exception &e) {
        // A token that cannot be read costs only the e-mail: the Apple sign-in goes on without
        // one.
        printLine(QStringLiteral("Could not decode Apple identity token: ") + QString::fromUtf8(e.what()));
        return std::nullopt;
    }
}

QString SocialAuthService::_rawNonce()
{
    static const QString alphabet =
        QStringLiteral("0123456789ABCDEFGHIJKLMNOPQRSTUVXYZabcdefghijklmnopqrstuvwxyz-._");
    // The count includes the closing zero, so 65 means 64 characters, and 32 draws of 6 bits give
    // 192 random bits. The literal is repeated here, so a change to the alphabet must be made in
    // both places.
    static_assert(sizeof("0123456789ABCDEFGHIJKLMNOPQRSTUVXYZabcdefghijklmnopqrstuvwxyz-._") == 65);
    QString nonce;
    nonce.reserve(32);
    for (int i = 0; i < 32; ++i)
        nonce.append(alphabet.at(QRandomGenerator::system()->bounded(alphabet.size())));
    return nonce;
}

QString SocialAuthService::_sha256Hex(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}
