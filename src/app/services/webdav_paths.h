#pragma once
#include "app_export.h"

#include <QString>

// Paths of the drive as they go into request URLs and come back in hrefs.
namespace WebDAVPaths {

// Percent-encodes a drive path for a request URL. "/" stays the separator; letters, digits and
// the characters a path segment may carry as they are (- . _ ~ ! $ & ' ( ) * + , ; = : @);
// every other character, "#", "?" and "%" among them, as its UTF-8 bytes in %XX form.
KIV_APP_EXPORT QString encode(const QString &path);

// Percent-decodes an href: escapes are read as UTF-8 bytes, "+" stays "+". A malformed escape
// or bytes that are not UTF-8 raise WebDAVException.
KIV_APP_EXPORT QString decode(const QString &href);

// False for a decoded path that must not be handed back to the drive: a "." or ".." segment,
// a NUL or a backslash.
KIV_APP_EXPORT bool isSafe(const QString &decodedPath);

}
