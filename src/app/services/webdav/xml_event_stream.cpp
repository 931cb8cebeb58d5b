#include "services/webdav/xml_event_stream.h"

#include "services/webdav_exception.h"
#include "services/webdav/xml_fast_scanner.h"

#include <QXmlStreamReader>
#include <cstring>
#include <expat.h>
#include <optional>
#include <utility>

namespace {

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
        m_reader.addData(std::exchange(m_heldBack, chunk.right(keep)));
        m_reader.addData(chunk.first(chunk.size() - keep));
        m_unread += chunk.size() - keep;
        // The reader goes over what it holds of an unfinished comment, instruction or CDATA section
        // again each time it reads, so while no token ends it reads only once as much again has
        // come as since the last one did: a long one is gone over again only each time it has
        // doubled.
        constexpr qsizetype kLeastAtOnce = 64 * 1024;
        if (m_unread < qMax(kLeastAtOnce, m_givenInToken))
            return;
        give(onToken);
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
                m_unread += m_heldBack.size();
            }
            m_heldBack.clear();
        }
        if (!m_error && !m_ended && m_unread > 0)
            give(onToken);
        if (!m_error && !m_ended)
            m_error = xmlError(m_reader, QStringLiteral("Premature end of document."));
        if (!m_error && !m_tail.isEmpty())
            checkTail();
        if (m_error)
            throw WebDAVException(*m_error);
    }

    const QXmlStreamReader &reader() const { return m_reader; }
    qint64 bytesRead() const { return m_bytesRead; }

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
    void give(OnToken &onToken)
    {
        m_bytesRead += m_givenInToken + m_unread;
        m_givenInToken += std::exchange(m_unread, 0);
        if (pump(onToken))
            m_givenInToken = 0;
    }

    // True when a token was read.
    template<typename OnToken>
    bool pump(OnToken &onToken)
    {
        bool read = false;
        while (!m_reader.atEnd()) {
            const QXmlStreamReader::TokenType token = m_reader.readNext();
            if (token == QXmlStreamReader::Invalid) {
                if (m_reader.error() != QXmlStreamReader::PrematureEndOfDocumentError)
                    m_error = readerError();
                return read;  // a premature end only means: wait for the next piece
            }
            read = true;
            if (token == QXmlStreamReader::EndDocument) {
                m_ended = true;
                return read;
            }
            onToken(m_reader);
        }
        return read;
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
    qint64 m_unread = 0;  // given to the reader since it last read
    qint64 m_givenInToken = 0;  // given since a token last ended
    qint64 m_bytesRead = 0;     // given, what was given since a token last ended counted again each time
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

QString malformed(qint64 line, qint64 column, const QString &what)
{
    return QStringLiteral("Malformed XML at line %1, column %2: %3").arg(line).arg(column).arg(what);
}

QString tooLongText()
{
    return QStringLiteral("A tag, comment or declaration is longer than %1 MB.")
        .arg(XmlEventStream::kLongestToken / (1024 * 1024));
}

} // namespace

class XmlEventStream::Impl {
public:
    Impl(XmlEvents &events, bool fastPath) : m_events(events), m_fastPath(fastPath) {}
    ~Impl()
    {
        if (m_parser)
            XML_ParserFree(m_parser);
    }
    Impl(const Impl &) = delete;
    Impl &operator=(const Impl &) = delete;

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

