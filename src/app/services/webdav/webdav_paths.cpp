/*
 * Converts paths to and from percent-encoding, checks decoded paths, and reduces the href of a
 * listing to a path on the drive's origin. hrefPath() returns its path still encoded, which is the
 * form decodeSegments() takes, while isSafe() expects one already decoded. Malformed escapes make
 * decode() throw WebDAVException; decodeSegments() is built on it and reports the same problem as
 * an empty optional. The functions keep no state between calls.
 */
#include "services/webdav/webdav_paths.h"

#include "services/webdav_exception.h"

#include <QList>
#include <QStringDecoder>

namespace {

bool keptAsIs(char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    // "/" is kept so that separators survive. "%" is not, so a literal one becomes "%25" and
    // decode() gives it back; "?" and "#" are escaped too, as they would end the path in a URL.
    static constexpr std::string_view kept = "/-._~!$&'()*+,;=:@";
    return kept.find(c) != std::string_view::npos;
}

int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

} // namespace

QString WebDAVPaths::encode(const QString &path)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    const QByteArray utf8 = path.toUtf8();
    QString out;
    out.reserve(utf8.size() * 3);
    for (const char c : utf8) {
        if (keptAsIs(c)) {
            out += QLatin1Char(c);
        } else {
            // Unsigned, because a negative char would index outside `hex`. "é" is the bytes C3 A9
            // and becomes "%C3%A9".
            const auto byte = static_cast<unsigned char>(c);
            out += QLatin1Char('%');
            out += QLatin1Char(hex[byte >> 4]);
            out += QLatin1Char(hex[byte & 0xF]);
        }
    }
    return out;
}

QString WebDAVPaths::decode(const QString &href)
{
    if (!href.contains(QLatin1Char('%')))
        return href;
    QString out;
    out.reserve(href.size());
    QByteArray run;  // the bytes of consecutive escapes, read as UTF-8 together
    auto flushRun = [&] {
        if (run.isEmpty())
            return;
        // Stateless makes a sequence that breaks off at the end of the run an error instead of
        // waiting for more bytes. ConvertInitialBom keeps a leading U+FEFF as part of the name
        // rather than dropping it.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
        // The conversion happens only as the result is appended, so the error check has to come
        // after this.
        out += utf8.decode(run);
        if (utf8.hasError())
            throw WebDAVException(QStringLiteral("Invalid UTF-8 in a percent-encoded path of the listing."));
        run.clear();
    };
    for (qsizetype i = 0; i < href.size(); ++i) {
        if (href[i] != QLatin1Char('%')) {
            // A literal character ends the run, so the escapes of one multi-byte character must
            // stand side by side.
            flushRun();
            out += href[i];
            continue;
        }
        // An escape cut short by the end, such as "%4", gives -1 here instead of a read past the
        // end. For "%2F" the halves are 2 and 15, which make the byte 0x2F.
        const int high = i + 2 < href.size() ? hexValue(href[i + 1]) : -1;
        const int low = high >= 0 ? hexValue(href[i + 2]) : -1;
        if (low < 0)
            throw WebDAVException(QStringLiteral("Invalid percent-encoding in a path of the listing."));
        run += char(high << 4 | low);
        i += 2;
    }
    // The href may end in an escape, whose bytes are still waiting in `run`.
    flushRun();
    return out;
}

bool WebDAVPaths::isSafe(const QString &decodedPath)
{
    if (decodedPath.contains(QChar(0)) || decodedPath.contains(QLatin1Char('\\')))
        return false;
    // Segment by segment without building a list: this runs once per entry of a listing.
    const QStringView path(decodedPath);
    qsizetype from = 0;
    while (true) {
        const qsizetype slash = path.indexOf(QLatin1Char('/'), from);
        const QStringView segment = path.sliced(from, (slash < 0 ? path.size() : slash) - from);
        // Only whole segments count: "a/../b" is refused, "a/..b" is not. Empty segments from
        // leading, trailing or doubled slashes pass.
        if (segment == u"." || segment == u"..")
            return false;
        if (slash < 0)
            return true;
        from = slash + 1;
    }
}

std::optional<QString> WebDAVPaths::decodeSegments(QStringView encodedPath)
{
    // Nothing escaped: the path reads as it stands.
    if (!encodedPath.isEmpty() && !encodedPath.contains(QLatin1Char('%')))
        return encodedPath.toString();
    QString out;
    out.reserve(encodedPath.size());
    bool first = true;
    for (const QStringView segment : encodedPath.split(QLatin1Char('/'))) {
        if (!first)
            out += QLatin1Char('/');
        first = false;
        if (!segment.contains(QLatin1Char('%'))) {
            out += segment;
            continue;
        }
        QString decoded;
        try {
            decoded = decode(segment.toString());
        } catch (const WebDAVException &) {
            return std::nullopt;
        }
        // An escaped slash would pass for a separator once decoded: "a%2Fb" is one segment but
        // would read as two.
        if (decoded.contains(QLatin1Char('/')) || decoded.contains(QLatin1Char('\\')))
            return std::nullopt;
        out += decoded;
    }
    return out;
}

namespace {

// "http:", "https:", "mailto:" ...: an href that starts with a scheme is an absolute URL.
bool hasScheme(QStringView href)
{
    for (qsizetype i = 0; i < href.size(); ++i) {
        const QChar c = href[i];
        if (c == u':')
            return i > 0;
        const bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
        // A "/" ends the search, so the colon in "a/b:c" makes no scheme.
        if (!letter && (i == 0 || !((c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.')))
            return false;
    }
    return false;
}

int defaultPort(const QUrl &url)
{
    return url.port(url.scheme() == QLatin1String("https") ? 443 : 80);
}

} // namespace

std::optional<QString> WebDAVPaths::hrefPath(const QString &href, const QUrl &origin, QStringView requestPath)
{
    if (href.startsWith(QLatin1String("//")) || hasScheme(href)) {
        // Resolving gives an href such as "//host/x" the scheme of `origin` before the two are
        // compared.
        const QUrl url = origin.resolved(QUrl(href, QUrl::StrictMode));
        if (!url.isValid() || url.scheme() != origin.scheme()
            || url.host().compare(origin.host(), Qt::CaseInsensitive) != 0 || defaultPort(url) != defaultPort(origin))
            return std::nullopt;
        // Left encoded, so that an escaped slash can still be told from a separator.
        return url.path(QUrl::FullyEncoded);
    }
    if (href.startsWith(QLatin1Char('/')))
        return href;
    // A relative href replaces what follows the last slash: "c" gives "/a/c" for the request
    // "/a/b", and "/a/b/c" for "/a/b/".
    const qsizetype folderEnd = requestPath.lastIndexOf(QLatin1Char('/'));
    return (folderEnd < 0 ? QStringLiteral("/") : requestPath.left(folderEnd + 1).toString()) + href;
}
