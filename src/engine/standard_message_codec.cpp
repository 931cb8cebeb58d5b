/*
 * Turns channel values into bytes and back. write() appends a type byte and then the payload,
 * calling itself for the items of lists and maps; read() mirrors it, moving a shared position
 * forward through the message. Both sides must agree on sizes, padding and order, so a change to
 * one needs the same change to the other. Failures on either side are raised as CodecError.
 */
#include "engine/standard_message_codec.h"

#include <QtEndian>
#include <cstring>

namespace {

// write() does not produce LargeInt or the typed lists other than Uint8List; read() accepts them
// from the other side.
enum Type : quint8 {
    Null = 0, True = 1, False = 2, Int32 = 3, Int64 = 4, LargeInt = 5, Float64 = 6,
    String = 7, Uint8List = 8, Int32List = 9, Int64List = 10, Float64List = 11,
    List = 12, Map = 13, Float32List = 14,
};

// Bounds the recursion of write() and read(). The outermost value has depth 0, so a value inside
// 256 containers still passes and one inside 257 fails.
constexpr int kMaxDepth = 256;

// Sizes up to 253 take one byte; 254 and 255 are markers for a 16-bit or 32-bit size that follows.
// For example, 300 is written as the bytes 254, 44, 1.
void writeSize(QByteArray &out, quint32 size)
{
    if (size < 254) {
        out.append(char(size));
    } else if (size <= 0xffff) {
        out.append(char(254));
        quint16 v = qToLittleEndian(quint16(size));
        out.append(reinterpret_cast<const char *>(&v), 2);
    } else {
        out.append(char(255));
        quint32 v = qToLittleEndian(size);
        out.append(reinterpret_cast<const char *>(&v), 4);
    }
}

// Padding is counted from the start of the buffer, not of the value, so whatever was written
// earlier changes it. A double in an empty buffer has its type at 0, zeros at 1 to 7 and its
// number at 8.
void align(QByteArray &out, int alignment)
{
    while (out.size() % alignment != 0)
        out.append('\0');
}

template<typename T>
void writeRaw(QByteArray &out, T value)
{
    T le = qToLittleEndian(value);
    out.append(reinterpret_cast<const char *>(&le), sizeof(T));
}

// Guards the reads from the buffer: it must be called before bytes are touched or the position
// moves. Ending exactly at the end of the data is allowed.
void need(const QByteArray &in, qsizetype pos, qsizetype count)
{
    if (count < 0 || pos + count > in.size())
        throw CodecError("Message corrupted: unexpected end of data");
}

quint8 readByte(const QByteArray &in, qsizetype &pos)
{
    need(in, pos, 1);
    return quint8(in[pos++]);
}

template<typename T>
T readRaw(const QByteArray &in, qsizetype &pos)
{
    need(in, pos, sizeof(T));
    T v;
    // An Int32 or Int64 payload follows its type byte without padding, so it may sit at an odd
    // address and is copied rather than read through a pointer.
    std::memcpy(&v, in.constData() + pos, sizeof(T));
    pos += sizeof(T);
    return qFromLittleEndian(v);
}

quint32 readSize(const QByteArray &in, qsizetype &pos)
{
    const quint8 b = readByte(in, pos);
    if (b < 254)
        return b;
    if (b == 254)
        return readRaw<quint16>(in, pos);
    return readRaw<quint32>(in, pos);
}

void readAlign(const QByteArray &in, qsizetype &pos, int alignment)
{
    // With the position at 1 and an alignment of 8, 7 bytes are skipped. Their content is not
    // checked.
    const qsizetype mod = pos % alignment;
    if (mod != 0) {
        need(in, pos, alignment - mod);
        pos += alignment - mod;
    }
}

// Appends one value. When a nested item throws, the bytes written before it stay in `out`.
void write(QByteArray &out, const EncodableValue &value, int depth)
{
    if (depth > kMaxDepth)
        throw CodecError("Value nested too deeply");
    if (!value.isValid() || value.metaType().id() == QMetaType::Nullptr) {
        out.append(char(Null));
        return;
    }
    const int id = value.metaType().id();
    switch (id) {
    case QMetaType::Bool:
        out.append(char(value.toBool() ? True : False));
        return;
    case QMetaType::Int:
        out.append(char(Int32));
        writeRaw<qint32>(out, value.toInt());
        return;
    case QMetaType::LongLong:
        out.append(char(Int64));
        writeRaw<qint64>(out, value.toLongLong());
        return;
    case QMetaType::Double: {
        out.append(char(Float64));
        align(out, 8);
        const double d = value.toDouble();
        quint64 bits;
        // The bits go through an integer so that the byte order is changed on an integer, not on a
        // floating-point value.
        std::memcpy(&bits, &d, 8);
        writeRaw<quint64>(out, bits);
        return;
    }
    case QMetaType::QString: {
        out.append(char(String));
        const QByteArray utf8 = value.toString().toUtf8();
        writeSize(out, quint32(utf8.size()));
        out.append(utf8);
        return;
    }
    case QMetaType::QByteArray: {
        out.append(char(Uint8List));
        const QByteArray bytes = value.toByteArray();
        writeSize(out, quint32(bytes.size()));
        out.append(bytes);
        return;
    }
    // Both kinds share one wire type, so a QStringList comes back as a QVariantList.
    case QMetaType::QStringList:
    case QMetaType::QVariantList: {
        out.append(char(List));
        const QVariantList list = value.toList();
        writeSize(out, quint32(list.size()));
        for (const auto &item : list)
            write(out, item, depth + 1);
        return;
    }
    case QMetaType::QVariantMap: {
        out.append(char(Map));
        const QVariantMap map = value.toMap();
        writeSize(out, quint32(map.size()));
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            write(out, it.key(), depth + 1);
            write(out, it.value(), depth + 1);
        }
        return;
    }
    default:
        break;
    }
    // The id of a custom type is given at run time, so it cannot be a case label above.
    if (value.metaType() == QMetaType::fromType<EncodableMap>()) {
        out.append(char(Map));
        const EncodableMap map = value.value<EncodableMap>();
        writeSize(out, quint32(map.entries.size()));
        for (const auto &[k, v] : map.entries) {
            write(out, k, depth + 1);
            write(out, v, depth + 1);
        }
        return;
    }
    throw CodecError(std::string("Unsupported value type: ") + value.typeName());
}

