/*
 * Reads JSON text into CBOR values and turns such values back into JSON, plain text, numbers or
 * variants. Parser walks the bytes by recursive descent with one cursor; it either streams CBOR as
 * it goes or, on a second run after DuplicateMember, collects nodes that are written out as CBOR
 * at the end. For an array or object both routes finish in the same decoding step, which puts back
 * the initial U+FEFF of texts if one was met. In the other direction serialize and textForm share
 * realText for reals, and member names are read through memberName.
 */
#include "utils/json_text.h"

#include <QCborStreamWriter>
#include <QHash>
#include <QLocale>
#include <QRegularExpression>
#include <QStringDecoder>
#include <algorithm>
#include <vector>
#include <cctype>
#include <cmath>

namespace JsonText {

namespace {

// Deeper nesting than any reply or store holds; stops hostile input from exhausting the stack.
constexpr int kMaxDepth = 512;
// With up to 16 names already stored, a new name is compared with each of them; from 17 on,
// object() uses a hash.
constexpr size_t kDirectSearchMembers = 16;

// QCborMap::insert searches the map for the key, so building maps member by member is
// quadratic. The document is written out as CBOR while it is read and decoded in one pass; a
// document with a member named twice is read again as a flat list of nodes, so the last value
// can take the first one's place.
struct DuplicateMember {};

// Decoding CBOR drops a U+FEFF at the start of each text, so such a text goes through as its
// UTF-8 bytes under this private tag and is put back once the value is decoded.
constexpr QCborTag kTextWithInitialBom = QCborTag(0x4B495646);
constexpr char16_t kBom = 0xFEFF;

// Takes the value over and walks it depth first, replacing each tagged byte string by its decoded
// text. Member names are not touched here; memberName deals with those.
QCborValue withInitialBomsRestored(QCborValue value)
{
    if (value.isTag() && value.tag() == kTextWithInitialBom)
        return QCborValue(decodeUtf8(value.taggedValue().toByteArray()));
    if (value.isArray()) {
        QCborArray array = value.toArray();
        value = QCborValue();  // `array` alone holds the container, so it changes in place
        for (qsizetype i = 0; i < array.size(); ++i) {
            QCborValue item = array.at(i);
            // Other scalars cannot contain a tagged text, so they are neither visited nor written
            // back.
            if (item.isTag() || item.isArray() || item.isMap())
                array[i] = withInitialBomsRestored(std::move(item));
        }
        return array;
    }
    if (value.isMap()) {
        QCborMap map = value.toMap();
        value = QCborValue();
        for (auto it = map.begin(); it != map.end(); ++it) {
            QCborValue item = it.value();
            if (item.isTag() || item.isArray() || item.isMap())
                it.value() = withInitialBomsRestored(std::move(item));
        }
        return map;
    }
    return value;
}

// One value of the flat list. Children are indexes into Parser::m_nodes, and a container is added
// only after its children, so the root comes last.
struct Node {
    enum Kind : quint8 { scalar, array, object };
    Kind kind = scalar;
    QCborValue value;              // scalar
    std::vector<int> children;     // array items or object values, in order
    std::vector<QString> keys;     // object member names, beside `children`
};

// The methods that read a value return its index in m_nodes, or -1 while m_writer is set, because
// the value has then already gone out as CBOR. The parser keeps pointers into `text`, which must
// outlive it.
class Parser {
public:
    // `direct`: writes CBOR while reading (no node per value) and raises DuplicateMember when
    // an object names a member twice.
    Parser(const QByteArray &text, bool direct)
        : m_begin(text.constData()), m_pos(m_begin), m_end(m_begin + text.size())
    {
        if (direct)
            m_writer.emplace(&m_cbor);
        // A byte order mark before the JSON is skipped, but error offsets still count its three
        // bytes, as they are measured from m_begin.
        if (m_end - m_pos >= 3 && QByteArray::fromRawData(m_pos, 3) == "\xEF\xBB\xBF")
            m_pos += 3;
    }

