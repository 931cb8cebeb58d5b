/*
 * Sends one logOut call over its channel and ignores the answer.
 */
#include "platform/facebook_login.h"

#include "platform/channel_names.h"
#include "platform/platform_channel.h"

QCoro::Task<> FacebookLogin::logOut()
{
    co_await platformChannel(ChannelNames::facebookLogin).invokeMethod(QStringLiteral("logOut"));
}
