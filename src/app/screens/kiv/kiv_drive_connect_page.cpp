/*
 * Lists the account's sites and lets the user open one in the app or mount it as a disk. _load
 * fills m_sites, _rebuild picks one of four bodies from the page state, and _updateCards gives
 * each card its look. Card signals lead to the mount functions, while _connect opens a site and
 * _openDrive hands over to the dashboard. Work that resumes after a wait first tests a QPointer
 * and usually _isShown, since the page may be gone or already leaving. m_loadGeneration,
 * m_openingPageId and m_loggingOut keep overlapping loads, openings and logouts apart.
 */
#include "screens/kiv/kiv_drive_connect_page.h"

#include "common/adaptive_alert_dialog.h"
#include "common/app_scroll_behavior.h"
#include "common/app_snack.h"
#include "common/icon_badge.h"
#include "common/plain_label.h"
#include "common/message_block.h"
#include "common/navigator.h"
#include "common/progress_mark.h"
#include "common/pull_to_refresh.h"
#include "common/tinted_icon.h"
#include "localization/localization.h"
#include "platform/launch_at_login_service.h"
#include "screens/auth/welcome_page.h"
#include "screens/kiv/kiv_dashboard_page.h"
#include "screens/kiv/kiv_drive_connect_site_card.h"
#include "services/cart_store.h"
#include "services/cloud_drive_service.h"
#include "services/desktop_mount_service.h"
#include "services/page_store.h"
#include "services/profile_store.h"
#include "services/session_manager.h"
#include "services/social_auth_service.h"
#include "services/website_service.h"
#include "theme/workspace_colors.h"
#include "utils/diagnostics.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int kContentWidth = 640;

// Starts at the parent, so the widget itself is not considered, and gives null when the page
// stands outside a navigator.
Navigator *enclosingNavigator(const QWidget *widget)
{
    for (QWidget *w = widget->parentWidget(); w; w = w->parentWidget())
        if (auto *navigator = qobject_cast<Navigator *>(w))
            return navigator;
    return nullptr;
}

// Made without a parent; the layout it is put into gives it one.
QToolButton *headerAction(const QString &objectName)
{
    auto *button = new QToolButton();
    button->setObjectName(objectName);
    button->setProperty("kivRole", QStringLiteral("headerAction"));
    button->setIconSize(QSize(22, 22));
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::StrongFocus);
    return button;
}

} // namespace

// The header comes first because _rebuild updates its labels and buttons, and the body is then
// added below it. The page shows a body at once, while the site list and the launch setting arrive
// later, each on its own.
KivDriveConnectPage::KivDriveConnectPage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("kivDriveConnectPage"));
    setProperty("kivRole", QStringLiteral("backdrop"));
    setFocusPolicy(Qt::StrongFocus);

    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_layout->addWidget(_header());

    // The desktop form of pull-to-refresh.
    for (const QKeySequence &keys : {QKeySequence(Qt::Key_F5), QKeySequence(Qt::CTRL | Qt::Key_R)}) {
        auto *shortcut = new QShortcut(keys, this);
        connect(shortcut, &QShortcut::activated, this, [this] { _load(); });
    }

    _rebuild();
    _load();
    _loadLaunchAtLogin();
}

KivDriveConnectPage::~KivDriveConnectPage() = default;

// Gives the living cards in their order on screen, which _moveCardFocus counts on.
QList<KivSiteCard *> KivDriveConnectPage::siteCards() const
{
    QList<KivSiteCard *> cards;
    for (const QPointer<KivSiteCard> &card : m_cards)
        if (card)
            cards.append(card);
    return cards;
}

QString KivDriveConnectPage::_t(const QString &key) const
{
    return S::of(this).get(key);
}

void KivDriveConnectPage::_showError(const QString &message)
{
    showAppSnack(this, message, WorkspaceColors::danger());
}

// Tells whether results may still change this page or start something from it. Being covered by
// another route counts as shown, since the page just has to be in the navigator. m_left comes
// first: it is set before navigation starts, when the page can still be in the stack.
bool KivDriveConnectPage::_isShown() const
{
    if (m_left)
        return false;
    if (const Navigator *navigator = enclosingNavigator(this))
        return navigator->indexOf(this) >= 0;
    return isVisible();
}

