#include "services/webdav_multistatus.h"

#include "services/webdav_exception.h"
#include "services/webdav_paths.h"
#include "utils/http_date.h"
#include "utils/json_text.h"

#include <QXmlStreamReader>
#include <cstring>
#include <expat.h>
#include <utility>

namespace {

// What a reader is told about a document: names without their prefix or namespace, text in UTF-8.
class XmlEvents {
public:
    virtual ~XmlEvents() = default;
    virtual void start(QByteArrayView localName) = 0;
    virtual void end(QByteArrayView localName) = 0;
    virtual void text(QByteArrayView utf8) = 0;
};

// Qt's XML reader, for documents in an encoding expat does not read. Reads a document whose
// bytes arrive in pieces, giving the same answer however the bytes are split. The XML reader
// gets the bytes themselves and honours the declared encoding; its default entity-expansion
// limit stops a "billion laughs" body early.
class QtXmlStream {
public:
    // Calls `onToken` for every token read so far; never raises, the first problem is kept.
    template<typename OnToken>
    void feed(const QByteArray &chunk, OnToken &&onToken)
    {
        if (m_error)
            return;
        if (m_ended) {
            m_tail += chunk;
            return;
        }
        // A piece that ends inside "]]>" would hide it from the reader: a trailing run of "]"
        // waits for the next byte that is not one. The run is only appended to while it
        // grows, so a long run in small pieces is not copied once per piece.
        qsizetype keep = 0;
        while (keep < chunk.size() && chunk[chunk.size() - 1 - keep] == ']')
            ++keep;
        if (keep == chunk.size()) {
            m_heldBack += chunk;
            return;
        }
        QByteArray bytes = std::exchange(m_heldBack, chunk.right(keep));
        bytes.append(chunk.constData(), chunk.size() - keep);
        m_reader.addData(bytes);
        pump(onToken);
    }

    // Reads the rest; raises WebDAVException when the document is not well-formed.
    template<typename OnToken>
    void finish(OnToken &&onToken)
    {
        if (!m_error && !m_heldBack.isEmpty()) {
            if (m_ended) {
                m_tail += m_heldBack;
            } else {
                m_reader.addData(m_heldBack);
                pump(onToken);
            }
            m_heldBack.clear();
        }
        if (!m_error && !m_ended)
            m_error = xmlError(m_reader, QStringLiteral("Premature end of document."));
        if (!m_error && !m_tail.isEmpty())
            checkTail();
        if (m_error)
            throw WebDAVException(*m_error);
    }

    const QXmlStreamReader &reader() const { return m_reader; }

private:
    static QString xmlError(const QXmlStreamReader &reader, const QString &what)
    {
        return QStringLiteral("Malformed XML at line %1, column %2: %3")
            .arg(reader.lineNumber())
            .arg(reader.columnNumber())
            .arg(what);
    }

    QString readerError() const
    {
        // Bytes that the document's encoding cannot hold.
        if (m_reader.error() == QXmlStreamReader::NotWellFormedError
            && m_reader.errorString() == QLatin1String("Encountered incorrectly encoded content.")) {
            const QString encoding = m_reader.documentEncoding().toString();
            if (encoding.isEmpty() || encoding.compare(QLatin1String("utf-8"), Qt::CaseInsensitive) == 0)
                return QStringLiteral("The server's answer is not valid UTF-8.");
            return QStringLiteral("The server's answer is not valid %1.").arg(encoding);
        }
        return xmlError(m_reader, m_reader.errorString());
    }

    template<typename OnToken>
    void pump(OnToken &onToken)
    {
        while (!m_reader.atEnd()) {
            const QXmlStreamReader::TokenType token = m_reader.readNext();
            if (token == QXmlStreamReader::Invalid) {
                if (m_reader.error() != QXmlStreamReader::PrematureEndOfDocumentError)
                    m_error = readerError();
                return;  // a premature end only means: wait for the next piece
            }
            if (token == QXmlStreamReader::EndDocument) {
                m_ended = true;
                return;
            }
            onToken(m_reader);
        }
    }

    // The reader ends the document where the bytes it had run out after the root element;
    // what came later may only be white space, comments and processing instructions.
    void checkTail()
    {
        QXmlStreamReader misc;
        const QString encoding = m_reader.documentEncoding().toString();
        misc.addData(encoding.isEmpty() ? QByteArray("<r/>")
                                        : "<?xml version=\"1.0\" encoding=\"" + encoding.toLatin1() + "\"?><r/>");
        misc.addData(m_tail);
        while (!misc.atEnd())
            misc.readNext();
        if (misc.hasError())
            m_error = xmlError(m_reader, misc.errorString());
    }

