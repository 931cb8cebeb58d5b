/*
 * Plays the backend for the sandbox: it keeps accounts, sites, login keys and sign-in tokens in
 * memory and answers the app's API calls from them. The constructor sets up the demo data and
 * routes, and start() then gives each drive its first token and brings it up. A request goes from
 * m_http through the wrapper in addRoutes to one handler, which in most cases first works out the
 * caller from a user id and login key. Those keys come from signedIn(), reached by logging in,
 * registering or using a token of the bridge page.
 */
#include "sandbox/sandbox_backend.h"

#include <utils/json_text.h>

#include <QCborArray>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTextStream>

namespace {

constexpr int kDemoUid = 1001;
// Counted per site, not per account. The same number goes to the client in planStatus and chat, so
// what it shows agrees with what is enforced.
constexpr int kChatDailyLimit = 20;
// 100 * 1024 * 1024, that is 100 MiB. The value is only reported by planStatus; no handler here
// measures a drive against it.
constexpr qint64 kFreePlanBytes = 104857600;

// `bytes` must be a multiple of 4, because the buffer is filled in whole 32-bit words: 16 gives 4
// words and 32 hex digits, while 6 would fill one word and leave two bytes unset.
QString randomHex(int bytes)
{
    QByteArray data(bytes, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(data.data()), bytes / 4);
    return QString::fromLatin1(data.toHex());
}

// Easy to type: no 0/o, 1/l or upper case.
QString randomPassword()
{
    // 32 characters, so each of the 12 picks adds 5 bits, 60 in all. The dashes before the fifth
    // and ninth pick only help reading and make the result 14 characters long.
    static const QString alphabet = QStringLiteral("abcdefghijkmnpqrstuvwxyz23456789");
    QString password;
    for (int i = 0; i < 12; ++i) {
        if (i == 4 || i == 8)
            password += u'-';
        password += alphabet.at(QRandomGenerator::system()->bounded(alphabet.size()));
    }
    return password;
}

const QString kNotSignedIn = QStringLiteral("Your session has ended. Sign in again.");

} // namespace

SandboxBackend::SandboxBackend(QString dataDir) : m_dataDir(std::move(dataDir))
{
    // The sandbox runs until it is stopped and never reads the requests back, so keeping them
    // would only use up memory.
    m_http.setRecording(false);
    // The demo password is drawn anew for each SandboxBackend, so one noted from an earlier run
    // does not work.
    m_accounts.append({kDemoUid, QStringLiteral("demo"), QStringLiteral("demo@lumeno.test"), randomPassword(),
                       QStringLiteral("Demo")});

    const auto addSite = [this](QString id, QString title, QString domain, QString city) {
        Site site;
        site.id = std::move(id);
        site.title = std::move(title);
        site.domain = std::move(domain);
        site.city = std::move(city);
        site.ownerUid = kDemoUid;
        // A site without a domain gets no drive, since the domain is also the user name of the
        // drive. Every handler that uses `drive` must therefore allow for null.
        if (!site.domain.isEmpty())
            site.drive = std::make_unique<SandboxDrive>(QDir(m_dataDir).filePath(QStringLiteral("drive-") + site.id),
                                                        site.title);
        m_sites.push_back(std::move(site));
    };
    addSite(QStringLiteral("101"), QStringLiteral("Demo Shop"), QStringLiteral("demo-shop.lumeno.app"),
            QStringLiteral("Milano"));
    addSite(QStringLiteral("102"), QStringLiteral("Demo Bakery"), QStringLiteral("www.demo-bakery.test"),
            QStringLiteral("Torino"));
    // The site without a domain, for trying how the app deals with "needs_domain" and with null
    // fields.
    addSite(QStringLiteral("103"), QStringLiteral("Draft Site"), QString(), QString());
    addRoutes();
}

SandboxBackend::~SandboxBackend() = default;

