/*
 * Sends two calls without arguments over the cloud identity channel; exceptions from the channel
 * reach the awaiting caller.
 */
#include "platform/cloud_identity.h"

#include "platform/channel_names.h"
#include "platform/platform_channel.h"

QCoro::Task<bool> CloudIdentity::hasInitializedApp()
{
    const QVariant answer =
        co_await platformChannel(ChannelNames::cloudIdentity).invokeMethod(QStringLiteral("hasInitializedApp"));
    // An answer that is not a bool counts as false.
    co_return answer.metaType().id() == QMetaType::Bool && answer.toBool();
}

QCoro::Task<> CloudIdentity::signOut()
{
    co_await platformChannel(ChannelNames::cloudIdentity).invokeMethod(QStringLiteral("signOut"));
}
