#pragma once
#include "app_export.h"

#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <optional>

namespace HttpDate {
// Reads an HTTP date in any of the three forms HTTP/1.1 allows: IMF-fixdate
// ("Sun, 06 Nov 1994 08:49:37 GMT"), the RFC 850 form ("Sunday, 06-Nov-94 08:49:37 GMT") and
// the asctime form ("Sun Nov  6 08:49:37 1994"). Gives the instant in UTC, or none.
KIV_APP_EXPORT std::optional<QDateTime> parse(const QString &text);
// The same for the date's UTF-8 bytes.
KIV_APP_EXPORT std::optional<QDateTime> parse(QByteArrayView utf8);
}
