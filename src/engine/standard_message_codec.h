#pragma once
#include "engine/encodable_value.h"

#include <QByteArray>
#include <stdexcept>

class KIV_ENGINE_EXPORT CodecError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The engine's standard binary encoding of EncodableValue (little-endian, type byte first,
// sizes in the compact 1/3/5-byte form, numbers aligned to their own size).
class KIV_ENGINE_EXPORT StandardMessageCodec {
public:
    static QByteArray encodeMessage(const EncodableValue &value);
    // An empty message decodes to null. Malformed input raises CodecError.
    static EncodableValue decodeMessage(const QByteArray &message);

    static void writeValue(QByteArray &out, const EncodableValue &value);
    static EncodableValue readValue(const QByteArray &in, qsizetype &pos);
};
