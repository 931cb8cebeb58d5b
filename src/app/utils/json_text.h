#pragma once
#include "app_export.h"

#include <QByteArray>
#include <QCborArray>
#include <QCborMap>
#include <QCborValue>
#include <QString>
#include <QVariantMap>
#include <optional>
#include <stdexcept>

// JSON as the backend and the stores speak it, and the text form and number parses that every
// reader of it uses.
//
// JSON values are held as QCborValue / QCborMap / QCborArray, not QJsonValue: Qt's JSON types
// turn every whole real into an integer (4.0 becomes 4), while the backend's replies and the
// stored pages depend on the two staying apart (4 reads as "4", 4.0 as "4.0"). QCborMap also
// keeps an object's members in the order they were written. A missing member reads as
// undefined, a JSON null as null.
namespace JsonText {

class KIV_APP_EXPORT JsonParseError : public std::runtime_error {
public:
    explicit JsonParseError(const QString &message);
};

// Parses one JSON text (RFC 8259; any value at the top) in time linear in its length. A number
// without fraction and exponent that fits 64 bits becomes an integer, every other number a
// real; of a member named twice the last value counts, in the first one's place. Raises
// JsonParseError on malformed text.
KIV_APP_EXPORT QCborValue parse(const QByteArray &json);
// As parse, but malformed text gives none.
KIV_APP_EXPORT std::optional<QCborValue> tryParse(const QByteArray &json);

// Compact JSON text (UTF-8). Reals keep a point or an exponent (4.0 is written 4.0); members
// in the map's order; undefined and non-finite reals are written as null.
KIV_APP_EXPORT QByteArray serialize(const QCborValue &value);

// UTF-8 bytes as text, keeping a U+FEFF wherever it stands (Qt's usual decoding drops one at
// the start); bad sequences become U+FFFD.
KIV_APP_EXPORT QString decodeUtf8(QByteArrayView bytes);

// A member's name as text, a leading U+FEFF kept (Qt's text form of a map key drops it, so
// every reader of member names goes through here). A key that is not a text gives its text form.
KIV_APP_EXPORT QString memberName(const QCborValue &key);

// The object as a variant map, nested objects and arrays included, names read by memberName.
KIV_APP_EXPORT QVariantMap toVariantMap(const QCborMap &object);

// A missing member or a JSON null.
KIV_APP_EXPORT bool isAbsent(const QCborValue &value);

KIV_APP_EXPORT bool isInteger(const QCborValue &value);

// Text unchanged; integer as decimal digits; real as the shortest text that reads back as the
// same number, always with a point or exponent; true/false; null (and undefined) as "null";
// arrays and objects as compact JSON.
KIV_APP_EXPORT QString textForm(const QCborValue &value);

// The text form of a present value; none for a missing member or a JSON null.
KIV_APP_EXPORT std::optional<QString> optionalTextForm(const QCborValue &value);

// A text, or JSON null for none (how the stores write optional fields).
KIV_APP_EXPORT QCborValue orNull(const std::optional<QString> &text);
KIV_APP_EXPORT QCborValue orNull(const std::optional<qint64> &number);

// The shortest decimal text of a real, always with a point or an exponent: 4.0, 5.5, 0.0001,
// 1e-7, 1e+21, 123456789012345680.0.
KIV_APP_EXPORT QString realText(double value);

// White space at both ends ignored, an optional sign, decimal digits only.
KIV_APP_EXPORT std::optional<qint64> parseWholeNumber(const QString &text);

// White space at both ends ignored, an optional sign, digits with at most one point, an
// optional exponent.
KIV_APP_EXPORT std::optional<double> parseRealNumber(const QString &text);

// Whole-number value of a JSON value: an integer as it is, a text by parseWholeNumber;
// anything else none.
KIV_APP_EXPORT std::optional<qint64> wholeNumberOf(const QCborValue &value);

}
