#include "services/webdav_service.h"

#include <QFile>
#include <QRandomGenerator>

#include "platform/credentials.h"
#include "platform/preferences.h"
#include "services/webdav/webdav_multistatus.h"
#include "services/webdav/webdav_paths.h"
#include "services/http_request.h"
#include "services/webdav/upload_file_device.h"

#include <QUrl>

using namespace std::chrono_literals;

namespace {

const QString kUrlKey = QStringLiteral("webdav_url");
const QString kUserKey = QStringLiteral("webdav_user");
const QString kTokenKey = QStringLiteral("webdav_pass");
const QString kPageIdKey = QStringLiteral("webdav_page_id");
const QString kLabelKey = QStringLiteral("webdav_label");
const QString kSandboxKey = QStringLiteral("webdav_is_sandbox");
const QString kSandboxFilesKey = QStringLiteral("webdav_sandbox_files");

// The removal of a temporary file after a failed write waits no longer than this.
constexpr std::chrono::seconds kCleanupBound{15};
constexpr qint64 kDefaultDownloadLimit = 64 * 1024 * 1024;
// About 250,000 entries; a larger answer is broken or hostile.
constexpr qint64 kDefaultListingLimit = 64 * 1024 * 1024;

const QByteArray kQuotaBody = R"(<?xml version="1.0" encoding="utf-8"?><D:propfind xmlns:D="DAV:"><D:prop><D:quota-used-bytes/><D:quota-available-bytes/></D:prop></D:propfind>)";

QString withSlash(const QString &path)
{
    return path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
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

// The body of a write goes first to a name like this in the same folder: hidden, unique per
// call, and ending with the real name, so the drive's rules by extension treat it alike.
QString temporaryName(const QString &name)
{
    return QStringLiteral(".~kiv-%1-").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')) + name;
}

// A PUT of one body; the error to raise, or none once the drive took it.
QCoro::Task<std::optional<WebDAVException>> putBody(QString url, HttpRequest::Headers headers, HttpRequest::Options options)
{
    headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/octet-stream")));
    HttpRequest::Answer answer;
    try {
        answer = co_await sendToDrive("PUT", std::move(url), std::move(headers), std::move(options));
    } catch (const std::exception &e) {
        co_return WebDAVException(QStringLiteral("Upload failed: ") + errorText(e));
    }
    if (answer.status != 200 && answer.status != 201 && answer.status != 204)
        co_return WebDAVException(QStringLiteral("Upload failed (%1).").arg(answer.status));
    co_return std::nullopt;
}

// Removes a temporary file; its outcome is not looked at.
QCoro::Task<> deleteQuietly(QString url, HttpRequest::Headers headers)
{
    HttpRequest::Options options;
    options.wholeTimeout = kCleanupBound;
    try {
        co_await sendToDrive("DELETE", std::move(url), std::move(headers), std::move(options));
    } catch (const std::exception &) {
    }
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
    const QString relative = path.startsWith(QLatin1Char('/')) ? path.mid(1) : path;
    return m_baseUrl.value_or(QString()) + WebDAVPaths::encode(relative);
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
    HttpRequest::Headers headers = _authHeaders();
    headers.append(qMakePair(QByteArray("Depth"), QByteArray("1")));
    // A big folder's answer is parsed while it arrives.
    WebDAVMultistatus::ListingReader listing(path, basePathOf(*m_baseUrl), QUrl(*m_baseUrl));
    HttpRequest::BodySink sink{[](int status) { return status == 200 || status == 207; },
                               [&listing](const QByteArray &piece) { listing.feed(piece); }};
    HttpRequest::Options options;
    options.sink = &sink;
    options.bodyLimit = listingLimit;
    HttpRequest::Answer answer;
    try {
        answer = co_await sendToDrive("PROPFIND", _resolve(path), headers, options);
    } catch (const std::exception &e) {
        throw WebDAVException(QStringLiteral("Could not read folder: ") + errorText(e));
    }
    if (answer.status == 401 || answer.status == 403)
        throw WebDAVException(QStringLiteral("The Cloud Drive token is no longer valid."));
    if (answer.status != 200 && answer.status != 207)
        throw WebDAVException(QStringLiteral("Server answered %1.").arg(answer.status));
    co_return listing.finish();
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
// a full disk leaves the file that the drive held whole.
QCoro::Task<> WebDAVService::_put(QString folder, QString name, HttpRequest::Options options)
{
    const HttpRequest::Headers auth = _authHeaders();
    const QString target = _resolve(withSlash(folder) + name);
    const QString temporary = _resolve(withSlash(folder) + temporaryName(name));
    // The same body again for a drive without MOVE.
    const HttpRequest::Options direct = options;

    std::optional<WebDAVException> failure = co_await putBody(temporary, auth, std::move(options));
    if (!failure) {
        HttpRequest::Headers headers = auth;
        headers.append(qMakePair(QByteArray("Destination"), target.toUtf8()));
        headers.append(qMakePair(QByteArray("Overwrite"), QByteArray("T")));
        int status = 0;
        try {
            status = (co_await sendToDrive("MOVE", temporary, std::move(headers))).status;
        } catch (const std::exception &e) {
            failure = WebDAVException(QStringLiteral("Upload failed: ") + errorText(e));
        }
        if (status == 201 || status == 204)
            co_return;
        if (!failure && status != 405 && status != 501)
            failure = WebDAVException(QStringLiteral("Upload failed (%1).").arg(status));
    }
    co_await deleteQuietly(temporary, auth);
    if (failure)
        throw *failure;

    // A drive that does not know MOVE: only a PUT onto the real name is left.
    if (direct.bodyDevice && !direct.bodyDevice->reset())
        throw WebDAVException(QStringLiteral("Upload failed: ") + direct.bodyDevice->errorString());
    if (const std::optional<WebDAVException> directFailure = co_await putBody(target, auth, direct))
        throw *directFailure;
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
