#pragma once
#include "app_export.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <optional>

// A file the user picked: its name, and its bytes or its path on disk.
struct PickedFile {
    QString name;
    std::optional<QByteArray> bytes;
    std::optional<QString> path;
};

// The platform's open dialog for one file of any type, through the program's file-picking
// plug-in.
class KIV_APP_EXPORT FilePicker {
public:
    // None when the user cancels. Raises PlatformException when the program refuses,
    // MissingPluginException when it has no such plug-in.
    static QCoro::Task<std::optional<PickedFile>> pickFile();
};
