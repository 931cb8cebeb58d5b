#pragma once
#include "app_export.h"

#include "models/page.h"

#include <QCoroTask>
#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <optional>

class KivSiteCard;
class QLabel;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

// The site picker: the signed-in account's sites, each of which can be mounted as a disk and,
// once mounted, opened in the file dashboard; launch at login and logout in its header.
// Mounting and the mounted-site sheet live in kiv_drive_connect_mounting.cpp.
class KIV_APP_EXPORT KivDriveConnectPage : public QWidget {
    Q_OBJECT
public:
    explicit KivDriveConnectPage(QWidget *parent = nullptr);
    ~KivDriveConnectPage() override;

    // The cards of the list as shown now (empty while the body shows something else).
    QList<KivSiteCard *> siteCards() const;

Q_SIGNALS:
    // While a mount, an unmount or the restore runs (or mounts wait their turn), no unmount starts.
    void mountHeldBackChanged(bool heldBack);
    // While a site opens in the app, no other one starts opening.
    void siteOpeningChanged(bool opening);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    enum class BodyKind { loading, error, empty, list };

    // Loading, header and account.
    QCoro::Task<> _load();
    QCoro::Task<> _loadLaunchAtLogin();
    QCoro::Task<> _toggleLaunchAtLogin();
    QCoro::Task<> _connect(Page site, bool rotate = false);
    QCoro::Task<> _askRotation(Page site, QString message);
    QCoro::Task<bool> _confirmRotation(QString message);
    void _openDrive();
    QCoro::Task<> _logout();

    // Mounting (kiv_drive_connect_mounting.cpp).
    QCoro::Task<> _restoreMounts();
    QCoro::Task<> _mount(Page site);
    QCoro::Task<> _mountRotating(Page site, QString message);
    QCoro::Task<> _showMountError(QString text);
    void _showMountedSiteOptions(const Page &site);
    void _runSheetAction(int action, const Page &site);
    void _copyAgentPrompt(const Page &site);
    void _copyLocalPath(const Page &site);
    QCoro::Task<> _unmount(Page site);
    void _onCardTapped(KivSiteCard *card);
    // A mount asked for from a card: runs now, or waits its turn while another mount operation runs.
    void _askMount(const Page &site);
    void _runNextWaitingMount();
    bool _mountRunning() const { return m_mountOperations > 0 || m_loggingOut; }
    bool _mountHeldBack() const { return _mountRunning() || !m_waitingMounts.isEmpty(); }
    // Whether the site's card shows its progress mark: it mounts, is restored, or waits its turn.
    bool _mountPending(const QString &pageId) const;
    // Whether the site is among those the picker lists now.
    bool _isListed(const QString &pageId) const;
    void _signalMountHeldBack();
    // Whether credentials just resolved may still be mounted: not once a logout has begun, whose
    // first step emptied the mounts, nor once no session is stored.
    static QCoro::Task<bool> _accountStillSignedIn(QPointer<KivDriveConnectPage> page);
    // Counts a running mount operation for as long as the returned guard lives.
    std::shared_ptr<void> _holdMountRequests();

    QString _t(const QString &key) const;
    void _showError(const QString &message);
    // The screen has not been closed: it is still on its navigation stack (or, outside any,
    // still visible) and has not left by itself.
    bool _isShown() const;

    void _rebuild();
    QWidget *_header();
    QWidget *_body();
    void _updateHeader();
    void _updateCards();
    void _moveCardFocus(KivSiteCard *from, int step);

    // State.
    QList<Page> m_sites;
    bool m_loading = true;
    std::optional<QString> m_error;
    std::optional<QString> m_openingPageId;
    std::optional<QString> m_mountingPageId;
    bool m_launchAtLogin = false;
    int m_mountOperations = 0;
    bool m_mountHeldBackSignalled = false;
    QList<Page> m_waitingMounts;
    QStringList m_restoringPageIds;
    bool m_loggingOut = false;
    bool m_left = false;
    quint64 m_loadGeneration = 0;
    bool m_sitesChanged = false;

    // Widgets.
    QVBoxLayout *m_layout = nullptr;
    QWidget *m_accountChip = nullptr;
    QLabel *m_email = nullptr;
    QToolButton *m_launchButton = nullptr;
    QToolButton *m_logoutButton = nullptr;
    QWidget *m_bodyWidget = nullptr;
    std::optional<BodyKind> m_bodyKind;
    QScrollArea *m_list = nullptr;
    QList<QPointer<KivSiteCard>> m_cards;
    QPointer<QWidget> m_sheet;
    QPixmap m_backdrop;
};