    QXmlStreamReader m_reader;
    QByteArray m_heldBack;
    QByteArray m_tail;
    std::optional<QString> m_error;
    bool m_ended = false;
};

// Hands Qt's tokens on as events (only for the rare documents Qt's reader reads).
void dispatch(const QXmlStreamReader &reader, XmlEvents &events)
{
    switch (reader.tokenType()) {
    case QXmlStreamReader::StartElement:
        events.start(reader.name().toUtf8());
        break;
    case QXmlStreamReader::EndElement:
        events.end(reader.name().toUtf8());
        break;
    case QXmlStreamReader::Characters:
        events.text(reader.text().toUtf8());
        break;
    default:
        break;
    }
}

// Whether a stream of bytes is valid UTF-8 so far, read piece by piece: the first byte that
// cannot belong to a well-formed sequence (no overlong forms, surrogates or code points past
// U+10FFFF), and whether a sequence is still open at the end of the last piece.
class Utf8Check {
public:
    // The offset in `bytes` where the first bad sequence starts (0 when it began in an earlier
    // piece); -1 when every byte is good so far.
    qsizetype firstInvalid(QByteArrayView bytes)
    {
        const auto *data = reinterpret_cast<const uchar *>(bytes.data());
        const qsizetype size = bytes.size();
        qsizetype i = 0;
        qsizetype sequenceStart = 0;
        while (i < size) {
            if (m_need == 0) {
                // ASCII eight bytes at a time.
                while (i + 8 <= size) {
                    quint64 word;
                    std::memcpy(&word, data + i, 8);
                    if (word & 0x8080808080808080ull)
                        break;
                    i += 8;
                }
                if (i >= size)
                    break;
                const uchar lead = data[i];
                sequenceStart = i++;
                if (lead < 0x80)
                    continue;
                m_lo = 0x80;
                m_hi = 0xBF;
                if (lead >= 0xC2 && lead <= 0xDF) {
                    m_need = 1;
                } else if (lead >= 0xE0 && lead <= 0xEF) {
                    m_need = 2;
                    if (lead == 0xE0)
                        m_lo = 0xA0;
                    else if (lead == 0xED)
                        m_hi = 0x9F;
                } else if (lead >= 0xF0 && lead <= 0xF4) {
                    m_need = 3;
                    if (lead == 0xF0)
                        m_lo = 0x90;
                    else if (lead == 0xF4)
                        m_hi = 0x8F;
                } else {
                    return sequenceStart;
                }
            } else {
                const uchar next = data[i];
                if (next < m_lo || next > m_hi) {
                    m_need = 0;
                    return sequenceStart;
                }
                m_lo = 0x80;
                m_hi = 0xBF;
                --m_need;
                ++i;
            }
        }
        return -1;
    }
    bool isOpen() const { return m_need > 0; }

private:
    int m_need = 0;     // continuation bytes still to come
    uchar m_lo = 0x80;  // the range of the next one
    uchar m_hi = 0xBF;
};

// Reads a document whose bytes arrive in pieces with expat, giving the same answer however the
// bytes are split. Names are matched by local name (namespaces are processed, an undeclared
// prefix is an error). An entity may only stand for plain text of at most 4096 bytes: one that
// refers to other entities (the "billion laughs") is refused at its declaration, and external
// entities are never loaded. Documents in UTF-8 (the default), UTF-16, ISO-8859-1 or US-ASCII are
// read here; any other declared encoding goes to Qt's reader.
class XmlStream {
public:
    explicit XmlStream(XmlEvents &events) : m_events(events) {}
    ~XmlStream()
    {
        if (m_parser)
            XML_ParserFree(m_parser);
    }
    XmlStream(const XmlStream &) = delete;
    XmlStream &operator=(const XmlStream &) = delete;

    // Never raises; the first problem is kept.
    void feed(QByteArrayView chunk)
    {
        if (m_error)
            return;
        if (m_mode == Mode::Undecided) {
            m_head.append(chunk);
            if (!decide(false))
                return;
            const QByteArray head = std::exchange(m_head, {});
            read(head, false);
            return;
        }
        read(chunk, false);
    }

