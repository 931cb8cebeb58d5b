/*
 * Converts drive paths between plain text and the percent-encoded form of URLs, and tests decoded
 * paths for parts that must not go back to the drive. encode() and decode() both work on UTF-8
 * bytes, so a character outside ASCII becomes several escapes. isSafe() expects decode()'s result,
 * as it does not recognise escaped dots.
 */
#include "services/webdav_paths.h"

#include "services/webdav_exception.h"

#include <QList>
#include <QStringDecoder>

namespace {

bool keptAsIs(char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    static constexpr std::string_view kept = "/-._~!$&'()*+,;=:@";
    // "%" is not in the set, so encoding twice changes a path: "%20" becomes "%2520".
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
    // At worst every byte becomes three characters.
    out.reserve(utf8.size() * 3);
    for (const char c : utf8) {
        if (keptAsIs(c)) {
            out += QLatin1Char(c);
        } else {
            // char may be signed; without the cast a byte such as 0xC3 could give a negative index
            // into hex.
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
        // Stateless makes a sequence cut off at the end of the run an error instead of waiting for
        // more bytes.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        // The conversion happens during this append, so hasError() can be asked only after it.
        out += utf8.decode(run);
        if (utf8.hasError())
            throw WebDAVException(QStringLiteral("Invalid UTF-8 in a percent-encoded path of the listing."));
        run.clear();
    };
    for (qsizetype i = 0; i < href.size(); ++i) {
        if (href[i] != QLatin1Char('%')) {
            flushRun();
            out += href[i];
            continue;
        }
        // Both digits must lie inside the string; a bad first digit also makes low -1, so one test
        // covers both.
        const int high = i + 2 < href.size() ? hexValue(href[i + 1]) : -1;
        const int low = high >= 0 ? hexValue(href[i + 2]) : -1;
        if (low < 0)
            throw WebDAVException(QStringLiteral("Invalid percent-encoding in a path of the listing."));
        run += char(high << 4 | low);
        // The loop's own step passes the third character of the escape.
        i += 2;
    }
    flushRun();
    return out;
}

bool WebDAVPaths::isSafe(const QString &decodedPath)
{
    if (decodedPath.contains(QChar(0)) || decodedPath.contains(QLatin1Char('\\')))
        return false;
    // Whole segments are compared, so "a..b" and empty segments pass.
    for (const QStringView segment : QStringView(decodedPath).split(QLatin1Char('/'))) {
        if (segment == u"." || segment == u"..")
            return false;
    }
    return true;
}
