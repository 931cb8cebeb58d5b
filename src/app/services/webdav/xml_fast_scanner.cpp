#include "services/webdav/xml_fast_scanner.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// A tag or comment longer than this, cut or whole, is refused: here when it is clean as far as
// this, else by expat, which never reads further into a token either.
constexpr qsizetype kLongestToken = XmlEventStream::kLongestToken;
constexpr int kMostAttributes = 16;
// Declarations not yet counted by prefix, looked at one by one.
constexpr qsizetype kMostUncountedPrefixes = 8;

enum : uchar {
    Plain = 1,      // may stand as it is in text, attribute values, comments and CDATA
    TextByte = 2,   // plain and ends no run of text
    NameStart = 4,  // starts a name or a name's local part
    NameByte = 8,   // goes on with a name
    Space = 16,
    InName = 32,    // a name byte or ":"
};

constexpr std::array<uchar, 256> makeClasses()
{
    std::array<uchar, 256> classes{};
    for (int c = 0; c < 256; ++c) {
        uchar k = 0;
        // Control characters, carriage returns (expat turns them into line feeds and counts
        // lines by them) and the lead byte of U+FFFE and U+FFFF are looked at one by one.
        if ((c >= 0x20 || c == '\t' || c == '\n') && c != 0xEF)
            k |= Plain;
        if ((k & Plain) && c != '<' && c != '&' && c != ']')
            k |= TextByte;
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_')
            k |= NameStart | NameByte;
        if ((c >= '0' && c <= '9') || c == '.' || c == '-')
            k |= NameByte;
        if ((k & NameByte) || c == ':')
            k |= InName;
        if (c == ' ' || c == '\t' || c == '\n')
            k |= Space;
        classes[c] = k;
    }
    return classes;
}

constexpr std::array<uchar, 256> kClass = makeClasses();

bool is(char c, uchar what)
{
    return kClass[uchar(c)] & what;
}

void skipSpace(const char *&q, const char *end)
{
    while (q < end && is(*q, Space))
        ++q;
}

// U+FFFE and U+FFFF are not characters of XML; every other sequence that starts with 0xEF is.
bool isNonCharacter(const char *q)
{
    return uchar(q[1]) == 0xBF && (uchar(q[2]) == 0xBE || uchar(q[2]) == 0xBF);
}

// Whether [from, to) holds only characters that stand as they are. The bytes are valid UTF-8,
// so a sequence that starts before `to` ends before it when `to` is an ASCII delimiter.
bool allPlain(const char *from, const char *to, bool attributeValue)
{
    for (const char *q = from; q < to; ++q) {
        if (is(*q, Plain)) {
            if (attributeValue && (*q == '<' || *q == '&'))
                return false;
            continue;
        }
        if (uchar(*q) != 0xEF || to - q < 3 || isNonCharacter(q))
            return false;
        q += 2;
    }
    return true;
}

// `to`, or where an 0xEF sequence that `to` cuts begins: what of a cut run allPlain() may judge.
const char *beforeCutSequence(const char *from, const char *to)
{
    for (const char *q = to - 1; q >= from && q >= to - 2; --q) {
        if (uchar(*q) == 0xEF)
            return q;
    }
    return to;
}

// Where the first "--" in `bytes` begins, -1 when there is none.
qsizetype indexOfDashes(QByteArrayView bytes)
{
    const char *const begin = bytes.data();
    const char *const end = begin + bytes.size();
    for (const char *q = begin; q < end; q += 2) {
        q = static_cast<const char *>(std::memchr(q, '-', end - q));
        if (!q || q + 1 == end)
            return -1;
        if (q[1] == '-')
            return q - begin;
    }
    return -1;
}

enum class NameRead { Ok, Cut, Bad };