    bool atTopLevel() const { return m_fast && !m_error && !m_utf8.isOpen() && m_fast->atTopLevel(); }
    QByteArray rootOpening() const { return m_fast ? m_fast->rootOpening() : QByteArray(); }
    void passOver(const XmlEventStream::Run &run) { m_fast->passOver({run.lineFeeds, run.column}); }
    XmlEventStream::Work fastPathWork() const { return m_fast ? m_fast->work() : m_fastWork; }
    qint64 expatBytesRead() const { return m_expatRead; }
    qint64 qtReaderBytesRead() const { return m_qt ? m_qt->bytesRead() : 0; }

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
        if (mode == Mode::Qt)
            m_qt = std::make_unique<QtXmlStream>();
        else if (mode == Mode::Utf8 && m_fastPath)
            m_fast = std::make_unique<XmlFastScanner>(m_events);
        else
            createParser();
    }

    void createParser()
    {
        m_parser = XML_ParserCreateNS(nullptr, kSeparator);
        XML_SetUserData(m_parser, this);
        XML_SetElementHandler(m_parser, &Impl::onStart, &Impl::onEnd);
        XML_SetCharacterDataHandler(m_parser, &Impl::onText);
        XML_SetEntityDeclHandler(m_parser, &Impl::onEntityDeclaration);
    }

    // Expat goes on where the fast reader stopped. False when the opening failed.
    bool takeOver(const XmlFastScanner::Handover &handover)
    {
        m_fastWork = m_fast->work();
        m_fastWork.handedOver = true;
        m_fast.reset();
        createParser();
        m_startsToSkip = handover.openingStarts;
        m_endsToSkip = handover.openingEnds;
        m_handoverLine = handover.line;
        m_handoverColumn = handover.column;
        m_openingColumns = handover.openingColumns;
        return give(handover.opening, false);
    }

    // Hands one run to expat and notes how much of it expat holds unfinished: a token that is
    // still open, which expat reads again from its start with the next run.
    bool parseRun(QByteArrayView run, bool last)
    {
        m_expatRead += m_expatHeld + run.size();
        m_expatGiven += run.size();
        if (XML_Parse(m_parser, run.data(), int(run.size()), last) != XML_STATUS_OK)
            return false;
        // Outside a handler this is just past the last thing expat read.
        const XML_Index readTo = XML_GetCurrentByteIndex(m_parser);
        m_expatHeld = readTo >= 0 ? m_expatGiven - readTo : m_expatHeld + run.size();
        return true;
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

    void parse(QByteArrayView bytes, bool final, bool flush = false)
    {
        XmlFastScanner::Handover handover;
        if (m_fast) {
            if (m_fast->scan(bytes, final, flush))
                return;
            handover = m_fast->handover();
            if (handover.tooLong) {
                m_fastWork = m_fast->work();
                m_fast.reset();
                m_error = malformed(handover.line, handover.column, tooLongText());
                return;
            }
            if (!takeOver(handover))
                return;
            bytes = handover.rest;
        } else {
            // Small pieces wait for a larger run: expat is faster over long runs. While a token
            // stays open the run is at least as long as what expat holds of it, so the token is
            // read again only each time it has doubled.
            constexpr qsizetype kLeastAtOnce = 64 * 1024;
            const qsizetype least = qMin(qMax(kLeastAtOnce, m_expatHeld), kLongestToken - m_expatHeld);
            if (!final && !flush && m_pending.size() + bytes.size() < least) {
                m_pending.append(bytes);
                return;
            }
        }
        QByteArray joined;
        if (!m_pending.isEmpty()) {
            joined = std::exchange(m_pending, {});
            joined.append(bytes);
            bytes = joined;
        }
        give(bytes, final);
    }

    // Hands bytes to expat in runs that end, at the latest, where the token it holds open would
    // pass the longest a reader takes: expat never reads further into a token than that, whether
    // the bytes come whole or in pieces, and a token still open there is refused at its start.
    bool give(QByteArrayView bytes, bool last)
    {
        do {
            const QByteArrayView run = bytes.first(qMin(bytes.size(), kLongestToken - m_expatHeld));
            bytes = bytes.sliced(run.size());
            if (!parseRun(run, last && bytes.isEmpty())) {
                m_error = expatError();
                return false;
            }
            if (m_expatHeld >= kLongestToken) {
                m_error = placed(tooLongText());
                return false;
            }
        } while (!bytes.isEmpty());
        return true;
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
        return placed(what);
    }

    // `what`, at expat's place in the document: where it stopped, or the start of what it holds.
    QString placed(const QString &what) const
    {
        // Expat's places count from the start of what it was given; the fast reader's part
        // and the opening it was given in place of that part are put back.
        qint64 line = XML_GetCurrentLineNumber(m_parser);
        qint64 column = XML_GetCurrentColumnNumber(m_parser);
        if (line == 1)
            column += m_handoverColumn - m_openingColumns;
        line += m_handoverLine - 1;
        return malformed(line, column, what);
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
        auto *stream = static_cast<Impl *>(self);
        if (stream->m_startsToSkip > 0)
            --stream->m_startsToSkip;
        else
            stream->m_events.start(localName(name));
    }

    static void XMLCALL onEnd(void *self, const XML_Char *name)
    {
        auto *stream = static_cast<Impl *>(self);
        if (stream->m_endsToSkip > 0)
            --stream->m_endsToSkip;
        else
            stream->m_events.end(localName(name));
    }

    static void XMLCALL onText(void *self, const XML_Char *text, int length)
    {
        static_cast<Impl *>(self)->m_events.text(QByteArrayView(text, length));
    }

    static void XMLCALL onEntityDeclaration(void *self, const XML_Char *, int, const XML_Char *value, int valueLength,
                                            const XML_Char *, const XML_Char *, const XML_Char *, const XML_Char *)
    {
        if (!value)
            return;  // external: never loaded
        const QByteArrayView text(value, valueLength);
        if (text.size() <= kEntityBound && !text.contains('&') && !text.contains('%'))
            return;
        auto *stream = static_cast<Impl *>(self);
        stream->m_refusal = QStringLiteral("Entity expands to more characters than the entity expansion limit.");
        XML_StopParser(stream->m_parser, XML_FALSE);
    }

    XmlEvents &m_events;
    const bool m_fastPath;
    Mode m_mode = Mode::Undecided;
    QByteArray m_head;  // the start, until it tells the encoding
    QByteArray m_pending;  // read, not yet handed to expat
    qint64 m_expatGiven = 0;  // bytes handed to expat
    qint64 m_expatHeld = 0;   // of those, the end it has not read yet: an open token
    qint64 m_expatRead = 0;   // bytes expat read, what it held counted again with each run
    XML_Parser m_parser = nullptr;
    std::unique_ptr<XmlFastScanner> m_fast;
    XmlEventStream::Work m_fastWork;  // the fast path's, once it handed over
    // Where expat took over from the fast reader, and how much of its input went before that.
    int m_startsToSkip = 0;
    int m_endsToSkip = 0;
    qint64 m_handoverLine = 1;
    qint64 m_handoverColumn = 0;
    qint64 m_openingColumns = 0;
    Utf8Check m_utf8;
    std::unique_ptr<QtXmlStream> m_qt;
    QString m_refusal;
    std::optional<QString> m_error;
};

