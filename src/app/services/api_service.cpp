/*
 * Builds the addresses of the backend calls, sends them through BaseApiService and turns the JSON
 * replies into models. The profile and page calls go to legacyApiHost with the session's user id
 * and login key in the query; the token and feed calls go to apiHost and rely on the identity
 * headers that BaseApiService adds. A fetched profile or page is stored before the caller gets it,
 * while feed items go to a cache write that is not awaited. The public calls catch their own
 * exceptions, so a caller has to test the returned value.
 */
#include "services/api_service.h"

#include "build_settings_values.h"
#include "platform/preferences.h"
#include "services/base_api_service.h"
#include "services/page_store.h"
#include "services/profile_store.h"
#include "services/session_manager.h"
#include "utils/diagnostics.h"
#include "utils/json_text.h"

#include <QDebug>
#include <QUrl>
#include <stdexcept>

namespace {

// Call it only inside a catch block: anywhere else std::current_exception() gives a null pointer
// and there is no error to describe.
void printFailure(const char *tag)
{
    qDebug().noquote() << QString::fromUtf8(tag) + Diagnostics::errorText(std::current_exception());
}

// Every value percent-encoded, so a "+", "&" or "=" in a login key reaches the server as sent.
QUrl urlWithQuery(const QString &host, const QString &path, const TextPairs &query)
{
    // Names are joined as they are, so they must be plain words that need no encoding. The name
    // "tab" with the value "a&b" becomes "tab=a%26b".
    QStringList items;
    for (const auto &[name, value] : query)
        items.append(name + u'=' + QString::fromLatin1(QUrl::toPercentEncoding(value)));
    QString text = host + path;
    if (!items.isEmpty())
        text += u'?' + items.join(u'&');
    // Strict mode turns a malformed address into an invalid QUrl instead of quietly repairing it.
    return QUrl(text, QUrl::StrictMode);
}

QUrl legacyUrl(const QString &path, const TextPairs &query)
{
    return urlWithQuery(BuildSettings::current().legacyApiHost, path, query);
}

QCoro::Task<TextPairs> identityQuery()
{
    // The session is read for each request, so a sign-in or logout counts from the next one. The
    // two items are independent, and a session with neither gives an empty query.
    const Session session = co_await SessionManager::getSession();
    TextPairs query;
    if (session.userId)
        query.append({QStringLiteral("_uid"), QString::number(*session.userId)});
    if (session.loginKey)
        query.append({QStringLiteral("_lkey"), *session.loginKey});
    co_return query;
}

QCborMap replyObject(const ApiResponse &response)
{
    const QCborValue json = JsonText::parse(response.body.toUtf8());
    // Valid JSON of another kind, such as a list, is raised as an error too, so the caller's catch
    // block prints it and gives its failure value.
    if (!json.isMap())
        throw std::invalid_argument("The reply is not a JSON object");
    return json.toMap();
}

// The backend wraps the detail in "page", "info" or "details", or sends it bare.
QCborMap detailObject(const QCborMap &reply)
{
    // The first of these keys that holds an object wins; a null or a text under a key is passed
    // over. From {"page": null, "info": {"id": 5}} the result is {"id": 5}.
    for (const char *key : {"page", "info", "details"}) {
        const QCborValue member = reply.value(QLatin1String(key));
        if (member.isMap())
            return member.toMap();
    }
    return reply;
}

// The arguments as passed, so each combination keeps its own entry.
QString feedCacheKey(const QString &tab, const QString &locale, const QString &country,
                     const std::optional<QString> &cityId)
{
    // Tab "foryou", locale "en", country "IT" and no city give "home_feed_cache_v1_foryou_en_IT_",
    // the same key as an empty city id. The coordinates are not part of the key, so a fetch from
    // another position replaces the same entry.
    return QStringLiteral("home_feed_cache_v1_") + tab + u'_' + locale + u'_' + country + u'_' + cityId.value_or(QString());
}

TextPairs homeFeedQuery(const QString &tab, const QString &locale, const QString &country,
                        const std::optional<QString> &cityId, std::optional<double> lat, std::optional<double> lon)
{
    // Asks for the first twelve items. Blank texts are left out rather than sent empty. The
    // country is also trimmed and put in capitals, so " it " goes out as "IT", while the locale
    // and the city id are sent as given.
    TextPairs query{{QStringLiteral("limit"), QStringLiteral("12")},
                    {QStringLiteral("skip"), QStringLiteral("0")},
                    {QStringLiteral("tab"), tab}};
    if (!locale.trimmed().isEmpty())
        query.append({QStringLiteral("locale"), locale});
    if (!country.trimmed().isEmpty())
        query.append({QStringLiteral("country"), country.trimmed().toUpper()});
    if (lat)
        query.append({QStringLiteral("lat"), JsonText::realText(*lat)});
    if (lon)
        query.append({QStringLiteral("lon"), JsonText::realText(*lon)});
    if (cityId && !cityId->trimmed().isEmpty())
        query.append({QStringLiteral("city_id"), *cityId});
    return query;
}

} // namespace

