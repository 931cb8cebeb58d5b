#pragma once
#include "app_export.h"
#include "services/webdav_item.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

// Reading the multistatus documents that PROPFIND answers with. Elements are matched by local
// name; prefixes and namespaces do not matter.
namespace WebDAVMultistatus {

// The entries of a Depth 1 listing of `requestedPath`, in the server's order: the folder itself,
// dot names and unsafe paths left out. Hrefs that carry `basePath` (the decoded path of the
// drive's base URL, ending with "/") lose it, so every path is relative to the drive's root.
// A body that is not UTF-8 or not well-formed XML, or an href with a bad escape, raises
// WebDAVException.
KIV_APP_EXPORT QList<WebDAVItem> items(const QByteArray &body, const QString &requestedPath, const QString &basePath);

// The first non-empty "quota-used-bytes" as a whole number; none when absent, not a number or
// the body cannot be read.
KIV_APP_EXPORT std::optional<WebDAVQuota> quota(const QByteArray &body);

}