    QCborValue document()
    {
        // A scalar at the top is taken as it is, not through CBOR.
        skipWhiteSpace();
        // Dropping the writer switches the parser to node mode, so the scalar lands in m_nodes and
        // can be returned from there.
        if (m_writer && !atEnd() && *m_pos != '{' && *m_pos != '[')
            m_writer.reset();
        const int root = value(0);
        skipWhiteSpace();
        // One value must fill the whole text: "1 2" or "truex" ends here.
        if (m_pos != m_end)
            fail("unexpected text after the value");
        // In direct mode `root` is -1 and must not be used as an index.
        if (m_writer)
            return decoded(m_cbor);
        if (m_nodes[root].kind == Node::scalar)
            return m_nodes[root].value;
        QByteArray cbor;
        QCborStreamWriter writer(&cbor);
        write(writer, root);
        return decoded(cbor);
    }

private:
    // Reports the byte offset of the cursor, so callers leave m_pos at the offending byte. It
    // never returns, which is why the callers need no return value after it.
    [[noreturn]] void fail(const char *what) const
    {
        throw JsonParseError(QStringLiteral("Invalid JSON at offset %1: %2")
                                 .arg(m_pos - m_begin)
                                 .arg(QString::fromLatin1(what)));
    }

    QCborValue decoded(const QByteArray &cbor) const
    {
        QCborValue value = QCborValue::fromCbor(cbor);
        // The walk over the whole result is paid for only if writeScalar has tagged a text.
        return m_initialBoms ? withInitialBomsRestored(std::move(value)) : value;
    }

    // Member names bypass this method and are appended untagged, so only values set m_initialBoms.
    void writeScalar(QCborStreamWriter &writer, const QCborValue &value)
    {
        if (value.isString() && value.toString().startsWith(kBom)) {
            m_initialBoms = true;
            writer.append(kTextWithInitialBom);
            writer.append(value.toString().toUtf8());
        } else {
            value.toCbor(writer);
        }
    }

    // Emits a node and, recursively, its children. The recursion is bounded because value() has
    // already limited the depth. Counts are known here, so containers get a fixed length, unlike
    // in direct mode, where they are opened without one.
    void write(QCborStreamWriter &writer, int index)
    {
        const Node &node = m_nodes[index];
        switch (node.kind) {
        case Node::scalar:
            writeScalar(writer, node.value);
            return;
        case Node::array:
            writer.startArray(node.children.size());
            for (const int child : node.children)
                write(writer, child);
            writer.endArray();
            return;
        case Node::object:
            writer.startMap(node.children.size());
            for (size_t i = 0; i < node.children.size(); ++i) {
                writer.append(node.keys[i]);
                write(writer, node.children[i]);
            }
            writer.endMap();
            return;
        }
    }

    int add(Node node)
    {
        m_nodes.push_back(std::move(node));
        return int(m_nodes.size() - 1);
    }

    // Both modes meet here for scalars: written at once, or stored as a node.
    int addScalar(QCborValue value)
    {
        if (m_writer) {
            writeScalar(*m_writer, value);
            return -1;
        }
        Node node;
        node.value = std::move(value);
        return add(std::move(node));
    }

    // In direct mode only the end mark is written, and the node, which served to spot repeated
    // names, is dropped.
    int endObject(Node node)
    {
        if (!m_writer)
            return add(std::move(node));
        m_writer->endMap();
        return -1;
    }

    int endArray(Node node)
    {
        if (!m_writer)
            return add(std::move(node));
        m_writer->endArray();
        return -1;
    }

    bool atEnd() const { return m_pos == m_end; }
    bool isDigit() const { return !atEnd() && *m_pos >= '0' && *m_pos <= '9'; }
    void skipDigits()
    {
        while (isDigit())
            ++m_pos;
    }

    // Only the four characters JSON counts as white space; others, such as a form feed, are left
    // for the caller to refuse.
    void skipWhiteSpace()
    {
        while (!atEnd() && (*m_pos == ' ' || *m_pos == '\t' || *m_pos == '\n' || *m_pos == '\r'))
            ++m_pos;
    }

    void expect(char c, const char *what)
    {
        skipWhiteSpace();
        if (atEnd() || *m_pos != c)
            fail(what);
        ++m_pos;
    }

    // Reads one value at the cursor; white space before it must already be skipped. The first byte
    // alone decides the kind.
    int value(int depth)
    {
        // The top value has depth 0 and each container passes depth + 1 to its items, so depth 512
        // is still accepted and 513 fails.
        if (depth > kMaxDepth)
            fail("nesting too deep");
        if (atEnd())
            fail("unexpected end of text");
        switch (*m_pos) {
        case '{':
            return object(depth);
        case '[':
            return array(depth);
        case '"':
            return addScalar(QCborValue(string()));
        case 't':
            literal("true");
            return addScalar(QCborValue(true));
        case 'f':
            literal("false");
            return addScalar(QCborValue(false));
        case 'n':
            literal("null");
            return addScalar(QCborValue(nullptr));
        default:
            // A number can start only with '-' or a digit, so "+1" and ".5" end as unexpected
            // characters.
            if (*m_pos == '-' || isDigit())
                return addScalar(number());
            fail("unexpected character");
        }
    }

