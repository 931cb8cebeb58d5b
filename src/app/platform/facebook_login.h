#pragma once
#include "app_export.h"

#include <QCoroTask>

// The platform's Facebook login through the program's plug-in.
class KIV_APP_EXPORT FacebookLogin {
public:
    // Ends the platform's Facebook session; raises PlatformException or MissingPluginException.
    static QCoro::Task<> logOut();
};
