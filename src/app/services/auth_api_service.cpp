/*
 * Posts sign-in, sign-up and password-recovery requests and reduces each outcome to a LoginResult.
 * Sign-in and sign-up share one path: finishSignIn hands the reply to _parseLoginResponse, which
 * stores the session, and only after a success are the profile fetched and the notifications
 * synced. That order matters, because the profile request takes its identity from the stored
 * session. Recovery reads its own reply and leaves the session alone. Exceptions raised on the way
 * become the message of a failed result.
 */
#include "services/auth_api_service.h"

#include "build_settings_values.h"
#include "services/api_exception.h"
#include "services/api_service.h"
#include "services/base_api_service.h"
#include "services/notification_service.h"
#include "services/session_manager.h"
#include "utils/diagnostics.h"
#include "utils/json_text.h"

#include <QDebug>
#include <QUrl>

namespace {

const QString kSignInPath = QStringLiteral("/api/login/auth/json");
const QString kRegisterPath = QStringLiteral("/api/user/register/json");
const QString kRecoverPath = QStringLiteral("/api/user/recoverPassword/json");
// Shown when an "ok" reply lacks the user id or the login key and brings no feedback of its own.
const QString kNoSession = QStringLiteral("The server did not start a session.");

// What one provider's sign-in sends; the parts a provider does not use stay empty.
struct LoginRequest {
    QUrl url;
    TextPairs headers;
    TextPairs fields;
};

// The text is parsed strictly, so anything variable in it must be percent-encoded beforehand, as
// registerUrlWithToken does with the token.
QUrl apiUrl(const QString &pathAndQuery)
{
    return QUrl(BuildSettings::current().apiHost + pathAndQuery, QUrl::StrictMode);
}

// The identity token rides in the query; encoded, so no character of it can end the value.
QUrl registerUrlWithToken(const std::optional<QString> &token, const char *flags)
{
    // An absent token is sent as an empty id_token. The flags are appended as they are and must
    // begin with "&": the token "a+b" with "&google=true&android=true" ends the address in
    // "?id_token=a%2Bb&google=true&android=true".
    const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(token.value_or(QString())));
    return apiUrl(kRegisterPath + QStringLiteral("?id_token=") + encoded + QLatin1String(flags));
}

void addIfGiven(TextPairs &pairs, const QString &name, const std::optional<QString> &value)
{
    // Only an absent value is skipped; one that is present but empty is still sent.
    if (value)
        pairs.append({name, *value});
}

LoginRequest requestFor(LoginProvider provider, const LoginArguments &a)
{
    LoginRequest request;
    // There is no default case, so a compiler that warns about unhandled enumerators can point
    // here when a provider is added. Without a case of its own, a provider would go out with an
    // empty address.
    switch (provider) {
    case LoginProvider::custom:
        // The credentials travel in headers; the form stays empty.
        request.url = apiUrl(kSignInPath);
        addIfGiven(request.headers, QStringLiteral("USERNAME"), a.username);
        addIfGiven(request.headers, QStringLiteral("PASSWORD"), a.password);
        break;
    case LoginProvider::facebook:
        request.url = apiUrl(kRegisterPath);
        addIfGiven(request.fields, QStringLiteral("email"), a.email);
        addIfGiven(request.fields, QStringLiteral("access_token"), a.fbAccessToken);
        break;
    case LoginProvider::google:
        // The token and both flags are sent twice: in the query, and again in the form, where the
        // token is named idToken.
        request.url = registerUrlWithToken(a.googleToken, "&google=true&android=true");
        request.fields = {{QStringLiteral("google"), QStringLiteral("true")},
                          {QStringLiteral("android"), QStringLiteral("true")}};
        addIfGiven(request.fields, QStringLiteral("idToken"), a.googleToken);
        break;
    case LoginProvider::apple:
        request.url = registerUrlWithToken(a.appleToken, "&apple=true&ios=true");
        request.fields = {{QStringLiteral("apple"), QStringLiteral("true")}, {QStringLiteral("ios"), QStringLiteral("true")}};
        addIfGiven(request.fields, QStringLiteral("idToken"), a.appleToken);
        addIfGiven(request.fields, QStringLiteral("code"), a.appleAuthCode);
        addIfGiven(request.fields, QStringLiteral("nonce"), a.appleNonce);
        addIfGiven(request.fields, QStringLiteral("email"), a.email);
        // Unlike the optional fields above, an empty name is left out as well as an absent one.
        if (a.appleFullName && !a.appleFullName->isEmpty())
            request.fields.append({QStringLiteral("name"), *a.appleFullName});
        break;
    }
    return request;
}

