#pragma once
#include "app_export.h"

#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <chrono>

// The hidden names a write goes to before it is moved onto the file's own name:
// ".~kiv-" + eight hexadecimal digits + "-" + the file's name, shortened where needed so the
// whole stays within the 255 bytes that file systems allow a name.
namespace TemporaryNames {

// The longest name, in UTF-8 bytes, that the drives' file systems take.
constexpr qsizetype maxNameBytes = 255;
// A temporary file of ours left this long without a change belongs to no write that still runs.
constexpr std::chrono::hours leftoverAge{1};

// A new temporary name for `name` within `maxBytes` bytes of UTF-8, unique per call. The part
// taken from `name` keeps its extension and is cut at a character boundary; at least one
// character of it stays, whatever the bound.
KIV_APP_EXPORT QString forName(const QString &name, qsizetype maxBytes = maxNameBytes);
// The bytes of a temporary name that are not taken from the file's name.
constexpr qsizetype tagBytes = 15;

// Whether a name has the form of our temporary names.
KIV_APP_EXPORT bool isOurs(QStringView name);
KIV_APP_EXPORT bool isOurs(QByteArrayView utf8Name);

}
