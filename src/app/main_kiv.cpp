#include "main_kiv.h"

#include "bootstrap.h"
#include "flavors.h"
#include "localization/localization_table.h"
#include "common/progress_mark.h"
#include "platform/launch_at_login_service.h"
#include "screens/auth/auth_pictures.h"
#include "screens/auth/social_logos/social_logos.h"
#include "screens/kiv/kiv_drive_connect_page.h"
#include "services/webdav_service.h"
#include "theme/font_loader.h"
#include "theme/lumeno_theme.h"
#include "utils/diagnostics.h"

#include <engine/engine.h>

#include <QDebug>
#include <QEvent>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <future>

KivMainContainer::KivMainContainer(QWidget *parent) : QWidget(parent), m_layout(new QStackedLayout(this))
{
    // One instance serves every sign-in; the navigation stack hands it back instead of deleting it.
    setProperty("keepAlive", true);
    setObjectName(QStringLiteral("kivMainContainer"));
    if (parent)
        _appear();
}

bool KivMainContainer::event(QEvent *event)
{
    // A navigation stack puts the container on screen by taking it as a route's child, and
    // gives it up with no parent.
    if (event->type() == QEvent::ParentChange) {
        if (parentWidget())
            _appear();
        else
            _leave();
    }
    return QWidget::event(event);
}

void KivMainContainer::_appear()
{
    _leave();
    m_ready = false;
    auto *state = new QWidget();
    state->setObjectName(QStringLiteral("screen"));
    state->setAttribute(Qt::WA_StyledBackground);
    auto *progressLayout = new QVBoxLayout(state);
    auto *mark = new ProgressMark(36);
    progressLayout->addWidget(mark, 0, Qt::AlignCenter);
    m_state = state;
    m_layout->addWidget(state);
    m_layout->setCurrentWidget(state);
    _restoreDrive();
}

void KivMainContainer::_leave()
{
    if (!m_state)
        return;
    // The picker may be running the handler that made it leave.
    setFocusProxy(nullptr);
    m_layout->removeWidget(m_state);
    m_state->hide();
    m_state->deleteLater();
    m_state.clear();
    m_ready = false;
}

QCoro::Task<> KivMainContainer::_restoreDrive()
{
    const QPointer<QWidget> state = m_state;
    try {
        co_await WebDAVService::instance().init();
    } catch (const std::exception &e) {
        // The picker lists the sites without a restored drive; only the saved one is lost.
        qWarning().noquote() << "Could not restore the drive connection:" << Diagnostics::errorText(e);
    }
    if (!state || state != m_state)
        co_return;
    m_ready = true;
    auto *picker = new KivDriveConnectPage();
    auto *layout = state->layout();
    QLayoutItem *loading = layout->takeAt(0);
    delete loading->widget();
    delete loading;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(picker);
    setFocusProxy(picker);
    picker->setFocus();
}

namespace kiv {

QCoro::Task<> main()
{
    EngineBinding::ensureInitialized();
    FlavorValues values;
    values.appName = QStringLiteral("Lumeno Kiv");
    values.cloudOptions = FirebaseConfigs::kiv();
    values.mainContainer = new KivMainContainer();
    FlavorConfig::initialize(std::move(values));
    LaunchAtLoginService::setup();
    co_await bootstrap();
}

} // namespace kiv

void kiv_app_entry()
{
    // Runs on: the task lives on in its coroutine frame after this returns.
    kiv::main();
}

void kiv_app_prepare_early()
{
    FontLoader::prepareSystemFonts();
}

void kiv_app_prepare()
{
    // Each of these is made once, safely from any thread; whatever is not ready when the UI
    // thread first needs it, the UI thread waits for. The texts and pictures are made beside
    // the typefaces, which the UI thread needs first.
    auto pictures = std::async(std::launch::async, [] {
        LocalizationTable::instance();
        AuthPictures::instance();
    });
    FontLoader::ensureLoaded();
    LumenoTheme::bodyFont(); // the first listing of the font families is the slow one
    FacebookLogo::prepareOutline();
    pictures.get();
}