// Written without a leading dot; updateDomain removes one from its input before it compares.
QStringList SandboxBackend::freeDomainSuffixes()
{
    return {QStringLiteral("lumeno.app"), QStringLiteral("lumeno.site"), QStringLiteral("lumeno.store"),
            QStringLiteral("lumeno.page"), QStringLiteral("lumeno.shop")};
}

// Stops at the first drive that fails and leaves the reason to that drive, through `error`. Drives
// started before it are not stopped here.
bool SandboxBackend::start(QString *error)
{
    for (Site &site : m_sites) {
        if (!site.drive)
            continue;
        site.token = randomHex(16);
        if (!site.drive->start(site.domain, site.token, error))
            return false;
    }
    return true;
}

// Follows the order of the sites and skips those without a drive, so an index here is not an index
// into m_sites.
QStringList SandboxBackend::driveUrls() const
{
    QStringList urls;
    for (const Site &site : m_sites) {
        if (site.drive)
            urls.append(site.drive->url());
    }
    return urls;
}

void SandboxBackend::addRoutes()
{
    // One line per request: method, path and status; never a header, a query or a body,
    // which hold passwords, login keys and tokens.
    const auto route = [this](const QByteArray &method, const QString &path, Reply (SandboxBackend::*handler)(const Request &)) {
        // Each handler is a member function called on this object. A request that matches no route
        // gets the server's own 404 and never comes through here, so it prints no line.
        m_http.on(method, path, [this, handler](const Request &request) {
            const Reply reply = (this->*handler)(request);
            QTextStream(stderr) << request.method << ' ' << request.path << ' ' << reply.status << Qt::endl;
            return reply;
        });
    };
    route("POST", QStringLiteral("/api/login/auth/json"), &SandboxBackend::login);
    route("POST", QStringLiteral("/api/user/register/json"), &SandboxBackend::registerOrSocial);
    route("POST", QStringLiteral("/api/user/recoverPassword/json"), &SandboxBackend::recoverPassword);
    // Paths are compared exactly, so the slash at the end belongs to this route.
    route("GET", QStringLiteral("/api/profile/info/json/"), &SandboxBackend::profileInfo);
    route("GET", QStringLiteral("/api/admin_page/info/json"), &SandboxBackend::pageDetail);
    // This route and the next two share the path /api.php and are told apart by their query items
    // alone.
    route("POST", QStringLiteral("/api.php?_plugin=website&_method=mypages"), &SandboxBackend::myPages);
    route("POST", QStringLiteral("/api.php?_plugin=website&_method=webdav_access"), &SandboxBackend::webdavAccess);
    route("POST", QStringLiteral("/api.php?_plugin=website&_method=update_domain"), &SandboxBackend::updateDomain);
    route("POST", QStringLiteral("/api/kiv/planStatus/json"), &SandboxBackend::planStatus);
    route("POST", QStringLiteral("/api/kiv/chat/json"), &SandboxBackend::chat);
    route("GET", QStringLiteral("/admin/social-login-bridge.html"), &SandboxBackend::bridgePage);
}

// The key must be known and must belong to the very id that is sent. The id is compared as text,
// so "01001" does not pass for 1001.
std::optional<int> SandboxBackend::callerOf(const QString &uidText, const QString &loginKey) const
{
    const auto uid = m_loginKeys.constFind(loginKey);
    if (uid == m_loginKeys.cend() || QString::number(*uid) != uidText)
        return std::nullopt;
    return *uid;
}

// For the calls that carry the session in headers; profileInfo and pageDetail read it from the
// query and use the other overload.
std::optional<int> SandboxBackend::callerOf(const Request &request) const
{
    return callerOf(request.header("UID"), request.header("LKEY"));
}

// Takes the optional id as callerOf returns it: without a caller no site matches. A site of
// somebody else gives null just like one that does not exist, so the answer does not reveal which
// ids are taken.
SandboxBackend::Site *SandboxBackend::ownedSite(std::optional<int> uid, const QString &pageId)
{
    for (Site &site : m_sites) {
        if (uid && site.id == pageId && site.ownerUid == *uid)
            return &site;
    }
    return nullptr;
}

