#include "bootstrap.h"

#include "critical_startup_error_view.h"
#include "flavors.h"
#include "lumeno_app.h"
#include "services/api_service.h"
#include "services/industry_service.h"
#include "services/locale_store.h"
#include "services/page_store.h"
#include "services/profile_store.h"
#include "services/session_manager.h"
#include "services/theme_store.h"
#include "utils/diagnostics.h"

#include <engine/engine.h>

namespace {

// Awaits one store's set-up; a failure is printed with its tag and start-up goes on.
QCoro::Task<> guarded(const char *tag, QCoro::Task<> init)
{
    try {
        co_await std::move(init);
    } catch (...) {
        Diagnostics::printError(tag, std::current_exception());
    }
}

// The background refresh of a signed-in start; nobody awaits it, so it catches its own
// failures. The fetches report theirs and go on.
QCoro::Task<> _fetchProfile()
{
    try {
        co_await PageStore::instance().init();
        co_await ApiService::fetchProfileInfo();
        const std::optional<QString> pageId = co_await SessionManager::getSelectedPageId();
        if (pageId)
            co_await ApiService::fetchPageDetail(*pageId);
    } catch (...) {
        Diagnostics::printError("❌ ERROR REFRESHING PROFILE: ", std::current_exception());
    }
}

} // namespace

QCoro::Task<> bootstrap()
{
    QWidget *root = nullptr;
    try {
        EngineBinding::ensureInitialized();
        FlavorConfig::instance();
        co_await guarded("❌ ERROR INITIALIZING THEMESTORE: ", ThemeStore::instance().init());
        co_await guarded("❌ ERROR INITIALIZING LOCALESTORE: ", LocaleStore::instance().init());
        co_await guarded("❌ ERROR INITIALIZING INDUSTRYSERVICE: ", IndustryService::instance().init());
        const bool isLoggedIn = co_await SessionManager::hasStoredSession();
        if (isLoggedIn) {
            // The stored profile is in place for the first frame; the network refresh runs
            // beside the first screens.
            co_await guarded("❌ ERROR INITIALIZING PROFILESTORE: ", ProfileStore::instance().init());
            _fetchProfile();
        }
        root = new LumenoApp(isLoggedIn);
    } catch (...) {
        Diagnostics::printError("❌ CRITICAL STARTUP ERROR: ", std::current_exception());
        root = new CriticalStartupErrorView(Diagnostics::errorText(std::current_exception()));
    }
    EngineBinding::runApp(root);
}
