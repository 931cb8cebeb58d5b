#pragma once
#include "app_export.h"
#include "services/http/http_request.h"
#include "services/webdav_exception.h"
#include "services/webdav_item.h"
#include "services/webdav/temporary_removals.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QSet>
#include <QString>
#include <chrono>
#include <optional>

// The client of a site's cloud drive (WebDAV with Basic authentication by user name and
// token). Holds the one drive connected at the moment and keeps it across runs: the token in
// the secure credential store, the rest in the preferences.
//
// The drive's own rules are enforced here, not left to the server: names beginning with a dot
// are reserved, and "/lumeno" with everything below it is read-only.
class KIV_APP_EXPORT WebDAVService {
public:
    static WebDAVService &instance();

    // Always ends with "/" once set.
    const std::optional<QString> &baseUrl() const { return m_baseUrl; }
    // The site's domain name.
    const std::optional<QString> &username() const { return m_username; }
    const std::optional<QString> &token() const { return m_token; }
    const std::optional<QString> &pageId() const { return m_pageId; }
    const std::optional<QString> &label() const { return m_label; }

    // Restores the saved connection.
    QCoro::Task<> init();
    // Probes the drive, then connects and saves it; raises WebDAVException and changes nothing
    // when the drive does not accept the credentials.
    QCoro::Task<bool> connect(QString url, QString username, QString token, QString label, QString pageId);
    QCoro::Task<> logout();
    // Tests credentials without connecting: false when the drive rejects them (401, 403).
    static QCoro::Task<bool> validate(QString url, QString username, QString token);

    // Temporary files of ours that the folder holds and that were left unchanged for an hour
    // (writes cut off) are removed in the background; they are never listed.
    QCoro::Task<QList<WebDAVItem>> listItems(QString path);
    // None without a connection and on any failure.
    QCoro::Task<std::optional<WebDAVQuota>> fetchQuota();
    // None when the file does not exist.
    QCoro::Task<std::optional<QByteArray>> downloadFile(QString path);
    // A name holding "/", "\\" or a control character is refused before any request. The body
    // goes to a hidden temporary name beside the file and is then moved onto the name, so a
    // failed upload leaves the drive's file as it was; a folder of that name is never replaced.
    // Wherever that route does not land cleanly the body goes onto the name with a plain PUT,
    // whose outcome is the upload's; a drive that refuses the route itself gets plain PUTs for
    // the rest of the run. A failure is raised at once; the temporary file is removed afterwards.
    QCoro::Task<> uploadFile(QString folder, QString name, QByteArray bytes);
    // Uploads the file at `localPath` on disk as `name` in `folder`, streamed from disk.
    QCoro::Task<> uploadFileFrom(QString folder, QString name, QString localPath);
    QCoro::Task<> createFolder(QString parent, QString name);
    QCoro::Task<> deleteItem(QString path);

    // "sites/<username>/", or none while no user name is set.
    std::optional<QString> remotePath() const;
    static bool isHidden(const QString &name);
    static bool isReadOnlyPath(const QString &path);

    // Bounds on the wait for the status and headers of the connection probe and of the quota
    // query; tests shorten them.
    static std::chrono::milliseconds probeTimeout;
    static std::chrono::milliseconds quotaTimeout;
    // The largest file a download takes into memory (downloads are for editing text); a larger
    // one fails instead of filling the memory. Tests lower it.
    static qint64 downloadLimit;
    // The largest listing answer read; a larger one fails as soon as its bytes show it.
    static qint64 listingLimit;

    // Temporary names being written or removed at the moment (the removals run on after the
    // writes that left them have ended).
    int temporaryFilesInUse() const { return int(m_temporaryInUse.size()); }

    void resetForTest();
    // Uses a drive without probing it or saving anything (tests and benchmark tools).
    void setConnectionForTest(QString baseUrl, QString username, QString token);

private:
    WebDAVService() = default;
    static QByteArray _basicAuth(const QString &user, const QString &token);
    QList<QPair<QByteArray, QByteArray>> _authHeaders() const;
    QString _resolve(const QString &path) const;
    void _requireConnection() const;
    static void _requireWritable(const QString &path);
    void _requireNewName(const QString &folder, const QString &name) const;
    QCoro::Task<> _put(QString folder, QString name, HttpRequest::Options options);
    static QCoro::Task<int> _probe(QString url, QString username, QString token);
    // Removes a temporary file in the background, then lets its name be taken again. When the
    // drive forbids the removal (403, 405), the drive of `plainIfKept` gets plain PUTs from then on.
    void removeThenRelease(QString url, HttpRequest::Headers auth, std::optional<QString> plainIfKept = std::nullopt);

    std::optional<QString> m_baseUrl;
    std::optional<QString> m_username;
    std::optional<QString> m_token;
    std::optional<QString> m_pageId;
    std::optional<QString> m_label;
    // Request URLs of temporary files in use: never taken for leftovers.
    QSet<QString> m_temporaryInUse;
    TemporaryRemovals m_removals;
    // Base URLs of drives that refused a temporary name or a MOVE for what they are.
    QSet<QString> m_plainPutDrives;
    // Base URLs of drives whose last MOVEs were answered 502 by the drive or a front, how many in
    // a row; the second turns the drive to plain PUTs.
    QHash<QString, int> m_moveBadGateways;
};