// `refusal` is set only when null is returned. It tells a missing session from an unknown site,
// and the handler passes it on unchanged.
SandboxBackend::Site *SandboxBackend::callersSite(const Request &request, const QString &field, Reply &refusal)
{
    const std::optional<int> uid = callerOf(request);
    Site *site = uid ? ownedSite(uid, request.field(field)) : nullptr;
    if (!site)
        refusal = Reply::ko(uid ? QStringLiteral("No such touchpoint.") : kNotSignedIn);
    return site;
}

// Names and addresses are searched together, ignoring case. The two cannot clash for registered
// accounts, because an address needs an "@" and the user name pattern has none. The pointer goes
// into m_accounts, so it must not be kept across an append.
SandboxBackend::Account *SandboxBackend::accountByName(const QString &nameOrEmail)
{
    for (Account &account : m_accounts) {
        if (account.username.compare(nameOrEmail, Qt::CaseInsensitive) == 0
            || account.email.compare(nameOrEmail, Qt::CaseInsensitive) == 0)
            return &account;
    }
    return nullptr;
}

// Each sign-in adds a key and leaves the earlier ones in place, so several clients can be signed
// in to one account. Only login_key is remembered for later requests; access_token is a fresh
// random value that is not stored.
SandboxBackend::Reply SandboxBackend::signedIn(const Account &account)
{
    const QString loginKey = randomHex(16);
    m_loginKeys.insert(loginKey, account.uid);
    QCborMap members;
    members.insert(QStringLiteral("uid"), account.uid);
    members.insert(QStringLiteral("login_key"), loginKey);
    members.insert(QStringLiteral("access_token"), randomHex(16));
    members.insert(QStringLiteral("email"), account.email);
    return Reply::ok(members);
}

// Needs a site with a drive; both callers turn away sites without one first. The domain must be up
// to date already, as it becomes the user name of the new credentials.
void SandboxBackend::issueToken(Site &site)
{
    site.token = randomHex(16);
    // Lets the next webdavAccess reply carry the new token.
    site.tokenShown = false;
    if (!site.drive->setCredentials(site.domain, site.token))
        QTextStream(stderr) << "Cannot write the credentials of the drive of " << site.domain << Qt::endl;
}

// --- Account ---------------------------------------------------------------------------

SandboxBackend::Reply SandboxBackend::login(const Request &request)
{
    // The name is trimmed but the password is not, since spaces may belong to it.
    const QString username = request.header("USERNAME").trimmed();
    const QString password = request.header("PASSWORD");
    if (username.isEmpty() || password.isEmpty())
        return Reply::ko(QStringLiteral("Enter your user name and password."));
    const Account *account = accountByName(username);
    // One answer for both cases, so it does not tell whether the name exists.
    if (!account || account->password != password)
        return Reply::ko(QStringLiteral("Wrong user name or password."));
    return signedIn(*account);
}

