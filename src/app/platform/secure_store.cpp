/*
 * Wraps the credential channel so that a failing plug-in and a missing one both reach callers as
 * SecureStoreException. Each public method builds its argument map and awaits call, which
 * translates the errors.
 */
#include "platform/secure_store.h"

#include "platform/channel_names.h"
#include "platform/platform_channel.h"

SecureStoreException::SecureStoreException(const QString &message) : std::runtime_error(message.toStdString()) {}

namespace {

QCoro::Task<QVariant> call(QString method, QVariantMap args)
{
    try {
        // The co_await has to stay inside the try: returning the task unawaited would let its
        // exceptions escape the handlers.
        co_return co_await platformChannel(ChannelNames::secureStore).invokeMethod(method, args);
    } catch (const PlatformException &e) {
        // The code stands in for an empty message, so the exception still says something.
        throw SecureStoreException(e.message().isEmpty() ? e.code() : e.message());
    } catch (const MissingPluginException &e) {
        throw SecureStoreException(QStringLiteral("The secure credential store is not available"));
    }
}

} // namespace

QCoro::Task<std::optional<QString>> SecureStore::read(const QString &key)
{
    const QVariantMap args{{QStringLiteral("key"), key}};
    const QVariant value = co_await call(QStringLiteral("read"), args);
    // An invalid answer means the key is not stored; a stored empty text comes back as an empty
    // text.
    if (!value.isValid())
        co_return std::nullopt;
    co_return value.toString();
}

QCoro::Task<> SecureStore::write(const QString &key, const QString &value)
{
    const QVariantMap args{{QStringLiteral("key"), key}, {QStringLiteral("value"), value}};
    co_await call(QStringLiteral("write"), args);
}

QCoro::Task<> SecureStore::remove(const QString &key)
{
    const QVariantMap args{{QStringLiteral("key"), key}};
    co_await call(QStringLiteral("delete"), args);
}