// The first byte from `q` on that ends a run of text.
inline __attribute__((always_inline)) const char *textEnd(const char *q, const char *end)
{
#if defined(__SSE2__)
    // Sixteen bytes at once look for "<", "&", "]", 0xEF and control characters; a tab or a
    // line feed among them is passed by the byte-wise loop.
    while (end - q >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(q));
        const __m128i control = _mm_cmpeq_epi8(_mm_max_epu8(bytes, _mm_set1_epi8(0x1F)), _mm_set1_epi8(0x1F));
        const __m128i marks = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('<')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('&'))),
            _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(']')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8(char(0xEF)))));
        const int stops = _mm_movemask_epi8(_mm_or_si128(control, marks));
        if (stops != 0) {
            q += __builtin_ctz(unsigned(stops));
            if (!is(*q, TextByte))
                return q;
            ++q;  // a tab or a line feed
            continue;
        }
        q += 16;
    }
#endif
    while (q < end && is(*q, TextByte))
        ++q;
    return q;
}

// Reads on from `q` to the first byte that is neither a name byte nor ":", noting where the
// first ":" stands (null when none) and whether another follows it.
inline __attribute__((always_inline)) const char *nameEnd(const char *q, const char *end, const char *&colon, bool &secondColon)
{
    colon = nullptr;
    secondColon = false;
    const auto noteColons = [&](const char *at, unsigned colons) {
        if (colons == 0)
            return;
        if (!colon) {
            colon = at + __builtin_ctz(colons);
            colons &= colons - 1;
        }
        secondColon = secondColon || colons != 0;
    };
#if defined(__SSE2__)
    // Sixteen bytes at once: letters (either case), digits, ".", "-", "_" and ":".
    const __m128i caseBit = _mm_set1_epi8(0x20);
    while (end - q >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(q));
        const __m128i lower = _mm_or_si128(bytes, caseBit);
        const __m128i letter = _mm_and_si128(_mm_cmpgt_epi8(lower, _mm_set1_epi8('a' - 1)),
                                             _mm_cmplt_epi8(lower, _mm_set1_epi8('z' + 1)));
        const __m128i digit = _mm_and_si128(_mm_cmpgt_epi8(bytes, _mm_set1_epi8('0' - 1)),
                                            _mm_cmplt_epi8(bytes, _mm_set1_epi8('9' + 1)));
        const __m128i colons = _mm_cmpeq_epi8(bytes, _mm_set1_epi8(':'));
        const __m128i mark = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('.')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('-'))),
            _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('_')), colons));
        const unsigned inName = unsigned(_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(letter, digit), mark)));
        const unsigned colonBits = unsigned(_mm_movemask_epi8(colons));
        if (inName != 0xFFFF) {
            const int length = __builtin_ctz(~inName);
            noteColons(q, colonBits & ((1u << length) - 1));
            return q + length;
        }
        noteColons(q, colonBits);
        q += 16;
    }
#endif
    for (; q < end && is(*q, InName); ++q) {
        if (*q == ':')
            noteColons(q, 1);
    }
    return q;
}

// A name of ASCII letters, digits, "_", "-" and "." with at most one ":" that a letter or "_"
// follows. `q` starts on a name-start byte. `colon` is the ":"'s offset, or -1.
inline __attribute__((always_inline)) NameRead readName(const char *&q, const char *end, qsizetype &colon)
{
    const char *const start = q;
    const char *found = nullptr;
    bool secondColon = false;
    q = nameEnd(q, end, found, secondColon);
    if (q == end)
        return NameRead::Cut;
    colon = found ? found - start : -1;
    if (found && (secondColon || found + 1 == q || !is(found[1], NameStart)))
        return NameRead::Bad;
    return NameRead::Ok;
}

// Whether `size` bytes at `a` and `b` are the same; short runs, compared inline.
bool sameBytes(const char *a, const char *b, qsizetype size)
{
    while (size >= 8) {
        quint64 x, y;
        std::memcpy(&x, a, 8);
        std::memcpy(&y, b, 8);
        if (x != y)
            return false;
        a += 8;
        b += 8;
        size -= 8;
    }
    for (qsizetype i = 0; i < size; ++i) {
        if (a[i] != b[i])
            return false;
    }
    return true;
}

// A quoted value "v" or 'v'; `q` stands on the quote.
QByteArrayView quotedValue(const char *&q, const char *end)
{
    const char quote = *q;
    if (quote != '"' && quote != '\'')
        return {};
    const auto *close = static_cast<const char *>(std::memchr(q + 1, quote, end - q - 1));
    if (!close)
        return {};
    const QByteArrayView value(q + 1, close - q - 1);
    q = close + 1;
    return value;
}

