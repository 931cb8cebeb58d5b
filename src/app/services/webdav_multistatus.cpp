#include "services/webdav_multistatus.h"

#include "services/webdav_exception.h"
#include "services/webdav_paths.h"
#include "services/xml_event_stream.h"
#include "utils/http_date.h"
#include "utils/json_text.h"

#include <cstring>
#include <limits>
#include <utility>

namespace {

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
    bool hasLength = false;
    QByteArray length;
    bool hasDate = false;
    QByteArray date;

    void clear()
    {
        // The texts keep their room for the next response.
        href.resize(0);
        length.resize(0);
        date.resize(0);
        hasHref = hasPropstat = inFirstPropstat = hasProp = inFirstProp = false;
        hasResourceType = inFirstResourceType = isCollection = hasLength = hasDate = false;
    }
};

// Compared inline: this runs for every element of a listing.
template<qsizetype N>
bool named(QByteArrayView name, const char (&literal)[N])
{
    return name.size() == N - 1 && std::memcmp(name.data(), literal, N - 1) == 0;
}

bool isAscii(QByteArrayView bytes)
{
    for (const char c : bytes) {
        if (uchar(c) >= 0x80)
            return false;
    }
    return true;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A file's length as the listing gives it; 0 when it is negative or not a whole number.
qint64 lengthOf(QByteArrayView text)
{
    if (!isAscii(text))
        return qMax<qint64>(0, wholeNumber(QString::fromUtf8(text)).value_or(0));
    text = text.trimmed();
    if (text.startsWith('-'))
        return 0;
    if (text.startsWith('+'))
        text = text.sliced(1);
    if (text.isEmpty())
        return 0;
    qint64 value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9' || value > (std::numeric_limits<qint64>::max() - (c - '0')) / 10)
            return 0;
        value = value * 10 + (c - '0');
    }
    return value;
}

} // namespace

struct WebDAVMultistatus::ListingReader::State : XmlEvents {
    QString requestedPath;   // as asked, with a leading "/"
    QString folderPath;      // the same with a trailing "/"
    QString basePath;
    QUrl origin;
    QString requestPath;     // the request URL's encoded path
    QDateTime listedAt = QDateTime::currentDateTime();
    XmlEventStream xml{*this};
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

    struct Entry {
        QString name;
        QString path;
    };
    std::optional<Entry> anyHref(const QByteArray &href) const;
    bool plainHref(QByteArrayView href, std::optional<Entry> &entry);
    // The paths above in UTF-8, for reading plain hrefs as bytes; only when they convert back
    // unchanged.
    bool readsBytes = false;
    QByteArray requestedPathUtf8;
    QByteArray folderPathUtf8;
    QByteArray basePathUtf8;
    QByteArray decodedHref;  // kept for its room
};

// Only the root's own response elements count, and in each only its first href and the first
// prop of its first propstat.
void WebDAVMultistatus::ListingReader::State::start(QByteArrayView name)
{
    ++depth;
    if (depth == 2) {
        if (named(name, "response")) {
            response.clear();
            inResponse = true;
        }
        return;
    }
    if (!inResponse || capture)
        return;
    ResponseFields &r = response;
    if (depth == 3) {
        if (named(name, "href") && !r.hasHref) {
            r.hasHref = true;
            capture = &r.href;
        } else if (named(name, "propstat") && !r.hasPropstat) {
            r.hasPropstat = r.inFirstPropstat = true;
        }
    } else if (depth == 4 && r.inFirstPropstat) {
        if (named(name, "prop") && !r.hasProp)
            r.hasProp = r.inFirstProp = true;
    } else if (depth == 5 && r.inFirstProp) {
        if (named(name, "resourcetype") && !r.hasResourceType) {
            r.hasResourceType = r.inFirstResourceType = true;
        } else if (named(name, "getcontentlength") && !r.hasLength) {
            r.hasLength = true;
            capture = &r.length;
        } else if (named(name, "getlastmodified") && !r.hasDate) {
            r.hasDate = true;
            capture = &r.date;
        }
    } else if (depth == 6 && r.inFirstResourceType && named(name, "collection")) {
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
    if (!fields.hasProp)
        return;
    std::optional<Entry> entry;
    if (!readsBytes || !plainHref(fields.href, entry))
        entry = anyHref(fields.href);
    if (!entry)
        return;
    const qint64 size = fields.hasLength ? lengthOf(fields.length) : 0;
    const QDateTime modified =
        fields.hasDate ? HttpDate::parse(QByteArrayView(fields.date)).value_or(listedAt) : listedAt;
    items.append(WebDAVItem{std::move(entry->name), std::move(entry->path), fields.isCollection, size, modified});
}

std::optional<WebDAVMultistatus::ListingReader::State::Entry>
WebDAVMultistatus::ListingReader::State::anyHref(const QByteArray &href) const
{
    const QString hrefText = QString::fromUtf8(href).trimmed();
    if (hrefText.isEmpty())
        return std::nullopt;
    const std::optional<QString> encoded = WebDAVPaths::hrefPath(hrefText, origin, requestPath);
    const std::optional<QString> decoded = encoded ? WebDAVPaths::decodeSegments(*encoded) : std::nullopt;
    if (!decoded || !WebDAVPaths::isSafe(*decoded))
        return std::nullopt;
    QString path = relativeToDrive(*decoded, basePath);
    if (path == folderPath || path == requestedPath || !path.startsWith(folderPath))
        return std::nullopt;
    QStringView name = QStringView(path).mid(folderPath.size());
    if (name.endsWith(QLatin1Char('/')))
        name.chop(1);
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.startsWith(QLatin1Char('.')))
        return std::nullopt;
    QString nameText = name.toString();
    return Entry{std::move(nameText), std::move(path)};
}

