/*
 * Asks the platform for one file and builds a PickedFile from the map it answers with.
 */
#include "platform/file_picker.h"

#include "platform/channel_names.h"
#include "platform/platform_channel.h"

QCoro::Task<std::optional<PickedFile>> FilePicker::pickFile()
{
    const QVariant answer = co_await platformChannel(ChannelNames::filePicker).invokeMethod(QStringLiteral("pickFile"));
    // Anything but a map, an empty answer included, counts as no file picked.
    if (answer.metaType().id() != QMetaType::QVariantMap)
        co_return std::nullopt;
    const QVariantMap picked = answer.toMap();
    PickedFile file;
    file.name = picked.value(QStringLiteral("name")).toString();
    const QVariant bytes = picked.value(QStringLiteral("bytes"));
    if (bytes.metaType().id() == QMetaType::QByteArray)
        file.bytes = bytes.toByteArray();
    const QVariant path = picked.value(QStringLiteral("path"));
    // An empty path is treated as none, so a path that is set has text in it. Bytes and path are
    // read independently.
    if (path.metaType().id() == QMetaType::QString && !path.toString().isEmpty())
        file.path = path.toString();
    co_return file;
}
