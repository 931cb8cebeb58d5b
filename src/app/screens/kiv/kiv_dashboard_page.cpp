/*
 * Builds the workspace for one connected drive and keeps its parts in step with a single set of
 * page state. User actions change that state (tab, path, entries, plan, quota), and _rebuild then
 * pushes it out to the app bar, the tab buttons, the drive tab and the settings tab. Network work
 * runs in coroutines that hold a QPointer to the page and test it after a wait, because the page
 * can be destroyed meanwhile. Listings and plan requests are numbered, so a late answer to an
 * earlier request is dropped. Changing the site goes through the picker page, whose answer decides
 * whether path and rows are reset.
 */
#include "screens/kiv/kiv_dashboard_page.h"

#include "common/app_snack.h"
#include "common/bottom_sheet.h"
#include "common/elided_label.h"
#include "common/navigator.h"
#include "common/symbol.h"
#include "localization/localization.h"
#include "screens/kiv/kiv_connect_tab.h"
#include "screens/kiv/kiv_drive_connect_page.h"
#include "screens/kiv/kiv_drive_format.h"
#include "screens/kiv/kiv_drive_tab.h"
#include "screens/kiv/kiv_settings_tab.h"
#include "services/kiv_service.h"
#include "services/webdav_service.h"
#include "theme/lumeno_theme.h"
#include "utils/diagnostics.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <memory>

namespace {

constexpr int kAddButtonSize = 56;

// Shown as the site's name while the drive has no user name.
const QString kPlaceholderSiteName = QStringLiteral("your-site.example");

// The icon is tinted with the theme's colour at the moment of the call; _rebuild redraws the tab
// icons but not these.
QToolButton *appBarAction(Symbol symbol, const QString &objectName, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setIcon(Symbols::icon(symbol, LumenoTheme::current().appBarForeground, 22));
    button->setIconSize(QSize(22, 22));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

// _rebuild reads the subtitle, the tab stack, the tab buttons and the add button, so all of them
// must exist before its first call. An initialTab outside 0 to 2 is accepted: it shows the blank
// page and checks no tab button.
KivDashboardPage::KivDashboardPage(int initialTab, QWidget *parent)
    : QWidget(parent), m_initialTab(initialTab), _currentTab(initialTab)
{
    setObjectName(QStringLiteral("screen"));
    setAttribute(Qt::WA_StyledBackground);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(_buildAppBar());

    m_tabs = new QStackedWidget(this);
    m_driveTab = new KivDriveTab(m_tabs);
    m_settingsTab = new KivSettingsTab(m_tabs);
    m_emptyTab = new QWidget(m_tabs);
    m_tabs->addWidget(m_driveTab);
    m_tabs->addWidget(m_settingsTab);
    m_tabs->addWidget(m_emptyTab);
    layout->addWidget(m_tabs, 1);
    layout->addWidget(_buildTabBar());

    connect(m_driveTab, &KivDriveTab::openRequested, this, &KivDashboardPage::_openItem);
    // _deleteItem takes its entry by value, since a coroutine that kept the signal's reference
    // would read a dead object after its first wait.
    connect(m_driveTab, &KivDriveTab::deleteRequested, this, [this](const WebDAVItem &entry) { _deleteItem(entry); });
    connect(m_driveTab, &KivDriveTab::crumbRequested, this, &KivDashboardPage::_goTo);
    connect(m_driveTab, &KivDriveTab::visitSiteRequested, this, [this] { _visitSite(); });
    connect(m_driveTab, &KivDriveTab::refreshRequested, this, [this] { _loadDriveItems(); });
    connect(m_settingsTab, &KivSettingsTab::disconnectRequested, this, [this] { _disconnect(); });

    // The button is in no layout: it floats over the tab stack as a child of the page, and
    // _placeAddButton moves it on each resize.
    m_addButton = new QToolButton(this);
    m_addButton->setObjectName(QStringLiteral("addButton"));
    m_addButton->setProperty("variant", "fab");
    m_addButton->setIcon(Symbols::icon(Symbol::plus, Qt::white, 26));
    m_addButton->setIconSize(QSize(26, 26));
    m_addButton->setFixedSize(kAddButtonSize, kAddButtonSize);
    m_addButton->setCursor(Qt::PointingHandCursor);
    connect(m_addButton, &QToolButton::clicked, this, [this] { _showAddSheet(); });

    _rebuild();
    _initDashboard();
}

QWidget *KivDashboardPage::_buildAppBar()
{
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("appBar"));
    bar->setProperty("appBar", true);
    bar->setAttribute(Qt::WA_StyledBackground);
    auto *layout = new QHBoxLayout(bar);
    layout->setContentsMargins(16, 10, 10, 10);
    layout->setSpacing(10);

    auto *mark = new QLabel(bar);
    mark->setObjectName(QStringLiteral("appMark"));
    mark->setFixedSize(36, 36);
    mark->setAlignment(Qt::AlignCenter);
    mark->setPixmap(Symbols::pixmap(Symbol::cloudDone, Qt::white, 22, mark->devicePixelRatioF()));
    layout->addWidget(mark);

    auto *titles = new QVBoxLayout();
    titles->setSpacing(0);
    auto *title = new QLabel(QStringLiteral("Lumeno Kiv"), bar);
    title->setProperty("role", "appBarTitle");
    m_subtitle = new ElidedLabel(bar);
    m_subtitle->setObjectName(QStringLiteral("appBarSubtitle"));
    m_subtitle->setProperty("role", "caption");
    titles->addWidget(title);
    titles->addWidget(m_subtitle);
    layout->addLayout(titles, 1);

    m_switchButton = appBarAction(Symbol::swap, QStringLiteral("switchSite"), bar);
    m_switchButton->setToolTip(S::of(this).get(QStringLiteral("kivSwitchSite")));
    connect(m_switchButton, &QToolButton::clicked, this, [this] { _switchDrive(); });
    m_refreshButton = appBarAction(Symbol::refresh, QStringLiteral("refresh"), bar);
    m_refreshButton->setToolTip(S::of(this).get(QStringLiteral("kivRefresh")));
    // Reloads the listing of the drive tab alone; on the other tabs a click does nothing. Plan and
    // quota are not fetched again here.
    connect(m_refreshButton, &QToolButton::clicked, this, [this] {
        if (_currentTab == driveTab)
            _loadDriveItems();
    });
    layout->addWidget(m_switchButton);
    layout->addWidget(m_refreshButton);
    return bar;
}

QWidget *KivDashboardPage::_buildTabBar()
{
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("tabBar"));
    bar->setAttribute(Qt::WA_StyledBackground);
    auto *layout = new QHBoxLayout(bar);
    layout->setContentsMargins(8, 4, 8, 4);
    const S s = S::of(this);
    // The position in this list is the tab index passed to _setTab, so the order must match the
    // Tab enum and the symbols array in _rebuild.
    const QStringList keys{QStringLiteral("kivTabDrive"), QStringLiteral("kivTabConnect"), QStringLiteral("kivTabSettings")};
    for (int i = 0; i < keys.size(); ++i) {
        auto *button = new QToolButton(bar);
        button->setObjectName(keys[i]);
        button->setProperty("role", "navTab");
        button->setText(s.get(keys[i]));
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setIconSize(QSize(24, 24));
        button->setCheckable(true);
        button->setAutoExclusive(true);
        button->setCursor(Qt::PointingHandCursor);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        connect(button, &QToolButton::clicked, this, [this, i] { _setTab(i); });
        layout->addWidget(button);
        m_tabButtons.append(button);
    }
    return bar;
}