    void literal(const char *word)
    {
        const qsizetype length = qstrlen(word);
        // The length is compared first so that the comparison does not read past m_end. What
        // follows the word is left to the caller.
        if (m_end - m_pos < length || QByteArray::fromRawData(m_pos, length) != word)
            fail("unknown literal");
        m_pos += length;
    }

    // Reads from '{' to the matching '}'. Names are collected in both modes, since direct mode
    // needs them to notice a repeat; the child index it stores beside them is then just -1.
    int object(int depth)
    {
        ++m_pos;
        Node node;
        node.kind = Node::object;
        QHash<QString, size_t> places;  // where each name stands
        if (m_writer)
            m_writer->startMap();
        skipWhiteSpace();
        if (!atEnd() && *m_pos == '}') {
            ++m_pos;
            return endObject(std::move(node));
        }
        for (;;) {
            skipWhiteSpace();
            // This also runs after a comma, so a trailing one as in {"a":1,} is refused.
            if (atEnd() || *m_pos != '"')
                fail("expected a member name");
            QString key = string();
            expect(':', "expected ':' after a member name");
            skipWhiteSpace();
            // CBOR maps alternate name and value, so the name must be written before value()
            // writes what belongs to it.
            if (m_writer)
                m_writer->append(key);
            const int child = value(depth + 1);
            // Small objects are searched directly; a hash of the names pays off only for large ones.
            std::optional<size_t> place;
            if (node.keys.size() <= kDirectSearchMembers) {
                const auto found = std::find(node.keys.cbegin(), node.keys.cend(), key);
                if (found != node.keys.cend())
                    place = size_t(found - node.keys.cbegin());
            } else {
                // The hash is empty only on the first lookup past the limit, and is then filled
                // with the 17 names gathered so far. Later names are added one at a time.
                if (places.isEmpty()) {
                    for (size_t i = 0; i < node.keys.size(); ++i)
                        places.insert(node.keys[i], i);
                }
                const auto found = places.constFind(key);
                if (found != places.cend())
                    place = *found;
                else
                    places.insert(key, node.keys.size());
            }
            // The first value is already in the CBOR stream and cannot be replaced there, so this
            // run is given up and parse() starts over with nodes.
            if (place && m_writer)
                throw DuplicateMember();
            if (place) {
                // {"a":1,"b":2,"a":3} becomes a=3, b=2: the name keeps index 0 and only its child
                // changes. The node of the old value stays in m_nodes, but nothing refers to it.
                node.children[*place] = child;
            } else {
                node.keys.push_back(std::move(key));
                node.children.push_back(child);
            }
            skipWhiteSpace();
            if (atEnd())
                fail("unterminated object");
            if (*m_pos == ',') {
                ++m_pos;
                continue;
            }
            if (*m_pos == '}') {
                ++m_pos;
                return endObject(std::move(node));
            }
            fail("expected ',' or '}' in an object");
        }
    }

    // Reads from '[' to the matching ']'. After a comma value() must find an item, so "[1,]" fails
    // on the ']'.
    int array(int depth)
    {
        ++m_pos;
        Node node;
        node.kind = Node::array;
        if (m_writer)
            m_writer->startArray();
        skipWhiteSpace();
        if (!atEnd() && *m_pos == ']') {
            ++m_pos;
            return endArray(std::move(node));
        }
        for (;;) {
            skipWhiteSpace();
            const int child = value(depth + 1);
            if (!m_writer)
                node.children.push_back(child);
            skipWhiteSpace();
            if (atEnd())
                fail("unterminated array");
            if (*m_pos == ',') {
                ++m_pos;
                continue;
            }
            if (*m_pos == ']') {
                ++m_pos;
                return endArray(std::move(node));
            }
            fail("expected ',' or ']' in an array");
        }
    }

