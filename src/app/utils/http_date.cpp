/*
 * Reads an HTTP date in any of its three forms and returns it in UTC, or none if a single
 * character is out of place. Text goes through a Cursor that each form's reader creates afresh, so
 * a failed attempt leaves nothing behind for the next. Bytes first try a reader with fixed offsets
 * for the common form and fall back to the text readers.
 */
#include "utils/http_date.h"

#include <QStringList>
#include <cstring>

namespace {

const QStringList kShortDays{"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
const QStringList kLongDays{"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};
// The order matters: a month's number is its index plus one. The day names are merely recognised,
// never compared with the date.
const QStringList kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// A strict left-to-right reader of one date text.
class Cursor {
public:
    explicit Cursor(const QString &text) : m_text(text) {}

    bool atEnd() const { return m_pos == m_text.size(); }

    // Moves on only after a match, so a caller may try something else at the same place; asctime
    // relies on this.
    bool literal(QStringView expected)
    {
        if (!QStringView(m_text).mid(m_pos).startsWith(expected))
            return false;
        m_pos += expected.size();
        return true;
    }

    // Index of the word of `words` that stands here (longest match first), or -1.
    int word(const QStringList &words)
    {
        const QStringView rest = QStringView(m_text).mid(m_pos);
        if (rest.isEmpty())
            return -1;
        int best = -1;
        for (int i = 0; i < words.size(); ++i) {
            // The first letter rules out most words without a full comparison.
            if (words[i].front() == rest.front() && rest.startsWith(words[i])
                && (best < 0 || words[i].size() > words[best].size()))
                best = i;
        }
        if (best >= 0)
            m_pos += words[best].size();
        return best;
    }

    // Exactly `count` decimal digits.
    std::optional<int> digits(int count)
    {
        // Checked before any character is read, so a short text gives none. The position moves
        // once all digits have passed.
        if (m_pos + count > m_text.size())
            return std::nullopt;
        int value = 0;
        for (int i = 0; i < count; ++i) {
            const QChar c = m_text[m_pos + i];
            if (c < u'0' || c > u'9')
                return std::nullopt;
            value = value * 10 + (c.unicode() - u'0');
        }
        m_pos += count;
        return value;
    }

private:
    // A reference, not a copy: the text must outlive the cursor.
    const QString &m_text;
    qsizetype m_pos = 0;
};

std::optional<QTime> readTime(Cursor &in)
{
    const auto hour = in.digits(2);
    if (!hour || !in.literal(u":"))
        return std::nullopt;
    const auto minute = in.digits(2);
    if (!minute || !in.literal(u":"))
        return std::nullopt;
    const auto second = in.digits(2);
    if (!second)
        return std::nullopt;
    const QTime time(*hour, *minute, *second);
    // QTime refuses values out of range, so a leap second such as 23:59:60 gives none.
    return time.isValid() ? std::optional(time) : std::nullopt;
}

// Takes an optional time so that callers can hand on a failed readTime unchecked. QDate refuses
// days that do not exist, such as 30 February.
std::optional<QDateTime> utc(int year, int month, int day, std::optional<QTime> time)
{
    const QDate date(year, month, day);
    if (!date.isValid() || !time)
        return std::nullopt;
    return QDateTime(date, *time, Qt::UTC);
}

// A two-digit year that would lie more than 50 years ahead belongs to the century before.
int fullYear(int twoDigits)
{
    const int thisYear = QDate::currentDate().year();
    // In 2024, "94" first becomes 2094, which is past 2074, and so ends as 1994; "30" stays 2030.
    int year = thisYear / 100 * 100 + twoDigits;
    if (year > thisYear + 50)
        year -= 100;
    return year;
}

std::optional<QDateTime> imfFixdate(const QString &text)
{
    Cursor in(text);
    if (in.word(kShortDays) < 0 || !in.literal(u", "))
        return std::nullopt;
    const auto day = in.digits(2);
    if (!day || !in.literal(u" "))
        return std::nullopt;
    const int month = in.word(kMonths);
    if (month < 0 || !in.literal(u" "))
        return std::nullopt;
    const auto year = in.digits(4);
    if (!year || !in.literal(u" "))
        return std::nullopt;
    // Not tested here: a malformed time usually fails at the next literal, and one like 25:00:00,
    // whose digits are all consumed, is refused by utc().
    const auto time = readTime(in);
    if (!in.literal(u" GMT") || !in.atEnd())
        return std::nullopt;
    return utc(*year, month + 1, *day, time);
}

// Differs from the form above in its full day names, hyphens in the date and a two-digit year.
std::optional<QDateTime> rfc850(const QString &text)
{
    Cursor in(text);
    if (in.word(kLongDays) < 0 || !in.literal(u", "))
        return std::nullopt;
    const auto day = in.digits(2);
    if (!day || !in.literal(u"-"))
        return std::nullopt;
    const int month = in.word(kMonths);
    if (month < 0 || !in.literal(u"-"))
        return std::nullopt;
    const auto year = in.digits(2);
    if (!year || !in.literal(u" "))
        return std::nullopt;
    const auto time = readTime(in);
    if (!in.literal(u" GMT") || !in.atEnd())
        return std::nullopt;
    return utc(fullYear(*year), month + 1, *day, time);
}

std::optional<QDateTime> asctime(const QString &text)
{
    Cursor in(text);
    if (in.word(kShortDays) < 0 || !in.literal(u" "))
        return std::nullopt;
    const int month = in.word(kMonths);
    if (month < 0 || !in.literal(u" "))
        return std::nullopt;
    // A day below 10 is padded with a space, so a second space here means one digit follows;
    // otherwise there must be two.
    const auto day = in.literal(u" ") ? in.digits(1) : in.digits(2);
    if (!day || !in.literal(u" "))
        return std::nullopt;
    const auto time = readTime(in);
    if (!in.literal(u" "))
        return std::nullopt;
    const auto year = in.digits(4);
    if (!year || !in.atEnd())
        return std::nullopt;
    return utc(*year, month + 1, *day, time);
}

} // namespace

std::optional<QDateTime> HttpDate::parse(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (auto date = imfFixdate(trimmed))
        return date;
    if (auto date = rfc850(trimmed))
        return date;
    return asctime(trimmed);
}

namespace {

// The IMF-fixdate form read from its bytes, the form nearly every server sends; none for any
// other text.
std::optional<QDateTime> imfFixdateBytes(QByteArrayView text)
{
    // Names are packed three letters each, so name i starts at 3 * i.
    static constexpr char kDays[] = "MonTueWedThuFriSatSun";
    static constexpr char kMonthNames[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
    // The length is tested first, which keeps every fixed offset below within the text.
    if (text.size() != 29 || text[3] != ',' || text[4] != ' ' || text[7] != ' ' || text[11] != ' ' || text[16] != ' '
        || text[19] != ':' || text[22] != ':' || text.sliced(25) != QByteArrayView(" GMT"))
        return std::nullopt;
    // Gives -1 for a non-digit, which no real field can be, so all fields can be tested together
    // afterwards.
    const auto number = [&text](qsizetype at, qsizetype count) -> int {
        int value = 0;
        for (qsizetype i = at; i < at + count; ++i) {
            if (text[i] < '0' || text[i] > '9')
                return -1;
            value = value * 10 + (text[i] - '0');
        }
        return value;
    };
    const auto index = [&text](const char *names, int count, qsizetype at) {
        for (int i = 0; i < count; ++i) {
            if (std::memcmp(names + 3 * i, text.data() + at, 3) == 0)
                return i;
        }
        return -1;
    };
    const int month = index(kMonthNames, 12, 8);
    const int day = number(5, 2), year = number(12, 4);
    const int hour = number(17, 2), minute = number(20, 2), second = number(23, 2);
    if (index(kDays, 7, 0) < 0 || month < 0 || day < 0 || year < 0 || hour < 0 || minute < 0 || second < 0)
        return std::nullopt;
    const QTime time(hour, minute, second);
    // An impossible time is handed on as none, and utc() then refuses the whole date.
    return utc(year, month + 1, day, time.isValid() ? std::optional(time) : std::nullopt);
}

} // namespace

std::optional<QDateTime> HttpDate::parse(QByteArrayView utf8)
{
    // One byte beyond ASCII sends everything to the text parser, because QString trims Unicode
    // spaces, such as a no-break space, that trimming bytes would leave in place.
    for (const char c : utf8) {
        if (uchar(c) >= 0x80)
            return parse(QString::fromUtf8(utf8));
    }
    if (auto date = imfFixdateBytes(utf8.trimmed()))
        return date;
    // The bytes are pure ASCII by now, so Latin-1 reads them just as UTF-8 would.
    return parse(QString::fromLatin1(utf8));
}