    // Reads the rest; raises WebDAVException when the document is not well-formed.
    void finish()
    {
        if (!m_error && m_mode == Mode::Undecided) {
            decide(true);
            const QByteArray head = std::exchange(m_head, {});
            read(head, false);
        }
        if (!m_error) {
            if (m_mode == Mode::Qt) {
                m_qt->finish([this](const QXmlStreamReader &reader) { dispatch(reader, m_events); });
                return;
            }
            if (m_mode == Mode::Utf8 && m_utf8.isOpen())
                m_error = QStringLiteral("The server's answer is not valid UTF-8.");
            else
                parse({}, true);
        }
        if (m_error)
            throw WebDAVException(*m_error);
    }

private:
    enum class Mode { Undecided, Utf8, Native, Qt };

    static constexpr char kSeparator = '\x01';  // between a name's namespace and its local part
    static constexpr qsizetype kEntityBound = 4096;

    // Picks the reader from the document's start: a byte-order mark or the encoding its XML
    // declaration names. False while the start is too short to tell (and not `final`).
    bool decide(bool final)
    {
        QByteArrayView head(m_head);
        if (head.size() < 4 && !final)
            return false;
        const auto zero = [&head](qsizetype at) { return at < head.size() && head[at] == '\0'; };
        if (head.startsWith("\xEF\xBB\xBF")) {
            head = head.sliced(3);
        } else if (head.startsWith(QByteArrayView("\xFF\xFE\0\0", 4)) || head.startsWith(QByteArrayView("\0\0\xFE\xFF", 4))
                   || (zero(0) && zero(1) && zero(2)) || (zero(1) && zero(2) && zero(3))) {
            start(Mode::Qt);  // UTF-32
            return true;
        } else if (head.startsWith("\xFE\xFF") || head.startsWith("\xFF\xFE") || zero(0) || zero(1)) {
            start(Mode::Native);  // UTF-16
            return true;
        }
        const QByteArrayView opening("<?xml");
        if (head.size() <= opening.size() && opening.startsWith(head) && !final)
            return false;
        if (head.size() <= opening.size() || !head.startsWith(opening) || !QChar::isSpace(uchar(head[opening.size()]))) {
            start(Mode::Utf8);
            return true;
        }
        const qsizetype close = head.indexOf("?>");
        if (close < 0) {
            if (!final && head.size() < 1024)
                return false;
            start(Mode::Utf8);
            return true;
        }
        const QByteArray encoding = declaredEncoding(head.first(close)).toLower();
        if (encoding.isEmpty() || encoding == "utf-8")
            start(Mode::Utf8);
        else if (encoding == "utf-16" || encoding == "utf-16le" || encoding == "utf-16be" || encoding == "iso-8859-1"
                 || encoding == "us-ascii")
            start(Mode::Native);
        else
            start(Mode::Qt);
        return true;
    }

    // The value of the declaration's "encoding", empty when it has none.
    static QByteArray declaredEncoding(QByteArrayView declaration)
    {
        const qsizetype at = declaration.indexOf("encoding");
        if (at < 0)
            return {};
        QByteArrayView rest = declaration.sliced(at + 8).trimmed();
        if (!rest.startsWith('='))
            return {};
        rest = rest.sliced(1).trimmed();
        if (rest.isEmpty() || (rest[0] != '"' && rest[0] != '\''))
            return {};
        const qsizetype endQuote = rest.indexOf(rest[0], 1);
        return endQuote < 0 ? QByteArray() : rest.sliced(1, endQuote - 1).toByteArray();
    }

    void start(Mode mode)
    {
        m_mode = mode;
        if (mode == Mode::Qt) {
            m_qt = std::make_unique<QtXmlStream>();
            return;
        }
        m_parser = XML_ParserCreateNS(nullptr, kSeparator);
        XML_SetUserData(m_parser, this);
        XML_SetElementHandler(m_parser, &XmlStream::onStart, &XmlStream::onEnd);
        XML_SetCharacterDataHandler(m_parser, &XmlStream::onText);
        XML_SetEntityDeclHandler(m_parser, &XmlStream::onEntityDeclaration);
    }