    // Collects stretches of plain bytes and decodes each in one go, at an escape or at the closing
    // quote. `run` marks where the undecoded stretch starts. In UTF-8 no byte of a multi-byte
    // character equals a quote or backslash, so a stretch never splits a well-formed character.
    QString string()
    {
        ++m_pos;
        QString out;
        const char *run = m_pos;
        for (;;) {
            if (atEnd())
                fail("unterminated text");
            const char c = *m_pos;
            if (c == '"') {
                out += decodeUtf8(QByteArrayView(run, m_pos - run));
                ++m_pos;
                return out;
            }
            // Where char is signed, bytes from 0x80 up would be negative and count as control
            // characters without the cast.
            if (static_cast<unsigned char>(c) < 0x20)
                fail("control character in text");
            if (c != '\\') {
                ++m_pos;
                continue;
            }
            out += decodeUtf8(QByteArrayView(run, m_pos - run));
            ++m_pos;
            out += escape();
            run = m_pos;
        }
    }

    // Called with the cursor just after the backslash; gives one UTF-16 unit and leaves the cursor
    // behind the escape.
    QChar escape()
    {
        if (atEnd())
            fail("unterminated escape");
        const char c = *m_pos++;
        switch (c) {
        case '"': return u'"';
        case '\\': return u'\\';
        case '/': return u'/';
        case 'b': return u'\b';
        case 'f': return u'\f';
        case 'n': return u'\n';
        case 'r': return u'\r';
        case 't': return u'\t';
        case 'u': {
            if (m_end - m_pos < 4)
                fail("bad \\u escape");
            // toUShort below is not asked whether it succeeded, and a failure would read as
            // U+0000, so all four characters are checked first.
            for (int i = 0; i < 4; ++i) {
                if (!std::isxdigit(static_cast<unsigned char>(m_pos[i])))
                    fail("bad \\u escape");
            }
            const ushort unit = QByteArray::fromRawData(m_pos, 4).toUShort(nullptr, 16);
            m_pos += 4;
            // Surrogate pairs arrive as two escapes and join up in the UTF-16 text.
            return QChar(unit);
        }
        default:
            // The letter was already consumed; stepping back makes the reported offset point at
            // it.
            --m_pos;
            fail("unknown escape");
        }
    }

    // Finds the extent of the number by JSON's grammar first and converts it afterwards, so the
    // laxer rules of the conversions never decide what is accepted.
    QCborValue number()
    {
        const char *start = m_pos;
        if (*m_pos == '-')
            ++m_pos;
        if (!isDigit())
            fail("bad number");
        // A leading zero stands alone: in "012" the number ends after the 0, and the caller then
        // refuses the "12".
        if (*m_pos == '0')
            ++m_pos;
        else
            skipDigits();
        bool isReal = false;
        if (!atEnd() && *m_pos == '.') {
            ++m_pos;
            if (!isDigit())
                fail("bad number");
            skipDigits();
            isReal = true;
        }
        if (!atEnd() && (*m_pos == 'e' || *m_pos == 'E')) {
            ++m_pos;
            if (!atEnd() && (*m_pos == '+' || *m_pos == '-'))
                ++m_pos;
            if (!isDigit())
                fail("bad number");
            skipDigits();
            isReal = true;
        }
        const QByteArray text(start, m_pos - start);
        bool ok = false;
        // Whole numbers beyond 64 bits fall through to the real: 9223372036854775807 stays an
        // integer, 9223372036854775808 becomes a real.
        if (!isReal) {
            const qint64 n = text.toLongLong(&ok);
            if (ok)
                return QCborValue(n);
        }
        const double d = text.toDouble(&ok);
        // A number too large for a double, such as 1e400, is an error and does not become
        // infinity.
        if (!ok || !std::isfinite(d))
            fail("number out of range");
        return QCborValue(d);
    }

    const char *m_begin;
    const char *m_pos;
    const char *m_end;
    // Filled in node mode only, or with the single scalar of a top-level scalar.
    std::vector<Node> m_nodes;
    QByteArray m_cbor;
    // Writes into m_cbor, so it is declared after it and destroyed before it. Whether it is set
    // also decides the mode.
    std::optional<QCborStreamWriter> m_writer;
    bool m_initialBoms = false;
};

void writeString(QByteArray &out, const QString &text)
{
    QString escaped;
    escaped.reserve(text.size() + 2);
    escaped += u'"';
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '"': escaped += QLatin1String("\\\""); break;
        case '\\': escaped += QLatin1String("\\\\"); break;
        case '\b': escaped += QLatin1String("\\b"); break;
        case '\f': escaped += QLatin1String("\\f"); break;
        case '\n': escaped += QLatin1String("\\n"); break;
        case '\r': escaped += QLatin1String("\\r"); break;
        case '\t': escaped += QLatin1String("\\t"); break;
        default:
            if (c.unicode() < 0x20)
                escaped += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                escaped += c;
        }
    }
    escaped += u'"';
    out += escaped.toUtf8();
}

