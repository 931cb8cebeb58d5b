#pragma once
#include "app_export.h"
#include "services/webdav_item.h"

#include <QWidget>

class ElidedLabel;
class KivDriveListModel;
class KivDriveListView;
class KivDriveRowDelegate;
class KivUsageBar;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;

namespace kiv::detail {
// Where a menu of `size` opens for the button `anchor`, inside `window` (all global).
KIV_APP_EXPORT QPoint rowMenuPosition(const QRect &anchor, const QSize &size, const QRect &window);
} // namespace kiv::detail

// What the drive tab shows; it keeps nothing of its own beyond the rows of the last listing.
struct KivDriveTabView {
    QString currentPath = QStringLiteral("/");
    bool loading = false;
    QString siteName;
    qint64 usedBytes = 0;
    qint64 limitBytes = 0;
    QString planName;
    int itemCount = 0;
    bool holdsIndex = false;
};

// Tab 0 of the file dashboard: header strip (site, visit link, usage), breadcrumb with the item
// count, and the folder's rows (or the progress mark, or the empty view).
class KIV_APP_EXPORT KivDriveTab : public QWidget {
    Q_OBJECT
public:
    explicit KivDriveTab(QWidget *parent = nullptr);

    // A new listing: sorts it once and shows it. A new listing of the folder already shown keeps
    // the scroll position and the current row (by name); another folder starts at the top.
    void setItems(const QList<WebDAVItem> &items, bool sameFolder = false);
    void showView(const KivDriveTabView &view);

    KivDriveListModel *model() const { return m_model; }
    KivDriveListView *listView() const { return m_list; }
    QPushButton *visitSiteButton() const { return m_visitSite; }
    // The crumbs, root first.
    QList<QPushButton *> crumbs() const;

Q_SIGNALS:
    void openRequested(const WebDAVItem &item);
    void deleteRequested(const WebDAVItem &item);
    void crumbRequested(int index);
    void visitSiteRequested();
    void refreshRequested();

private:
    QWidget *_buildDriveHeaderStrip();
    QWidget *_buildBreadcrumb();
    QWidget *_buildEmptyDrive();
    void _rebuildCrumbs(const QString &path);
    void _rowMenu(int row, const QRect &anchor);

    KivDriveListModel *m_model;
    KivDriveRowDelegate *m_delegate;
    KivDriveListView *m_list;
    QLabel *m_siteSymbol;
    ElidedLabel *m_siteName;
    QPushButton *m_visitSite;
    KivUsageBar *m_usageBar;
    QLabel *m_usageText;
    QLabel *m_planLabel;
    QScrollArea *m_crumbScroll;
    QWidget *m_crumbRow;
    QHBoxLayout *m_crumbLayout;
    QList<QPushButton *> m_crumbs;
    QString m_crumbPath;
    QLabel *m_count;
    QStackedWidget *m_content;
    QWidget *m_progress;
    QWidget *m_empty;
    QLabel *m_emptyTitle;
    QLabel *m_emptyHint;
};