// The declaration between "<?xml" and "?>" in the one form read here: version 1.0, then an
// optional encoding of UTF-8 (the only one this reader gets) and standalone.
bool isPlainDeclaration(QByteArrayView declaration)
{
    const char *q = declaration.data() + 5;
    const char *const end = declaration.data() + declaration.size();
    const auto spaces = [&] {
        const char *from = q;
        skipSpace(q, end);
        return q > from;
    };
    const auto pseudoAttribute = [&](QByteArrayView name) -> std::optional<QByteArrayView> {
        if (!QByteArrayView(q, end - q).startsWith(name))
            return std::nullopt;
        q += name.size();
        skipSpace(q, end);
        if (q == end || *q != '=')
            return std::nullopt;
        ++q;
        skipSpace(q, end);
        if (q == end)
            return std::nullopt;
        const char *const before = q;
        const QByteArrayView value = quotedValue(q, end);
        if (q == before)
            return std::nullopt;
        return value;
    };
    if (!spaces() || pseudoAttribute("version") != QByteArrayView("1.0"))
        return false;
    bool spaced = spaces();
    if (spaced && QByteArrayView(q, end - q).startsWith("encoding")) {
        const auto encoding = pseudoAttribute("encoding");
        if (!encoding || encoding->compare(QByteArrayView("utf-8"), Qt::CaseInsensitive) != 0)
            return false;
        spaced = spaces();
    }
    if (spaced && QByteArrayView(q, end - q).startsWith("standalone")) {
        const auto standalone = pseudoAttribute("standalone");
        if (standalone != QByteArrayView("yes") && standalone != QByteArrayView("no"))
            return false;
        spaces();
    }
    return q == end;
}

const QByteArrayView kXmlNamespace("http://www.w3.org/XML/1998/namespace");
const QByteArrayView kXmlnsNamespace("http://www.w3.org/2000/xmlns/");

qint64 characters(const char *from, const char *to)
{
    qint64 count = 0;
    for (const char *q = from; q < to; ++q)
        count += (uchar(*q) & 0xC0) != 0x80;
    return count;
}

} // namespace

bool XmlFastScanner::scan(QByteArrayView bytes, bool final, bool flush)
{
    QByteArrayView data = bytes;
    if (!m_carry.isEmpty()) {
        m_carry.append(bytes.data(), bytes.size());
        // A cut token is read again from its start only once the bytes carried have doubled,
        // so small pieces cost no more per byte than large ones.
        if (!final && !flush && m_carry.size() < 2 * m_carryRead && m_carry.size() <= kLongestToken)
            return true;
        data = m_carry;
    }
    const char *const begin = data.data();
    const char *const end = begin + data.size();
    const char *p = begin;
    m_work.bytesRead += data.size();
    Outcome outcome = Outcome::Read;
    while (p < end && outcome == Outcome::Read) {
        switch (m_phase) {
        case Phase::Prolog:
            outcome = readProlog(p, end);
            break;
        case Phase::Content:
            do
                outcome = readContent(p, end);
            while (outcome == Outcome::Read && p < end && m_phase == Phase::Content);
            break;
        case Phase::Epilog:
            outcome = readEpilog(p, end);
            break;
        }
    }
    if (outcome == Outcome::More && end - p > kLongestToken && isTooLongToRead(p))
        outcome = Outcome::TooLong;
    // A cut token at the very end, or before a byte that is not UTF-8, is expat's to judge: it
    // may already see a fault in the part that is there.
    if (outcome == Outcome::More && (final || flush || end - p > kLongestToken))
        outcome = Outcome::Stop;
    if (outcome == Outcome::TooLong) {
        advance(begin, p);
        m_handover = Handover{};
        m_handover.line = m_line;
        m_handover.column = m_column;
        m_handover.tooLong = true;
        m_carry.clear();
        return false;
    }
    // A document cut short: expat says where.
    if (outcome == Outcome::Read && final && m_phase != Phase::Epilog)
        outcome = Outcome::Stop;
    if (outcome == Outcome::Stop) {
        // Nothing of the prolog is taken before the root's start tag is read.
        stop(m_phase == Phase::Prolog ? begin : p, begin, end);
        m_carry.clear();
        return false;
    }
    advance(begin, p);
    m_carry = QByteArray(p, end - p);
    m_carryRead = m_carry.size();
    return true;
}

