#pragma once
#include "app_export.h"

#include <QCoroTask>
#include <QString>
#include <optional>

// Restarts the disk mount with the site's current drive credentials when the site is mounted
// (after its token was renewed or it moved to another address). Gives the error text of a
// failed remount, or none.
KIV_APP_EXPORT QCoro::Task<std::optional<QString>> remountSiteIfMounted(QString pageId);