// A line break (or NUL) in a header value would end the header and start another one of the
// sender's choosing; such credentials can never be valid, so they are not sent at all.
bool fitsInAHeader(const std::optional<QString> &value)
{
    // An absent value passes, because addIfGiven then adds no header for it.
    return !value || !(value->contains(u'\r') || value->contains(u'\n') || value->contains(QChar(u'\0')));
}

QCoro::Task<LoginResult> finishSignIn(ApiResponse response)
{
    const LoginResult result = co_await AuthApiService::_parseLoginResponse(std::move(response));
    if (result.success) {
        // The session is already stored here, so this request carries the new identity. Its answer
        // is ignored: a profile that cannot be fetched does not undo the sign-in.
        co_await ApiService::fetchProfileInfo();
        co_await NotificationService::instance().syncAfterLogin();
    }
    co_return result;
}

LoginResult failure(std::exception_ptr error)
{
    // The callers pass the exception they have just caught. For a 200 reply whose result is "ko"
    // that is the ApiException from postRequest, which carries the backend's feedback.
    return {false, Diagnostics::errorText(error), std::nullopt};
}

} // namespace

QCoro::Task<LoginResult> AuthApiService::login(LoginProvider provider, LoginArguments arguments)
{
    // Only this provider puts its arguments into headers, so only its credentials are tested, and
    // before anything is sent. The message is the one also used for a refusal that gives no
    // reason.
    if (provider == LoginProvider::custom && !(fitsInAHeader(arguments.username) && fitsInAHeader(arguments.password)))
        co_return LoginResult{false, QStringLiteral("Invalid credentials"), std::nullopt};
    try {
        const LoginRequest request = requestFor(provider, arguments);
        const ApiResponse response = co_await BaseApiService::postRequest(request.url, request.fields, request.headers);
        // Neither the query (identity token) nor the body (login key) is ever printed.
        qDebug().noquote() << QStringLiteral("🔐 LOGIN URL: ")
                                  + request.url.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo | QUrl::RemoveFragment);
        qDebug().noquote() << QStringLiteral("🔐 LOGIN STATUS: ") + QString::number(response.statusCode);
        // Awaited inside the try block, so an exception from the steps after the reply also
        // becomes a failed result instead of reaching the caller.
        co_return co_await finishSignIn(response);
    } catch (...) {
        co_return failure(std::current_exception());
    }
}

QCoro::Task<LoginResult> AuthApiService::registerUser(QString email, QString password, QString username)
{
    try {
        // Uses the same path as the Facebook, Google and Apple sign-ins, but without a token or
        // flags. The reply is treated as a sign-in, so a new account is signed in at once when the
        // reply names its user id and login key.
        const ApiResponse response = co_await BaseApiService::postRequest(
            apiUrl(kRegisterPath),
            {{QStringLiteral("email"), email}, {QStringLiteral("username"), username}, {QStringLiteral("password"), password}});
        co_return co_await finishSignIn(response);
    } catch (...) {
        co_return failure(std::current_exception());
    }
}

