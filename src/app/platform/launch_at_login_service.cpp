/*
 * Reads and changes the login item over its channel; enable and disable are setEnabled with a
 * fixed value.
 */
#include "platform/launch_at_login_service.h"

#include "platform/channel_names.h"
#include "platform/platform_channel.h"

void LaunchAtLoginService::setup() {}

QCoro::Task<bool> LaunchAtLoginService::isEnabled()
{
    const QVariant answer = co_await platformChannel(ChannelNames::launchAtLogin)
                                .invokeMethod(QStringLiteral("isLoginItemEnabled"));
    // Raises an error because a plain false would look like a real "off" state, and
    // setEnabled(false) would then skip its change.
    if (answer.metaType().id() != QMetaType::Bool)
        throw PlatformException(QString::fromUtf8(ChannelNames::launchAtLogin),
                                QStringLiteral("The login-item status did not arrive"));
    co_return answer.toBool();
}

QCoro::Task<> LaunchAtLoginService::setEnabled(bool enabled)
{
    // If the query fails, its exception ends the call here and no change is sent.
    if (co_await isEnabled() == enabled)
        co_return;
    const QVariantMap args{{QStringLiteral("setEnabledValue"), enabled}};
    co_await platformChannel(ChannelNames::launchAtLogin).invokeMethod(QStringLiteral("setLoginItemEnabled"), args);
}

QCoro::Task<> LaunchAtLoginService::enable()
{
    return setEnabled(true);
}

QCoro::Task<> LaunchAtLoginService::disable()
{
    return setEnabled(false);
}