// Serves two kinds of request on one path: a social sign-in, known by its fields, and a plain
// registration. The social fields are looked at first, so such a request never reaches the checks
// for a new account.
SandboxBackend::Reply SandboxBackend::registerOrSocial(const Request &request)
{
    if (request.field(QStringLiteral("apple")) == QLatin1String("true"))
        return Reply::ko(QStringLiteral("Sign in with Apple is not available in the sandbox."));

    // Google sends its identity token, Facebook its access token; both were handed out by the
    // bridge page and are good for one sign-in.
    const bool google = request.field(QStringLiteral("google")) == QLatin1String("true");
    const QString socialToken = google ? request.field(QStringLiteral("idToken"))
                                       : request.field(QStringLiteral("access_token"));
    // The presence of the field decides, not its value: an empty access_token is answered as an
    // expired sign-in and not taken for a registration.
    if (google || request.hasField(QStringLiteral("access_token"))) {
        // take() also removes the token, which makes it good for one use. An unknown or used token
        // gives an empty address, which is refused before any account is searched.
        const QString email = m_socialTokens.take(socialToken);
        Account *account = email.isEmpty() ? nullptr : accountByName(email);
        if (!account)
            return Reply::ko(QStringLiteral("This sign-in has expired. Start it again."));
        return signedIn(*account);
    }

    const QString email = request.field(QStringLiteral("email")).trimmed();
    const QString username = request.field(QStringLiteral("username")).trimmed();
    const QString password = request.field(QStringLiteral("password"));
    static const QRegularExpression plainName(QStringLiteral("^[A-Za-z0-9._-]{3,32}$"));
    if (!email.contains(u'@') || email.size() > 254)
        return Reply::ko(QStringLiteral("Enter a valid e-mail address."));
    if (!plainName.match(username).hasMatch())
        return Reply::ko(QStringLiteral("Choose a user name of 3 to 32 letters, digits, dots, dashes or underscores."));
    if (password.size() < 6)
        return Reply::ko(QStringLiteral("Choose a password of at least 6 characters."));
    // Both are checked against names and addresses alike, without regard to case, so "Demo" is
    // refused while "demo" exists.
    if (accountByName(username) || accountByName(email))
        return Reply::ko(QStringLiteral("An account with this user name or e-mail address exists already."));
    // Ids count up from the last account: the demo user has 1001, so the first one registered gets
    // 1002. The new account owns no site, and myPages gives it an empty list. The user name also
    // serves as display name.
    m_accounts.append({m_accounts.last().uid + 1, username, email, password, username});
    return signedIn(m_accounts.last());
}

// Only looks whether the account exists; nothing is changed, and the feedback says so.
SandboxBackend::Reply SandboxBackend::recoverPassword(const Request &request)
{
    const QString email = request.field(QStringLiteral("email")).trimmed();
    if (email.isEmpty() || !accountByName(email))
        return Reply::ko(QStringLiteral("No account uses this e-mail address."));
    return Reply::ok({{QStringLiteral("feedback"),
                       QStringLiteral("The sandbox sends no e-mail: the password stays as it is.")}});
}

SandboxBackend::Reply SandboxBackend::profileInfo(const Request &request)
{
    const std::optional<int> uid = callerOf(request.queryItem(QStringLiteral("_uid")), request.queryItem(QStringLiteral("_lkey")));
    // Answers 401 here, whereas the handlers that read the session from headers refuse with status
    // 200 and "ko".
    if (!uid)
        return Reply::ko(kNotSignedIn, 401);
    for (const Account &account : std::as_const(m_accounts)) {
        if (account.uid != *uid)
            continue;
        // The profile fields stand next to "result" at the top level, not inside an object of
        // their own.
        QCborMap profile;
        profile.insert(QStringLiteral("result"), QStringLiteral("ok"));
        profile.insert(QStringLiteral("uid"), account.uid);
        profile.insert(QStringLiteral("username"), account.username);
        profile.insert(QStringLiteral("name"), account.name);
        profile.insert(QStringLiteral("email"), account.email);
        profile.insert(QStringLiteral("locale"), QStringLiteral("en"));
        profile.insert(QStringLiteral("currency"), QStringLiteral("EUR"));
        profile.insert(QStringLiteral("followedPages"), 0);
        profile.insert(QStringLiteral("balance"), 0);
        return Reply::json(profile);
    }
    return Reply::ko(kNotSignedIn, 401);
}

// A missing session and a site that is not the caller's both end in the same 404, because
// ownedSite returns null for each.
SandboxBackend::Reply SandboxBackend::pageDetail(const Request &request)
{
    const Site *site = ownedSite(callerOf(request.queryItem(QStringLiteral("_uid")), request.queryItem(QStringLiteral("_lkey"))),
                                 request.queryItem(QStringLiteral("pageId")));
    if (!site)
        return Reply::ko(QStringLiteral("No such touchpoint."), 404);
    return Reply::ok({{QStringLiteral("page"), pageJson(*site)}});
}

