#pragma once
#include "app_export.h"

#include <QJsonValue>
#include <QString>
#include <optional>

// The text form of JSON values and the number parses that every reader of backend replies
// and stored JSON uses. Integers and reals stay apart: 4 reads as "4", 4.0 as "4.0".
namespace JsonText {

// A JSON number written without fraction or exponent (and within 64 bits) is an integer.
KIV_APP_EXPORT bool isInteger(const QJsonValue &value);

// Text unchanged; integer as decimal digits; real as the shortest text that reads back as the
// same number, always with a point or exponent; true/false; null (and undefined) as "null";
// arrays and objects as compact JSON.
KIV_APP_EXPORT QString textForm(const QJsonValue &value);

// The shortest decimal text of a real, always with a point or an exponent.
KIV_APP_EXPORT QString realText(double value);

// White space at both ends ignored, an optional sign, decimal digits only.
KIV_APP_EXPORT std::optional<qint64> parseWholeNumber(const QString &text);

// White space at both ends ignored, an optional sign, digits with at most one point, an
// optional exponent.
KIV_APP_EXPORT std::optional<double> parseRealNumber(const QString &text);

// Whole-number value of a JSON value: an integer as it is, a text by parseWholeNumber;
// anything else none.
KIV_APP_EXPORT std::optional<qint64> wholeNumberOf(const QJsonValue &value);

}