// Switching tabs fetches nothing; the tabs show what the page already holds.
void KivDashboardPage::_setTab(int index)
{
    _currentTab = index;
    _rebuild();
}

// Maps the tab index to its widget in m_tabs. The connect tab must be added to the stack here
// before it is returned, because setCurrentWidget needs a widget that the stack already contains.
QWidget *KivDashboardPage::_buildCurrentTab()
{
    switch (_currentTab) {
    case driveTab:
        return m_driveTab;
    case connectTab:
        // Made when first shown, then kept with its state.
        if (!m_connectTab) {
            m_connectTab = new KivConnectTab(m_tabs);
            m_tabs->addWidget(m_connectTab);
        }
        return m_connectTab;
    case settingsTab:
        return m_settingsTab;
    default:
        return m_emptyTab;
    }
}

// Pushes the page state out to the widgets. It may be called at any time and as often as needed,
// since it starts no request. The rows themselves are not part of it: _loadDriveItems and
// _switchDrive hand them over with setItems, so a tab change leaves the list alone.
void KivDashboardPage::_rebuild()
{
    const WebDAVService &drive = WebDAVService::instance();
    const QString label = drive.label().value_or(QString());
    // A drive without a label, or with an empty one, is shown by its user name, and with neither
    // the subtitle is empty.
    m_subtitle->setText(!label.isEmpty() ? label : drive.username().value_or(QString()));

    m_tabs->setCurrentWidget(_buildCurrentTab());
    const ColorScheme &colors = LumenoTheme::current().colors;
    const Symbol symbols[] = {Symbol::folder, Symbol::robot, Symbol::gear};
    for (int i = 0; i < m_tabButtons.size(); ++i) {
        const bool selected = i == _currentTab;
        // Qt ignores setChecked(false) on the checked button of an auto-exclusive group. Going
        // from tab 0 to tab 2, button 0 therefore goes off when the loop reaches button 2 and
        // checks it.
        m_tabButtons[i]->setChecked(selected);
        m_tabButtons[i]->setIcon(Symbols::icon(symbols[i], selected ? colors.primary : colors.onSurfaceVariant, 24, selected));
    }
    m_addButton->setVisible(_currentTab == driveTab);
    m_addButton->raise();

    KivDriveTabView view;
    view.currentPath = currentPath_;
    view.loading = loading_;
    const QString username = drive.username().value_or(QString());
    // The placeholder goes to the drive tab alone; the settings tab below gets the real user name,
    // even when it is empty.
    view.siteName = username.isEmpty() ? kPlaceholderSiteName : username;
    view.usedBytes = kiv::detail::usedBytes(quota_, items_);
    view.limitBytes = kiv::detail::headerStorageLimit(plan_, planName_);
    view.planName = planName_;
    view.itemCount = int(items_.size());
    view.holdsIndex = kiv::detail::holdsIndexHtml(items_);
    m_driveTab->showView(view);

    m_settingsTab->showStatus(drive.baseUrl().value_or(QString()), username, planName_,
                              kiv::detail::settingsStorageLimit(plan_, planName_));
}

void KivDashboardPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    _placeAddButton();
}

// Puts the button in the lower right corner of the tab stack. With the stack at x 0 and 400 wide,
// right() is 399, so the button's left edge lands at 399 - 56 - 20 = 323.
void KivDashboardPage::_placeAddButton()
{
    const QRect area = m_tabs->geometry();
    m_addButton->move(area.right() - kAddButtonSize - 20, area.bottom() - kAddButtonSize - 20);
    m_addButton->raise();
}

// Lists the files first and asks for plan and quota after that, so the rows don't wait for the
// account data. The second task is not awaited; it runs on by itself and redraws when it ends.
QCoro::Task<> KivDashboardPage::_initDashboard()
{
    QPointer<KivDashboardPage> self(this);
    co_await _loadDriveItems();
    if (self)
        _refreshPlanAndQuota();
}

// Lists the current folder and stores the result if no later listing has started. With listings 1
// and 2 under way, an answer to 1 finds m_listingSerial at 2 and is dropped. It leaves loading_
// set, because listing 2 is still running and clears it at its own end.
QCoro::Task<> KivDashboardPage::_loadDriveItems()
{
    QPointer<KivDashboardPage> self(this);
    const quint64 serial = ++m_listingSerial;
    // Copied before the wait, since currentPath_ can move on while the request is under way.
    const QString path = currentPath_;
    loading_ = true;
    _rebuild();
    std::optional<QList<WebDAVItem>> listed;
    QString failure;
    try {
        listed = co_await WebDAVService::instance().listItems(path);
    } catch (...) {
        failure = Diagnostics::errorText(std::current_exception());
    }
    // A newer listing has started since: its result is the one to show.
    if (!self || serial != m_listingSerial)
        co_return;
    if (listed) {
        // Without an earlier listing m_listedPath is empty and compares unequal, so the first rows
        // start with no kept place.
        items_ = *listed;
        // A reload of the folder on screen keeps the user's place in it.
        m_driveTab->setItems(items_, m_listedPath == path);
        m_listedPath = path;
    } else {
        // The breadcrumb goes back to the folder whose entries are still shown, so that an upload
        // or a new folder lands where the user sees it.
        if (m_listedPath && *m_listedPath != path)
            currentPath_ = *m_listedPath;
        // Example: with "/" listed, a failed step into "/docs" sets the path back to "/" and keeps
        // its rows. If nothing has been listed yet, the path stays as it is.
        showAppSnack(this, S::of(this).get(QStringLiteral("kivReadDriveFailed")).replace(QStringLiteral("{error}"), failure));
    }
    loading_ = false;
    _rebuild();
}