// --- Sites -----------------------------------------------------------------------------

QCborMap SandboxBackend::pageJson(const Site &site)
{
    QCborMap page;
    page.insert(QStringLiteral("id"), site.id);
    page.insert(QStringLiteral("title"), site.title);
    // An empty string goes out as JSON null, so the draft site 103 has null for both domain and
    // city.
    page.insert(QStringLiteral("domain"), site.domain.isEmpty() ? QCborValue(nullptr) : QCborValue(site.domain));
    page.insert(QStringLiteral("city"), site.city.isEmpty() ? QCborValue(nullptr) : QCborValue(site.city));
    page.insert(QStringLiteral("page_type"), QStringLiteral("website"));
    page.insert(QStringLiteral("pack"), QStringLiteral("free"));
    // Fixed, because the callers pass only sites that the requesting account owns.
    page.insert(QStringLiteral("caller_role"), QStringLiteral("owner"));
    page.insert(QStringLiteral("locale"), QStringLiteral("en"));
    return page;
}

SandboxBackend::Reply SandboxBackend::myPages(const Request &request)
{
    const std::optional<int> uid = callerOf(request);
    if (!uid)
        return Reply::ko(kNotSignedIn);
    QCborArray pages;
    for (const Site &site : m_sites) {
        if (site.ownerUid == *uid)
            pages.append(pageJson(site));
    }
    return Reply::ok({{QStringLiteral("pages"), pages}});
}

// The token appears in the first reply after it was issued and is left out of later ones. A client
// that lost it sends rotate=1, which issues a new token and shows that one.
SandboxBackend::Reply SandboxBackend::webdavAccess(const Request &request)
{
    Reply refusal;
    Site *site = callersSite(request, QStringLiteral("pageId"), refusal);
    if (!site)
        return refusal;
    if (!site->drive)
        return Reply::ko(QStringLiteral("needs_domain"));
    // A new token ends the old one at once; the backend shows a token only when it issues it.
    if (request.field(QStringLiteral("rotate")) == QLatin1String("1"))
        issueToken(*site);
    QCborMap access;
    access.insert(QStringLiteral("host"), site->drive->url());
    access.insert(QStringLiteral("username"), site->domain);
    // Must be tested before the flag is set below, or no reply would ever carry the token.
    if (!site->tokenShown)
        access.insert(QStringLiteral("token"), site->token);
    access.insert(QStringLiteral("path"), QStringLiteral("/"));
    access.insert(QStringLiteral("status"), QStringLiteral("active"));
    site->tokenShown = true;
    return Reply::ok(access);
}

SandboxBackend::Reply SandboxBackend::updateDomain(const Request &request)
{
    Reply refusal;
    Site *site = callersSite(request, QStringLiteral("pageId"), refusal);
    if (!site)
        return refusal;
    // A missing field counts as a custom domain too: only an explicit "0" goes on.
    if (request.field(QStringLiteral("is_custom")) != QLatin1String("0"))
        return Reply::ko(QStringLiteral("Custom domains cannot be set in the sandbox."));
    QString suffix = request.field(QStringLiteral("domain_ext"));
    if (suffix.startsWith(u'.'))
        suffix.remove(0, 1);
    if (!freeDomainSuffixes().contains(suffix))
        return Reply::ko(QStringLiteral("This is not one of the free sub-domains."));
    if (!site->drive)
        return Reply::ko(QStringLiteral("needs_domain"));
    // Keeps the first label and swaps the rest: "demo-shop.lumeno.app" with the suffix
    // "lumeno.site" becomes "demo-shop.lumeno.site".
    const QString moved = site->domain.section(u'.', 0, 0) + u'.' + suffix;
    // Refused before anything is changed, so asking for the present address does not cost the
    // drive its working token.
    if (moved == site->domain)
        return Reply::ko(QStringLiteral("The site lives at %1 already.").arg(moved));
    // The files stay in the drive's folder; its credentials are issued anew for the new address.
    site->domain = moved;
    issueToken(*site);
    return Reply::ok({{QStringLiteral("domain"), moved}});
}