// ---- Look

void KivDriveConnectPage::paintEvent(QPaintEvent *)
{
    // The gradient is cached in device pixels and redrawn when the size or the screen scale
    // changes. A page of 800 by 600 at scale 2 gets a pixmap of 1600 by 1200, while the painter
    // keeps working in the 800 by 600 coordinates.
    if (m_backdrop.size() != size() * devicePixelRatioF()) {
        m_backdrop = QPixmap(size() * devicePixelRatioF());
        m_backdrop.setDevicePixelRatio(devicePixelRatioF());
        QPainter painter(&m_backdrop);
        QLinearGradient gradient(0, 0, 0, height());
        gradient.setColorAt(0, WorkspaceColors::backdropTop());
        gradient.setColorAt(1, WorkspaceColors::backdropBottom());
        painter.fillRect(rect(), gradient);
    }
    QPainter(this).drawPixmap(0, 0, m_backdrop);
}

// Built once and kept through all body changes. What can change later (email, tooltips, the launch
// icon) is left to _updateHeader, so the launch button has no icon until then.
QWidget *KivDriveConnectPage::_header()
{
    using namespace WorkspaceColors;
    auto *header = new QWidget();
    header->setObjectName(QStringLiteral("pickerHeader"));

    auto *chip = new QFrame();
    chip->setObjectName(QStringLiteral("accountChip"));
    chip->setProperty("kivRole", QStringLiteral("accountChip"));
    chip->setAttribute(Qt::WA_StyledBackground);
    auto *accountIcon = new QLabel();
    accountIcon->setPixmap(TintedIcon::pixmap(QStringLiteral(":/picker_icons/account.svg"), onBackdropPale(), 18, devicePixelRatioF()));
    m_email = pickerLabel(QString(), QStringLiteral("accountEmail"), false);
    m_email->setObjectName(QStringLiteral("accountEmail"));
    auto *chipRow = new QHBoxLayout(chip);
    chipRow->setContentsMargins(10, 6, 14, 6);
    chipRow->setSpacing(8);
    chipRow->addWidget(accountIcon);
    chipRow->addWidget(m_email);
    m_accountChip = chip;

    m_launchButton = headerAction(QStringLiteral("launchAtLoginButton"));
    connect(m_launchButton, &QToolButton::clicked, this, [this] { _toggleLaunchAtLogin(); });
    m_logoutButton = headerAction(QStringLiteral("logoutButton"));
    m_logoutButton->setIcon(TintedIcon::icon(QStringLiteral(":/picker_icons/logout.svg"), onBackdropPale(), 22));
    connect(m_logoutButton, &QToolButton::clicked, this, [this] { _logout(); });

    auto *topRow = new QHBoxLayout();
    topRow->setSpacing(6);
    topRow->addWidget(chip);
    topRow->addStretch(1);
    topRow->addWidget(m_launchButton);
    topRow->addWidget(m_logoutButton);

    auto *cloud = new IconBadge(72, 36);
    cloud->setLook(QStringLiteral(":/picker_icons/cloud.svg"), accent(), tinted(accent(), 46));

    auto *title = pickerLabel(QStringLiteral("Lumeno Kiv"), QStringLiteral("pickerTitle"), false);
    title->setAlignment(Qt::AlignHCenter);
    auto *subtitle = pickerLabel(_t(QStringLiteral("kivPickSite")), QStringLiteral("pickerSubtitle"), false);
    subtitle->setAlignment(Qt::AlignHCenter);
    subtitle->setWordWrap(true);

    auto *layout = new QVBoxLayout(header);
    layout->setContentsMargins(20, 16, 16, 18);
    layout->setSpacing(6);
    layout->addLayout(topRow);
    layout->addSpacing(8);
    layout->addWidget(cloud, 0, Qt::AlignHCenter);
    layout->addSpacing(6);
    layout->addWidget(title);
    layout->addWidget(subtitle);
    return header;
}

