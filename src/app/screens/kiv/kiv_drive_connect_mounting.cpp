// The site picker's mounting: the mount control's actions, the restore of remembered mounts,
// the mount-error dialog and the mounted-site sheet.
#include "screens/kiv/kiv_drive_connect_page.h"

#include "common/adaptive_alert_dialog.h"
#include "common/adaptive_dialog.h"
#include "common/app_snack.h"
#include "common/bottom_sheet.h"
#include "localization/localization.h"
#include "screens/kiv/kiv_drive_connect_site_card.h"
#include "screens/kiv/kiv_mounted_site_sheet.h"
#include "services/agent_prompt.h"
#include "services/cloud_drive_service.h"
#include "services/desktop_mount_service.h"
#include "services/session_manager.h"
#include "utils/diagnostics.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>

namespace {

DesktopMountService &mounts()
{
    return DesktopMountService::instance();
}

// A missing domain and one of blanks alone both come out as an empty string, so callers have one
// case to test.
QString trimmedDomain(const Page &site)
{
    return site.domain.value_or(QString()).trimmed();
}

} // namespace

// Counts a running mount, restore or unmount for as long as the returned token lives. The caller
// keeps it as a local, so the count drops on every way out, early returns and exceptions included.
// The first holder and the last release refresh the cards and the held-back signal; those in
// between change the number alone.
std::shared_ptr<void> KivDriveConnectPage::_holdMountRequests()
{
    if (m_mountOperations++ == 0) {
        _signalMountHeldBack();
        _updateCards();
    }
    QPointer<KivDriveConnectPage> self(this);
    // The deleter keeps its own guarded pointer, because a coroutine can outlive the page; then
    // just the token is freed and no count is touched.
    return std::shared_ptr<void>(new int(0), [self](int *token) {
        delete token;
        if (!self || --self->m_mountOperations > 0)
            return;
        // The next waiting mount starts from the event loop, not inside the frame that ends here.
        if (!self->m_waitingMounts.isEmpty() && !self->m_loggingOut)
            QTimer::singleShot(0, self.data(), [self] { self->_runNextWaitingMount(); });
        self->_signalMountHeldBack();
        self->_updateCards();
    });
}

// Emits on a change alone, comparing with the value last sent, so callers may call it after any
// step that could matter.
void KivDriveConnectPage::_signalMountHeldBack()
{
    const bool heldBack = _mountHeldBack();
    if (heldBack == m_mountHeldBackSignalled)
        return;
    m_mountHeldBackSignalled = heldBack;
    Q_EMIT mountHeldBackChanged(heldBack);
}

// True while the site is being mounted, restored or waiting its turn. It drives the progress mark
// on the cards and keeps _askMount from queueing a site twice.
bool KivDriveConnectPage::_mountPending(const QString &pageId) const
{
    return m_mountingPageId == pageId || m_restoringPageIds.contains(pageId)
           || std::any_of(m_waitingMounts.begin(), m_waitingMounts.end(), [&pageId](const Page &site) { return site.id == pageId; });
}

bool KivDriveConnectPage::_isListed(const QString &pageId) const
{
    return std::any_of(m_sites.begin(), m_sites.end(), [&pageId](const Page &site) { return site.id == pageId; });
}

// Starts a mount or puts it in the queue. Tapping A, B and B again mounts A, queues B once and
// ignores the third tap, since B is pending by then. During logout requests are dropped.
void KivDriveConnectPage::_askMount(const Page &site)
{
    if (m_loggingOut || _mountPending(site.id))
        return;
    if (!_mountHeldBack()) {
        _mount(site);
        return;
    }
    // One rclone restart at a time: this one waits, and its card shows so at once.
    m_waitingMounts.append(site);
    _updateCards();
}