// --- Plan and assistant ----------------------------------------------------------------

SandboxBackend::Reply SandboxBackend::planStatus(const Request &request)
{
    // Any signed-in account gets the same plan; who the caller is does not matter beyond that.
    if (!callerOf(request))
        return Reply::ko(kNotSignedIn);
    QCborMap plan;
    plan.insert(QStringLiteral("plan"), QStringLiteral("free"));
    plan.insert(QStringLiteral("storage_bytes"), kFreePlanBytes);
    plan.insert(QStringLiteral("pack"), QStringLiteral("free"));
    plan.insert(QStringLiteral("ai_daily_limit"), kChatDailyLimit);
    return Reply::ok({{QStringLiteral("feedback"), plan}});
}

// Checks come before the count, so a refused message uses up nothing. The proposals are only sent
// back: index.html is read, and no file of the drive is written.
SandboxBackend::Reply SandboxBackend::chat(const Request &request)
{
    Reply refusal;
    Site *site = callersSite(request, QStringLiteral("page_id"), refusal);
    if (!site)
        return refusal;
    if (request.field(QStringLiteral("message")).trimmed().isEmpty())
        return Reply::ko(QStringLiteral("Write a message first."));
    // At 19 the message passes and raises the count to 20; the one after it is refused.
    if (site->chatsToday >= kChatDailyLimit)
        return Reply::ko(QStringLiteral("You have used all %1 assistant messages of today.").arg(kChatDailyLimit));
    ++site->chatsToday;

    // The reply is scripted; the first proposal starts from the drive's real home page.
    QCborValue before(nullptr);
    // Used when the site has no drive or no readable index.html; `before` then stays null. The
    // title goes into markup, so it is escaped.
    QString after = QStringLiteral("<!doctype html>\n<title>%1</title>\n<h1>%1</h1>\n").arg(site->title.toHtmlEscaped());
    if (site->drive) {
        QFile index(QDir(site->drive->folder()).filePath(QStringLiteral("index.html")));
        if (index.open(QIODevice::ReadOnly)) {
            // Reads at most 1 MiB, which keeps the reply bounded.
            const QString current = QString::fromUtf8(index.read(1024 * 1024));
            before = current;
            after = current;
            // A page without "</main>" comes back unchanged, so `before` and `after` are then
            // equal.
            after.replace(QStringLiteral("</main>"),
                          QStringLiteral("  <p class=\"offer\">Free delivery this week!</p>\n  </main>"));
        }
    }
    QCborMap modify;
    modify.insert(QStringLiteral("path"), QStringLiteral("index.html"));
    modify.insert(QStringLiteral("action"), QStringLiteral("modify"));
    modify.insert(QStringLiteral("reason"), QStringLiteral("Show the offer on the home page, under the welcome text."));
    modify.insert(QStringLiteral("before"), before);
    modify.insert(QStringLiteral("after"), after);
    // Has no "before" member, as the file is proposed as new.
    QCborMap create;
    create.insert(QStringLiteral("path"), QStringLiteral("offer.css"));
    create.insert(QStringLiteral("action"), QStringLiteral("create"));
    create.insert(QStringLiteral("reason"), QStringLiteral("Give the offer a style of its own."));
    create.insert(QStringLiteral("after"), QStringLiteral(".offer { font-weight: 600; color: #16a34a; }\n"));

    QCborMap answer;
    answer.insert(QStringLiteral("reply"),
                  QStringLiteral("Here is a first idea for %1: an offer line on the home page, with a style "
                                 "sheet of its own. (This is the sandbox's scripted answer.)")
                      .arg(site->domain.isEmpty() ? site->title : site->domain));
    answer.insert(QStringLiteral("proposals"), QCborArray{modify, create});
    answer.insert(QStringLiteral("warnings"),
                  QCborArray{QStringLiteral("offer.css is not linked from index.html yet: add the link by hand.")});
    // The count already includes this message, so the first reply after a count of 0 says 1.
    answer.insert(QStringLiteral("used_today"), site->chatsToday);
    answer.insert(QStringLiteral("daily_limit"), kChatDailyLimit);
    answer.insert(QStringLiteral("written"), false);
    return Reply::ok({{QStringLiteral("feedback"), answer}});
}

