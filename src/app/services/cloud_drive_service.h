#pragma once
#include "app_export.h"

#include "services/drive_credentials.h"
#include "services/website_service.h"

#include <QCoroTask>
#include <QString>
#include <optional>
#include <stdexcept>

// Why drive access failed. `needsRotation` leads to the offer of a new token.
enum class CloudDriveFailure { needsDomain, needsRotation, error };

// "CloudDriveFailure." followed by the value's name.
KIV_APP_EXPORT QString toString(CloudDriveFailure failure);

// A failed drive access: callers branch on `failure` and show `message`, which is also the
// text form.
class KIV_APP_EXPORT CloudDriveException : public std::runtime_error {
public:
    CloudDriveException(CloudDriveFailure failure, const QString &message);
    CloudDriveFailure failure() const { return m_failure; }
    QString message() const { return m_message; }

private:
    CloudDriveFailure m_failure;
    QString m_message;
};

// Turns a site into working credentials for its drive. The backend shows a drive token only
// when it issues it and keeps just its hash afterwards, so each site's token is kept here, in
// the secure credential store under "kiv_drive_token_<site id>".
//
// `connect` opens the site's drive in WebDAVService; `resolve` hands its credentials to the
// disk mount. Both try the saved token first, unless `rotate` asks the backend for a new one
// straight away.
class KIV_APP_EXPORT CloudDriveService {
public:
    static QCoro::Task<std::optional<QString>> savedToken(QString pageId);
    static QCoro::Task<> forgetToken(QString pageId);

    // A saved token that fails at the drive in any way is dropped and a fresh access follows.
    // A new token is saved only once the drive has accepted it.
    static QCoro::Task<> connect(QString label, QString pageId, bool rotate = false);

    // A saved token is dropped only when the drive rejects it (needsRotation follows, with no
    // new access); an unreachable drive passes its error on and keeps the token. A new token
    // is saved at once, then tried at the drive: one the drive refuses is dropped again and
    // fails with an error (nothing is handed to the mount).
    static QCoro::Task<DriveCredentials> resolve(QString pageId, bool rotate = false);

private:
    static QCoro::Task<> _saveToken(QString pageId, QString token);
    // An access that holds a token, or CloudDriveException.
    static QCoro::Task<WebdavAccess> _access(QString pageId, bool rotate);
};