// Fetches plan and quota together and stores them in one go, so a redraw never shows a new plan
// beside an old quota from this method.
QCoro::Task<> KivDashboardPage::_refreshPlanAndQuota()
{
    QPointer<KivDashboardPage> self(this);
    const quint64 serial = ++m_planSerial;
    // Both start at once; neither raises.
    QCoro::Task<std::optional<KivPlan>> planRequest = KivService::fetchPlanStatus();
    QCoro::Task<std::optional<WebDAVQuota>> quotaRequest = WebDAVService::instance().fetchQuota();
    // Waiting in turn costs no extra time, as a QCoro task runs from the moment it is created.
    const std::optional<KivPlan> plan = co_await std::move(planRequest);
    const std::optional<WebDAVQuota> quota = co_await std::move(quotaRequest);
    if (!self || serial != m_planSerial)
        co_return;
    plan_ = plan;
    quota_ = quota;
    // When no plan came back, the last known name stays on show, which is "free" at the start.
    if (plan_)
        planName_ = plan_->plan;
    _rebuild();
}

// Opens the picker on top of this page and waits for its answer. The picker pops itself with true
// once a site is connected; any other way back leaves path, rows and plan as they were.
QCoro::Task<> KivDashboardPage::_switchDrive()
{
    QPointer<KivDashboardPage> self(this);
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        co_return;
    const QVariant answer = co_await navigator->push(new KivDriveConnectPage());
    // The type is tested before the value because toBool also converts other types, such as a
    // non-empty string.
    if (!self || answer.metaType().id() != QMetaType::Bool || !answer.toBool())
        co_return;
    currentPath_ = QStringLiteral("/");
    // Forgetting the listed folder keeps a failed first listing from sending the path back to a
    // folder of the previous site.
    m_listedPath.reset();
    // The last site's rows belong to another drive: none of them may stand under this one.
    items_.clear();
    m_driveTab->setItems(items_, false);
    _rebuild();
    co_await _loadDriveItems();
    if (self)
        _refreshPlanAndQuota();
}

// Logs out first and swaps in the picker afterwards, so the picker starts without the old drive
// login.
QCoro::Task<> KivDashboardPage::_disconnect()
{
    QPointer<KivDashboardPage> self(this);
    co_await WebDAVService::instance().logout();
    if (!self)
        co_return;
    if (Navigator *navigator = Navigator::of(this))
        navigator->replace(new KivDriveConnectPage());
}

// Shows the upload and new-folder choices and acts after the sheet has closed. Closing it without
// a choice leaves the code at 0 and starts nothing.
QCoro::Task<> KivDashboardPage::_showAddSheet()
{
    QPointer<KivDashboardPage> self(this);
    const S s = S::of(this);
    auto *content = new QWidget();
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto *sheet = new BottomSheet(content, this);
    sheet->setObjectName(QStringLiteral("addSheet"));
    // The dashboard's sheets take the theme's surface colour.
    sheet->panel()->setProperty("surface", true);
    const ColorScheme &colors = LumenoTheme::current().colors;
    struct Entry {
        Symbol symbol;
        const char *key;
        int code;
    };
    const Entry entries[] = {{Symbol::file, "kivUploadFile", 1}, {Symbol::folder, "kivNewFolder", 2}};
    // Shared between this coroutine and the button handlers, so the value stays valid whichever of
    // them ends first. Tapping the second entry stores 2, and the code below then creates a
    // folder.
    auto chosen = std::make_shared<int>(0);
    for (const Entry &entry : entries) {
        auto *button = new QPushButton(Symbols::icon(entry.symbol, colors.primary, 22), s.get(QLatin1String(entry.key)),
                                       content);
        button->setObjectName(QLatin1String(entry.key));
        button->setProperty("role", "sheetEntry");
        button->setIconSize(QSize(22, 22));
        connect(button, &QPushButton::clicked, sheet, [sheet, chosen, code = entry.code] {
            *chosen = code;
            sheet->dismiss();
        });
        layout->addWidget(button);
    }
    co_await BottomSheet::showAndWait(sheet);
    if (!self)
        co_return;
    if (*chosen == 1)
        _pickAndUploadFile();
    else if (*chosen == 2)
        _createFolder();
}

// Moves to the folder of the tapped breadcrumb. The path changes before the answer is in, so the
// breadcrumb reacts at once; _loadDriveItems puts it back if the listing fails.
void KivDashboardPage::_goTo(int crumbIndex)
{
    const QString target = kiv::detail::crumbTarget(currentPath_, crumbIndex);
    // Tapping the folder already open does not reload it; that is left to the refresh actions.
    if (target == currentPath_)
        return;
    currentPath_ = target;
    _rebuild();
    _loadDriveItems();
}