XmlFastScanner::Outcome XmlFastScanner::readProlog(const char *&p, const char *end)
{
    const char *q = p;
    const QByteArrayView bom("\xEF\xBB\xBF");
    if (bom.startsWith(QByteArrayView(q, std::min<qsizetype>(end - q, 3)))) {
        if (end - q < 3)
            return Outcome::More;
        q += 3;
    }
    const QByteArrayView opening("<?xml");
    const QByteArrayView start(q, std::min<qsizetype>(end - q, opening.size()));
    if (opening.startsWith(start)) {
        if (end - q <= opening.size())
            return Outcome::More;
        if (!is(q[opening.size()], Space))
            return Outcome::Stop;  // a processing instruction such as "<?xml-stylesheet"
        const qsizetype close = QByteArrayView(q, end - q).indexOf("?>");
        if (close < 0)
            return Outcome::More;
        if (close + 2 > kLongestToken || !isPlainDeclaration(QByteArrayView(q, close)))
            return Outcome::Stop;
        q += close + 2;
    }
    skipSpace(q, end);
    if (end - q < 2)
        return Outcome::More;
    if (*q != '<' || !is(q[1], NameStart))
        return Outcome::Stop;  // a comment, a processing instruction, a DOCTYPE, or a fault
    const Outcome root = readStartTag(q, end);
    if (root == Outcome::Read) {
        m_phase = m_open.empty() ? Phase::Epilog : Phase::Content;
        p = q;
    }
    return root == Outcome::TooLong ? Outcome::Stop : root;
}

inline XmlFastScanner::Outcome XmlFastScanner::readContent(const char *&p, const char *end)
{
    const char c = *p;
    if (is(c, TextByte)) {
        const char *const q = textEnd(p + 1, end);
        if (m_events.wantsText)
            m_events.text(QByteArrayView(p, q - p));
        p = q;
        return Outcome::Read;
    }
    switch (c) {
    case '<':
        if (end - p < 2)
            return Outcome::More;
        if (p[1] == '/')
            return readEndTag(p, end);
        if (p[1] == '!')
            return readBang(p, end);
        return is(p[1], NameStart) ? readStartTag(p, end) : Outcome::Stop;
    case '&':
        return readReference(p, end);
    case ']':
        return readBrackets(p, end);
    case '\xEF':
        if (end - p < 3)
            return Outcome::More;
        if (isNonCharacter(p))
            return Outcome::Stop;
        m_events.text(QByteArrayView(p, 3));
        p += 3;
        return Outcome::Read;
    default:
        return Outcome::Stop;  // a control character or a carriage return
    }
}

XmlFastScanner::Outcome XmlFastScanner::readEpilog(const char *&p, const char *end)
{
    skipSpace(p, end);
    return p == end ? Outcome::Read : Outcome::Stop;
}

