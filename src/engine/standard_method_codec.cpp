/*
 * Packs method calls and their answers into messages, using the message codec for the values
 * inside. A call is the name followed by the arguments; an answer is a tag byte, 0 for success or
 * 1 for an error, followed by one or three values. Values are read back in the order written, from
 * one running position.
 */
#include "engine/standard_method_codec.h"

QByteArray StandardMethodCodec::encodeMethodCall(const MethodCall &call)
{
    QByteArray out;
    StandardMessageCodec::writeValue(out, call.method);
    StandardMessageCodec::writeValue(out, call.arguments);
    return out;
}

MethodCall StandardMethodCodec::decodeMethodCall(const QByteArray &message)
{
    qsizetype pos = 0;
    const EncodableValue method = StandardMessageCodec::readValue(message, pos);
    if (method.metaType().id() != QMetaType::QString)
        throw CodecError("Invalid method call: method name is not a text");
    EncodableValue arguments;
    // A call that ends after its name is accepted and has null arguments.
    if (pos < message.size())
        arguments = StandardMessageCodec::readValue(message, pos);
    if (pos != message.size())
        throw CodecError("Invalid method call: trailing data");
    return {method.toString(), arguments};
}

QByteArray StandardMethodCodec::encodeSuccessEnvelope(const EncodableValue &result)
{
    // The tag byte counts towards alignment: a double result has its type at 1 and its number at
    // 8.
    QByteArray out(1, char(0));
    StandardMessageCodec::writeValue(out, result);
    return out;
}

QByteArray StandardMethodCodec::encodeErrorEnvelope(const QString &code, const QString &message,
                                                    const EncodableValue &details)
{
    QByteArray out(1, char(1));
    StandardMessageCodec::writeValue(out, code);
    // A null text is sent as null, so the receiver can tell no message from an empty one.
    StandardMessageCodec::writeValue(out, message.isNull() ? EncodableValue() : EncodableValue(message));
    StandardMessageCodec::writeValue(out, details);
    return out;
}

MethodEnvelope StandardMethodCodec::decodeEnvelope(const QByteArray &reply)
{
    // Starts out as not implemented, which is what an empty reply returns.
    MethodEnvelope envelope;
    if (reply.isEmpty())
        return envelope;
    // Reading starts at 1 in the whole reply; cutting the tag off first would shift the padding.
    qsizetype pos = 1;
    const char tag = reply[0];
    if (tag == 0) {
        envelope.kind = MethodEnvelope::Kind::success;
        envelope.value = StandardMessageCodec::readValue(reply, pos);
    } else if (tag == 1) {
        envelope.kind = MethodEnvelope::Kind::error;
        const EncodableValue code = StandardMessageCodec::readValue(reply, pos);
        const EncodableValue message = StandardMessageCodec::readValue(reply, pos);
        envelope.errorDetails = StandardMessageCodec::readValue(reply, pos);
        // toString() would quietly turn a number into text, so the types are checked first. Only
        // the message may be null.
        if (code.metaType().id() != QMetaType::QString
            || (message.isValid() && message.metaType().id() != QMetaType::QString))
            throw CodecError("Invalid envelope: error code or message is not a text");
        envelope.errorCode = code.toString();
        envelope.errorMessage = message.isValid() ? message.toString() : QString();
    } else {
        throw CodecError("Invalid envelope");
    }
    if (pos != reply.size())
        throw CodecError("Invalid envelope: trailing data");
    return envelope;
}
