#include "services/webdav_multistatus.h"

#include "services/webdav_exception.h"
#include "services/webdav_paths.h"
#include "utils/http_date.h"
#include "utils/json_text.h"

#include <QXmlStreamReader>
#include <utility>

namespace {

// Reads a document whose bytes arrive in pieces, giving the same answer however the bytes are
// split. The XML reader gets the bytes themselves and honours the declared encoding; its
// default entity-expansion limit stops a "billion laughs" body early.
class XmlStream {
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

// What one response element holds, as far as the listing reads it.
struct ResponseFields {
    QString href;
    bool hasHref = false;
    bool hasPropstat = false;
    bool inFirstPropstat = false;
    bool hasProp = false;
    bool inFirstProp = false;
    bool hasResourceType = false;
    bool inFirstResourceType = false;
    bool isCollection = false;
    std::optional<QString> length;
    std::optional<QString> date;
};

} // namespace

struct WebDAVMultistatus::ListingReader::State {
    QString requestedPath;   // as asked, with a leading "/"
    QString folderPath;      // the same with a trailing "/"
    QString basePath;
    QUrl origin;
    QString requestPath;     // the request URL's encoded path
    QDateTime listedAt = QDateTime::currentDateTime();
    XmlStream xml;
    int depth = 0;
    std::optional<ResponseFields> response;
    QString *capture = nullptr;  // the text being collected, and the depth of its element
    int captureDepth = 0;
    QList<WebDAVItem> items;

    void onToken(const QXmlStreamReader &reader);
    void startElement(QStringView name);
    void endElement();
    void addItem(const ResponseFields &fields);
};

void WebDAVMultistatus::ListingReader::State::onToken(const QXmlStreamReader &reader)
{
    switch (reader.tokenType()) {
    case QXmlStreamReader::StartElement:
        ++depth;
        startElement(reader.name());
        break;
    case QXmlStreamReader::EndElement:
        endElement();
        --depth;
        break;
    case QXmlStreamReader::Characters:
        if (capture)
            *capture += reader.text();
        break;
    default:
        break;
    }
}

// Only the root's own response elements count, and in each only its first href and the first
// prop of its first propstat.
void WebDAVMultistatus::ListingReader::State::startElement(QStringView name)
{
    if (depth == 2) {
        if (name == u"response")
            response.emplace();
        return;
    }
    if (!response || capture)
        return;
    ResponseFields &r = *response;
    if (depth == 3) {
        if (name == u"href" && !r.hasHref) {
            r.hasHref = true;
            capture = &r.href;
        } else if (name == u"propstat" && !r.hasPropstat) {
            r.hasPropstat = r.inFirstPropstat = true;
        }
    } else if (depth == 4 && r.inFirstPropstat) {
        if (name == u"prop" && !r.hasProp)
            r.hasProp = r.inFirstProp = true;
    } else if (depth == 5 && r.inFirstProp) {
        if (name == u"resourcetype" && !r.hasResourceType) {
            r.hasResourceType = r.inFirstResourceType = true;
        } else if (name == u"getcontentlength" && !r.length) {
            capture = &r.length.emplace();
        } else if (name == u"getlastmodified" && !r.date) {
            capture = &r.date.emplace();
        }
    } else if (depth == 6 && r.inFirstResourceType && name == u"collection") {
        r.isCollection = true;
    }
    if (capture)
        captureDepth = depth;
}

void WebDAVMultistatus::ListingReader::State::endElement()
{
    if (capture) {
        if (depth == captureDepth)
            capture = nullptr;
        return;
    }
    if (!response)
        return;
    switch (depth) {
    case 2:
        addItem(*response);
        response.reset();
        break;
    case 3:
        response->inFirstPropstat = false;
        break;
    case 4:
        response->inFirstProp = false;
        break;
    case 5:
        response->inFirstResourceType = false;
        break;
    default:
        break;
    }
}

// Keeps the folder's direct children; drops the folder itself, dot names, and every href that
// names something else or cannot be read.
void WebDAVMultistatus::ListingReader::State::addItem(const ResponseFields &fields)
{
    const QString hrefText = fields.href.trimmed();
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

    const qint64 size = fields.length ? qMax<qint64>(0, wholeNumber(*fields.length).value_or(0)) : 0;
    const QDateTime modified = fields.date ? HttpDate::parse(fields.date->trimmed()).value_or(listedAt) : listedAt;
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
    d->xml.feed(chunk, [this](const QXmlStreamReader &reader) { d->onToken(reader); });
}

QList<WebDAVItem> WebDAVMultistatus::ListingReader::finish()
{
    d->xml.finish([this](const QXmlStreamReader &reader) { d->onToken(reader); });
    return std::move(d->items);
}

QList<WebDAVItem> WebDAVMultistatus::items(const QByteArray &body, const QString &requestedPath, const QString &basePath)
{
    ListingReader reader(requestedPath, basePath);
    reader.feed(body);
    return reader.finish();
}

std::optional<WebDAVQuota> WebDAVMultistatus::quota(const QByteArray &body)
{
    // The first non-empty "quota-used-bytes", anywhere in the document.
    std::optional<QString> found;
    QString text;
    int openQuota = 0;
    const auto onToken = [&](const QXmlStreamReader &reader) {
        if (found)
            return;
        switch (reader.tokenType()) {
        case QXmlStreamReader::StartElement:
            if (reader.name() == u"quota-used-bytes" && openQuota++ == 0)
                text.clear();
            break;
        case QXmlStreamReader::Characters:
            if (openQuota > 0)
                text += reader.text();
            break;
        case QXmlStreamReader::EndElement:
            if (reader.name() == u"quota-used-bytes" && --openQuota == 0 && !text.trimmed().isEmpty())
                found = text;
            break;
        default:
            break;
        }
    };
    try {
        XmlStream xml;
        xml.feed(body, onToken);
        xml.finish(onToken);
    } catch (const WebDAVException &) {
        return std::nullopt;
    }
    if (!found)
        return std::nullopt;
    const std::optional<qint64> used = wholeNumber(*found);
    // A negative count of bytes means the server does not know.
    if (!used || *used < 0)
        return std::nullopt;
    return WebDAVQuota{*used};
}
