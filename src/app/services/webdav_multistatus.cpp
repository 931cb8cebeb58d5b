#include "services/webdav_multistatus.h"

#include "services/webdav_exception.h"
#include "services/webdav_paths.h"
#include "utils/http_date.h"
#include "utils/json_text.h"

#include <QStringDecoder>
#include <QXmlStreamReader>
#include <array>
#include <vector>

namespace {

// The local names the readers look for; every other element is kept as `other`.
enum class Name : quint8 {
    other, response, href, propstat, prop, resourcetype, collection, getcontentlength, getlastmodified, quotaUsedBytes
};

Name nameOf(QStringView localName)
{
    static const std::array<std::pair<QStringView, Name>, 9> known{{
        {u"response", Name::response}, {u"href", Name::href}, {u"propstat", Name::propstat}, {u"prop", Name::prop},
        {u"resourcetype", Name::resourcetype}, {u"collection", Name::collection},
        {u"getcontentlength", Name::getcontentlength}, {u"getlastmodified", Name::getlastmodified},
        {u"quota-used-bytes", Name::quotaUsedBytes},
    }};
    for (const auto &[text, name] : known) {
        if (localName == text)
            return name;
    }
    return Name::other;
}

// A document as a flat list of elements in document order, linked to their first child and
// next sibling. The text inside an element (its own and its descendants', CDATA included) is
// one range of a shared buffer, so reading it costs nothing however deep the nesting.
struct XmlDocument {
    struct Element {
        Name name = Name::other;
        int firstChild = -1;
        int nextSibling = -1;
        qsizetype textBegin = 0;
        qsizetype textEnd = 0;
    };
    std::vector<Element> elements;
    QString text;

    QString textOf(int element) const
    {
        const Element &e = elements[element];
        return QStringView(text).mid(e.textBegin, e.textEnd - e.textBegin).trimmed().toString();
    }
};

// Every element of that local name anywhere in the document, in document order.
std::vector<int> _byLocal(const XmlDocument &doc, Name name)
{
    std::vector<int> found;
    for (int i = 0; i < int(doc.elements.size()); ++i) {
        if (doc.elements[i].name == name)
            found.push_back(i);
    }
    return found;
}

// The child elements of that local name, in order.
std::vector<int> _children(const XmlDocument &doc, int element, Name name)
{
    std::vector<int> found;
    for (int child = doc.elements[element].firstChild; child >= 0; child = doc.elements[child].nextSibling) {
        if (doc.elements[child].name == name)
            found.push_back(child);
    }
    return found;
}

std::optional<int> firstChild(const XmlDocument &doc, int element, Name name)
{
    for (int child = doc.elements[element].firstChild; child >= 0; child = doc.elements[child].nextSibling) {
        if (doc.elements[child].name == name)
            return child;
    }
    return std::nullopt;
}

// Builds an XmlDocument from a body that arrives in pieces: UTF-8 checked strictly (a sequence
// split between two pieces is joined first), XML parsed by QXmlStreamReader with its default
// entity-expansion limit, so a "billion laughs" body fails fast.
class XmlBuilder {
public:
    void feed(const QByteArray &chunk)
    {
        if (m_error)
            return;
        QByteArray bytes = m_carry + chunk;
        m_carry = bytes.right(incompleteTail(bytes));
        bytes.chop(m_carry.size());
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = utf8.decode(bytes);
        if (utf8.hasError()) {
            m_error = notUtf8();
            return;
        }
        m_reader.addData(text);
        pump();
    }

    XmlDocument finish()
    {
        if (!m_error && !m_carry.isEmpty())
            m_error = notUtf8();
        if (!m_error && !m_ended)
            m_error = xmlError(QStringLiteral("Premature end of document."));
        if (m_error)
            throw WebDAVException(*m_error);
        return std::move(m_doc);
    }

private:
    // Bytes at the end that start a UTF-8 sequence the chunk does not complete.
    static qsizetype incompleteTail(const QByteArray &bytes)
    {
        for (qsizetype back = 1; back <= 3 && back <= bytes.size(); ++back) {
            const auto byte = static_cast<unsigned char>(bytes[bytes.size() - back]);
            if ((byte & 0xC0) == 0x80)
                continue;  // a continuation byte: look further back
            const qsizetype length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
            return length > back ? back : 0;
        }
        return 0;
    }

    static QString notUtf8() { return QStringLiteral("The server's answer is not valid UTF-8."); }

    QString xmlError(const QString &what) const
    {
        return QStringLiteral("Malformed XML at line %1, column %2: %3")
            .arg(m_reader.lineNumber())
            .arg(m_reader.columnNumber())
            .arg(what);
    }

