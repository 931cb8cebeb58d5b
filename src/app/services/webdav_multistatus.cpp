#include "services/webdav_multistatus.h"

#include "services/webdav_exception.h"
#include "services/webdav_paths.h"
#include "utils/http_date.h"
#include "utils/json_text.h"

#include <QStringDecoder>
#include <QXmlStreamReader>
#include <vector>

namespace {

// A parsed document as a flat list of elements in document order. The text inside an element
// (its own and its descendants', CDATA included) is one range of a shared buffer, so reading
// it costs nothing however deep the nesting.
struct XmlDocument {
    struct Element {
        QString localName;
        qsizetype textBegin = 0;
        qsizetype textEnd = 0;
        std::vector<int> children;
    };
    std::vector<Element> elements;
    QString text;

    QString textOf(int element) const
    {
        const Element &e = elements[element];
        return QStringView(text).mid(e.textBegin, e.textEnd - e.textBegin).trimmed().toString();
    }
};

QString decodeUtf8(const QByteArray &body)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(body);
    if (utf8.hasError())
        throw WebDAVException(QStringLiteral("The server's answer is not valid UTF-8."));
    return text;
}

// Raises WebDAVException with the parser's own error for a document that is not well-formed.
// Entity expansion keeps the reader's default limit, so a "billion laughs" body fails fast.
XmlDocument parseXml(const QString &source)
{
    XmlDocument doc;
    doc.text.reserve(source.size() / 2);
    std::vector<int> open;
    QXmlStreamReader reader(source);
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            const int index = int(doc.elements.size());
            if (!open.empty())
                doc.elements[open.back()].children.push_back(index);
            doc.elements.push_back({reader.name().toString(), doc.text.size(), 0, {}});
            open.push_back(index);
            break;
        }
        case QXmlStreamReader::EndElement:
            doc.elements[open.back()].textEnd = doc.text.size();
            open.pop_back();
            break;
        case QXmlStreamReader::Characters:
            if (!open.empty())
                doc.text += reader.text();
            break;
        default:
            break;
        }
    }
    if (reader.hasError()) {
        throw WebDAVException(QStringLiteral("Malformed XML at line %1, column %2: %3")
                                  .arg(reader.lineNumber())
                                  .arg(reader.columnNumber())
                                  .arg(reader.errorString()));
    }
    return doc;
}

// Every element of that local name anywhere in the document, in document order.
std::vector<int> _byLocal(const XmlDocument &doc, QStringView localName)
{
    std::vector<int> found;
    for (int i = 0; i < int(doc.elements.size()); ++i) {
        if (doc.elements[i].localName == localName)
            found.push_back(i);
    }
    return found;
}

// The child elements of that local name, in order.
std::vector<int> _children(const XmlDocument &doc, int element, QStringView localName)
{
    std::vector<int> found;
    for (const int child : doc.elements[element].children) {
        if (doc.elements[child].localName == localName)
            found.push_back(child);
    }
    return found;
}

std::optional<int> firstChild(const XmlDocument &doc, int element, QStringView localName)
{
    for (const int child : doc.elements[element].children) {
        if (doc.elements[child].localName == localName)
            return child;
    }
    return std::nullopt;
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

} // namespace

QList<WebDAVItem> WebDAVMultistatus::items(const QByteArray &body, const QString &requestedPath, const QString &basePath)
{
    const XmlDocument doc = parseXml(decodeUtf8(body));
    const QString folderPath = requestedPath.endsWith(QLatin1Char('/')) ? requestedPath : requestedPath + QLatin1Char('/');
    const QDateTime listedAt = QDateTime::currentDateTime();

    QList<WebDAVItem> items;
    for (const int response : _byLocal(doc, u"response")) {
        const auto href = firstChild(doc, response, u"href");
        const QString hrefText = href ? doc.textOf(*href) : QString();
        if (hrefText.isEmpty())
            continue;
        const auto propstat = firstChild(doc, response, u"propstat");
        const auto prop = propstat ? firstChild(doc, *propstat, u"prop") : std::nullopt;
        if (!prop)
            continue;

        const auto resourceType = firstChild(doc, *prop, u"resourcetype");
        const bool isDirectory = resourceType && !_children(doc, *resourceType, u"collection").empty();
        const auto length = firstChild(doc, *prop, u"getcontentlength");
        const qint64 size = length ? JsonText::parseWholeNumber(doc.textOf(*length)).value_or(0) : 0;
        const auto lastModified = firstChild(doc, *prop, u"getlastmodified");
        const QString dateText = lastModified ? doc.textOf(*lastModified) : QString();

        const QString decoded = WebDAVPaths::decode(hrefText);
        if (!WebDAVPaths::isSafe(decoded))
            continue;
        const QString path = relativeToDrive(decoded, basePath);
        if (path == folderPath || path == requestedPath)
            continue;

        const QStringView withoutSlash = path.endsWith(QLatin1Char('/')) ? QStringView(path).chopped(1) : QStringView(path);
        const QString name = withoutSlash.mid(withoutSlash.lastIndexOf(QLatin1Char('/')) + 1).toString();
        if (name.isEmpty() || name.startsWith(QLatin1Char('.')))
            continue;

        items.append(WebDAVItem{name, path, isDirectory, size, HttpDate::parse(dateText).value_or(listedAt)});
    }
    return items;
}

std::optional<WebDAVQuota> WebDAVMultistatus::quota(const QByteArray &body)
{
    try {
        const XmlDocument doc = parseXml(decodeUtf8(body));
        for (const int element : _byLocal(doc, u"quota-used-bytes")) {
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