// --- Social sign-in bridge -------------------------------------------------------------

SandboxBackend::Reply SandboxBackend::bridgePage(const Request &request)
{
    // Everything taken from the query goes into a link and a page: only plain values pass.
    const QString provider = request.queryItem(QStringLiteral("provider"));
    const QString state = request.queryItem(QStringLiteral("state"));
    bool portOk = false;
    // Without portOk, text that is no number would look the same as port 0. The range is checked
    // as well, because toUInt accepts values above 65535.
    const uint port = request.queryItem(QStringLiteral("port")).toUInt(&portOk);
    static const QRegularExpression plainState(QStringLiteral("^[A-Za-z0-9_-]{1,128}$"));
    if ((provider != QLatin1String("google") && provider != QLatin1String("facebook")) || !portOk || port == 0
        || port > 65535 || !plainState.match(state).hasMatch())
        return Reply::text("<!doctype html><title>Bad request</title><p>This sign-in link is not valid.</p>", 400);

    const Account &account = demoAccount();
    const QString token = randomHex(16);
    // Stored when the page is made, not when Continue is followed, so each view of the page adds a
    // token of its own.
    m_socialTokens.insert(token, account.email);
    QCborMap data;
    // The member name depends on the provider, in line with registerOrSocial, which expects an
    // identity token from Google and an access token from Facebook.
    data.insert(provider == QLatin1String("google") ? QStringLiteral("idToken") : QStringLiteral("accessToken"), token);
    data.insert(QStringLiteral("email"), account.email);

    const QString callBack = QStringLiteral("http://127.0.0.1:%1/?state=%2").arg(port).arg(state);
    // The JSON is percent-encoded as a whole, so its quotes, braces and any "&" cannot end the
    // data parameter early.
    const QString accept = callBack + QStringLiteral("&data=")
                           + QString::fromLatin1(QUrl::toPercentEncoding(QString::fromUtf8(JsonText::serialize(data))));
    const QString cancel = callBack + QStringLiteral("&error=access_denied");
    const QString providerName = provider == QLatin1String("google") ? QStringLiteral("Google") : QStringLiteral("Facebook");

    // All four values go in with a single arg() call, which does not search inserted text for
    // markers. With chained calls, the percent codes in the accept link, such as %22 for a quote,
    // could be taken for place markers. The links are escaped because they contain "&" and stand
    // inside attributes.
    const QString page =
        QStringLiteral("<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
                       "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
                       "<title>Sign in with %1 (sandbox)</title></head>\n"
                       "<body style=\"font:16px/1.5 system-ui,sans-serif;display:flex;justify-content:center;"
                       "align-items:center;height:100vh;margin:0;background:#f8f9fa;color:#1c1c22\">"
                       "<div style=\"text-align:center;padding:24px\">"
                       "<h1 style=\"font-size:20px\">Sign in with %1</h1>"
                       "<p>The sandbox stands in for %1: continue as %2?</p>"
                       "<p><a id=\"continue\" href=\"%3\" style=\"display:inline-block;padding:10px 20px;"
                       "border-radius:8px;background:#5b4cf0;color:#fff;text-decoration:none\">Continue</a> "
                       "<a id=\"cancel\" href=\"%4\" style=\"margin-left:16px\">Cancel</a></p>"
                       "</div></body></html>\n")
            .arg(providerName, account.email.toHtmlEscaped(), accept.toHtmlEscaped(), cancel.toHtmlEscaped());
    return Reply::text(page.toUtf8());
}
