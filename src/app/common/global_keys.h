#pragma once
#include "app_export.h"

#include <QPointer>
#include <QWidget>

class Navigator;

// App-wide handles to the root view's parts. Each is empty until the root view registers it.
namespace GlobalKeys {
// The snack-bar host: the widget over which snack bars float.
KIV_APP_EXPORT QPointer<QWidget> &scaffoldMessengerKey();
// The root navigation stack, whether or not it carries the key above.
KIV_APP_EXPORT QPointer<Navigator> &rootNavigatorRef();
KIV_APP_EXPORT Navigator *rootNavigator();
}
