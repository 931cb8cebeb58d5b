#pragma once
#include "native/login_item_service.h"

#include <engine/method_channel.h>

#include <functional>
#include <memory>

// The program's side of the launch-at-login channel. It keeps no state: every call asks the
// system afresh.
class LaunchAtLoginChannel {
public:
    static constexpr const char *name = "lumeno_kiv/launch_at_login";

    // `supported` answers whether the running system has login items (macOS 13 or later).
    static std::unique_ptr<MethodChannel> open(BinaryMessenger *messenger, std::shared_ptr<LoginItemService> service,
                                               std::function<bool()> supported);
    static void handle(const MethodCall &call, MethodResult &result, LoginItemService &service, bool supported);
};