void write(QByteArray &out, const QCborValue &value)
{
    switch (value.type()) {
    case QCborValue::Integer:
        out += QByteArray::number(value.toInteger());
        return;
    case QCborValue::Double:
        // realText would give "NaN" or "Infinity" here, which JSON has no form for.
        out += std::isfinite(value.toDouble()) ? realText(value.toDouble()).toLatin1() : QByteArray("null");
        return;
    case QCborValue::String:
        writeString(out, value.toString());
        return;
    case QCborValue::True:
        out += "true";
        return;
    case QCborValue::False:
        out += "false";
        return;
    case QCborValue::Array: {
        out += '[';
        bool first = true;
        for (const QCborValue &item : value.toArray()) {
            if (!first)
                out += ',';
            first = false;
            write(out, item);
        }
        out += ']';
        return;
    }
    case QCborValue::Map: {
        out += '{';
        bool first = true;
        const QCborMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            if (!first)
                out += ',';
            first = false;
            // JSON names must be texts, so a key that is not one is written as its text form: the
            // integer key 1 becomes "1".
            writeString(out, memberName(it.key()));
            out += ':';
            write(out, it.value());
        }
        out += '}';
        return;
    }
    // Null and undefined end here, and so do types without a JSON form, such as byte strings and
    // tags.
    default:
        out += "null";
    }
}

} // namespace

JsonParseError::JsonParseError(const QString &message) : std::runtime_error(message.toStdString()) {}

QCborValue parse(const QByteArray &json)
{
    try {
        return Parser(json, true).document();
    } catch (const DuplicateMember &) {
        // Malformed text raises JsonParseError from either run, and that passes through to the
        // caller.
        return Parser(json, false).document();
    }
}

std::optional<QCborValue> tryParse(const QByteArray &json)
{
    try {
        return parse(json);
    } catch (const JsonParseError &) {
        return std::nullopt;
    }
}

QByteArray serialize(const QCborValue &value)
{
    QByteArray out;
    write(out, value);
    return out;
}

// A JSON null gives none, while the text "null" is a present value and comes back as text.
std::optional<QString> optionalTextForm(const QCborValue &value)
{
    if (isAbsent(value))
        return std::nullopt;
    return textForm(value);
}

// Only a missing text becomes null; an empty one is still written as a text.
QCborValue orNull(const std::optional<QString> &text)
{
    return text ? QCborValue(*text) : QCborValue(QCborValue::Null);
}

QCborValue orNull(const std::optional<qint64> &number)
{
    return number ? QCborValue(*number) : QCborValue(QCborValue::Null);
}

bool isAbsent(const QCborValue &value)
{
    return value.isUndefined() || value.isNull();
}

// Goes by the stored type, not the numeric value: a real 4.0 is not an integer.
bool isInteger(const QCborValue &value)
{
    return value.isInteger();
}

QString realText(double value)
{
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");

    // Shortest round-trip digits and their exponent, e.g. "1.5e-07".
    const bool negative = std::signbit(value);
    const QString scientific = QString::number(std::abs(value), 'e', QLocale::FloatingPointShortest);
    const qsizetype e = scientific.indexOf(u'e');
    QString digits = scientific.left(e);
    digits.remove(u'.');
    const int exponent = scientific.mid(e + 1).toInt();

    // Plain decimals between 1e-7 and 1e21, exponents outside (the usual script-language form).
    const int k = int(digits.size());
    // For 1.5e-07 the digits are "15", the exponent is -7 and n is -6; for 1200, "12" and n = 4.
    const int n = exponent + 1; // position of the decimal point relative to the digits
    QString text;
    // All digits stand before the point: 1200 gives "12" + "00" + ".0".
    if (k <= n && n <= 21) {
        text = digits + QString(n - k, u'0') + QStringLiteral(".0");
    } else if (0 < n && n <= 21) {
        // The point falls among the digits: 5.5 has "55" and n = 1.
        text = digits.left(n) + u'.' + digits.mid(n);
    } else if (-6 < n && n <= 0) {
        // The value is below 1: 0.0001 has "1" and n = -3, so three zeros follow the point.
        text = QStringLiteral("0.") + QString(-n, u'0') + digits;
    } else {
        // 1.5e-07 has n = -6 and so comes here as "1.5e-7"; 1e21 has n = 22 and gives "1e+21".
        text = digits.left(1);
        if (k > 1)
            text += u'.' + digits.mid(1);
        text += QStringLiteral("e%1%2").arg(n - 1 >= 0 ? QStringLiteral("+") : QStringLiteral("-")).arg(std::abs(n - 1));
    }
    return negative ? u'-' + text : text;
}