// Runs with each _rebuild, so a profile that arrives late shows up at the next redraw.
void KivDriveConnectPage::_updateHeader()
{
    using namespace WorkspaceColors;
    const std::optional<Profile> &profile = ProfileStore::instance().profile();
    const QString email = profile ? profile->email.value_or(QString()) : QString();
    m_email->setText(email);
    // Without a profile or an email the whole chip goes, not just its text.
    m_accountChip->setVisible(!email.isEmpty());
    m_launchButton->setToolTip(_t(QStringLiteral("kivLaunchAtLogin")));
    m_launchButton->setIcon(m_launchAtLogin
                                ? TintedIcon::icon(QStringLiteral(":/picker_icons/rocket.svg"), accent(), 22)
                                : TintedIcon::icon(QStringLiteral(":/picker_icons/rocket_outline.svg"), onBackdropPale(), 22));
    m_launchButton->setProperty("on", m_launchAtLogin);
    m_logoutButton->setToolTip(_t(QStringLiteral("settingsLogout")));
}

// Brings header and body in line with the state. Loading wins over an error, an error over the
// list, so old sites still in m_sites stay hidden after a failed reload.
void KivDriveConnectPage::_rebuild()
{
    _updateHeader();
    const BodyKind kind = m_loading ? BodyKind::loading
                          : m_error ? BodyKind::error
                          : m_sites.isEmpty() ? BodyKind::empty
                                              : BodyKind::list;
    // A body of the same kind stays in place, which keeps scroll position, focus and running marks
    // when just a card's state changes. An error is built anew because its text may differ, and a
    // list when new sites have arrived.
    if (m_bodyKind == kind && kind != BodyKind::error && !(kind == BodyKind::list && m_sitesChanged)) {
        _updateCards();
        return;
    }
    // Must be set before _body runs, which reads it to choose what to build.
    m_bodyKind = kind;
    m_sitesChanged = false;
    if (m_bodyWidget) {
        // A button of the old body may be running the handler that got here.
        m_layout->removeWidget(m_bodyWidget);
        m_bodyWidget->hide();
        m_bodyWidget->deleteLater();
    }
    // The old cards live on until the event loop deletes them; clearing the list here keeps them
    // out of updates and focus moves.
    m_cards.clear();
    m_list = nullptr;
    m_bodyWidget = _body();
    m_layout->addWidget(m_bodyWidget, 1);
    _updateCards();
}

