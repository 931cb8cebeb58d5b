/*
 * Answers the launch-at-login channel by putting each request to the login item service. open()
 * builds the channel and gives it a handler that holds the service, and handle() does the work for
 * one call. A change request first reads the current status, and the registration is touched only
 * when it differs from what is wanted.
 */
#include "native/launch_at_login_channel.h"

namespace {

// Enable only for a map with text keys whose "setEnabledValue" is the boolean true.
bool wantsEnabled(const EncodableValue &argument)
{
    if (argument.metaType().id() != QMetaType::QVariantMap)
        return false;
    const QVariant value = argument.toMap().value(QStringLiteral("setEnabledValue"));
    // The type is checked because toBool() would also turn a number or a text into true: the
    // integer 1 gives false here.
    return value.metaType().id() == QMetaType::Bool && value.toBool();
}

} // namespace

std::unique_ptr<MethodChannel> LaunchAtLoginChannel::open(BinaryMessenger *messenger,
                                                          std::shared_ptr<LoginItemService> service,
                                                          std::function<bool()> supported)
{
    auto channel = std::make_unique<MethodChannel>(QString::fromLatin1(name), messenger);
    channel->setMethodCallHandler([service, supported](const MethodCall &call, std::unique_ptr<MethodResult> result) {
        // supported() is asked on every call, and the captured service lives as long as the
        // handler.
        handle(call, *result, *service, supported());
    });
    return channel;
}

void LaunchAtLoginChannel::handle(const MethodCall &call, MethodResult &result, LoginItemService &service,
                                  bool supported)
{
    if (!supported) {
        result.error(QStringLiteral("unsupported"), QStringLiteral("Launch at login richiede macOS 13 o superiore"));
        return;
    }
    if (call.method == QLatin1String("isLoginItemEnabled")) {
        result.success(service.status() == LoginItemStatus::enabled);
        return;
    }
    if (call.method == QLatin1String("setLoginItemEnabled")) {
        const bool enable = wantsEnabled(call.arguments);
        const bool enabled = service.status() == LoginItemStatus::enabled;
        std::optional<QString> failure;
        // Only `enabled` counts as on; a request for the state already in force changes nothing
        // and succeeds.
        if (enable && !enabled)
            failure = service.registerMainApp();
        else if (!enable && enabled)
            failure = service.unregisterMainApp();
        if (failure)
            result.error(QString::fromLatin1(name), *failure);
        else
            result.success();
        return;
    }
    result.notImplemented();
}
