#pragma once
#include "app_export.h"

#include <QString>
#include <QUrl>
#include <optional>

// Paths of the drive as they go into request URLs and come back in hrefs.
namespace WebDAVPaths {

// Percent-encodes a drive path for a request URL. "/" stays the separator; letters, digits and
// the characters a path segment may carry as they are (- . _ ~ ! $ & ' ( ) * + , ; = : @);
// every other character, "#", "?" and "%" among them, as its UTF-8 bytes in %XX form.
KIV_APP_EXPORT QString encode(const QString &path);

// Percent-decodes an href: escapes are read as UTF-8 bytes, "+" stays "+", a U+FEFF is kept
// wherever it stands. A malformed escape or bytes that are not UTF-8 raise WebDAVException.
KIV_APP_EXPORT QString decode(const QString &href);

// The decoded path of a still-encoded path, one segment at a time; none when a segment's
// escapes are malformed or not UTF-8, or when one decodes to a "/" or "\\" of its own
// (so "a%2Fb" never turns into two segments).
KIV_APP_EXPORT std::optional<QString> decodeSegments(QStringView encodedPath);

// The still-encoded path that an href names on the server of `origin` (scheme, host and port
// of the drive), resolved against `requestPath` (the request URL's encoded path): a
// root-relative href as it is, a relative one below the request's folder, an absolute URL
// only when it has the drive's origin. None for any other href.
KIV_APP_EXPORT std::optional<QString> hrefPath(const QString &href, const QUrl &origin, QStringView requestPath);

// False for a decoded path that must not be handed back to the drive: a "." or ".." segment,
// a NUL or a backslash.
KIV_APP_EXPORT bool isSafe(const QString &decodedPath);

}
