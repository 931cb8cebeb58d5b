/*
 * Obtains a site's drive token and tries it at the drive. Tokens are read from and written to
 * `Credentials` by page id, `WebsiteService` supplies host, username and possibly a new token, and
 * `WebDAVService` opens or checks the drive. Unless a rotation is asked for, `connect` and
 * `resolve` start from the saved token and fetch just the address for it. Without a saved token
 * both go through `_access`, which turns the backend's failures into `CloudDriveException`.
 */
#include "services/cloud_drive_service.h"

#include "platform/credentials.h"
#include "services/webdav_exception.h"
#include "services/webdav_service.h"

namespace {

QString tokenKey(const QString &pageId)
{
    return QStringLiteral("kiv_drive_token_") + pageId;
}

} // namespace

QString toString(CloudDriveFailure failure)
{
    switch (failure) {
    case CloudDriveFailure::needsDomain:
        return QStringLiteral("CloudDriveFailure.needsDomain");
    case CloudDriveFailure::needsRotation:
        return QStringLiteral("CloudDriveFailure.needsRotation");
    case CloudDriveFailure::error:
        break;
    }
    // `error` leaves the switch and shares this return with a value outside the enum.
    return QStringLiteral("CloudDriveFailure.error");
}

CloudDriveException::CloudDriveException(CloudDriveFailure failure, const QString &message)
    : std::runtime_error(message.toStdString()), m_failure(failure), m_message(message)
{
}

QCoro::Task<std::optional<QString>> CloudDriveService::savedToken(QString pageId)
{
    co_return co_await Credentials::read(tokenKey(pageId));
}

QCoro::Task<> CloudDriveService::_saveToken(QString pageId, QString token)
{
    co_await Credentials::write(tokenKey(pageId), token);
}

QCoro::Task<> CloudDriveService::forgetToken(QString pageId)
{
    co_await Credentials::remove(tokenKey(pageId));
}

QCoro::Task<WebdavAccess> CloudDriveService::_access(QString pageId, bool rotate)
{
    WebdavAccess access;
    try {
        access = co_await WebsiteService::fetchWebdavAccess(pageId, rotate);
    } catch (const std::exception &e) {
        const QString failure = QString::fromUtf8(e.what());
        // The cause is recognised by its text, anywhere in the message. A failure without that
        // text becomes `error` and keeps its wording for the user.
        if (failure.contains(QLatin1String("needs_domain")))
            throw CloudDriveException(CloudDriveFailure::needsDomain,
                                      QStringLiteral("This touchpoint has no domain yet. Connect a domain first: the "
                                                     "Cloud Drive is the site folder, and without a domain there is none."));
        throw CloudDriveException(CloudDriveFailure::error, failure);
    }
    // The backend can answer with host and username but no token. That answer is no use for
    // signing in, so it ends here and callers of `_access` need not test for it.
    if (!access.hasToken())
        throw CloudDriveException(CloudDriveFailure::needsRotation,
                                  QStringLiteral("A Cloud Drive token already exists for ") + access.username
                                      + QStringLiteral(", but the server only keeps its hash and cannot show it again."));
    co_return access;
}

QCoro::Task<> CloudDriveService::connect(QString label, QString pageId, bool rotate)
{
    if (!rotate) {
        const std::optional<QString> saved = co_await savedToken(pageId);
        if (saved && !saved->isEmpty()) {
            // This fetch bypasses `_access` because an answer without a token is fine here: the
            // token comes from the store. If the fetch fails, its error leaves unchanged and the
            // saved token stays.
            const WebdavAccess known = co_await WebsiteService::fetchWebdavAccess(pageId, false);
            // C++ allows no `co_await` inside a catch handler, so the flag carries the failure out
            // to where `forgetToken` can be awaited.
            bool driveFailed = false;
            try {
                co_await WebDAVService::instance().connect(known.host, known.username, *saved, label, pageId);
            } catch (const WebDAVException &) {
                // Rejected, unreachable or otherwise refused: the saved token is of no use here.
                driveFailed = true;
            }
            if (!driveFailed)
                co_return;
            // Control then falls through to `_access` with `rotate` still false. If the backend
            // has no token to show, the caller gets `needsRotation`.
            co_await forgetToken(pageId);
        }
    }

    const WebdavAccess access = co_await _access(pageId, rotate);
    co_await WebDAVService::instance().connect(access.host, access.username, access.token, label, pageId);
    co_await _saveToken(pageId, access.token);
}

QCoro::Task<DriveCredentials> CloudDriveService::resolve(QString pageId, bool rotate)
{
    if (!rotate) {
        const std::optional<QString> saved = co_await savedToken(pageId);
        if (saved && !saved->isEmpty()) {
            const WebdavAccess known = co_await WebsiteService::fetchWebdavAccess(pageId, false);
            if (co_await WebDAVService::validate(known.host, known.username, *saved))
                co_return DriveCredentials{pageId, known.host, known.username, *saved};
            co_await forgetToken(pageId);
            throw CloudDriveException(CloudDriveFailure::needsRotation,
                                      QStringLiteral("The Cloud Drive token for ") + known.username
                                          + QStringLiteral(" is no longer valid (rotated elsewhere). Generate a new "
                                                           "one to mount this site."));
        }
    }

    // Reached with `rotate` set, or when no token or an empty one is saved. A saved token that was
    // tried above has already returned or thrown.
    const WebdavAccess access = co_await _access(pageId, rotate);
    // Saved before anyone uses it: the backend will not show it again. An unreachable drive
    // fails the validation below and the token stays for the next try.
    co_await _saveToken(pageId, access.token);
    // A disk for a token that its drive refuses would fail every file access.
    if (!co_await WebDAVService::validate(access.host, access.username, access.token)) {
        co_await forgetToken(pageId);
        throw CloudDriveException(CloudDriveFailure::error, QStringLiteral("Cloud Drive rejected these credentials. "
                                                                           "Generate a new token and try again."));
    }
    co_return DriveCredentials{pageId, access.host, access.username, access.token};
}
