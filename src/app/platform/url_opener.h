#pragma once
#include "app_export.h"

#include <QCoroTask>
#include <QString>

// Opens a web address in the user's default browser through the program's URL-opening
// plug-in. Only http and https addresses are opened.
class KIV_APP_EXPORT UrlOpener {
public:
    // True when the browser was started. Raises PlatformException when the program refuses
    // the address, MissingPluginException when it has no such plug-in.
    static QCoro::Task<bool> openUrl(QString url);
};