// Builds the body for m_bodyKind, which _rebuild must have set. The error case reads m_error,
// which holds a value whenever that kind was chosen. The list case leaves the switch and is built
// below it.
QWidget *KivDriveConnectPage::_body()
{
    using namespace WorkspaceColors;
    // Shared by the retry button, the refresh button and the pull gesture. It captures the page
    // alone, not the body, which _load replaces.
    const auto reload = [this] { _load(); };
    switch (*m_bodyKind) {
    case BodyKind::loading: {
        auto *page = new QWidget();
        page->setObjectName(QStringLiteral("sitesLoading"));
        auto *mark = new ProgressMark(36);
        mark->setColor(onBackdrop());
        auto *layout = new QVBoxLayout(page);
        layout->addWidget(mark, 0, Qt::AlignCenter);
        return page;
    }
    case BodyKind::error: {
        auto *block = new MessageBlock(QStringLiteral(":/picker_icons/wifi_off.svg"), onBackdropPale(),
                                       _t(QStringLiteral("kivLoadSitesFailed")), *m_error, _t(QStringLiteral("kivRetry")), reload);
        block->setObjectName(QStringLiteral("sitesError"));
        return block;
    }
    case BodyKind::empty: {
        auto *block = new MessageBlock(QStringLiteral(":/picker_icons/web_off.svg"), onBackdropPale(),
                                       _t(QStringLiteral("kivNoSites")), _t(QStringLiteral("kivNoSitesBody")),
                                       _t(QStringLiteral("kivRefresh")), reload);
        block->setObjectName(QStringLiteral("sitesEmpty"));
        return block;
    }
    case BodyKind::list:
        break;
    }

    // One light widget per site rather than a painted model: the backend gives at most one page
    // of 50 sites, and each card holds real buttons (focus, tooltip, accessibility) and a
    // running progress mark.
    auto *area = new QScrollArea();
    area->setObjectName(QStringLiteral("siteList"));
    area->setProperty("kivRole", QStringLiteral("siteList"));
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The cards take the focus and bring themselves into view; the area is no Tab stop of its own.
    area->setFocusPolicy(Qt::NoFocus);
    auto *column = new QWidget();
    auto *outer = new QHBoxLayout(column);
    outer->setContentsMargins(16, 4, 16, 24);
    auto *cardColumn = new QWidget();
    cardColumn->setMaximumWidth(kContentWidth);
    auto *cards = new QVBoxLayout(cardColumn);
    cards->setContentsMargins(0, 0, 0, 0);
    cards->setSpacing(10);
    // The cards take the width up to their maximum; what is left goes to both sides.
    outer->addStretch(1);
    // In a narrow window with 408 pixels to share, the stretches 1:100:1 give 4, 400 and 4. With
    // 968 pixels the cards stop at 640 and each side gets 164.
    outer->addWidget(cardColumn, 100);
    outer->addStretch(1);
    for (const Page &site : std::as_const(m_sites)) {
        auto *card = new KivSiteCard(site);
        // The handlers ask the card for its site when they run, and the connections end with the
        // card.
        connect(card, &KivSiteCard::tapped, this, [this, card] { _onCardTapped(card); });
        connect(card, &KivSiteCard::mountPressed, this, [this, card] { _askMount(card->site()); });
        connect(card, &KivSiteCard::mountedPressed, this, [this, card] { _showMountedSiteOptions(card->site()); });
        connect(card, &KivSiteCard::focusStep, this, [this, card](int step) { _moveCardFocus(card, step); });
        cards->addWidget(card);
        m_cards.append(card);
    }
    cards->addStretch(1);
    area->setWidget(column);
    AppScrollBehavior::apply(area);
    PullToRefresh::attach(area, reload);
    m_list = area;
    return area;
}

// Works out each card's look from the page state and the mount service, keeping nothing from the
// previous look. Call it after a change to the mounting, restoring, waiting, opening or logout
// state, or the cards go on showing the old one.
void KivDriveConnectPage::_updateCards()
{
    const DesktopMountService &mounts = DesktopMountService::instance();
    const QString mountLabel = _t(QStringLiteral("kivMountAsDisk"));
    const QString mountedLabel = _t(QStringLiteral("kivMountedLabel"));
    const QString noDomain = _t(QStringLiteral("kivNoDomainYet"));
    for (const QPointer<KivSiteCard> &card : std::as_const(m_cards)) {
        if (!card)
            continue;
        const QString &id = card->site().id;
        KivSiteCardLook look;
        look.mounted = mounts.isMountedPage(id);
        look.mounting = _mountPending(id);
        // With no site opening the optional is empty and compares unequal to any id.
        look.opening = m_openingPageId == id;
        look.mountRefused = m_loggingOut;
        card->setLook(look, mountLabel, mountedLabel, noDomain);
    }
}

// Moves the focus by step and stops at the ends without wrapping: with three cards, a step of 1
// from the last gives index 3 and is ignored.
void KivDriveConnectPage::_moveCardFocus(KivSiteCard *from, int step)
{
    const QList<KivSiteCard *> cards = siteCards();
    const int next = cards.indexOf(from) + step;
    if (next < 0 || next >= cards.size())
        return;
    cards[next]->setFocus(Qt::TabFocusReason);
    if (m_list)
        m_list->ensureWidgetVisible(cards[next]);
}

// ---- Loading

