#pragma once
#include "app_export.h"

#include <QCoroTask>

// The cloud identity service through the program's plug-in. This edition never initialises
// the cloud project, so the program reports no app.
class KIV_APP_EXPORT CloudIdentity {
public:
    // True when the cloud project has at least one initialised app.
    static QCoro::Task<bool> hasInitializedApp();
    // Raises PlatformException when signing out fails.
    static QCoro::Task<> signOut();
};