    void pump()
    {
        while (!m_reader.atEnd()) {
            switch (m_reader.readNext()) {
            case QXmlStreamReader::StartElement: {
                const int index = int(m_doc.elements.size());
                if (!m_open.empty()) {
                    OpenElement &parent = m_open.back();
                    if (parent.lastChild < 0)
                        m_doc.elements[parent.index].firstChild = index;
                    else
                        m_doc.elements[parent.lastChild].nextSibling = index;
                    parent.lastChild = index;
                }
                m_doc.elements.push_back({nameOf(m_reader.name()), -1, -1, m_doc.text.size(), 0});
                m_open.push_back({index, -1});
                break;
            }
            case QXmlStreamReader::EndElement:
                m_doc.elements[m_open.back().index].textEnd = m_doc.text.size();
                m_open.pop_back();
                break;
            case QXmlStreamReader::Characters:
                if (!m_open.empty())
                    m_doc.text += m_reader.text();
                break;
            case QXmlStreamReader::EndDocument:
                m_ended = true;
                break;
            case QXmlStreamReader::Invalid:
                if (m_reader.error() != QXmlStreamReader::PrematureEndOfDocumentError)
                    m_error = xmlError(m_reader.errorString());
                return;  // a premature end only means: wait for the next piece
            default:
                break;
            }
        }
    }

    struct OpenElement {
        int index;
        int lastChild;
    };
    QXmlStreamReader m_reader;
    QByteArray m_carry;
    std::optional<QString> m_error;
    bool m_ended = false;
    std::vector<OpenElement> m_open;
    XmlDocument m_doc;
};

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

} // namespace

struct WebDAVMultistatus::ListingReader::State {
    QString requestedPath;
    QString basePath;
    XmlBuilder xml;
};

WebDAVMultistatus::ListingReader::ListingReader(QString requestedPath, QString basePath)
    : d(new State{std::move(requestedPath), std::move(basePath), {}})
{
}

WebDAVMultistatus::ListingReader::~ListingReader() = default;

void WebDAVMultistatus::ListingReader::feed(const QByteArray &chunk)
{
    d->xml.feed(chunk);
}

QList<WebDAVItem> WebDAVMultistatus::ListingReader::finish()
{
    const XmlDocument doc = d->xml.finish();
    const QString &requested = d->requestedPath;
    const QString folderPath = requested.endsWith(QLatin1Char('/')) ? requested : requested + QLatin1Char('/');
    const QDateTime listedAt = QDateTime::currentDateTime();

    QList<WebDAVItem> items;
    for (const int response : _byLocal(doc, Name::response)) {
        const auto href = firstChild(doc, response, Name::href);
        const QString hrefText = href ? doc.textOf(*href) : QString();
        if (hrefText.isEmpty())
            continue;
        const auto propstat = firstChild(doc, response, Name::propstat);
        const auto prop = propstat ? firstChild(doc, *propstat, Name::prop) : std::nullopt;
        if (!prop)
            continue;

        const auto resourceType = firstChild(doc, *prop, Name::resourcetype);
        const bool isDirectory = resourceType && !_children(doc, *resourceType, Name::collection).empty();
        const auto length = firstChild(doc, *prop, Name::getcontentlength);
        const qint64 size = length ? JsonText::parseWholeNumber(doc.textOf(*length)).value_or(0) : 0;
        const auto lastModified = firstChild(doc, *prop, Name::getlastmodified);
        const QString dateText = lastModified ? doc.textOf(*lastModified) : QString();

        const QString decoded = WebDAVPaths::decode(hrefText);
        if (!WebDAVPaths::isSafe(decoded))
            continue;
        const QString path = relativeToDrive(decoded, d->basePath);
        if (path == folderPath || path == requested)
            continue;

        const QStringView withoutSlash = path.endsWith(QLatin1Char('/')) ? QStringView(path).chopped(1) : QStringView(path);
        const QString name = withoutSlash.mid(withoutSlash.lastIndexOf(QLatin1Char('/')) + 1).toString();
        if (name.isEmpty() || name.startsWith(QLatin1Char('.')))
            continue;

        items.append(WebDAVItem{name, path, isDirectory, size, HttpDate::parse(dateText).value_or(listedAt)});
    }
    return items;
}

QList<WebDAVItem> WebDAVMultistatus::items(const QByteArray &body, const QString &requestedPath, const QString &basePath)
{
    ListingReader reader(requestedPath, basePath);
    reader.feed(body);
    return reader.finish();
}

std::optional<WebDAVQuota> WebDAVMultistatus::quota(const QByteArray &body)
{
    try {
        XmlBuilder xml;
        xml.feed(body);
        const XmlDocument doc = xml.finish();
        for (const int element : _byLocal(doc, Name::quotaUsedBytes)) {
            const QString text = doc.textOf(element);
            if (text.isEmpty())
                continue;
            if (const auto used = JsonText::parseWholeNumber(text))
                return WebDAVQuota{*used};
            return std::nullopt;
        }
    } catch (const WebDAVException &) {
    }
    return std::nullopt;
}