// The same rules on the href's bytes, for the usual href: a path of ASCII from the root. False
// when the href is of another kind; else `entry` is set when the href is kept.
bool WebDAVMultistatus::ListingReader::State::plainHref(QByteArrayView href, std::optional<Entry> &entry)
{
    if (!isAscii(href))
        return false;
    href = href.trimmed();
    if (!href.startsWith('/') || href.startsWith("//"))
        return href.isEmpty();
    QByteArray &decoded = decodedHref;
    decoded.resize(href.size());
    char *out = decoded.data();
    bool ascii = true;
    for (qsizetype i = 0; i < href.size(); ++i) {
        char c = href[i];
        if (c == '%') {
            const int high = i + 2 < href.size() ? hexDigit(href[i + 1]) : -1;
            const int low = high >= 0 ? hexDigit(href[i + 2]) : -1;
            if (low < 0)
                return true;
            c = char(high << 4 | low);
            if (c == '/')
                return true;  // "%2F" never becomes a separator
            ascii = ascii && uchar(c) < 0x80;
            i += 2;
        }
        if (c == '\\' || c == '\0')
            return true;
        *out++ = c;
    }
    decoded.resize(out - decoded.constData());
    if (!ascii && !decoded.isValidUtf8())
        return true;
    for (qsizetype from = 0; from <= decoded.size();) {
        qsizetype slash = decoded.indexOf('/', from);
        if (slash < 0)
            slash = decoded.size();
        const QByteArrayView segment = QByteArrayView(decoded).sliced(from, slash - from);
        if (segment == QByteArrayView(".") || segment == QByteArrayView(".."))
            return true;
        from = slash + 1;
    }
    QByteArrayView path(decoded);
    if (basePathUtf8 != QByteArrayView("/")) {
        if (path.startsWith(basePathUtf8))
            path = path.sliced(basePathUtf8.size() - 1);
        else if (path.size() + 1 == basePathUtf8.size() && basePathUtf8.startsWith(path) && basePathUtf8.endsWith('/'))
            path = QByteArrayView("/");
    }
    if (path == folderPathUtf8 || path == requestedPathUtf8 || !path.startsWith(folderPathUtf8))
        return true;
    QByteArrayView name = path.sliced(folderPathUtf8.size());
    if (name.endsWith('/'))
        name.chop(1);
    if (name.isEmpty() || name.contains('/') || name.startsWith('.'))
        return true;
    // The path starts with "/", so a U+FEFF in it is kept as a character.
    QString pathText = QString::fromUtf8(path);
    const qsizetype nameEnd = pathText.size() - (path.endsWith('/') ? 1 : 0);
    QString nameText = pathText.sliced(folderPath.size(), nameEnd - folderPath.size());
    entry = Entry{std::move(nameText), std::move(pathText)};
    return true;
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
    d->requestedPathUtf8 = d->requestedPath.toUtf8();
    d->folderPathUtf8 = d->folderPath.toUtf8();
    d->basePathUtf8 = d->basePath.toUtf8();
    d->readsBytes = QString::fromUtf8(d->requestedPathUtf8) == d->requestedPath
                    && QString::fromUtf8(d->basePathUtf8) == d->basePath && d->basePath.endsWith(u'/');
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
        if (!found && named(name, "quota-used-bytes") && openQuota++ == 0)
            collected.clear();
    }
    void end(QByteArrayView name) override
    {
        if (!found && named(name, "quota-used-bytes") && --openQuota == 0 && !collected.trimmed().isEmpty())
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
        XmlEventStream xml(finder);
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