QCoro::Task<LoginResult> AuthApiService::recoverPassword(QString email)
{
    try {
        const ApiResponse response =
            co_await BaseApiService::postRequest(apiUrl(kRecoverPath), {{QStringLiteral("email"), email}});
        // A 200 reply with the result "ko" has already been raised by postRequest, so its feedback
        // arrives through the catch block. What is parsed here is any other reply.
        const QCborValue reply = JsonText::parse(response.body.toUtf8());
        if (!reply.isMap())
            co_return LoginResult{false, QString(), std::nullopt};
        const QCborMap object = reply.toMap();
        const QCborValue result = object.value(QLatin1String("result"));
        // Only the exact text "ok" counts: "OK" or a JSON true gives a failed result. The feedback
        // is passed on in both cases, as an empty message when it is absent.
        const bool ok = result.isString() && result.toString() == QLatin1String("ok");
        co_return LoginResult{ok, JsonText::optionalTextForm(object.value(QLatin1String("feedback"))).value_or(QString()), std::nullopt};
    } catch (...) {
        co_return failure(std::current_exception());
    }
}

QCoro::Task<LoginResult> AuthApiService::_parseLoginResponse(ApiResponse response)
{
    if (response.statusCode != 200) {
        // The body of an error reply need not be JSON, so a parse that may fail is used. Without a
        // feedback text the status is shown instead, as in "Server error: 503".
        const std::optional<QCborValue> reply = JsonText::tryParse(response.body.toUtf8());
        if (reply && reply->isMap()) {
            const std::optional<QString> feedback = JsonText::optionalTextForm(reply->toMap().value(QLatin1String("feedback")));
            if (feedback && !feedback->isEmpty())
                co_return LoginResult{false, *feedback, std::nullopt};
        }
        co_return LoginResult{false, QStringLiteral("Server error: %1").arg(response.statusCode), std::nullopt};
    }

    try {
        const QCborValue reply = JsonText::parse(response.body.toUtf8());
        if (!reply.isMap())
            throw std::invalid_argument("The reply is not a JSON object");
        const QCborMap object = reply.toMap();
        const QCborValue result = object.value(QLatin1String("result"));
        // On the sign-in and sign-up paths a "ko" has been raised before this point, so this
        // covers a result that is missing, not a text or some other word.
        if (!result.isString() || result.toString() != QLatin1String("ok")) {
            // The keys are tried in this order and the first one present supplies the message:
            // {"error": "x", "message": "y"} gives "x". There is no test for an empty text here.
            for (const char *key : {"feedback", "error", "message"}) {
                if (const std::optional<QString> message = JsonText::optionalTextForm(object.value(QLatin1String(key))))
                    co_return LoginResult{false, *message, std::nullopt};
            }
            co_return LoginResult{false, QStringLiteral("Invalid credentials"), std::nullopt};
        }

        // An absent uid is sorted out before the conversion and leaves no user id, which the check
        // below treats as no session.
        const QCborValue uidValue = object.value(QLatin1String("uid"));
        const std::optional<qint64> userId =
            JsonText::isAbsent(uidValue) ? std::nullopt : JsonText::wholeNumberOf(uidValue);
        const std::optional<QString> loginKey = JsonText::optionalTextForm(object.value(QLatin1String("login_key")));
        // Without both there is no session: calling that a success would show the home view of
        // nobody, whose every request fails, and the next start would ask again.
        if (!userId || !loginKey || loginKey->isEmpty()) {
            // The backend's own words come first. {"result": "ok", "uid": 5} has neither a login
            // key nor feedback, so it fails with kNoSession and nothing is saved.
            const std::optional<QString> feedback = JsonText::optionalTextForm(object.value(QLatin1String("feedback")));
            co_return LoginResult{false, feedback && !feedback->isEmpty() ? *feedback : kNoSession, std::nullopt};
        }
        // Awaited before success is reported, because finishSignIn goes on to use the stored
        // session. Only the id and the key are required; the other three may be absent.
        co_await SessionManager::saveSession(*userId, *loginKey, JsonText::optionalTextForm(object.value(QLatin1String("access_token"))),
                                             JsonText::optionalTextForm(object.value(QLatin1String("email"))),
                                             JsonText::optionalTextForm(object.value(QLatin1String("photo"))));
        co_return LoginResult{true, QString(), std::nullopt};
    } catch (...) {
        // Covers saveSession as well as the parsing, so a sign-in whose session could not be
        // stored is not reported as a success.
        co_return LoginResult{false, QStringLiteral("Failed to parse response"), std::nullopt};
    }
}