QCoro::Task<std::optional<Profile>> ApiService::fetchProfileInfo()
{
    try {
        const QUrl url = legacyUrl(QStringLiteral("/api/profile/info/json/"), co_await identityQuery());
        const ApiResponse response = co_await BaseApiService::getRequest(url);
        if (response.statusCode != 200)
            co_return std::nullopt;
        const Profile profile = Profile::fromJson(replyObject(response));
        // Awaited before returning, so whoever receives the profile also finds it in the store. If
        // storing raises, the catch block makes the whole call give none.
        co_await ProfileStore::instance().setProfile(profile);
        co_return profile;
    } catch (...) {
        printFailure("Error fetching profile info: ");
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<Page>> ApiService::fetchPageDetail(QString pageId)
{
    try {
        TextPairs query{{QStringLiteral("pageId"), pageId}};
        query.append(co_await identityQuery());
        const ApiResponse response =
            co_await BaseApiService::getRequest(legacyUrl(QStringLiteral("/api/admin_page/info/json"), query));
        if (response.statusCode != 200)
            co_return std::nullopt;
        const QCborValue reply = JsonText::parse(response.body.toUtf8());
        // Tested here rather than through replyObject, which would raise: a reply that is not an
        // object gives none without a printed line.
        if (!reply.isMap())
            co_return std::nullopt;
        // A detail that does not name its page gets the id that was asked for: for page "7",
        // {"title": "x"} becomes {"title": "x", "id": "7"} before the model is built.
        QCborMap detail = detailObject(reply.toMap());
        // A key that is present with null still names the page.
        if (!detail.contains(QLatin1String("id")) && !detail.contains(QLatin1String("page_id"))
            && !detail.contains(QLatin1String("pageId")))
            detail.insert(QLatin1String("id"), pageId);
        const Page page = Page::fromJson(detail);
        // The page is stored before it is selected, so the selection is not made unless storing
        // worked. An exception in either step gives none.
        co_await PageStore::instance().setPageDetail(page);
        co_await SessionManager::setSelectedPage(page);
        co_return page;
    } catch (...) {
        printFailure("Error fetching page detail: ");
    }
    co_return std::nullopt;
}

QCoro::Task<bool> ApiService::registerFcmToken(QString token)
{
    try {
        const QUrl url(BuildSettings::current().apiHost + QStringLiteral("/api/profile/updateGcmId/json/"));
        // A 200 reply whose result is "ko" does not reach the checks below: postRequest raises it
        // as an ApiException, which the catch block prints before the call gives false.
        const ApiResponse response = co_await BaseApiService::postRequest(
            url, {{QStringLiteral("gcmid"), token}, {QStringLiteral("platform"), QStringLiteral("android")}});
        if (response.statusCode != 200) {
            qDebug().noquote() << QStringLiteral("[FCM] registerFcmToken: unexpected status %1").arg(response.statusCode);
            co_return false;
        }
        // The result may be of another type than text, so its text form is compared, in lower
        // case: "OK" and "Success" both count. A reply without a result leaves the answer empty,
        // which gives false.
        const QCborValue result = replyObject(response).value(QLatin1String("result"));
        const QString answer = result.isUndefined() ? QString() : JsonText::textForm(result).toLower();
        co_return answer == QLatin1String("ok") || answer == QLatin1String("success");
    } catch (...) {
        printFailure("[FCM] registerFcmToken error: ");
    }
    co_return false;
}

QCoro::Task<HomeFeedResponse> ApiService::fetchHomeFeed(QString tab, QString locale, QString country,
                                                        std::optional<QString> cityId, std::optional<double> lat,
                                                        std::optional<double> lon)
{
    // Silent on every failure: a feed that cannot be fetched is simply empty.
    try {
        const QUrl url = urlWithQuery(BuildSettings::current().apiHost, QStringLiteral("/api/subscriptions/home_feed/json"),
                                      homeFeedQuery(tab, locale, country, cityId, lat, lon));
        const ApiResponse response = co_await BaseApiService::getRequest(url);
        if (response.statusCode != 200)
            co_return HomeFeedResponse();
        const QCborValue reply = JsonText::parse(response.body.toUtf8());
        if (!reply.isMap())
            co_return HomeFeedResponse();
        const HomeFeedResponse feed = HomeFeedResponse::fromJson(reply.toMap());
        // An empty reply or one for a different tab must not replace a usable entry, hence both
        // tests. The items are kept as received, not as parsed models. The task is not awaited, so
        // the feed does not wait for the disk; it owns copies of the key and the items and can
        // outlive this call.
        if (!feed.items.isEmpty() && feed.tab == tab)
            _writeFeedCache(feedCacheKey(tab, locale, country, cityId), reply.toMap().value(QLatin1String("items")).toArray());
        co_return feed;
    } catch (...) {
    }
    co_return HomeFeedResponse();
}

QCoro::Task<> ApiService::_writeFeedCache(QString key, QCborArray items)
{
    // The caller drops this task, so an exception leaving it would be lost; catching it here is
    // what gets it printed.
    try {
        Preferences *prefs = co_await Preferences::instance();
        co_await prefs->setString(key, QString::fromUtf8(JsonText::serialize(items)));
    } catch (...) {
        printFailure("Feed cache write failed: ");
    }
}