XmlFastScanner::Outcome XmlFastScanner::readStartTag(const char *&p, const char *end)
{
    struct Attribute {
        QByteArrayView name;
        qsizetype colon;
        QByteArrayView value;
        char quote;
    };
    // Left unbuilt: most tags have no attribute at all.
    union Attributes {
        Attributes() {}
        Attribute at[kMostAttributes];
    } attributeStore;
    Attribute *const attributes = attributeStore.at;
    int count = 0;

    // A name cut by the end of the bytes waits for more; any other name not read is expat's.
    const auto nameNotRead = [](NameRead read) { return read == NameRead::Cut ? Outcome::More : Outcome::Stop; };

    const char *q = p + 1;
    const char *const nameStart = q;
    qsizetype colon = -1;
    if (const NameRead read = readName(q, end, colon); read != NameRead::Ok)
        return nameNotRead(read);
    const QByteArrayView name(nameStart, q - nameStart);
    bool empty = false;
    while (true) {
        const char *const beforeSpace = q;
        skipSpace(q, end);
        if (q == end)
            return Outcome::More;
        if (*q == '>') {
            ++q;
            break;
        }
        if (*q == '/') {
            if (end - q < 2)
                return Outcome::More;
            if (q[1] != '>')
                return Outcome::Stop;
            q += 2;
            empty = true;
            break;
        }
        if (q == beforeSpace || !is(*q, NameStart) || count == kMostAttributes)
            return Outcome::Stop;
        Attribute &attribute = *new (&attributes[count++]) Attribute{};
        const char *const attributeStart = q;
        if (const NameRead read = readName(q, end, attribute.colon); read != NameRead::Ok)
            return nameNotRead(read);
        attribute.name = QByteArrayView(attributeStart, q - attributeStart);
        skipSpace(q, end);
        if (q == end)
            return Outcome::More;
        if (*q != '=')
            return Outcome::Stop;
        ++q;
        skipSpace(q, end);
        if (q == end)
            return Outcome::More;
        if (*q != '"' && *q != '\'')
            return Outcome::Stop;
        attribute.quote = *q;
        const char *const quote = q;
        attribute.value = quotedValue(q, end);
        if (q == quote)
            return !m_judgingCut || allPlain(quote + 1, beforeCutSequence(quote + 1, end), true) ? Outcome::More
                                                                                                : Outcome::Stop;
        if (!allPlain(attribute.value.data(), attribute.value.data() + attribute.value.size(), true))
            return Outcome::Stop;
    }
    if (q - p > kLongestToken)
        return Outcome::TooLong;

    // Namespaces, as expat checks them; anything unusual is left to expat.
    const qsizetype prefixesBefore = qsizetype(m_prefixes.size());
    const qsizetype declarationsBefore = m_declarations.size();
    const auto refuse = [&] {
        dropDeclarations(prefixesBefore, declarationsBefore);
        return Outcome::Stop;
    };
    int plainAttributes = 0;
    bool prefixedAttribute = false;
    for (int i = 0; i < count; ++i) {
        const Attribute &attribute = attributes[i];
        for (int j = 0; j < i; ++j) {
            if (attributes[j].name == attribute.name)
                return refuse();
        }
        const bool declaresDefault = attribute.name == QByteArrayView("xmlns");
        if (!declaresDefault && !(attribute.colon == 5 && attribute.name.startsWith("xmlns"))) {
            ++plainAttributes;
            prefixedAttribute = prefixedAttribute || attribute.colon >= 0;
            continue;
        }
        const QByteArrayView uri = attribute.value;
        if (uri == kXmlNamespace || uri == kXmlnsNamespace)
            return refuse();
        for (const char c : uri) {
            if (uchar(c) < 0x20)
                return refuse();  // the value expat reads has these as spaces
        }
        m_declarations.append(' ');
        const qsizetype prefixAt = m_declarations.size() + 6;
        m_declarations.append(attribute.name.data(), attribute.name.size());
        m_declarations.append('=');
        m_declarations.append(attribute.quote);
        m_declarations.append(uri.data(), uri.size());
        m_declarations.append(attribute.quote);
        if (!declaresDefault) {
            const QByteArrayView prefix = attribute.name.sliced(6);
            if (prefix == QByteArrayView("xml") || prefix == QByteArrayView("xmlns") || uri.isEmpty())
                return refuse();
            m_prefixes.push_back({prefixAt, prefix.size()});
            if (qsizetype(m_prefixes.size()) - m_prefixesCounted > kMostUncountedPrefixes)
                countPrefixes();
        }
    }
    if (plainAttributes > 1 && prefixedAttribute)
        return refuse();  // two names may stand for one once expanded
    for (int i = 0; i < count; ++i) {
        const Attribute &attribute = attributes[i];
        if (attribute.colon < 0 || attribute.name.startsWith("xmlns:"))
            continue;
        const QByteArrayView prefix = attribute.name.first(attribute.colon);
        if (prefix != QByteArrayView("xml") && !isDeclared(prefix))
            return refuse();
    }
    if (colon >= 0 && !isDeclared(name.first(colon)))
        return refuse();

    const QByteArrayView local = name.sliced(colon + 1);
    m_events.start(local);
    if (empty) {
        m_events.end(local);
        if (declarationsBefore != m_declarations.size())
            dropDeclarations(prefixesBefore, declarationsBefore);
    } else {
        m_open.push_back({qsizetype(m_names.size()), name.size(), colon + 1, prefixesBefore, declarationsBefore});
        m_names.append(name.data(), name.size());
    }
    p = q;
    return Outcome::Read;
}

