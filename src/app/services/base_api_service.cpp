#include "services/base_api_service.h"

#include "services/api_exception.h"
#include "services/network_exception.h"
#include "services/session_manager.h"
#include "utils/json_text.h"

#include "services/http/http_request.h"

#include <QNetworkReply>

namespace {

int s_timeoutMs = BaseApiService::defaultTimeoutMs;

// No reply of the backend comes near this; a larger one is broken or hostile.
constexpr qint64 kReplyLimit = 16 * 1024 * 1024;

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
    HttpRequest::Headers rawHeaders;
    for (const auto &[name, value] : headers)
        rawHeaders.append({name.toUtf8(), value.toUtf8()});
    // Redirects never carry the session's headers elsewhere: a POST hands a redirect back to
    // its caller, a GET follows it only within the same origin.
    HttpRequest::Options options;
    options.followRedirects = verb != "POST";
    options.wholeTimeout = std::chrono::milliseconds(s_timeoutMs);
    options.bodyLimit = kReplyLimit;
    if (verb == "POST")
        options.body = body;

    HttpRequest::Answer answer;
    try {
        answer = co_await HttpRequest::send(verb, url, std::move(rawHeaders), std::move(options));
    } catch (const HttpRequest::Failure &e) {
        if (e.kind() == HttpRequest::Failure::Kind::wholeTimeout)
            throw NetworkException::timeout(s_timeoutMs);
        throw NetworkException(e.error(), withoutQuery(e.message(), url));
    }

    ApiResponse response;
    response.statusCode = answer.status;
    for (const auto &[name, value] : answer.headers)
        response.headers.append({QString::fromLatin1(name), QString::fromUtf8(value)});
    response.body = JsonText::decodeUtf8(answer.body);
    co_return response;
}