// Starts the oldest waiting mount that still makes sense. With B and C waiting and B mounted in
// the meantime, B is skipped and C starts. One mount is started per call; its own hold brings the
// next call when it is released.
void KivDriveConnectPage::_runNextWaitingMount()
{
    if (_mountRunning())
        return; // the one running now starts the next when it ends
    while (!m_waitingMounts.isEmpty()) {
        const Page site = m_waitingMounts.takeFirst();
        if (!_isShown()) {
            // Once the picker has left, nobody is there to see the outcome, so the whole queue is
            // dropped.
            m_waitingMounts.clear();
            break;
        }
        // A reload may have taken the site off the list since it was queued.
        if (!_isListed(site.id) || mounts().isMountedPage(site.id))
            continue;
        _mount(site);
        return;
    }
    // Reached when no mount was started: entries have left the queue, so their cards must lose the
    // progress mark.
    _signalMountHeldBack();
    _updateCards();
}

void KivDriveConnectPage::_onCardTapped(KivSiteCard *card)
{
    if (card->look().opening)
        return;
    if (card->look().mounted)
        _showMountedSiteOptions(card->site());
    else
        _askMount(card->site());
}

// Mounts again the remembered sites that are listed and not mounted, as the last step of _load. It
// gives way to a mount that is already holding requests back. Failures on the way to a mount give
// no message.
QCoro::Task<> KivDriveConnectPage::_restoreMounts()
{
    QPointer<KivDriveConnectPage> self(this);
    const QStringList remembered = co_await DesktopMountService::rememberedPageIds();
    if (remembered.isEmpty() || !self || !_isShown() || _mountHeldBack())
        co_return;
    QStringList restoring;
    for (const QString &id : remembered) {
        // Remembered A, B, A with B already mounted leaves just A: mounted, unlisted and repeated
        // ids fall out.
        if (_isListed(id) && !mounts().isMountedPage(id) && !restoring.contains(id))
            restoring.append(id);
    }
    if (restoring.isEmpty())
        co_return;
    // The cards being restored show their progress mark until the restore ends.
    m_restoringPageIds = restoring;
    // Taken after the ids are stored, because the first hold redraws the cards and they should
    // show their marks then. The guard below is declared later and so destroyed earlier: the ids
    // are gone when the hold is released and redraws the cards.
    const auto hold = _holdMountRequests();
    const auto restored = qScopeGuard([self] {
        if (self)
            self->m_restoringPageIds.clear();
    });
    // Sites are resolved one by one, so a single failure costs that site and the rest still mount.
    QList<DriveCredentials> credentials;
    for (const QString &id : restoring) {
        try {
            credentials.append(co_await CloudDriveService::resolve(id));
        } catch (const std::exception &) {
            // That site stays unmounted, without a message.
            if (!self)
                co_return;
            // Removed at once so that this card stops showing progress while the others go on.
            m_restoringPageIds.removeOne(id);
            _updateCards();
        }
    }
    if (credentials.isEmpty())
        co_return;
    // Once the picker has left, the restore mounts nothing.
    if (!self || !_isShown())
        co_return;
    bool signedIn = false;
    try {
        signedIn = co_await _accountStillSignedIn(self);
    } catch (const std::exception &) {
        // Silent like the rest of the restore; nothing is mounted.
    }
    if (!signedIn || !self || !_isShown())
        co_return;
    try {
        // All sites go into one call instead of one mount each.
        co_await mounts().mountSites(credentials);
    } catch (const std::exception &) {
        // Silent: the cards show what is mounted.
    }
    if (self && _isShown()) {
        m_restoringPageIds.clear();
        _rebuild();
    }
}

// Tells whether a mount may still go ahead, looking at the logout flag both before and after the
// wait, since a logout can start in between. It works through the guarded pointer alone; if the
// page is gone, the stored session decides.
QCoro::Task<bool> KivDriveConnectPage::_accountStillSignedIn(QPointer<KivDriveConnectPage> page)
{
    if (page && page->m_loggingOut)
        co_return false;
    // A store that cannot be read fails the mount with its reason rather than mounting blind.
    const bool stored = co_await SessionManager::hasStoredSession();
    co_return stored && !(page && page->m_loggingOut);
}