XmlFastScanner::Outcome XmlFastScanner::readEndTag(const char *&p, const char *end)
{
    const OpenElement open = m_open.back();
    const char *const expected = m_names.data() + open.nameAt;
    const char *q = p + 2;
    // The name that must stand here is compared whole; only what follows it is looked at.
    if (end - q > open.nameSize) {
        if (!sameBytes(q, expected, open.nameSize) || is(q[open.nameSize], InName))
            return Outcome::Stop;
        q += open.nameSize;
    } else {
        const qsizetype have = end - q;
        return sameBytes(q, expected, have) ? Outcome::More : Outcome::Stop;
    }
    const QByteArrayView name(p + 2, open.nameSize);
    skipSpace(q, end);
    if (q == end)
        return Outcome::More;
    if (*q != '>')
        return Outcome::Stop;
    if (q + 1 - p > kLongestToken)
        return Outcome::TooLong;
    m_events.end(name.sliced(open.localAt));
    m_names.resize(open.nameAt);
    if (open.declarationsBefore != m_declarations.size())  // it declared namespaces
        dropDeclarations(open.prefixesBefore, open.declarationsBefore);
    m_open.pop_back();
    if (m_open.empty())
        m_phase = Phase::Epilog;
    p = q + 1;
    return Outcome::Read;
}

XmlFastScanner::Outcome XmlFastScanner::readBang(const char *&p, const char *end)
{
    const QByteArrayView comment("<!--");
    const QByteArrayView cdata("<![CDATA[");
    const QByteArrayView here(p, end - p);
    if (here.startsWith(comment)) {
        // The first "--" must be the end of the comment.
        const QByteArrayView body = here.sliced(comment.size());
        const qsizetype dashes = indexOfDashes(body);
        if (dashes < 0 || dashes + 2 == body.size()) {
            const char *const cut = body.data() + (dashes < 0 ? body.size() : dashes);
            return !m_judgingCut || allPlain(body.data(), beforeCutSequence(body.data(), cut), false) ? Outcome::More
                                                                                                    : Outcome::Stop;
        }
        if (body[dashes + 2] != '>' || !allPlain(body.data(), body.data() + dashes, false))
            return Outcome::Stop;
        if (comment.size() + dashes + 3 > kLongestToken)
            return Outcome::TooLong;
        p = body.data() + dashes + 3;
        return Outcome::Read;
    }
    if (here.startsWith(cdata)) {
        const QByteArrayView body = here.sliced(cdata.size());
        const qsizetype close = body.indexOf("]]>");
        if (close < 0)
            return Outcome::More;
        if (!allPlain(body.data(), body.data() + close, false))
            return Outcome::Stop;
        if (close > 0)
            m_events.text(body.first(close));
        p = body.data() + close + 3;
        return Outcome::Read;
    }
    if (comment.startsWith(here) || cdata.startsWith(here))
        return Outcome::More;
    return Outcome::Stop;
}

