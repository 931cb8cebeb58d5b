/*
 * Makes hidden names for files that are being written, and tells such names apart from others. A
 * new name is a tag with eight random hexadecimal digits, followed by as much of the file's own
 * name as the byte budget leaves. Recognition looks at the tag alone, through one template that
 * serves UTF-16 and UTF-8 names alike, so a change to the tag's layout has to be made on both
 * sides.
 */
#include "services/webdav/temporary_names.h"

#include <QRandomGenerator>

namespace {

constexpr char kPrefix[] = ".~kiv-";
constexpr qsizetype kPrefixSize = sizeof(kPrefix) - 1;
constexpr qsizetype kTagSize = TemporaryNames::tagBytes;
static_assert(kTagSize == kPrefixSize + 8 + 1);  // the prefix, eight digits and "-"

// The longest start of `text` that takes at most `budget` bytes in UTF-8, never splitting a
// surrogate pair.
QStringView leadingWithin(QStringView text, qsizetype budget)
{
    qsizetype bytes = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        const char16_t c = text[i].unicode();
        const bool pair =
            QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode());
        // With a budget of 4, "aé€" comes out as "aé": 1 + 2 bytes fit, and the 3 of the euro sign
        // would make 6.
        const qsizetype size = c < 0x80 ? 1 : c < 0x800 ? 2 : pair ? 4 : 3;
        if (bytes + size > budget)
            break;
        bytes += size;
        i += pair ? 2 : 1;
    }
    return text.first(i);
}

// `name` within `budget` bytes: whole when it fits, else its stem shortened before the
// extension, or the whole cut when even the extension does not fit.
QString shortened(const QString &name, qsizetype budget)
{
    if (name.toUtf8().size() <= budget)
        return name;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A dot in first place starts no extension, so ".profile" is cut as a whole.
    if (dot > 0) {
        const QStringView extension = QStringView(name).sliced(dot);
        const qsizetype extensionBytes = extension.toUtf8().size();
        // Strictly less, so that at least one byte is left for the stem: of 240 bytes, ".txt"
        // leaves it 236.
        if (extensionBytes < budget)
            return leadingWithin(QStringView(name).first(dot), budget - extensionBytes).toString() + extension.toString();
    }
    return leadingWithin(name, budget).toString();
}

bool isLowerHex(char16_t c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

char16_t unitAt(QStringView text, qsizetype i)
{
    return text[i].unicode();
}

char16_t unitAt(QByteArrayView text, qsizetype i)
{
    // Through uchar, since a plain char may be signed and a byte from 0x80 on would then widen to
    // a wrong unit.
    return uchar(text[i]);
}

template<typename Text>
bool hasOurForm(Text name)
{
    // A bare tag does not count, as forName() always puts something after it. This also keeps the
    // reads below in range.
    if (name.size() <= kTagSize)
        return false;
    for (qsizetype i = 0; i < kPrefixSize; ++i) {
        if (unitAt(name, i) != char16_t(kPrefix[i]))
            return false;
    }
    for (qsizetype i = kPrefixSize; i < kPrefixSize + 8; ++i) {
        if (!isLowerHex(unitAt(name, i)))
            return false;
    }
    return unitAt(name, kTagSize - 1) == u'-';
}

} // namespace

QString TemporaryNames::forName(const QString &name, qsizetype maxBytes)
{
    // Padded with zeros to eight digits, so 0x1f gives "0000001f"; isLowerHex() relies on the
    // digits being lower case.
    const QString tag = QStringLiteral("%1%2-").arg(QLatin1String(kPrefix)).arg(QRandomGenerator::global()->generate(), 8, 16,
                                                                               QLatin1Char('0'));
    const QString part = shortened(name, qMax<qsizetype>(1, maxBytes - kTagSize));
    // The part is empty when even the first character exceeds the budget, as "é" does when one
    // byte is left. That character is then taken regardless, with both halves of a surrogate pair.
    // `name` must not be empty here.
    return tag + (part.isEmpty() ? name.first(QChar::isHighSurrogate(name.front().unicode()) && name.size() > 1 ? 2 : 1) : part);
}

bool TemporaryNames::isOurs(QStringView name)
{
    return hasOurForm(name);
}

bool TemporaryNames::isOurs(QByteArrayView utf8Name)
{
    return hasOurForm(utf8Name);
}
