#include "services/webdav_service.h"

#include <QFile>

#include "platform/credentials.h"
#include "platform/preferences.h"
#include "services/http/http_request.h"
#include "services/webdav/temporary_names.h"
#include "services/http/upload_file_device.h"
#include "services/webdav/webdav_multistatus.h"
#include "services/webdav/webdav_paths.h"

#include <QUrl>
#include <variant>

using namespace std::chrono_literals;

namespace {

const QString kUrlKey = QStringLiteral("webdav_url");
const QString kUserKey = QStringLiteral("webdav_user");
const QString kTokenKey = QStringLiteral("webdav_pass");
const QString kPageIdKey = QStringLiteral("webdav_page_id");
const QString kLabelKey = QStringLiteral("webdav_label");
const QString kSandboxKey = QStringLiteral("webdav_is_sandbox");
const QString kSandboxFilesKey = QStringLiteral("webdav_sandbox_files");

// The removal of a temporary file, which runs after the write has ended, waits no longer than this.
constexpr std::chrono::seconds kCleanupBound{15};
// A listing waits no longer than this for the removals running in its folder.
constexpr std::chrono::seconds kRemovalsWaitBound{3};
constexpr qint64 kDefaultDownloadLimit = 64 * 1024 * 1024;
// About 250,000 entries; a larger answer is broken or hostile.
constexpr qint64 kDefaultListingLimit = 64 * 1024 * 1024;

const QByteArray kQuotaBody = R"(<?xml version="1.0" encoding="utf-8"?><D:propfind xmlns:D="DAV:"><D:prop><D:quota-used-bytes/><D:quota-available-bytes/></D:prop></D:propfind>)";

QString withSlash(const QString &path)
{
    return path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
}

// The request URL of a drive path below `baseUrl`: one leading "/" dropped, the rest encoded.
QString resolvedUrl(const QString &baseUrl, const QString &path)
{
    const QString relative = path.startsWith(QLatin1Char('/')) ? path.mid(1) : path;
    return baseUrl + WebDAVPaths::encode(relative);
}

QString errorText(const std::exception &e)
{
    return QString::fromUtf8(e.what());
}

// One request to the drive; the URL is checked first, since it is built from outside input.
QCoro::Task<HttpRequest::Answer> sendToDrive(QByteArray verb, QString url, HttpRequest::Headers headers,
                                             HttpRequest::Options options = {})
{
    const QUrl target(url, QUrl::StrictMode);
    if (!target.isValid() || (target.scheme() != QLatin1String("http") && target.scheme() != QLatin1String("https"))
        || target.host().isEmpty())
        throw std::runtime_error("Invalid drive address.");
    // No answer of the drive is read past the listing's bound, whatever the request.
    if (!options.bodyLimit)
        options.bodyLimit = WebDAVService::listingLimit;
    co_return co_await HttpRequest::send(std::move(verb), target, std::move(headers), std::move(options));
}

// An answer made on the way to the drive rather than by the drive: a gateway's 502, 503 or 504
// (its connection to the drive failed or timed out), or what a proxy marks as its own error.
bool madeOnTheWay(const HttpRequest::Answer &answer)
{
    return answer.status == 502 || answer.status == 503 || answer.status == 504 || HttpRequest::isProxyOwnError(answer);
}

WebDAVException proxyWantsPassword()
{
    return WebDAVException(QStringLiteral("Upload failed: the proxy asks for a password (407)."));
}

// A PUT of one body: its status (none when no answer came) and the error to raise, none once the
// drive took it.
struct PutEnd {
    std::optional<int> status;
    std::optional<WebDAVException> failure;
    // The answer came from a proxy or gateway on the way, not from the drive: the body may have
    // reached the drive in part, and the drive said nothing of the route.
    bool onTheWay = false;
};

QCoro::Task<PutEnd> putBody(QString url, HttpRequest::Headers headers, HttpRequest::Options options)
{
    headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/octet-stream")));
    // Sent once: a body refused early (a proxy's size limit) does not go out again and again.
    options.sendOnce = true;
    HttpRequest::Answer answer;
    try {
        answer = co_await sendToDrive("PUT", std::move(url), std::move(headers), std::move(options));
    } catch (const HttpRequest::Failure &e) {
        if (e.error() == QNetworkReply::ProxyAuthenticationRequiredError)
            co_return PutEnd{407, proxyWantsPassword(), true};
        co_return PutEnd{std::nullopt, WebDAVException(QStringLiteral("Upload failed: ") + errorText(e))};
    } catch (const std::exception &e) {
        co_return PutEnd{std::nullopt, WebDAVException(QStringLiteral("Upload failed: ") + errorText(e))};
    }
    if (answer.status == 200 || answer.status == 201 || answer.status == 204)
        co_return PutEnd{answer.status, std::nullopt};
    if (answer.status == 407)
        co_return PutEnd{answer.status, proxyWantsPassword(), true};
    if (madeOnTheWay(answer))
        co_return PutEnd{answer.status,
                         WebDAVException(QStringLiteral("Upload failed: a proxy or gateway on the way to the Cloud Drive answered %1.")
                                             .arg(answer.status)),
                         true};
    co_return PutEnd{answer.status, WebDAVException(QStringLiteral("Upload failed (%1).").arg(answer.status))};
}

// Removes a temporary file; gives the status of the answer, none when no answer came.
QCoro::Task<std::optional<int>> removeTemporary(QString url, HttpRequest::Headers headers)
{
    HttpRequest::Options options;
    options.wholeTimeout = kCleanupBound;
    try {
        co_return (co_await sendToDrive("DELETE", std::move(url), std::move(headers), std::move(options))).status;
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
}

// What the drive holds under a URL, as far as a write onto it cares.
struct Occupant {
    enum Kind { Nothing, File, Folder, Unknown } kind = Unknown;
    std::optional<qint64> length;  // of a file, when the drive gives it
};

// Whether an href of an answer names the same entry as the URL asked: the same path, a final "/"
// aside (the host an answer names is its own view of itself).
bool namesTheSame(const QUrl &asked, const QUrl &named)
{
    const auto path = [](const QUrl &url) {
        QString decoded = url.path(QUrl::FullyDecoded);
        if (decoded.endsWith(QLatin1Char('/')))
            decoded.chop(1);
        return decoded;
    };
    return named.isValid() && path(named) == path(asked);
}

QCoro::Task<Occupant> lookAt(QString url, HttpRequest::Headers headers)
{
    headers.append(qMakePair(QByteArray("Depth"), QByteArray("0")));
    HttpRequest::Answer answer;
    try {
        answer = co_await sendToDrive("PROPFIND", url, std::move(headers));
    } catch (const std::exception &) {
        co_return Occupant{};
    }
    const int status = answer.status;
    if (status == 404)
        co_return Occupant{Occupant::Nothing, std::nullopt};
    // A folder named without its final "/" is sent there by some servers (Apache's DirectorySlash).
    if (status == 301 || status == 302 || status == 307 || status == 308) {
        const QUrl asked(url);
        for (const auto &[name, value] : std::as_const(answer.headers)) {
            if (name.compare("Location", Qt::CaseInsensitive) != 0)
                continue;
            const QUrl sentTo = asked.resolved(QUrl(QString::fromUtf8(value)));
            if (sentTo.scheme() == asked.scheme() && sentTo.host() == asked.host() && sentTo.port() == asked.port()
                && !sentTo.hasQuery() && sentTo.path(QUrl::FullyDecoded) == asked.path(QUrl::FullyDecoded) + QLatin1Char('/'))
                co_return Occupant{Occupant::Folder, std::nullopt};
        }
    }
    const std::optional<WebDAVMultistatus::Resource> resource =
        status == 200 || status == 207 ? WebDAVMultistatus::resource(answer.body) : std::nullopt;
    // An answer that describes anything but the name tells nothing of it.
    if (!resource || !namesTheSame(QUrl(url), QUrl(url).resolved(QUrl::fromEncoded(resource->href.trimmed()))))
        co_return Occupant{};
    co_return Occupant{resource->isCollection ? Occupant::Folder : Occupant::File, resource->length};
}

// The statuses with which a drive turns a body away for want of room (405 is rclone's).
bool refusedForRoom(int status)
{
    return status == 405 || status == 413 || status == 507;
}

// How a write through a temporary name ended.
struct Landed {};
// Raised without a PUT onto the name: a folder holds it, the temporary write was cut off, or the
// drive has no room for a body that a PUT would put in place of a smaller file.
struct WriteFailed {
    WebDAVException error;
    // Turned away for want of room, where a PUT in place of the smaller file would destroy it.
    bool noRoom = false;
};
// Every other end: the body goes onto the name with a plain PUT, whose outcome is the write's.
struct PutOntoName {
    // The drive answered that it takes no temporary name or no MOVE, rather than failing once.
    bool routeRefused = false;
    // The MOVE was answered 502 by no proxy of its own saying so: a drive that names another
    // host in a Destination (behind a front that ends TLS) answers so to every MOVE, a gateway
    // that lost the drive's answer only now and then. Twice in a row counts as a refusal.
    bool moveBadGateway = false;
};
using WriteEnd = std::variant<Landed, WriteFailed, PutOntoName>;

// The body goes to `temporary`, then moves onto `target` in one MOVE: with "Overwrite: T" only
// onto a file, since a MOVE onto a collection deletes it first.
QCoro::Task<WriteEnd> writeThroughTemporary(QString temporary, QString target, HttpRequest::Headers auth,
                                            HttpRequest::Options options, qint64 length)
{
    const PutEnd put = co_await putBody(temporary, auth, std::move(options));
    // Cut off, or stopped on the way (a gateway lost the drive mid-body, a proxy refused it): the
    // name would fare no better, and may be left holding part of the body.
    if (put.failure && (!put.status || put.onTheWay))
        co_return WriteFailed{*put.failure};
    if (put.failure && !refusedForRoom(*put.status))
        co_return PutOntoName{true};

    const Occupant occupant = co_await lookAt(target, auth);
    if (occupant.kind == Occupant::Folder)
        co_return WriteFailed{WebDAVException(QStringLiteral("Upload failed (409)."))};
    if (put.failure) {
        // A PUT in place of a smaller file that does not fit would destroy it.
        if (occupant.kind == Occupant::File && occupant.length && *occupant.length < length)
            co_return WriteFailed{*put.failure, true};
        co_return PutOntoName{};
    }

    HttpRequest::Headers headers = auth;
    headers.append(qMakePair(QByteArray("Destination"), target.toUtf8()));
    headers.append(qMakePair(QByteArray("Overwrite"), QByteArray(occupant.kind == Occupant::File ? "T" : "F")));
    HttpRequest::Options once;
    once.sendOnce = true;
    // A redirect would move the file to the Destination named here, not to where the redirect
    // sends the name: it counts as a refusal.
    once.followRedirects = false;
    std::optional<HttpRequest::Answer> moved;
    try {
        moved = co_await sendToDrive("MOVE", temporary, std::move(headers), std::move(once));
    } catch (const std::exception &) {
    }
    const std::optional<int> status = moved ? std::optional(moved->status) : std::nullopt;
    if (status == 201 || status == 204)
        co_return Landed{};
    // No answer, a name taken meanwhile (412), a source gone (404; 403 from some), an answer made
    // on the way: nothing tells what the name holds now. Any other answer: the drive does not move
    // our temporary files.
    if (moved && *status == 502 && !HttpRequest::isProxyOwnError(*moved))
        co_return PutOntoName{false, true};
    const bool unclear = !status || *status == 412 || *status == 404 || *status == 403 || *status == 407 || madeOnTheWay(*moved);
    co_return PutOntoName{!unclear};
}

// A name given for a new entry: one path segment, printable.
void requireSingleName(const QString &name)
{
    for (const QChar c : name) {
        if (c == u'/' || c == u'\\')
            throw WebDAVException(QStringLiteral("A name cannot contain \"/\" or \"\\\"."));
        if (c.category() == QChar::Other_Control)
            throw WebDAVException(QStringLiteral("A name cannot contain control characters."));
    }
}

// The decoded path of the drive's base URL, "/" for a drive at the server's root.
QString basePathOf(const QString &baseUrl)
{
    const QString encoded = QUrl(baseUrl).path(QUrl::FullyEncoded);
    QString decoded;
    try {
        decoded = WebDAVPaths::decode(encoded);
    } catch (const WebDAVException &) {
        decoded = encoded;
    }
    return withSlash(decoded.isEmpty() ? QStringLiteral("/") : decoded);
}

} // namespace

std::chrono::milliseconds WebDAVService::probeTimeout = 15s;
std::chrono::milliseconds WebDAVService::quotaTimeout = 10s;
qint64 WebDAVService::downloadLimit = kDefaultDownloadLimit;
qint64 WebDAVService::listingLimit = kDefaultListingLimit;

WebDAVService &WebDAVService::instance()
{
    static WebDAVService service;
    return service;
}

void WebDAVService::resetForTest()
{
    m_baseUrl.reset();
    m_username.reset();
    m_token.reset();
    m_pageId.reset();
    m_label.reset();
    probeTimeout = 15s;
    quotaTimeout = 10s;
    downloadLimit = kDefaultDownloadLimit;
    listingLimit = kDefaultListingLimit;
    m_plainPutDrives.clear();
    m_moveBadGateways.clear();
}

void WebDAVService::setConnectionForTest(QString baseUrl, QString username, QString token)
{
    m_baseUrl = withSlash(baseUrl);
    m_username = std::move(username);
    m_token = std::move(token);
}

QByteArray WebDAVService::_basicAuth(const QString &user, const QString &token)
{
    return "Basic " + (user + QLatin1Char(':') + token).toUtf8().toBase64();
}

QList<QPair<QByteArray, QByteArray>> WebDAVService::_authHeaders() const
{
    return {{"Authorization", _basicAuth(m_username.value_or(QString()), m_token.value_or(QString()))}};
}

QString WebDAVService::_resolve(const QString &path) const
{
    return resolvedUrl(m_baseUrl.value_or(QString()), path);
}

void WebDAVService::_requireConnection() const
{
    if (!m_username || !m_baseUrl || !m_token)
        throw WebDAVException(QStringLiteral("No Cloud Drive connected."));
}

void WebDAVService::_requireWritable(const QString &path)
{
    if (isReadOnlyPath(path))
        throw WebDAVException(QStringLiteral("The /lumeno folder is the read-only platform documentation."));
}

bool WebDAVService::isHidden(const QString &name)
{
    return name.startsWith(QLatin1Char('.'));
}

bool WebDAVService::isReadOnlyPath(const QString &path)
{
    const QString absolute = path.startsWith(QLatin1Char('/')) ? path : QLatin1Char('/') + path;
    return absolute == QLatin1String("/lumeno") || absolute.startsWith(QLatin1String("/lumeno/"));
}

std::optional<QString> WebDAVService::remotePath() const
{
    if (!m_username)
        return std::nullopt;
    return QStringLiteral("sites/") + *m_username + QLatin1Char('/');
}

QCoro::Task<int> WebDAVService::_probe(QString url, QString username, QString token)
{
    const HttpRequest::Headers headers{{"Authorization", _basicAuth(username, token)},
                                       {"Depth", "0"},
                                       {"Content-Type", "application/xml"}};
    HttpRequest::Options options;
    options.body = QByteArray();
    options.headerTimeout = probeTimeout;
    try {
        const auto answer = co_await sendToDrive("PROPFIND", withSlash(url), headers, options);
        co_return answer.status;
    } catch (const std::exception &e) {
        throw WebDAVException(QStringLiteral("Cloud Drive unreachable: ") + errorText(e));
    }
}

QCoro::Task<bool> WebDAVService::validate(QString url, QString username, QString token)
{
    const int status = co_await _probe(url, username, token);
    if (status == 200 || status == 207)
        co_return true;
    if (status == 401 || status == 403)
        co_return false;
    throw WebDAVException(QStringLiteral("Cloud Drive answered %1.").arg(status));
}

QCoro::Task<bool> WebDAVService::connect(QString url, QString username, QString token, QString label, QString pageId)
{
    const QString base = withSlash(url);
    const int status = co_await _probe(base, username, token);
    if (status == 401 || status == 403)
        throw WebDAVException(QStringLiteral("Cloud Drive rejected these credentials. Generate a new token and try again."));
    if (status != 200 && status != 207)
        throw WebDAVException(QStringLiteral("Cloud Drive answered %1.").arg(status));

    m_baseUrl = base;
    m_username = username;
    m_token = token;
    m_pageId = pageId;
    m_label = label;

    Preferences *prefs = co_await Preferences::instance();
    co_await prefs->setString(kUrlKey, base);
    co_await prefs->setString(kUserKey, username);
    co_await Credentials::write(kTokenKey, token);
    co_await prefs->setString(kPageIdKey, pageId);
    co_await prefs->setString(kLabelKey, label);
    co_return true;
}

QCoro::Task<> WebDAVService::init()
{
    Preferences *prefs = co_await Preferences::instance();
    m_baseUrl = prefs->getString(kUrlKey);
    m_username = prefs->getString(kUserKey);
    m_token = co_await Credentials::read(kTokenKey);
    m_pageId = prefs->getString(kPageIdKey);
    m_label = prefs->getString(kLabelKey);

    if (prefs->containsKey(kSandboxKey)) {
        const bool wasSandbox = prefs->getBool(kSandboxKey).value_or(false);
        co_await prefs->remove(kSandboxKey);
        co_await prefs->remove(kSandboxFilesKey);
        if (wasSandbox)
            co_await logout();
    }
}

QCoro::Task<> WebDAVService::logout()
{
    m_baseUrl.reset();
    m_username.reset();
    m_token.reset();
    m_pageId.reset();
    m_label.reset();

    Preferences *prefs = co_await Preferences::instance();
    co_await prefs->remove(kUrlKey);
    co_await prefs->remove(kUserKey);
    co_await Credentials::remove(kTokenKey);
    co_await prefs->remove(kPageIdKey);
    co_await prefs->remove(kLabelKey);
}

QCoro::Task<QList<WebDAVItem>> WebDAVService::listItems(QString path)
{
    _requireConnection();
    // The drive listed, whatever is connected by the time the request goes or its answer is in.
    const QString baseUrl = *m_baseUrl;
    const QString url = resolvedUrl(baseUrl, path);
    const HttpRequest::Headers auth = _authHeaders();
    HttpRequest::Headers headers = auth;
    headers.append(qMakePair(QByteArray("Depth"), QByteArray("1")));
    // A big folder's answer is parsed while it arrives.
    WebDAVMultistatus::ListingReader listing(path, basePathOf(baseUrl), QUrl(baseUrl));
    HttpRequest::BodySink sink{[](int status) { return status == 200 || status == 207; },
                               [&listing](const QByteArray &piece) { listing.feed(piece); }};
    HttpRequest::Options options;
    options.sink = &sink;
    options.bodyLimit = listingLimit;
    // A file that vanishes while the drive lists its folder may fail the listing (rclone adds an
    // error after the document): our own removals there are let finish first.
    co_await m_removals.settle(withSlash(url), kRemovalsWaitBound);
    HttpRequest::Answer answer;
    try {
        answer = co_await sendToDrive("PROPFIND", url, headers, options);
    } catch (const std::exception &e) {
        throw WebDAVException(QStringLiteral("Could not read folder: ") + errorText(e));
    }
    if (answer.status == 401 || answer.status == 403)
        throw WebDAVException(QStringLiteral("The Cloud Drive token is no longer valid."));
    if (answer.status != 200 && answer.status != 207)
        throw WebDAVException(QStringLiteral("Server answered %1.").arg(answer.status));
    QList<WebDAVItem> items = listing.finish();
    // Temporary files of writes that were cut off would hold the space unseen; nothing waits for
    // their removal, and nothing of it is told.
    for (const QString &leftover : listing.leftovers()) {
        const QString url = resolvedUrl(baseUrl, leftover);
        if (!isReadOnlyPath(leftover) && !m_temporaryInUse.contains(url)) {
            m_temporaryInUse.insert(url);
            removeThenRelease(url, auth);
        }
    }
    co_return items;
}

QCoro::Task<std::optional<WebDAVQuota>> WebDAVService::fetchQuota()
{
    if (!m_username || !m_baseUrl || !m_token)
        co_return std::nullopt;
    HttpRequest::Headers headers = _authHeaders();
    headers.append(qMakePair(QByteArray("Depth"), QByteArray("0")));
    headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/xml; charset=utf-8")));
    HttpRequest::Options options;
    options.body = kQuotaBody;
    options.headerTimeout = quotaTimeout;
    try {
        const auto answer = co_await sendToDrive("PROPFIND", *m_baseUrl, headers, options);
        if (answer.status != 200 && answer.status != 207)
            co_return std::nullopt;
        co_return WebDAVMultistatus::quota(answer.body);
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<QByteArray>> WebDAVService::downloadFile(QString path)
{
    _requireConnection();
    HttpRequest::Options options;
    options.bodyLimit = downloadLimit;
    HttpRequest::Answer answer;
    try {
        answer = co_await sendToDrive("GET", _resolve(path), _authHeaders(), options);
    } catch (const std::exception &e) {
        throw WebDAVException(QStringLiteral("Download failed: ") + errorText(e));
    }
    if (answer.status == 404)
        co_return std::nullopt;
    if (answer.status != 200)
        throw WebDAVException(QStringLiteral("Download failed (%1).").arg(answer.status));
    co_return answer.body;
}

void WebDAVService::_requireNewName(const QString &folder, const QString &name) const
{
    _requireConnection();
    _requireWritable(folder);
    if (isHidden(name))
        throw WebDAVException(QStringLiteral("Names starting with a dot are reserved."));
    requireSingleName(name);
}

// The body goes to a temporary name and is then moved onto the real one, so a cut connection or
// a full disk leaves the file that the drive held whole. It never does worse than a plain PUT
// onto the name: whatever does not land cleanly that way ends in that PUT.
QCoro::Task<> WebDAVService::_put(QString folder, QString name, HttpRequest::Options options)
{
    // Every request of the write goes to the drive it began on, whatever is connected meanwhile.
    const QString baseUrl = *m_baseUrl;
    const HttpRequest::Headers auth = _authHeaders();
    const auto inFolder = [&baseUrl, &folder](const QString &entry) { return resolvedUrl(baseUrl, withSlash(folder) + entry); };
    const QString target = inFolder(name);
    // The same body again for a PUT onto the name.
    const HttpRequest::Options direct = options;
    const auto rewind = [&direct] {
        if (direct.bodyDevice && !direct.bodyDevice->reset())
            throw WebDAVException(QStringLiteral("Upload failed: ") + direct.bodyDevice->errorString());
    };

    bool routeRefused = false;
    bool moveBadGateway = false;
    if (!m_plainPutDrives.contains(baseUrl)) {
        const qint64 length = options.bodyDevice ? options.bodyDevice->size() : options.body ? options.body->size() : 0;
        QString temporaryName = TemporaryNames::forName(name);
        QString temporary = inFolder(temporaryName);
        m_temporaryInUse.insert(temporary);
        WriteEnd end = co_await writeThroughTemporary(temporary, target, auth, std::move(options), length);
        // A drive whose names are shorter than ours answers as a full disk does (rclone: 405). A
        // temporary name no longer than the name itself tells the two apart.
        if (const auto *failed = std::get_if<WriteFailed>(&end); failed && failed->noRoom) {
            const qsizetype nameBytes = name.toUtf8().size();
            const QString shorter = TemporaryNames::forName(name, nameBytes);
            if (shorter.toUtf8().size() <= nameBytes && shorter.toUtf8().size() < temporaryName.toUtf8().size()) {
                removeThenRelease(temporary, auth);
                temporaryName = shorter;
                temporary = inFolder(temporaryName);
                m_temporaryInUse.insert(temporary);
                rewind();
                end = co_await writeThroughTemporary(temporary, target, auth, direct, length);
            }
        }
        if (std::holds_alternative<Landed>(end)) {
            m_temporaryInUse.remove(temporary);
            m_moveBadGateways.remove(baseUrl);
            co_return;
        }
        if (const auto *failed = std::get_if<WriteFailed>(&end)) {
            // The failure is the caller's at once; the temporary file goes afterwards.
            removeThenRelease(temporary, auth);
            throw failed->error;
        }
        // The temporary file goes while the body goes onto the name; a drive that keeps it gets
        // plain PUTs from then on.
        removeThenRelease(temporary, auth, baseUrl);
        routeRefused = std::get<PutOntoName>(end).routeRefused;
        moveBadGateway = std::get<PutOntoName>(end).moveBadGateway;
        rewind();
    }
    if (std::optional<WebDAVException> failure = (co_await putBody(target, auth, direct)).failure)
        throw *failure;
    // The name took the body where the route did not: the drive refused the route itself.
    if (routeRefused || (moveBadGateway && ++m_moveBadGateways[baseUrl] >= 2)) {
        m_plainPutDrives.insert(baseUrl);
        m_moveBadGateways.remove(baseUrl);
    }
}

void WebDAVService::removeThenRelease(QString url, HttpRequest::Headers auth, std::optional<QString> plainIfKept)
{
    [](WebDAVService *self, QString url, HttpRequest::Headers auth, std::optional<QString> plainIfKept) -> QCoro::Task<> {
        self->m_removals.begin(url);
        const std::optional<int> status = co_await removeTemporary(url, std::move(auth));
        self->m_removals.end(url);
        self->m_temporaryInUse.remove(url);
        if (plainIfKept && (status == 403 || status == 405))
            self->m_plainPutDrives.insert(*plainIfKept);
    }(this, std::move(url), std::move(auth), std::move(plainIfKept));
}

QCoro::Task<> WebDAVService::uploadFile(QString folder, QString name, QByteArray bytes)
{
    _requireNewName(folder, name);
    HttpRequest::Options options;
    options.body = std::move(bytes);
    co_await _put(folder, name, std::move(options));
}

QCoro::Task<> WebDAVService::uploadFileFrom(QString folder, QString name, QString localPath)
{
    _requireNewName(folder, name);
    // Streamed from disk: memory stays flat whatever the file's size.
    UploadFileDevice file(localPath);
    if (!file.open(QIODevice::ReadOnly))
        throw WebDAVException(QStringLiteral("Upload failed: ") + file.errorString());
    HttpRequest::Options options;
    options.bodyDevice = &file;
    co_await _put(folder, name, std::move(options));
}

QCoro::Task<> WebDAVService::createFolder(QString parent, QString name)
{
    _requireNewName(parent, name);
    HttpRequest::Answer answer;
    try {
        // A collection's URL ends with "/"; some servers refuse MKCOL without it.
        answer = co_await sendToDrive("MKCOL", _resolve(withSlash(withSlash(parent) + name)), _authHeaders());
    } catch (const std::exception &e) {
        throw WebDAVException(QStringLiteral("Could not create folder: ") + errorText(e));
    }
    // 405: the folder exists already.
    if (answer.status != 201 && answer.status != 405)
        throw WebDAVException(QStringLiteral("Could not create folder (%1).").arg(answer.status));
}

QCoro::Task<> WebDAVService::deleteItem(QString path)
{
    _requireConnection();
    _requireWritable(path);
    const QStringList pieces = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (isHidden(pieces.isEmpty() ? QString() : pieces.last()))
        throw WebDAVException(QStringLiteral("System files cannot be deleted."));
    HttpRequest::Answer answer;
    try {
        answer = co_await sendToDrive("DELETE", _resolve(path), _authHeaders());
    } catch (const std::exception &e) {
        throw WebDAVException(QStringLiteral("Delete failed: ") + errorText(e));
    }
    // 404: already gone.
    if (answer.status != 200 && answer.status != 204 && answer.status != 404)
        throw WebDAVException(QStringLiteral("Delete failed (%1).").arg(answer.status));
}