QString textForm(const QCborValue &value)
{
    switch (value.type()) {
    case QCborValue::String:
        return value.toString();
    case QCborValue::Integer:
        return QString::number(value.toInteger());
    case QCborValue::Double:
        return realText(value.toDouble());
    case QCborValue::True:
        return QStringLiteral("true");
    case QCborValue::False:
        return QStringLiteral("false");
    case QCborValue::Array:
    case QCborValue::Map:
        // Texts inside the container are quoted and escaped, unlike a text passed in directly.
        return QString::fromUtf8(serialize(value));
    default:
        return QStringLiteral("null");
    }
}

std::optional<qint64> parseWholeNumber(const QString &text)
{
    const QStringView trimmed = QStringView(text).trimmed();
    const QStringView digits = trimmed.startsWith(u'+') || trimmed.startsWith(u'-') ? trimmed.mid(1) : trimmed;
    if (digits.isEmpty())
        return std::nullopt;
    // Checked by hand so that only ASCII digits pass; a lone sign or a second one gives none.
    for (const QChar c : digits) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
    }
    bool ok = false;
    // The sign is converted along with the digits, so the smallest 64-bit number is read without
    // overflow. Numbers out of range give none.
    const qint64 n = trimmed.toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return n;
}

QString memberName(const QCborValue &key)
{
    if (!key.isString())
        return textForm(key);
    // The key's own bytes still hold the U+FEFF: its CBOR head, then its UTF-8 text.
    const QByteArray cbor = key.toCbor();
    // The low five bits of the first CBOR byte give the text's length or say how many length bytes
    // follow; 31 stands in for "no usable length".
    const quint8 info = cbor.isEmpty() ? 31 : quint8(cbor.at(0)) & 0x1f;
    if (info > 27)
        return key.toString();
    // Below 24 the length sits in the first byte itself; 24 to 27 mean 1, 2, 4 or 8 more bytes. A
    // 300-byte name has 25, so its head is 1 + 2 = 3 bytes.
    const qsizetype head = info < 24 ? 1 : 1 + (qsizetype(1) << (info - 24));
    const QByteArrayView text = QByteArrayView(cbor).sliced(std::min(head, cbor.size()));
    return text.startsWith("\xEF\xBB\xBF") ? decodeUtf8(text) : key.toString();
}

namespace {

// Calls toVariantMap for maps and itself for array items, so names at every level go through
// memberName.
QVariant variantOf(const QCborValue &value)
{
    if (value.isMap())
        return toVariantMap(value.toMap());
    if (value.isArray()) {
        QVariantList list;
        const QCborArray array = value.toArray();
        list.reserve(array.size());
        for (const QCborValue &item : array)
            list.append(variantOf(item));
        return list;
    }
    return value.toVariant();
}

} // namespace

// QVariantMap sorts by name, so the order of the members is lost. If two keys give the same name,
// the later one wins.
QVariantMap toVariantMap(const QCborMap &object)
{
    QVariantMap map;
    for (auto it = object.cbegin(); it != object.cend(); ++it)
        map.insert(memberName(it.key()), variantOf(it.value()));
    return map;
}

QString decodeUtf8(QByteArrayView bytes)
{
    // Stateless makes a sequence cut off at the end an error at once, instead of holding it back
    // for a next call.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return utf8.decode(bytes);
}

std::optional<double> parseRealNumber(const QString &text)
{
    // Accepts "1.5", "5.", ".5" and "1e5", but not a lone point, "inf" or "nan". The pattern is
    // compiled once and kept.
    static const QRegularExpression pattern(
        QStringLiteral("^[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?$"));
    const QString trimmed = text.trimmed();
    if (!pattern.match(trimmed).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double d = QLocale::c().toDouble(trimmed, &ok);
    if (!ok)
        return std::nullopt;
    return d;
}

// Reals give none even when whole: 4.0 is refused, as is the text "4.0", while " 42 " gives 42.
std::optional<qint64> wholeNumberOf(const QCborValue &value)
{
    if (value.isInteger())
        return value.toInteger();
    if (value.isString())
        return parseWholeNumber(value.toString());
    return std::nullopt;
}

} // namespace JsonText