// Mounts one site and shows its sheet, or handles the failure. The site comes by value because
// callers pass locals and card data that may be gone after the first wait.
QCoro::Task<> KivDriveConnectPage::_mount(Page site)
{
    if (_mountRunning())
        co_return;
    // The card shows its progress mark from the tap on, also while the blockers are looked up.
    m_mountingPageId = site.id;
    // Kept until the coroutine ends, so it also covers _mountRotating, which takes no hold of its
    // own.
    const auto hold = _holdMountRequests();
    QPointer<KivDriveConnectPage> self(this);
    const QList<MountBlocker> blockers = co_await mounts().blockers();
    if (!self || !_isShown())
        co_return;
    if (blockers.contains(MountBlocker::rcloneMissing)) {
        // Cleared before the redraw, as _mountPending would otherwise keep the progress mark on.
        m_mountingPageId.reset();
        _updateCards();
        _showError(_t(QStringLiteral("kivMountNeedsRclone")));
        co_return;
    }
    _rebuild();

    // The outcome is noted here and handled after the try block, because C++ does not allow
    // co_await inside a catch handler and the rotation path needs it.
    std::optional<CloudDriveException> driveFailure;
    std::optional<QString> otherFailure;
    bool signedOut = false;
    try {
        const DriveCredentials credentials = co_await CloudDriveService::resolve(site.id);
        // Asked after the credentials have arrived and right before mounting, so a logout begun
        // during that wait stops the mount. No message is shown in that case.
        signedOut = !co_await _accountStillSignedIn(self);
        if (!signedOut)
            co_await mounts().mountSite(credentials);
    } catch (const CloudDriveException &e) {
        driveFailure = e;
    } catch (const std::exception &e) {
        otherFailure = Diagnostics::errorText(e);
    }
    if (!self)
        co_return;
    if (_isShown() && !signedOut) {
        if (!driveFailure && !otherFailure)
            _showMountedSiteOptions(site);
        else if (driveFailure && driveFailure->failure() == CloudDriveFailure::needsRotation)
            co_await _mountRotating(site, driveFailure->message());
        else if (driveFailure)
            _showError(driveFailure->message());
        else
            _showMountError(*otherFailure);
    }
    // Also runs after a declined rotation, where _mountRotating returns without clearing the id.
    if (self && _isShown()) {
        m_mountingPageId.reset();
        _rebuild();
    }
}

// Second attempt after the user has agreed to a new token. Any failure here ends in the error
// dialog, even another request for rotation, so the question is not repeated.
QCoro::Task<> KivDriveConnectPage::_mountRotating(Page site, QString message)
{
    QPointer<KivDriveConnectPage> self(this);
    const bool generate = co_await _confirmRotation(message);
    if (!generate || !self || !_isShown())
        co_return;
    m_mountingPageId = site.id;
    _rebuild();
    std::optional<QString> failure;
    bool signedOut = false;
    try {
        const DriveCredentials credentials = co_await CloudDriveService::resolve(site.id, true);
        signedOut = !co_await _accountStillSignedIn(self);
        if (!signedOut)
            co_await mounts().mountSite(credentials);
    } catch (const std::exception &e) {
        failure = Diagnostics::errorText(e);
    }
    if (!self || !_isShown())
        co_return;
    if (failure)
        _showMountError(*failure);
    else if (!signedOut)
        _showMountedSiteOptions(site);
    m_mountingPageId.reset();
    _rebuild();
}

// Shows the full error text in a selectable field that scrolls once it outgrows 240 pixels, since
// mount errors can be too long for a snack.
QCoro::Task<> KivDriveConnectPage::_showMountError(QString text)
{
    auto *dialog = new AdaptiveAlertDialog(_t(QStringLiteral("kivMountFailed")), this);
    dialog->setObjectName(QStringLiteral("mountErrorDialog"));
    dialog->setFixedWidth(520);
    auto *details = new QPlainTextEdit(text);
    details->setObjectName(QStringLiteral("mountErrorText"));
    details->setProperty("kivRole", QStringLiteral("errorText"));
    details->setReadOnly(true);
    details->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    details->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    details->setMinimumHeight(120);
    details->setMaximumHeight(240);
    dialog->addContent(adaptiveDialogContent(details));
    dialog->addAction(adaptiveDialogAction(QStringLiteral("Copy"), [dialog, text] {
        QGuiApplication::clipboard()->setText(text);
        showAppSnack(dialog, QStringLiteral("Copied to the clipboard"));
    }));
    dialog->addAction(adaptiveDialogAction(_t(QStringLiteral("kivCancel")), [dialog] { dialog->reject(); }, true));
    co_await AdaptiveAlertDialog::ask(dialog);
}

