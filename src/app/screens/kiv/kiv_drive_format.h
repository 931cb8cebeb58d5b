#pragma once
#include "app_export.h"
#include "common/symbol.h"
#include "services/kiv_plan.h"
#include "services/webdav_item.h"

#include <QColor>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

// The file dashboard's texts, symbols, order and sums, apart from the widgets that show them.
namespace kiv::detail {

// Storage limit in bytes by plan name, for while no plan status is known.
KIV_APP_EXPORT const QMap<QString, qint64> &planBytes();
inline constexpr qint64 headerStripFallbackBytes = 104857600;
// The red of warnings and failures on the workspace screens, in both themes.
inline constexpr QRgb alertRed = 0xFFDC2626;

// The limit the drive tab's usage bar measures against, and the one the settings tab shows.
KIV_APP_EXPORT qint64 headerStorageLimit(const std::optional<KivPlan> &plan, const QString &planName);
KIV_APP_EXPORT qint64 settingsStorageLimit(const std::optional<KivPlan> &plan, const QString &planName);
// The drive's used bytes, else the sizes of the folder shown.
KIV_APP_EXPORT qint64 usedBytes(const std::optional<WebDAVQuota> &quota, const QList<WebDAVItem> &items);
// Used over limit, at most 1; 0 for a limit of 0.
KIV_APP_EXPORT double usageRatio(qint64 used, qint64 limit);
inline bool usageWarns(double ratio) { return ratio > 0.8; }

KIV_APP_EXPORT QString _formatBytes(qint64 bytes);
// `today` is the local date the time is compared with.
KIV_APP_EXPORT QString _formatDate(const QDateTime &time, const QDate &today = QDate::currentDate());

struct DriveSymbol {
    Symbol symbol;
    QColor color;
};
KIV_APP_EXPORT DriveSymbol _iconFor(const WebDAVItem &item);

// Folders first, then by lower-cased name in UTF-16 code units.
KIV_APP_EXPORT QList<WebDAVItem> _sortedItems(QList<WebDAVItem> items);
KIV_APP_EXPORT bool holdsIndexHtml(const QList<WebDAVItem> &items);

// The folder names of `path`, in order.
KIV_APP_EXPORT QStringList pathSegments(const QString &path);
// The folder of crumb `index` (-1 the root) of `path`.
KIV_APP_EXPORT QString crumbTarget(const QString &path, int index);

} // namespace kiv::detail
