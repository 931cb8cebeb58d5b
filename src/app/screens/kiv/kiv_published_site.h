#pragma once
#include "app_export.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>

// The published site of a drive, whose user name is the site's domain.
namespace KivPublishedSite {
// "https://" with the user name as the host and nothing else; invalid when the name is no host
// name, so a name such as "shop.example@elsewhere.example" cannot send the browser elsewhere.
KIV_APP_EXPORT QUrl address(const QString &username);
// The address as a message names it, also for a name that is no host.
KIV_APP_EXPORT QString addressText(const QString &username);
// Opens the site in the external browser; false when the name is no host or the opener fails.
KIV_APP_EXPORT QCoro::Task<bool> open(QString username);
}