    void read(QByteArrayView bytes, bool final)
    {
        if (m_error)
            return;
        if (m_mode == Mode::Qt) {
            m_qt->feed(bytes.toByteArray(), [this](const QXmlStreamReader &reader) { dispatch(reader, m_events); });
            return;
        }
        if (m_mode == Mode::Utf8) {
            // Expat reads the good bytes before a bad sequence, so a fault earlier in the
            // document is told first, as a reader decoding as it goes would.
            const qsizetype bad = m_utf8.firstInvalid(bytes);
            if (bad >= 0) {
                parse(bytes.first(bad), false, true);
                if (!m_error)
                    m_error = QStringLiteral("The server's answer is not valid UTF-8.");
                return;
            }
        }
        parse(bytes, final);
    }

    // Small pieces wait for a larger run: expat is faster over long runs.
    void parse(QByteArrayView bytes, bool final, bool flush = false)
    {
        constexpr qsizetype kLeastAtOnce = 64 * 1024;
        if (!final && !flush && m_pending.size() + bytes.size() < kLeastAtOnce) {
            m_pending.append(bytes);
            return;
        }
        QByteArray joined;
        if (!m_pending.isEmpty()) {
            joined = std::exchange(m_pending, {});
            joined.append(bytes);
            bytes = joined;
        }
        constexpr qsizetype kMostAtOnce = 1 << 24;
        do {
            const QByteArrayView piece = bytes.first(qMin(kMostAtOnce, bytes.size()));
            bytes = bytes.sliced(piece.size());
            const bool last = final && bytes.isEmpty();
            if (XML_Parse(m_parser, piece.data(), int(piece.size()), last) != XML_STATUS_OK) {
                m_error = expatError();
                return;
            }
        } while (!bytes.isEmpty());
    }

    QString expatError() const
    {
        const XML_Error code = XML_GetErrorCode(m_parser);
        QString what;
        switch (code) {
        case XML_ERROR_ABORTED:
            what = m_refusal;
            break;
        case XML_ERROR_NO_ELEMENTS:
        case XML_ERROR_UNCLOSED_TOKEN:
        case XML_ERROR_PARTIAL_CHAR:
        case XML_ERROR_UNCLOSED_CDATA_SECTION:
            what = QStringLiteral("Premature end of document.");
            break;
        case XML_ERROR_TAG_MISMATCH:
            what = QStringLiteral("Opening and ending tag mismatch.");
            break;
        case XML_ERROR_JUNK_AFTER_DOC_ELEMENT:
            what = QStringLiteral("Extra content at end of document.");
            break;
        case XML_ERROR_INVALID_TOKEN:
            if (endsCdataMarker())
                what = QStringLiteral("Sequence ']]>' not allowed in content.");
            break;
        default:
            break;
        }
        if (what.isEmpty()) {
            what = QString::fromLatin1(XML_ErrorString(code)) + u'.';
            what[0] = what[0].toUpper();
        }
        return QStringLiteral("Malformed XML at line %1, column %2: %3")
            .arg(XML_GetCurrentLineNumber(m_parser))
            .arg(XML_GetCurrentColumnNumber(m_parser))
            .arg(what);
    }

    // Expat stops at the ">" of a "]]>" met in text.
    bool endsCdataMarker() const
    {
        int offset = 0;
        int size = 0;
        const char *context = XML_GetInputContext(m_parser, &offset, &size);
        return context && offset >= 2 && offset < size && QByteArrayView(context + offset - 2, 3) == "]]>";
    }

    static QByteArrayView localName(const XML_Char *name)
    {
        const char *separator = std::strrchr(name, kSeparator);
        const char *local = separator ? separator + 1 : name;
        return QByteArrayView(local, qstrlen(local));
    }

    static void XMLCALL onStart(void *self, const XML_Char *name, const XML_Char **)
    {
        static_cast<XmlStream *>(self)->m_events.start(localName(name));
    }

    static void XMLCALL onEnd(void *self, const XML_Char *name)
    {
        static_cast<XmlStream *>(self)->m_events.end(localName(name));
    }

    static void XMLCALL onText(void *self, const XML_Char *text, int length)
    {
        static_cast<XmlStream *>(self)->m_events.text(QByteArrayView(text, length));
    }

    static void XMLCALL onEntityDeclaration(void *self, const XML_Char *, int, const XML_Char *value, int valueLength,
                                            const XML_Char *, const XML_Char *, const XML_Char *, const XML_Char *)
    {
        if (!value)
            return;  // external: never loaded
        const QByteArrayView text(value, valueLength);
        if (text.size() <= kEntityBound && !text.contains('&') && !text.contains('%'))
            return;
        auto *stream = static_cast<XmlStream *>(self);
        stream->m_refusal = QStringLiteral("Entity expands to more characters than the entity expansion limit.");
        XML_StopParser(stream->m_parser, XML_FALSE);
    }

