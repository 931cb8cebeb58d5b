#pragma once
#include "app_export.h"

#include "models/page.h"

#include <QCborMap>
#include <QCborValue>
#include <QCoroTask>
#include <QList>
#include <QString>
#include <QUrl>
#include <optional>

// The backend's answer to a drive-access request. `token` is empty when a token exists
// already: the backend then keeps only its hash and cannot show it again.
struct KIV_APP_EXPORT WebdavAccess {
    QString host;     // the drive's WebDAV base URL
    QString username; // the WebDAV user name (the site's domain)
    QString token;

    bool hasToken() const { return !token.isEmpty(); }

    static WebdavAccess fromJson(const QCborMap &json);

    bool operator==(const WebdavAccess &) const = default;
};

// The website calls of the backend: the account's sites, a site's drive access, and the move
// of a site to another free sub-domain. Every call is a form POST through BaseApiService and
// raises on failure: the client's own errors, ApiException (with the backend's feedback or a
// text of ours), or JsonText::JsonParseError for a body that is not JSON.
class KIV_APP_EXPORT WebsiteService {
public:
    // The account's sites in the reply's order; entries without an id, or that cannot be read,
    // are left out.
    static QCoro::Task<QList<Page>> fetchTouchpoints();

    // With `rotate` the backend issues a new token, and the one it replaces stops working at
    // once. The host and user name go on into the rclone configuration, a local folder name
    // and request URLs, so a reply whose host is not a plain http(s) URL or whose user name is
    // not a plain host name raises ApiException instead of being used.
    static QCoro::Task<WebdavAccess> fetchWebdavAccess(QString pageId, bool rotate = false);

    // Moves the site to a free sub-domain under `domainExt` and gives its new domain.
    static QCoro::Task<QString> updateFreeSubdomain(QString domainExt, QString pageId);

private:
    static QUrl _uri(const QString &method);
    static std::optional<QCborValue> _payload(const QString &body);
};
