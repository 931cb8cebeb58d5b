#pragma once
#include "engine/standard_message_codec.h"

#include <QString>
#include <optional>

struct KIV_ENGINE_EXPORT MethodCall {
    QString method;
    EncodableValue arguments;
};

// The answer to a method call as it travels back: success with a value, an error, or
// not implemented (an empty reply).
struct KIV_ENGINE_EXPORT MethodEnvelope {
    enum class Kind { success, error, notImplemented };
    Kind kind = Kind::notImplemented;
    EncodableValue value;      // success
    QString errorCode;         // error
    QString errorMessage;      // error; null when none was given
    EncodableValue errorDetails;
};

class KIV_ENGINE_EXPORT StandardMethodCodec {
public:
    static QByteArray encodeMethodCall(const MethodCall &call);
    static MethodCall decodeMethodCall(const QByteArray &message);

    static QByteArray encodeSuccessEnvelope(const EncodableValue &result);
    static QByteArray encodeErrorEnvelope(const QString &code, const QString &message = QString(),
                                          const EncodableValue &details = {});
    // An empty reply is the not-implemented answer.
    static QByteArray notImplementedEnvelope() { return {}; }
    static MethodEnvelope decodeEnvelope(const QByteArray &reply);
};
