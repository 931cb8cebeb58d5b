#pragma once
#include "app_export.h"
#include "services/kiv_plan.h"
#include "services/webdav_item.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <optional>

class ElidedLabel;
class KivDriveTab;
class KivFileEditor;
class KivSettingsTab;
class QStackedWidget;
class QToolButton;

// The workspace of the one connected site drive: the drive tab (browse and change files), the
// connect tab and the settings tab, under an app bar and over a bottom tab bar.
class KIV_APP_EXPORT KivDashboardPage : public QWidget {
    Q_OBJECT
public:
    enum Tab { driveTab = 0, connectTab = 1, settingsTab = 2 };

    explicit KivDashboardPage(int initialTab = 0, QWidget *parent = nullptr);

    // The tab the screen opened on.
    int initialTab() const { return m_initialTab; }

    int currentTab() const { return _currentTab; }
    const QString &currentPath() const { return currentPath_; }
    const QList<WebDAVItem> &items() const { return items_; }
    bool isLoading() const { return loading_; }
    const QString &planName() const { return planName_; }

    KivDriveTab *driveTabWidget() const { return m_driveTab; }
    KivSettingsTab *settingsTabWidget() const { return m_settingsTab; }
    QToolButton *addButton() const { return m_addButton; }
    QToolButton *refreshButton() const { return m_refreshButton; }
    QToolButton *switchButton() const { return m_switchButton; }
    QToolButton *tabButton(int index) const { return m_tabButtons.value(index); }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // Frame and state.
    QWidget *_buildAppBar();
    QWidget *_buildTabBar();
    void _setTab(int index);
    void _rebuild();
    void _placeAddButton();
    QWidget *_buildCurrentTab();
    QCoro::Task<> _initDashboard();
    QCoro::Task<> _loadDriveItems();
    QCoro::Task<> _refreshPlanAndQuota();
    QCoro::Task<> _switchDrive();
    QCoro::Task<> _disconnect();
    QCoro::Task<> _showAddSheet();
    void _goTo(int crumbIndex);
    QCoro::Task<> _visitSite();

    // File operations.
    void _openItem(const WebDAVItem &entry);
    QCoro::Task<> _previewFile(WebDAVItem entry);
    QCoro::Task<> _saveFile(QPointer<KivFileEditor> editor);
    void _handToAgent(KivFileEditor *editor);
    QCoro::Task<> _pickAndUploadFile();
    QCoro::Task<> _createFolder();
    QCoro::Task<> _deleteItem(WebDAVItem entry);
    void _reportFailure(const QString &message);
    // Waits for a folder creation or delete, then lists again; a failure is reported instead.
    QCoro::Task<> _changeDrive(QCoro::Task<> change);

    const int m_initialTab;
    int _currentTab;
    QString currentPath_ = QStringLiteral("/");
    QList<WebDAVItem> items_;
    bool loading_ = false;
    QString planName_ = QStringLiteral("free");
    std::optional<KivPlan> plan_;
    std::optional<WebDAVQuota> quota_;
    // The folder whose entries `items_` holds; none until a listing of this drive has arrived.
    std::optional<QString> m_listedPath;
    // Numbers the listings; only the latest one started may store its result.
    quint64 m_listingSerial = 0;
    // The same for plan and quota: an answer for the site before a switch never replaces the newer.
    quint64 m_planSerial = 0;

    ElidedLabel *m_subtitle = nullptr;
    QToolButton *m_switchButton = nullptr;
    QToolButton *m_refreshButton = nullptr;
    QStackedWidget *m_tabs = nullptr;
    KivDriveTab *m_driveTab = nullptr;
    QWidget *m_connectTab = nullptr;
    KivSettingsTab *m_settingsTab = nullptr;
    QWidget *m_emptyTab = nullptr;
    QToolButton *m_addButton = nullptr;
    QList<QToolButton *> m_tabButtons;
};
