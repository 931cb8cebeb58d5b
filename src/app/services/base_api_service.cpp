#include "services/base_api_service.h"

#include "services/api_exception.h"
#include "services/network_exception.h"
#include "services/session_manager.h"
#include "utils/json_text.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QScopeGuard>
#include <QTimer>

namespace {

int s_timeoutMs = BaseApiService::defaultTimeoutMs;

// application/x-www-form-urlencoded: letters, digits and "*-._" stay, a space becomes "+",
// every other byte of the UTF-8 text is percent-encoded (so "+", "&" and "=" survive).
QByteArray formComponent(const QString &text)
{
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    for (const char c : text.toUtf8()) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9')
            || byte == '*' || byte == '-' || byte == '.' || byte == '_') {
            out += c;
        } else if (byte == ' ') {
            out += '+';
        } else {
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 0xF];
        }
    }
    return out;
}

QByteArray formBody(const TextPairs &fields)
{
    QByteArrayList parts;
    for (const auto &[name, value] : fields)
        parts.append(formComponent(name) + '=' + formComponent(value));
    return parts.join('&');
}

void setOrReplace(TextPairs &headers, const QString &name, const QString &value)
{
    for (auto &[key, existing] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            existing = value;
            return;
        }
    }
    headers.append({name, value});
}

// Errors Qt derives from an HTTP status; the response itself still arrived.
// Errors that only say which HTTP status the server answered: the reply is still a response.
// 400 and 407 have codes of their own outside the content and server ranges.
bool isStatusError(QNetworkReply::NetworkError error)
{
    return (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError)
           || (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError)
           || error == QNetworkReply::ProtocolInvalidOperationError
           || error == QNetworkReply::ProxyAuthenticationRequiredError;
}

// Some URLs carry the login key in their query; an error text that quotes the URL keeps
// only its address.
QString withoutQuery(QString message, const QUrl &url)
{
    const QUrl bare = url.adjusted(QUrl::RemoveQuery | QUrl::RemoveUserInfo | QUrl::RemoveFragment);
    for (const QUrl::ComponentFormattingOptions form : {QUrl::PrettyDecoded, QUrl::FullyEncoded})
        message.replace(url.toString(form), bare.toString(form));
    return message;
}

// The "ko" rule: a JSON object whose "result" is exactly "ko". Anything else passes.
void raiseIfRefused(const ApiResponse &response)
{
    const std::optional<QCborValue> reply = JsonText::tryParse(response.body.toUtf8());
    if (!reply || !reply->isMap())
        return;
    const QCborMap object = reply->toMap();
    const QCborValue result = object.value(QLatin1String("result"));
    if (!result.isString() || result.toString() != QLatin1String("ko"))
        return;
    const QCborValue feedback = object.value(QLatin1String("feedback"));
    throw ApiException(JsonText::isAbsent(feedback) ? QStringLiteral("An error occurred")
                                                    : JsonText::textForm(feedback));
}

} // namespace

TextPairs BaseApiService::getDefaultHeaders(const QUrl &url)
{
    const QUrl origin = url.adjusted(QUrl::RemoveUserInfo | QUrl::RemovePort | QUrl::RemovePath
                                     | QUrl::RemoveQuery | QUrl::RemoveFragment);
    return {
        {QStringLiteral("X-Requested-With"), QStringLiteral("XMLHttpRequest")},
        {QStringLiteral("Referer"), origin.toString(QUrl::FullyEncoded) + u'/'},
        {QStringLiteral("Content-Type"), QStringLiteral("application/x-www-form-urlencoded")},
    };
}

QCoro::Task<ApiResponse> BaseApiService::postRequest(QUrl url, TextPairs fields, TextPairs headers)
{
    const TextPairs allHeaders = co_await headersFor(url, std::move(headers));
    ApiResponse response = co_await send("POST", url, allHeaders, formBody(fields));
    if (response.statusCode == 200)
        raiseIfRefused(response);
    co_return response;
}

QCoro::Task<ApiResponse> BaseApiService::getRequest(QUrl url)
{
    const TextPairs allHeaders = co_await headersFor(url, {});
    co_return co_await send("GET", url, allHeaders, {});
}

void BaseApiService::setTimeoutMs(int ms)
{
    s_timeoutMs = ms;
}

int BaseApiService::timeoutMs()
{
    return s_timeoutMs;
}

QNetworkAccessManager *BaseApiService::_client()
{
    // One client for the whole run, so connections to the backend are reused.
    static QNetworkAccessManager *client = new QNetworkAccessManager();
    return client;
}

QCoro::Task<TextPairs> BaseApiService::headersFor(QUrl url, TextPairs callerHeaders)
{
    // Read afresh for every request: a sign-in or logout counts from the next request on.
    const Session session = co_await SessionManager::getSession();
    TextPairs headers = getDefaultHeaders(url);
    for (const auto &[name, value] : callerHeaders)
        setOrReplace(headers, name, value);
    if (session.userId)
        setOrReplace(headers, QStringLiteral("UID"), QString::number(*session.userId));
    if (session.loginKey)
        setOrReplace(headers, QStringLiteral("LKEY"), *session.loginKey);
    co_return headers;
}

QCoro::Task<ApiResponse> BaseApiService::send(QByteArray verb, QUrl url, TextPairs headers, QByteArray body)
{
    QNetworkRequest request(url);
    for (const auto &[name, value] : headers)
        request.setRawHeader(name.toUtf8(), value.toUtf8());
    // Redirects never carry the session's headers to another host: a POST hands a redirect
    // back to its caller, a GET follows it only within the same origin.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         verb == "POST" ? QNetworkRequest::ManualRedirectPolicy
                                        : QNetworkRequest::SameOriginRedirectPolicy);

    QNetworkReply *reply = verb == "POST" ? _client()->post(request, body) : _client()->get(request);
    const auto cleanup = qScopeGuard([reply] { reply->deleteLater(); });

    // A bound on the whole request: the transfer time-out alone would let a server that
    // trickles bytes hold the request open forever.
    const int bound = s_timeoutMs;
    bool timedOut = false;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, reply, [reply, &timedOut] {
        timedOut = true;
        reply->abort();
    });
    timer.start(bound);
    co_await reply;
    timer.stop();

    if (timedOut)
        throw NetworkException::timeout(bound);
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid() || (reply->error() != QNetworkReply::NoError && !isStatusError(reply->error())))
        throw NetworkException(reply->error(), withoutQuery(reply->errorString(), url));

    ApiResponse response;
    response.statusCode = status.toInt();
    for (const auto &[name, value] : reply->rawHeaderPairs())
        response.headers.append({QString::fromLatin1(name), QString::fromUtf8(value)});
    response.body = QString::fromUtf8(reply->readAll());
    co_return response;
}