QCoro::Task<> KivDriveConnectPage::_load()
{
    // Starting a load outdates those before it. If F5 is pressed twice, the first answer carries
    // generation 1 while the page is at 2, so it is dropped and the second load ends the loading
    // state.
    const quint64 generation = ++m_loadGeneration;
    m_loading = true;
    m_error.reset();
    _rebuild();
    QPointer<KivDriveConnectPage> self(this);
    // Only the latest load may change the screen.
    const auto current = [&] { return self && self->_isShown() && generation == self->m_loadGeneration; };
    std::optional<QString> failure;
    try {
        QList<Page> sites = co_await WebsiteService::fetchTouchpoints();
        if (!current())
            co_return;
        m_sites = std::move(sites);
        // Tells _rebuild that a list body, if one is on screen, no longer matches m_sites.
        m_sitesChanged = true;
        m_loading = false;
        _rebuild();
        // Comes after the list is stored and shown, since _restoreMounts passes over ids that are
        // not in m_sites.
        co_await _restoreMounts();
    } catch (const std::exception &e) {
        failure = Diagnostics::errorText(e);
    }
    // A failure of an outdated load is not shown either, as a newer one may be about to succeed.
    if (!failure || !current())
        co_return;
    m_error = failure;
    m_loading = false;
    _rebuild();
}

// ---- Launch at login

QCoro::Task<> KivDriveConnectPage::_loadLaunchAtLogin()
{
    // Runs beside the site list, so a slow answer from the system doesn't delay the sites.
    QPointer<KivDriveConnectPage> self(this);
    try {
        const bool enabled = co_await LaunchAtLoginService::isEnabled();
        if (!self || !_isShown())
            co_return;
        m_launchAtLogin = enabled;
        _rebuild();
    } catch (const std::exception &) {
        // The button keeps showing the off state.
    }
}

QCoro::Task<> KivDriveConnectPage::_toggleLaunchAtLogin()
{
    // The wish is fixed before the wait as the opposite of what the button shows. The button
    // changes after the system has accepted it, so on failure it goes on showing the earlier
    // state.
    const bool wanted = !m_launchAtLogin;
    QPointer<KivDriveConnectPage> self(this);
    std::optional<QString> failure;
    try {
        co_await LaunchAtLoginService::setEnabled(wanted);
    } catch (const std::exception &e) {
        failure = Diagnostics::errorText(e);
    }
    if (!self || !_isShown())
        co_return;
    if (failure) {
        _showError(*failure);
        co_return;
    }
    m_launchAtLogin = wanted;
    _rebuild();
    showAppSnack(this, _t(wanted ? QStringLiteral("kivLaunchAtLoginOn") : QStringLiteral("kivLaunchAtLoginOff")));
}

// ---- Opening a site in the app

QCoro::Task<> KivDriveConnectPage::_connect(Page site, bool rotate)
{
    // One site at a time: an open that finished after another would leave the drive client on a
    // different site than the dashboard that the first one showed.
    if (m_openingPageId)
        co_return;
    // Set before the first wait, so a second tap already finds it and returns. The signal keeps an
    // open mounted-site sheet from offering to explore meanwhile.
    m_openingPageId = site.id;
    Q_EMIT siteOpeningChanged(true);
    _rebuild();
    QPointer<KivDriveConnectPage> self(this);
    std::optional<CloudDriveException> driveFailure;
    std::optional<QString> otherFailure;
    try {
        co_await CloudDriveService::connect(site.title, site.id, rotate);
    } catch (const CloudDriveException &e) {
        driveFailure = e;
    } catch (const std::exception &e) {
        otherFailure = Diagnostics::errorText(e);
    }
    if (!self || !_isShown())
        co_return;
    if (!driveFailure && !otherFailure) {
        // The id is left set on success, so no other site can be opened while the page is leaving.
        _openDrive();
        co_return;
    }
    // Must be cleared before the rotation question: _askRotation calls _connect again, which
    // returns at once while an id is set.
    m_openingPageId.reset();
    Q_EMIT siteOpeningChanged(false);
    _rebuild();
    if (driveFailure && driveFailure->failure() == CloudDriveFailure::needsRotation)
        co_await _askRotation(site, driveFailure->message());
    else
        _showError(driveFailure ? driveFailure->message() : *otherFailure);
}

// Repeats the opening with a new token once the user agrees. If that attempt asks for rotation
// too, _connect leads back here, so each new token needs its own consent.
QCoro::Task<> KivDriveConnectPage::_askRotation(Page site, QString message)
{
    QPointer<KivDriveConnectPage> self(this);
    const bool generate = co_await _confirmRotation(message);
    if (generate && self && _isShown())
        co_await _connect(site, true);
}

