#pragma once
#include "app_export.h"

#include <QPointer>

class Navigator;

// Key of the root navigation stack; the root view registers it only for a signed-in start.
KIV_APP_EXPORT QPointer<Navigator> &cartNavigatorKey();