XmlEventStream::XmlEventStream(XmlEvents &events, bool fastPath) : d(new Impl(events, fastPath)) {}

bool XmlEventStream::atTopLevel() const
{
    return d->atTopLevel();
}

QByteArray XmlEventStream::rootOpening() const
{
    return d->rootOpening();
}

void XmlEventStream::passOver(const Run &run)
{
    d->passOver(run);
}

XmlEventStream::Work XmlEventStream::fastPathWork() const
{
    return d->fastPathWork();
}

qint64 XmlEventStream::expatBytesRead() const
{
    return d->expatBytesRead();
}

qint64 XmlEventStream::qtReaderBytesRead() const
{
    return d->qtReaderBytesRead();
}

std::optional<XmlEventStream::Run> XmlEventStream::readRun(XmlEvents &events, QByteArrayView rootOpening,
                                                           QByteArrayView bytes)
{
    Utf8Check utf8;
    if (utf8.firstInvalid(bytes) >= 0 || utf8.isOpen())
        return std::nullopt;
    XmlFastScanner scanner(events);
    if (!scanner.scan(rootOpening, false) || !scanner.atTopLevel())
        return std::nullopt;
    const XmlFastScanner::Lines before = scanner.linesSoFar();
    if (!scanner.scan(bytes, false) || !scanner.atTopLevel())
        return std::nullopt;
    const XmlFastScanner::Lines after = scanner.linesSoFar();
    const qint64 feeds = after.feeds - before.feeds;
    return Run{feeds, feeds > 0 ? after.column : after.column - before.column};
}

XmlEventStream::~XmlEventStream() = default;

void XmlEventStream::feed(QByteArrayView chunk)
{
    d->feed(chunk);
}

void XmlEventStream::finish()
{
    d->finish();
}