// Used for opening and for mounting alike. The service's own message comes first, then the general
// explanation after a blank line.
QCoro::Task<bool> KivDriveConnectPage::_confirmRotation(QString message)
{
    co_return co_await AdaptiveAlertDialog::confirm(this, _t(QStringLiteral("kivGenerateTokenTitle")),
                                                    message + QStringLiteral("\n\n") + _t(QStringLiteral("kivGenerateTokenBody")),
                                                    _t(QStringLiteral("kivCancel")), _t(QStringLiteral("kivGenerate")));
}

// Leaves the picker for the dashboard in one of three ways. In the stack dashboard, picker it pops
// itself and the waiting dashboard goes on. As the top route without a dashboard below, it is
// replaced by a new one. With another route above it, its own route is removed and the new
// dashboard is pushed on top.
void KivDriveConnectPage::_openDrive()
{
    Navigator *navigator = enclosingNavigator(this);
    const int index = navigator ? navigator->indexOf(this) : -1;
    if (index < 0)
        return;
    // Set ahead of the navigation so that loads and mounts still waiting see the page as gone and
    // touch nothing.
    m_left = true;
    // The dashboard's site switch pushes the picker straight on top of itself and waits for true.
    if (navigator->routeAt(index) == this && index > 0 && qobject_cast<KivDashboardPage *>(navigator->routeAt(index - 1))) {
        // The true is the answer _switchDrive waits for; without it the dashboard would keep the
        // old path and rows.
        navigator->popRoute(this, true);
        return;
    }
    // The route can be a widget that contains the page, so the route is what gets removed, not the
    // page.
    QWidget *route = navigator->routeAt(index);
    if (route == navigator->top()) {
        navigator->replace(new KivDashboardPage(0));
    } else {
        navigator->popRoute(route);
        navigator->push(new KivDashboardPage(0));
    }
}

// ---- Logout

QCoro::Task<> KivDriveConnectPage::_logout()
{
    // Asks first, then ends the mounts, the session and the stored account data, and goes to the
    // welcome page. m_loggingOut is tested after the question because another logout may have
    // started while it was open.
    QPointer<KivDriveConnectPage> self(this);
    const bool confirmed = co_await AdaptiveAlertDialog::confirm(
        this, _t(QStringLiteral("settingsLogout")), _t(QStringLiteral("authLogoutConfirm")), _t(QStringLiteral("kivCancel")),
        _t(QStringLiteral("settingsLogout")), true);
    if (!confirmed || !self || !_isShown() || m_loggingOut)
        co_return;
    // From here _askMount refuses new mounts, and a mount still fetching its credentials is
    // stopped by _accountStillSignedIn.
    m_loggingOut = true;
    // What waits its turn is dropped: the account's mounts end here.
    m_waitingMounts.clear();
    _signalMountHeldBack();
    _updateCards();

    // Each step waits for the one before; a failure stops there and what is done stays done.
    std::optional<QString> failure;
    try {
        // Unmounting comes first: if it fails, the session is untouched and the user stays signed
        // in with the mounts still listed.
        co_await DesktopMountService::instance().unmountAll();
        co_await SocialAuthService::signOut();
        co_await SessionManager::clearSession();
        co_await ProfileStore::instance().clear();
        co_await PageStore::instance().clear();
        co_await CartStore::instance().clear();
    } catch (const std::exception &e) {
        failure = Diagnostics::errorText(e);
    }
    if (!self)
        co_return;
    if (failure) {
        // Mounting is allowed again after a failed logout, but the requests dropped above don't
        // come back and must be tapped anew.
        m_loggingOut = false;
        _signalMountHeldBack();
        if (_isShown()) {
            _rebuild();
            _showError(*failure);
        }
        co_return;
    }
    if (!_isShown())
        co_return;
    // Falls back to the root navigator when the page stands in none, so the welcome page can still
    // take over.
    Navigator *navigator = enclosingNavigator(this);
    if (!navigator)
        navigator = Navigator::root();
    if (!navigator)
        co_return;
    m_left = true;
    // The whole stack goes, so no dashboard of the old account is left underneath.
    navigator->replaceAll(new WelcomePage());
}