    XmlEvents &m_events;
    Mode m_mode = Mode::Undecided;
    QByteArray m_head;  // the start, until it tells the encoding
    QByteArray m_pending;  // read, not yet handed to expat
    XML_Parser m_parser = nullptr;
    Utf8Check m_utf8;
    std::unique_ptr<QtXmlStream> m_qt;
    QString m_refusal;
    std::optional<QString> m_error;
};

// A whole number of a listing or quota: digits with an optional sign, white space around.
std::optional<qint64> wholeNumber(const QString &text)
{
    return JsonText::parseWholeNumber(text);
}

// The path of an href relative to the drive's root: a server that mounts the drive below a
// path of its own ("/dav/site/") names entries with that path in front.
QString relativeToDrive(const QString &decoded, const QString &basePath)
{
    if (basePath == QLatin1String("/"))
        return decoded;
    if (decoded.startsWith(basePath))
        return decoded.mid(basePath.size() - 1);
    if (decoded + QLatin1Char('/') == basePath)
        return QStringLiteral("/");
    return decoded;
}

// What one response element holds, as far as the listing reads it (texts in UTF-8).
struct ResponseFields {
    QByteArray href;
    bool hasHref = false;
    bool hasPropstat = false;
    bool inFirstPropstat = false;
    bool hasProp = false;
    bool inFirstProp = false;
    bool hasResourceType = false;
    bool inFirstResourceType = false;
    bool isCollection = false;
    std::optional<QByteArray> length;
    std::optional<QByteArray> date;

    void clear()
    {
        href.resize(0);  // keeps its room for the next response
        hasHref = hasPropstat = inFirstPropstat = hasProp = inFirstProp = false;
        hasResourceType = inFirstResourceType = isCollection = false;
        length.reset();
        date.reset();
    }
};

} // namespace

struct WebDAVMultistatus::ListingReader::State : XmlEvents {
    QString requestedPath;   // as asked, with a leading "/"
    QString folderPath;      // the same with a trailing "/"
    QString basePath;
    QUrl origin;
    QString requestPath;     // the request URL's encoded path
    QDateTime listedAt = QDateTime::currentDateTime();
    XmlStream xml{*this};
    int depth = 0;
    bool inResponse = false;
    ResponseFields response;
    QByteArray *capture = nullptr;  // the text being collected, and the depth of its element
    int captureDepth = 0;
    QList<WebDAVItem> items;

    void start(QByteArrayView name) override;
    void end(QByteArrayView name) override;
    void text(QByteArrayView utf8) override
    {
        if (capture)
            capture->append(utf8);
    }
    void addItem(const ResponseFields &fields);
};

// Only the root's own response elements count, and in each only its first href and the first
// prop of its first propstat.
void WebDAVMultistatus::ListingReader::State::start(QByteArrayView name)
{
    ++depth;
    if (depth == 2) {
        if (name == "response") {
            response.clear();
            inResponse = true;
        }
        return;
    }
    if (!inResponse || capture)
        return;
    ResponseFields &r = response;
    if (depth == 3) {
        if (name == "href" && !r.hasHref) {
            r.hasHref = true;
            capture = &r.href;
        } else if (name == "propstat" && !r.hasPropstat) {
            r.hasPropstat = r.inFirstPropstat = true;
        }
    } else if (depth == 4 && r.inFirstPropstat) {
        if (name == "prop" && !r.hasProp)
            r.hasProp = r.inFirstProp = true;
    } else if (depth == 5 && r.inFirstProp) {
        if (name == "resourcetype" && !r.hasResourceType) {
            r.hasResourceType = r.inFirstResourceType = true;
        } else if (name == "getcontentlength" && !r.length) {
            capture = &r.length.emplace();
        } else if (name == "getlastmodified" && !r.date) {
            capture = &r.date.emplace();
        }
    } else if (depth == 6 && r.inFirstResourceType && name == "collection") {
        r.isCollection = true;
    }
    if (capture)
        captureDepth = depth;
}

