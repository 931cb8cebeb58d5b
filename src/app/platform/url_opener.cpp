/*
 * Hands an address to the platform's opener and reduces the answer to a bool.
 */
#include "platform/url_opener.h"

#include "platform/channel_names.h"
#include "platform/platform_channel.h"

QCoro::Task<bool> UrlOpener::openUrl(QString url)
{
    const QVariantMap args{{QStringLiteral("url"), url}};
    const QVariant answer = co_await platformChannel(ChannelNames::urlOpener).invokeMethod(QStringLiteral("openUrl"), args);
    // A missing answer or one of another type counts as not opened.
    co_return answer.metaType().id() == QMetaType::Bool && answer.toBool();
}
