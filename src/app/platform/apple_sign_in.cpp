/*
 * Asks the platform for an Apple ID credential and turns its loosely typed answer into a struct.
 * Error codes found in a fixed table become AppleAuthorizationException, so callers can switch on
 * an enum; other exceptions pass through unchanged.
 */
#include "platform/apple_sign_in.h"

#include "platform/channel_names.h"
#include "platform/platform_channel.h"

namespace {

// The match is exact and case-sensitive. An unlisted code gives nullopt, not Code::unknown, which
// tells the caller to pass the error on.
std::optional<AppleAuthorizationException::Code> authorizationCode(const QString &name)
{
    using Code = AppleAuthorizationException::Code;
    static const QHash<QString, Code> codes{
        {QStringLiteral("canceled"), Code::canceled},
        {QStringLiteral("failed"), Code::failed},
        {QStringLiteral("invalidResponse"), Code::invalidResponse},
        {QStringLiteral("notHandled"), Code::notHandled},
        {QStringLiteral("notInteractive"), Code::notInteractive},
        {QStringLiteral("unknown"), Code::unknown},
    };
    const auto it = codes.constFind(name);
    return it == codes.constEnd() ? std::nullopt : std::optional(*it);
}

// Checks the type first because QVariant::toString would turn a number into text and a null into
// an empty text.
std::optional<QString> textOrNone(const QVariantMap &map, const QString &key)
{
    const QVariant value = map.value(key);
    if (value.metaType().id() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

} // namespace

AppleAuthorizationException::AppleAuthorizationException(Code code, const QString &codeName, const QString &message)
    : std::runtime_error(message.toStdString()), m_code(code), m_codeName(codeName)
{
}

QCoro::Task<AppleIdCredential> AppleSignIn::getAppleIDCredential(QStringList scopes, QString nonce)
{
    const QVariantMap args{{QStringLiteral("scopes"), QVariant(scopes)}, {QStringLiteral("nonce"), nonce}};
    QVariant answer;
    try {
        answer = co_await platformChannel(ChannelNames::appleSignIn).invokeMethod(QStringLiteral("getAppleIDCredential"), args);
    } catch (const PlatformException &e) {
        const auto code = authorizationCode(e.code());
        // The bare throw passes on the PlatformException being handled, with its code and message
        // intact.
        if (!code)
            throw;
        throw AppleAuthorizationException(*code, e.code(), e.message());
    }
    // An answer that is not a map becomes an empty map here, giving a credential with no token and
    // an empty authorizationCode, not an exception.
    const QVariantMap fields = answer.toMap();
    co_return AppleIdCredential{textOrNone(fields, QStringLiteral("identityToken")),
                                textOrNone(fields, QStringLiteral("authorizationCode")).value_or(QString()),
                                textOrNone(fields, QStringLiteral("email")),
                                textOrNone(fields, QStringLiteral("givenName")),
                                textOrNone(fields, QStringLiteral("familyName"))};
}