// ---- The mounted-site sheet

void KivDriveConnectPage::_showMountedSiteOptions(const Page &site)
{
    auto *content = new KivMountedSiteSheet(site.title, trimmedDomain(site), [this](const QString &key) { return _t(key); });
    // The current state is set by hand here and again for exploring below, because the connected
    // signals report later changes alone.
    content->setUnmountHeldBack(_mountHeldBack());
    // A mount that waited its turn may end while the sheet of the one before is still open.
    if (auto *earlier = qobject_cast<BottomSheet *>(m_sheet.data()))
        earlier->dismiss();
    auto *sheet = new BottomSheet(content, this);
    sheet->setObjectName(QStringLiteral("mountedSiteSheet"));
    m_sheet = sheet;
    connect(this, &KivDriveConnectPage::mountHeldBackChanged, content, &KivMountedSiteSheet::setUnmountHeldBack);
    content->setExploreHeldBack(m_openingPageId.has_value());
    connect(this, &KivDriveConnectPage::siteOpeningChanged, content, &KivMountedSiteSheet::setExploreHeldBack);
    // The sheet's handlers act on this page, so the sheet closes when the page is destroyed.
    connect(this, &QObject::destroyed, sheet, &BottomSheet::dismiss);
    // The site is captured by copy, so the action works on the site the sheet was opened for even
    // if the list is reloaded meanwhile.
    connect(content, &KivMountedSiteSheet::chosen, this, [this, sheet, site](KivMountedSiteSheet::Action action) {
        sheet->dismiss();
        _runSheetAction(int(action), site);
    });
    BottomSheet::showAndWait(sheet);
}

// The sheet is already closing when this runs. _connect and _unmount take the site by value, so
// they don't depend on the handler that owns this reference.
void KivDriveConnectPage::_runSheetAction(int action, const Page &site)
{
    using Action = KivMountedSiteSheet::Action;
    switch (Action(action)) {
    case Action::copyAgentPrompt:
        _copyAgentPrompt(site);
        break;
    case Action::openFolder:
        mounts().revealInFileManager(site.id);
        break;
    case Action::exploreInApp:
        // Tries without a new token first; _connect asks the user itself if one turns out to be
        // needed.
        _connect(site, false);
        break;
    case Action::copyLocalPath:
        _copyLocalPath(site);
        break;
    case Action::unmount:
        _unmount(site);
        break;
    }
}

void KivDriveConnectPage::_copyAgentPrompt(const Page &site)
{
    // The site can have been unmounted while the sheet was open; without a path the clipboard
    // stays untouched.
    const std::optional<QString> localPath = mounts().localPathFor(site.id);
    if (!localPath)
        return;
    const QString domain = trimmedDomain(site);
    // A site without a domain is named by its title instead.
    const QString prompt = AgentPrompt::build(domain, S::of(this).languageCode(), QString(), site.title,
                                              domain.isEmpty() ? site.title : domain, {.localPath = *localPath});
    QGuiApplication::clipboard()->setText(prompt);
    showAppSnack(this, _t(QStringLiteral("kivAgentPromptCopied")));
}

void KivDriveConnectPage::_copyLocalPath(const Page &site)
{
    const std::optional<QString> localPath = mounts().localPathFor(site.id);
    if (!localPath)
        return;
    QGuiApplication::clipboard()->setText(*localPath);
    showAppSnack(this, _t(QStringLiteral("kivLocalPathCopied")));
}

// Unmounts under the same hold as a mount, so the two don't overlap. On failure it returns without
// a message and the card goes on showing what the mount service reports.
QCoro::Task<> KivDriveConnectPage::_unmount(Page site)
{
    if (_mountRunning())
        co_return;
    const auto hold = _holdMountRequests();
    QPointer<KivDriveConnectPage> self(this);
    try {
        co_await mounts().unmountSite(site.id);
    } catch (const std::exception &) {
        co_return;
    }
    if (self && _isShown())
        _rebuild();
}
