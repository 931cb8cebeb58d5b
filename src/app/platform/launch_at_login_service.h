#pragma once
#include "app_export.h"

#include <QCoroTask>

// The logic side of launch at login. The program answers over the launch-at-login channel;
// enable and disable ask first and send a change only when the state differs. Failures
// arrive as PlatformException with the channel's code and message.
class KIV_APP_EXPORT LaunchAtLoginService {
public:
    // Needs nothing from the running program and sends nothing.
    static void setup();
    static QCoro::Task<bool> isEnabled();
    static QCoro::Task<> enable();
    static QCoro::Task<> disable();
    static QCoro::Task<> setEnabled(bool enabled);
};
