/*
 * Turns plan, quota and file listing data into the values and texts a drive view displays: storage
 * limits and fill ratio, size and date strings, icons, sort order and breadcrumb paths. The
 * functions work from their arguments and constant tables alone, so they keep no state between
 * calls. Missing data leads to a fallback value, not an error.
 */
#include "screens/kiv/kiv_drive_format.h"

#include <algorithm>
#include <cmath>

namespace kiv::detail {

const QMap<QString, qint64> &planBytes()
{
    // Built once, on the first call, and then shared by reference. Keys match exactly, so a name
    // in another case counts as unknown.
    static const QMap<QString, qint64> table{
        {QStringLiteral("free"), 104857600LL},
        {QStringLiteral("startup"), 1073741824LL},
        {QStringLiteral("retail"), 10737418240LL},
        {QStringLiteral("brand"), 107374182400LL},
    };
    return table;
}

qint64 headerStorageLimit(const std::optional<KivPlan> &plan, const QString &planName)
{
    if (plan)
        return plan->storageBytes;
    // An unknown plan name gets the fallback size here, whereas settingsStorageLimit returns 0 for
    // it.
    return planBytes().value(planName, headerStripFallbackBytes);
}

qint64 settingsStorageLimit(const std::optional<KivPlan> &plan, const QString &planName)
{
    if (plan)
        return plan->storageBytes;
    return planBytes().value(planName, 0);
}

qint64 usedBytes(const std::optional<WebDAVQuota> &quota, const QList<WebDAVItem> &items)
{
    // A reported quota wins even when it says 0. Otherwise the sum covers just the items passed
    // in, without descending into folders, and is 0 for an empty list.
    if (quota)
        return quota->usedBytes;
    qint64 sum = 0;
    for (const WebDAVItem &item : items)
        sum += item.size;
    return sum;
}

double usageRatio(qint64 used, qint64 limit)
{
    // A limit of 0, as settingsStorageLimit gives for an unknown plan, would otherwise divide by
    // zero. Use above the limit is capped: 150 of 100 gives 1.0.
    if (limit == 0)
        return 0;
    return std::min(1.0, double(used) / double(limit));
}

QString _formatBytes(qint64 bytes)
{
    static const char *const units[] = {"B", "KB", "MB", "GB", "TB"};
    if (bytes < 1)
        return QStringLiteral("0 B");
    // The power of 1024 found in whole numbers, so exact powers land on their unit; sizes past
    // the last unit stay in TB.
    int e = 0;
    qint64 power = 1;
    // For 1536 bytes one step gives power 1024 and e 1; the value 1.5 becomes 15 tenths and prints
    // as "1.5 KB". Stopping at e 4 keeps the index inside units.
    while (e < 4 && bytes / power >= 1024) {
        power *= 1024;
        ++e;
    }
    const double value = double(bytes) / double(power);
    // One decimal, halves up (the value is a binary fraction, so ten times it is exact).
    const auto tenths = qint64(std::floor(value * 10.0 + 0.5));
    return QStringLiteral("%1.%2 %3").arg(tenths / 10).arg(tenths % 10).arg(QLatin1String(units[e]));
}

QString _formatDate(const QDateTime &time, const QDate &today)
{
    static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // The fields as held: UTC for the drive's times, never turned into local time.
    const QDate date = time.date();
    const QTime clock = time.time();
    // Must precede the month lookup: an invalid date has month 0, which would index before the
    // array.
    if (!date.isValid())
        return QString();
    const QString month = QLatin1String(months[date.month() - 1]);
    // The caller's today has to be in the same time zone as the held fields. With today 10 May
    // 2024, that day at 9:05 gives "09:05", 3 May 2024 gives "3 May" and 31 December 2023 gives
    // "31 Dec 2023".
    if (date == today)
        return QStringLiteral("%1:%2").arg(clock.hour(), 2, 10, QLatin1Char('0')).arg(clock.minute(), 2, 10, QLatin1Char('0'));
    if (date.year() == today.year())
        return QStringLiteral("%1 %2").arg(date.day()).arg(month);
    return QStringLiteral("%1 %2 %3").arg(date.day()).arg(month).arg(date.year());
}

DriveSymbol _iconFor(const WebDAVItem &item)
{
    struct Row {
        std::initializer_list<const char *> endings;
        Symbol symbol;
        QRgb color;
    };
    static const Row rows[] = {
        {{".png", ".jpg", ".jpeg", ".gif", ".webp", ".svg", ".avif"}, Symbol::picture, 0xFF16A34A},
        {{".mp4", ".mov", ".webm", ".avi"}, Symbol::film, 0xFFDC2626},
        {{".html", ".htm"}, Symbol::globe, 0xFF3EABDF},
        {{".css"}, Symbol::palette, 0xFF3EABDF},
        {{".js", ".json"}, Symbol::braces, 0xFFD97706},
        {{".md", ".txt"}, Symbol::textDocument, 0xFFD97706},
        {{".pdf"}, Symbol::pdf, 0xFFDC2626},
        {{".zip", ".gz", ".tar"}, Symbol::zip, 0xFF607D8B},
        {{".woff", ".woff2", ".ttf", ".otf"}, Symbol::typeface, 0xFF2D2B55},
    };
    // Checked before the endings, so a folder named "site.js" still gets the folder icon.
    if (item.isDirectory)
        return {Symbol::folder, QColor(0xFFFDA401)};
    // The endings are lower case and compared case-sensitively, so "PHOTO.JPG" matches only after
    // this.
    const QString name = item.name.toLower();
    for (const Row &row : rows)
        for (const char *ending : row.endings)
            if (name.endsWith(QLatin1String(ending)))
                return {row.symbol, QColor::fromRgba(row.color)};
    return {Symbol::file, QColor(0xFF9E9E9E)};
}

QList<WebDAVItem> _sortedItems(QList<WebDAVItem> items)
{
    // Lower-case each name once, not in every comparison.
    std::vector<std::pair<QString, qsizetype>> keys;
    keys.reserve(items.size());
    for (qsizetype i = 0; i < items.size(); ++i)
        keys.emplace_back(items[i].name.toLower(), i);
    // Folders come first, then names by character code, so "file10" precedes "file2". Being
    // stable, the sort keeps "A.txt" and "a.txt" in their incoming order.
    std::stable_sort(keys.begin(), keys.end(), [&items](const auto &a, const auto &b) {
        const bool aDir = items[a.second].isDirectory;
        const bool bDir = items[b.second].isDirectory;
        if (aDir != bDir)
            return aDir;
        return QString::compare(a.first, b.first, Qt::CaseSensitive) < 0;
    });
    QList<WebDAVItem> sorted;
    sorted.reserve(items.size());
    // Items are moved out only now because the comparator reads them during the sort; each index
    // occurs once, so none is moved twice.
    for (const auto &key : keys)
        sorted.append(std::move(items[key.second]));
    return sorted;
}

bool holdsIndexHtml(const QList<WebDAVItem> &items)
{
    return std::any_of(items.begin(), items.end(),
                       [](const WebDAVItem &item) { return item.name == QLatin1String("index.html"); });
}

QStringList pathSegments(const QString &path)
{
    // Leading, trailing and doubled slashes yield no segments: "/a//b/" gives a and b, and "/"
    // gives an empty list.
    return path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

QString crumbTarget(const QString &path, int index)
{
    if (index < 0)
        return QStringLiteral("/");
    // Index 1 in "/a/b/c/" keeps two segments and gives "/a/b/". A negative index stands for the
    // root, handled above.
    return QLatin1Char('/') + pathSegments(path).mid(0, index + 1).join(QLatin1Char('/')) + QLatin1Char('/');
}

} // namespace kiv::detail