template<typename T>
QVariantList readTypedList(const QByteArray &in, qsizetype &pos, int alignment)
{
    const quint32 n = readSize(in, pos);
    readAlign(in, pos, alignment);
    // Checked before reserve(), so a corrupt count fails here instead of asking for a huge
    // allocation.
    need(in, pos, qsizetype(n) * qsizetype(sizeof(T)));
    QVariantList list;
    list.reserve(n);
    for (quint32 i = 0; i < n; ++i) {
        if constexpr (std::is_same_v<T, double> || std::is_same_v<T, float>) {
            using Bits = std::conditional_t<sizeof(T) == 8, quint64, quint32>;
            const Bits bits = readRaw<Bits>(in, pos);
            T v;
            std::memcpy(&v, &bits, sizeof(T));
            // Float32 items are widened, so both float lists yield doubles.
            list.append(double(v));
        } else {
            list.append(QVariant::fromValue(readRaw<T>(in, pos)));
        }
    }
    return list;
}

EncodableValue read(const QByteArray &in, qsizetype &pos, int depth)
{
    if (depth > kMaxDepth)
        throw CodecError("Message nested too deeply");
    const quint8 type = readByte(in, pos);
    switch (type) {
    case Null:
        return {};
    case True:
        return true;
    case False:
        return false;
    case Int32:
        return QVariant::fromValue(qint32(readRaw<qint32>(in, pos)));
    case Int64:
        return QVariant::fromValue(qlonglong(readRaw<qint64>(in, pos)));
    case Float64: {
        readAlign(in, pos, 8);
        const quint64 bits = readRaw<quint64>(in, pos);
        double d;
        std::memcpy(&d, &bits, 8);
        return d;
    }
    // The payload of a LargeInt is text and is handed out as a QString, not as a number.
    case LargeInt:
    case String: {
        const quint32 n = readSize(in, pos);
        need(in, pos, n);
        const QString s = QString::fromUtf8(in.constData() + pos, n);
        pos += n;
        return s;
    }
    case Uint8List: {
        const quint32 n = readSize(in, pos);
        need(in, pos, n);
        const QByteArray bytes = in.mid(pos, n);
        pos += n;
        return bytes;
    }
    case Int32List:
        return readTypedList<qint32>(in, pos, 4);
    case Int64List:
        return readTypedList<qint64>(in, pos, 8);
    case Float32List:
        return readTypedList<float>(in, pos, 4);
    case Float64List:
        return readTypedList<double>(in, pos, 8);
    case List: {
        const quint32 n = readSize(in, pos);
        QVariantList list;
        // Each item takes at least one byte, so no more than the remaining bytes are reserved: a
        // count of a million with 20 bytes left reserves 20.
        list.reserve(qMin<quint32>(n, quint32(in.size() - pos)));
        for (quint32 i = 0; i < n; ++i)
            list.append(read(in, pos, depth + 1));
        return list;
    }
    case Map: {
        const quint32 n = readSize(in, pos);
        EncodableMap map;
        // Stays true for an empty map, which therefore decodes to a QVariantMap even if an
        // EncodableMap was written.
        bool textKeys = true;
        for (quint32 i = 0; i < n; ++i) {
            QVariant k = read(in, pos, depth + 1);
            QVariant v = read(in, pos, depth + 1);
            textKeys = textKeys && k.metaType().id() == QMetaType::QString;
            map.entries.append({k, v});
        }
        if (!textKeys)
            return QVariant::fromValue(map);
        QVariantMap result;
        for (const auto &[k, v] : map.entries)
            result.insert(k.toString(), v);
        return result;
    }
    default:
        throw CodecError("Message corrupted: unknown type " + std::to_string(type));
    }
}

} // namespace

void StandardMessageCodec::writeValue(QByteArray &out, const EncodableValue &value)
{
    write(out, value, 0);
}

EncodableValue StandardMessageCodec::readValue(const QByteArray &in, qsizetype &pos)
{
    return read(in, pos, 0);
}

QByteArray StandardMessageCodec::encodeMessage(const EncodableValue &value)
{
    QByteArray out;
    write(out, value, 0);
    return out;
}

EncodableValue StandardMessageCodec::decodeMessage(const QByteArray &message)
{
    if (message.isEmpty())
        return {};
    qsizetype pos = 0;
    EncodableValue value = read(message, pos, 0);
    // A message holds exactly one value; readValue() leaves this check to callers that read
    // several in a row.
    if (pos != message.size())
        throw CodecError("Message corrupted: trailing data");
    return value;
}