XmlFastScanner::Outcome XmlFastScanner::readReference(const char *&p, const char *end)
{
    constexpr qsizetype kLongest = 12;  // "&#x10FFFF;" and the named ones fit
    const qsizetype available = std::min<qsizetype>(end - p, kLongest);
    const auto *semicolon = static_cast<const char *>(std::memchr(p + 1, ';', available - 1));
    if (!semicolon)
        return available < kLongest ? Outcome::More : Outcome::Stop;
    const QByteArrayView name(p + 1, semicolon - p - 1);
    static constexpr std::pair<const char *, char> kNamed[] = {
        {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"apos", '\''}, {"quot", '"'}};
    for (const auto &[named, character] : kNamed) {
        if (name == QByteArrayView(named)) {
            m_events.text(QByteArrayView(&character, 1));
            p = semicolon + 1;
            return Outcome::Read;
        }
    }
    if (!name.startsWith('#'))
        return Outcome::Stop;
    const bool hex = name.size() > 1 && name[1] == 'x';
    const QByteArrayView digits = name.sliced(hex ? 2 : 1);
    if (digits.isEmpty() || digits.size() > (hex ? 6 : 7))
        return Outcome::Stop;
    char32_t code = 0;
    for (const char d : digits) {
        int value = -1;
        if (d >= '0' && d <= '9')
            value = d - '0';
        else if (hex && d >= 'a' && d <= 'f')
            value = d - 'a' + 10;
        else if (hex && d >= 'A' && d <= 'F')
            value = d - 'A' + 10;
        if (value < 0)
            return Outcome::Stop;
        code = code * (hex ? 16 : 10) + char32_t(value);
    }
    // A carriage return by reference stays one; that and every non-character go to expat.
    const bool isChar = code == 0x9 || code == 0xA || (code >= 0x20 && code <= 0xD7FF)
                        || (code >= 0xE000 && code <= 0xFFFD) || (code >= 0x10000 && code <= 0x10FFFF);
    if (!isChar)
        return Outcome::Stop;
    char utf8[4];
    int size = 0;
    if (code < 0x80) {
        utf8[size++] = char(code);
    } else if (code < 0x800) {
        utf8[size++] = char(0xC0 | (code >> 6));
        utf8[size++] = char(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        utf8[size++] = char(0xE0 | (code >> 12));
        utf8[size++] = char(0x80 | ((code >> 6) & 0x3F));
        utf8[size++] = char(0x80 | (code & 0x3F));
    } else {
        utf8[size++] = char(0xF0 | (code >> 18));
        utf8[size++] = char(0x80 | ((code >> 12) & 0x3F));
        utf8[size++] = char(0x80 | ((code >> 6) & 0x3F));
        utf8[size++] = char(0x80 | (code & 0x3F));
    }
    m_events.text(QByteArrayView(utf8, size));
    p = semicolon + 1;
    return Outcome::Read;
}

// A run of "]" is text unless it ends a "]]>"; the last two of a run at the end of the bytes
// wait for the next byte.
XmlFastScanner::Outcome XmlFastScanner::readBrackets(const char *&p, const char *end)
{
    const char *q = p;
    while (q < end && *q == ']')
        ++q;
    if (q == end) {
        const char *const kept = q - std::min<qsizetype>(2, q - p);
        if (kept > p)
            m_events.text(QByteArrayView(p, kept - p));
        p = kept;
        return Outcome::More;
    }
    if (*q == '>' && q - p >= 2) {
        if (q - 2 > p)
            m_events.text(QByteArrayView(p, q - 2 - p));
        p = q - 2;
        return Outcome::Stop;
    }
    m_events.text(QByteArrayView(p, q - p));
    p = q;
    return Outcome::Read;
}

// Whether the tag or comment cut at `p`, longer than the longest read, is clean as far as that:
// then expat, which never reads further into a token, refuses it there too.
bool XmlFastScanner::isTooLongToRead(const char *p)
{
    if (m_phase != Phase::Content || p[0] != '<')
        return false;
    if (p[1] != '/' && !is(p[1], NameStart) && QByteArrayView(p, 4) != QByteArrayView("<!--"))
        return false;  // CDATA is text, however long
    const char *q = p;
    m_judgingCut = true;
    const Outcome outcome = readContent(q, p + kLongestToken);
    m_judgingCut = false;
    return outcome == Outcome::More;
}

bool XmlFastScanner::isDeclared(QByteArrayView prefix) const
{
    ++m_work.prefixLookupSteps;
    // Most documents use one prefix throughout.
    if (m_lastFound.second > 0 && m_lastFound.second == prefix.size() && m_lastFoundLevel <= m_prefixes.size()
        && m_prefixes[m_lastFoundLevel - 1] == m_lastFound
        && sameBytes(m_declarations.constData() + m_lastFound.first, prefix.data(), prefix.size()))
        return true;
    for (qsizetype level = qsizetype(m_prefixes.size()); level > m_prefixesCounted; --level) {
        ++m_work.prefixLookupSteps;
        const auto &[at, size] = m_prefixes[level - 1];
        if (size == prefix.size() && sameBytes(m_declarations.constData() + at, prefix.data(), prefix.size())) {
            m_lastFound = m_prefixes[level - 1];
            m_lastFoundLevel = size_t(level);
            return true;
        }
    }
    if (m_prefixesCounted == 0)
        return false;
    ++m_work.prefixLookupSteps;
    return m_prefixCounts.contains(QByteArray::fromRawData(prefix.data(), prefix.size()));
}

void XmlFastScanner::countPrefixes()
{
    for (; m_prefixesCounted < qsizetype(m_prefixes.size()); ++m_prefixesCounted) {
        const auto &[at, size] = m_prefixes[m_prefixesCounted];
        ++m_prefixCounts[QByteArray(m_declarations.constData() + at, size)];
    }
}

// Forgets the declarations of an element that closed or was not read.
void XmlFastScanner::dropDeclarations(qsizetype prefixesBefore, qsizetype declarationsBefore)
{
    for (qsizetype i = prefixesBefore; i < m_prefixesCounted; ++i) {
        const auto &[at, size] = m_prefixes[i];
        const auto counted = m_prefixCounts.find(QByteArray::fromRawData(m_declarations.constData() + at, size));
        if (--*counted == 0)
            m_prefixCounts.erase(counted);
    }
    m_prefixesCounted = std::min(m_prefixesCounted, prefixesBefore);
    m_prefixes.resize(prefixesBefore);
    m_declarations.truncate(declarationsBefore);
}

void XmlFastScanner::advance(const char *from, const char *to)
{
    qint64 lines = 0;
    for (const char *q = from; q < to;) {
        // Counted a block at a time in bytes, which the compiler does 32 at once.
        const char *const blockEnd = q + std::min<qsizetype>(to - q, 255);
        uchar inBlock = 0;
        for (; q < blockEnd; ++q)
            inBlock += *q == '\n';
        lines += inBlock;
    }
    if (lines > 0) {
        m_line += lines;
        m_column = 0;
        from = static_cast<const char *>(memrchr(from, '\n', to - from)) + 1;
    }
    m_column += characters(from, to);
}

void XmlFastScanner::stop(const char *at, const char *begin, const char *end)
{
    advance(begin, at);
    Handover &h = m_handover;
    h.line = m_line;
    h.column = m_column;
    h.rest = QByteArray(at, end - at);
    if (m_phase == Phase::Content) {
        for (size_t i = 0; i < m_open.size(); ++i)
            h.opening.append(startTagOf(i));
        h.openingStarts = int(m_open.size());
    } else if (m_phase == Phase::Epilog) {
        // Expat is put after a root element of its own.
        h.opening = "<r/>";
        h.openingStarts = h.openingEnds = 1;
    }
    h.openingColumns = characters(h.opening.constData(), h.opening.constData() + h.opening.size());
}

QByteArray XmlFastScanner::rootOpening() const
{
    return m_open.empty() ? QByteArray() : startTagOf(0);
}

// An open element's start tag: its name and the namespaces it declares.
QByteArray XmlFastScanner::startTagOf(size_t index) const
{
    const OpenElement &open = m_open[index];
    const qsizetype declarationsEnd =
        index + 1 < m_open.size() ? m_open[index + 1].declarationsBefore : m_declarations.size();
    QByteArray tag = "<";
    tag.append(m_names.data() + open.nameAt, open.nameSize);
    tag.append(m_declarations.constData() + open.declarationsBefore, declarationsEnd - open.declarationsBefore);
    tag.append('>');
    return tag;
}

void XmlFastScanner::passOver(Lines lines)
{
    m_line += lines.feeds;
    m_column = lines.feeds > 0 ? lines.column : m_column + lines.column;
}
