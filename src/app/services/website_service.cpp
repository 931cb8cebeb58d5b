/*
 * Sends POST requests to the backend's api.php and turns its JSON replies into pages, Cloud Drive
 * access data and a domain name. Each request takes its address from _uri and its body from
 * BaseApiService, then the reply is checked here before a caller sees any value. Reading the page
 * list is lenient, giving an empty list for a reply of unexpected shape, while the other two
 * requests throw ApiException. No state is kept between calls.
 */
#include "services/website_service.h"

#include "build_settings_values.h"
#include "services/api_exception.h"
#include "services/base_api_service.h"
#include "utils/json_text.h"

#include <QCborArray>
#include <QUrlQuery>

namespace {

const QString kResult = QStringLiteral("result");
const QString kFeedback = QStringLiteral("feedback");
const QString kPages = QStringLiteral("pages");

// A missing or non-text "result" does not count as a failure, and the comparison is
// case-sensitive, so "KO" would pass as success.
bool isKo(const QCborMap &object)
{
    const QCborValue result = object.value(kResult);
    return result.isString() && result.toString() == QLatin1String("ko");
}

// The reply's "feedback" when it is a non-empty text, else `fallback`.
QString feedbackOr(const QCborMap &object, const QString &fallback)
{
    const QCborValue feedback = object.value(kFeedback);
    if (feedback.isString() && !feedback.toString().isEmpty())
        return feedback.toString();
    return fallback;
}

// Valid JSON is not enough: an array such as [1] or a bare text throws too, so callers can look up
// keys at once.
QCborMap replyObject(const QString &body)
{
    const QCborValue reply = JsonText::parse(body.toUtf8());
    if (!reply.isMap())
        throw ApiException(QStringLiteral("Risposta inattesa dal server"));
    return reply.toMap();
}

// U+2028 and U+2029 have Unicode categories of their own, so the control category, which covers
// CR, LF and tab, would miss them.
bool isLineBreakOrControl(QChar c)
{
    return c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
}

// The user name names a folder on disk and a remote in the rclone configuration: a plain
// host name keeps it from reaching outside its folder or into another configuration line.
bool isPlainUserName(const QString &username)
{
    if (username.startsWith(u'.') || username.contains(QLatin1String("..")))
        return false;
    // The ASCII ranges are deliberate in effect: accented and non-Latin letters fail, so an
    // international domain passes only in its "xn--" form.
    for (const QChar c : username) {
        const char16_t u = c.unicode();
        const bool plain = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-'
                           || u == '.';
        if (!plain)
            return false;
    }
    return true;
}

// The host becomes a request URL and a line of the rclone configuration.
bool isPlainDriveHost(const QString &host)
{
    // The raw text is checked, not the parsed URL, because the host is handed on exactly as it was
    // received.
    for (const QChar c : host) {
        if (isLineBreakOrControl(c) || c == u'"' || c == u'\'')
            return false;
    }
    const QUrl url(host, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
           && !url.host().isEmpty();
}

void requirePlainAccess(const WebdavAccess &access)
{
    if (!isPlainDriveHost(access.host))
        throw ApiException(QStringLiteral("The server sent a Cloud Drive address that is not a plain http or https URL."));
    if (!isPlainUserName(access.username))
        throw ApiException(QStringLiteral("The server sent a Cloud Drive user name that is not a plain host name."));
}

QString textOrEmpty(const QCborValue &value)
{
    return JsonText::isAbsent(value) ? QString() : JsonText::textForm(value);
}

} // namespace

// Only the host skips the absence check, so callers must first make sure it is present, as
// fetchWebdavAccess does.
WebdavAccess WebdavAccess::fromJson(const QCborMap &json)
{
    WebdavAccess access;
    access.host = JsonText::textForm(json.value(QLatin1String("host")));
    access.username = textOrEmpty(json.value(QLatin1String("username")));
    access.token = textOrEmpty(json.value(QLatin1String("token")));
    return access;
}

// Makes a single request for page 1 with 50 entries per page; no later page is asked for. A "ko"
// reply without "pages" throws from _payload.
QCoro::Task<QList<Page>> WebsiteService::fetchTouchpoints()
{
    const ApiResponse response = co_await BaseApiService::postRequest(
        _uri(QStringLiteral("mypages")), {{QStringLiteral("page"), QStringLiteral("1")},
                                          {QStringLiteral("per_page"), QStringLiteral("50")}});

    std::optional<QCborValue> payload = _payload(response.body);
    // Handles the nested form: {"feedback":{"pages":[...]}} comes back from _payload as the inner
    // object, and the array is taken from it here.
    if (payload && payload->isMap())
        payload = payload->toMap().value(kPages);
    QList<Page> pages;
    if (!payload || !payload->isArray())
        co_return pages;

    for (const QCborValue &entry : payload->toArray()) {
        if (!entry.isMap())
            continue;
        try {
            Page page = Page::fromJson(entry.toMap());
            if (!page.id.isEmpty())
                pages.append(std::move(page));
        } catch (const std::exception &) {
            // One unreadable entry does not cost the others.
        }
    }
    co_return pages;
}

// The parameters are taken by value because a coroutine can outlive the caller's arguments while
// it is suspended.
QCoro::Task<WebdavAccess> WebsiteService::fetchWebdavAccess(QString pageId, bool rotate)
{
    TextPairs fields{{QStringLiteral("pageId"), pageId}};
    if (rotate)
        fields.append({QStringLiteral("rotate"), QStringLiteral("1")});
    const ApiResponse response = co_await BaseApiService::postRequest(_uri(QStringLiteral("webdav_access")), fields);

    const QCborMap object = replyObject(response.body);
    // Older backends put the access inside "feedback"; its entries win over the top level.
    QCborMap merged = object;
    const QCborValue feedback = object.value(kFeedback);
    if (feedback.isMap()) {
        const QCborMap inner = feedback.toMap();
        for (auto it = inner.begin(); it != inner.end(); ++it)
            merged.insert(it.key(), it.value());
    }

    // Failure is judged on the outer reply, so a "result" inside "feedback" has no effect here.
    if (!isKo(object) && !JsonText::isAbsent(merged.value(QLatin1String("host")))) {
        const WebdavAccess access = WebdavAccess::fromJson(merged);
        requirePlainAccess(access);
        co_return access;
    }
    throw ApiException(feedbackOr(object, QStringLiteral("webdav_unavailable")));
}

// The new domain is read from the reply, not built from `domainExt`; a reply without one counts as
// a failure even when it is not "ko".
QCoro::Task<QString> WebsiteService::updateFreeSubdomain(QString domainExt, QString pageId)
{
    const ApiResponse response = co_await BaseApiService::postRequest(
        _uri(QStringLiteral("update_domain")), {{QStringLiteral("pageId"), pageId},
                                                {QStringLiteral("domain"), QString()},
                                                {QStringLiteral("is_custom"), QStringLiteral("0")},
                                                {QStringLiteral("domain_ext"), domainExt}});

    const QCborMap object = replyObject(response.body);
    const QString failed = QStringLiteral("Domain update failed");
    if (isKo(object))
        throw ApiException(feedbackOr(object, failed));
    const QString domain = textOrEmpty(object.value(QLatin1String("domain")));
    if (domain.isEmpty())
        throw ApiException(failed);
    co_return domain;
}

QUrl WebsiteService::_uri(const QString &method)
{
    QUrl url(BuildSettings::current().apiHost + QStringLiteral("/api.php"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("_plugin"), QStringLiteral("website"));
    query.addQueryItem(QStringLiteral("_method"), method);
    query.addQueryItem(QStringLiteral("_output"), QStringLiteral("json"));
    url.setQuery(query);
    return url;
}

// Top-level "pages" win over everything, even a "ko" result; only without them does "ko" throw,
// and "feedback" comes last.
std::optional<QCborValue> WebsiteService::_payload(const QString &body)
{
    const QCborValue reply = JsonText::parse(body.toUtf8());
    if (!reply.isMap())
        return std::nullopt;
    const QCborMap object = reply.toMap();
    const QCborValue pages = object.value(kPages);
    if (!JsonText::isAbsent(pages))
        return pages;
    if (isKo(object))
        throw ApiException(feedbackOr(object, QStringLiteral("Request failed")));
    const QCborValue feedback = object.value(kFeedback);
    // Only a missing key gives none. An explicit null is returned as a value, which
    // fetchTouchpoints then drops with its array test.
    if (feedback.isUndefined())
        return std::nullopt;
    return feedback;
}
