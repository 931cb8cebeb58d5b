#include "utils/http_date.h"

#include <QStringList>

namespace {

const QStringList kShortDays{"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
const QStringList kLongDays{"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};
const QStringList kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// A strict left-to-right reader of one date text.
class Cursor {
public:
    explicit Cursor(const QString &text) : m_text(text) {}

    bool atEnd() const { return m_pos == m_text.size(); }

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
    return time.isValid() ? std::optional(time) : std::nullopt;
}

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
    const auto time = readTime(in);
    if (!in.literal(u" GMT") || !in.atEnd())
        return std::nullopt;
    return utc(*year, month + 1, *day, time);
}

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