void WebDAVMultistatus::ListingReader::State::end(QByteArrayView)
{
    const int closing = depth--;
    if (capture) {
        if (closing == captureDepth)
            capture = nullptr;
        return;
    }
    if (!inResponse)
        return;
    switch (closing) {
    case 2:
        addItem(response);
        inResponse = false;
        break;
    case 3:
        response.inFirstPropstat = false;
        break;
    case 4:
        response.inFirstProp = false;
        break;
    case 5:
        response.inFirstResourceType = false;
        break;
    default:
        break;
    }
}

// Keeps the folder's direct children; drops the folder itself, dot names, and every href that
// names something else or cannot be read.
void WebDAVMultistatus::ListingReader::State::addItem(const ResponseFields &fields)
{
    const QString hrefText = QString::fromUtf8(fields.href).trimmed();
    if (hrefText.isEmpty() || !fields.hasProp)
        return;
    const std::optional<QString> encoded = WebDAVPaths::hrefPath(hrefText, origin, requestPath);
    const std::optional<QString> decoded = encoded ? WebDAVPaths::decodeSegments(*encoded) : std::nullopt;
    if (!decoded || !WebDAVPaths::isSafe(*decoded))
        return;
    const QString path = relativeToDrive(*decoded, basePath);
    if (path == folderPath || path == requestedPath || !path.startsWith(folderPath))
        return;
    QStringView name = QStringView(path).mid(folderPath.size());
    if (name.endsWith(QLatin1Char('/')))
        name.chop(1);
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.startsWith(QLatin1Char('.')))
        return;

    const qint64 size = fields.length ? qMax<qint64>(0, wholeNumber(QString::fromUtf8(*fields.length)).value_or(0)) : 0;
    const QDateTime modified =
        fields.date ? HttpDate::parse(QString::fromUtf8(*fields.date).trimmed()).value_or(listedAt) : listedAt;
    items.append(WebDAVItem{name.toString(), path, fields.isCollection, size, modified});
}

WebDAVMultistatus::ListingReader::ListingReader(QString requestedPath, QString basePath, QUrl origin)
    : d(new State)
{
    const QString withLeadingSlash = requestedPath.startsWith(QLatin1Char('/')) ? requestedPath : u'/' + requestedPath;
    d->requestedPath = withLeadingSlash;
    d->folderPath = withLeadingSlash.endsWith(QLatin1Char('/')) ? withLeadingSlash : withLeadingSlash + u'/';
    d->requestPath = WebDAVPaths::encode(basePath) + WebDAVPaths::encode(withLeadingSlash.mid(1));
    d->basePath = std::move(basePath);
    d->origin = std::move(origin);
}

WebDAVMultistatus::ListingReader::~ListingReader() = default;

void WebDAVMultistatus::ListingReader::feed(const QByteArray &chunk)
{
    d->xml.feed(chunk);
}

QList<WebDAVItem> WebDAVMultistatus::ListingReader::finish()
{
    d->xml.finish();
    return std::move(d->items);
}

QList<WebDAVItem> WebDAVMultistatus::items(const QByteArray &body, const QString &requestedPath, const QString &basePath)
{
    ListingReader reader(requestedPath, basePath);
    reader.feed(body);
    return reader.finish();
}

namespace {

// The first non-empty "quota-used-bytes", anywhere in the document.
struct QuotaFinder : XmlEvents {
    std::optional<QByteArray> found;
    QByteArray collected;
    int openQuota = 0;

    void start(QByteArrayView name) override
    {
        if (!found && name == "quota-used-bytes" && openQuota++ == 0)
            collected.clear();
    }
    void end(QByteArrayView name) override
    {
        if (!found && name == "quota-used-bytes" && --openQuota == 0 && !collected.trimmed().isEmpty())
            found = collected;
    }
    void text(QByteArrayView utf8) override
    {
        if (!found && openQuota > 0)
            collected.append(utf8);
    }
};

} // namespace

std::optional<WebDAVQuota> WebDAVMultistatus::quota(const QByteArray &body)
{
    QuotaFinder finder;
    try {
        XmlStream xml(finder);
        xml.feed(body);
        xml.finish();
    } catch (const WebDAVException &) {
        return std::nullopt;
    }
    if (!finder.found)
        return std::nullopt;
    const std::optional<qint64> used = wholeNumber(QString::fromUtf8(*finder.found));
    // A negative count of bytes means the server does not know.
    if (!used || *used < 0)
        return std::nullopt;
    return WebDAVQuota{*used};
}
