/*
 * Builds the root widget and keeps theme and language in step with the stores. The constructor
 * runs in a fixed order: global key, stock translations, store signals, a first rebuild(), and
 * then the navigator with its home page. A later change in ThemeStore or LocaleStore runs
 * rebuild() again, which applies both settings afresh and leaves the navigator in place. The
 * sign-in state is taken once, at construction.
 */
#include "lumeno_app.h"

#include "common/global_keys.h"
#include "common/navigator.h"
#include "flavors.h"
#include "localization/app_locale.h"
#include "localization/stock_translations.h"
#include "screens/auth/welcome_page.h"
#include "screens/consumer/cart_bubble_controller.h"
#include "services/locale_store.h"
#include "services/theme_store.h"
#include "theme/font_loader.h"
#include "theme/lumeno_theme.h"

#include <QApplication>
#include <QVBoxLayout>

namespace {

// Lightness runs from 0 to 255, so a window colour of 127 counts as dark and one of 128 as light.
bool systemPrefersDark()
{
    // Qt 6.4 has no colour-scheme hint: judge the platform's own window colour, read once
    // before the app's palette replaces it.
    static const bool dark = QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
    return dark;
}

QWidget *homeFor(bool isLoggedIn)
{
    if (isLoggedIn) {
        // A flavor without a main container falls through to the welcome page even for a signed-in
        // user, so the navigator gets a widget in either case.
        QWidget *home = FlavorConfig::instance().values().mainContainer;
        if (home)
            return home;
    }
    return new WelcomePage();
}

} // namespace

QColor LumenoApp::brandPrimary()
{
    const bool consumer = FlavorConfig::instance().flavor() == AppFlavor::consumer;
    return consumer ? QColor(0xFF3EABDF) : QColor(0xFF1A1A2E);
}

QColor LumenoApp::brandSecondary()
{
    const bool consumer = FlavorConfig::instance().flavor() == AppFlavor::consumer;
    return consumer ? QColor(0xFF1A1A2E) : QColor(0xFF3EABDF);
}

LumenoApp::LumenoApp(bool isLoggedIn, QWidget *parent) : QWidget(parent), m_isLoggedIn(isLoggedIn)
{
    setWindowTitle(QStringLiteral("Lumeno Kiv"));
    FontLoader::ensureLoaded();

    // The snack-bar host, the theme and the language stand before the first screen builds,
    // so that it finds its texts (S::of) and its colours in place.
    GlobalKeys::scaffoldMessengerKey() = this;
    StockTranslations::followAppLocale();
    connect(&ThemeStore::instance(), &ThemeStore::changed, this, &LumenoApp::rebuild);
    connect(&LocaleStore::instance(), &LocaleStore::changed, this, &LumenoApp::rebuild);
    // Called directly because the connections above react to later changes and deliver nothing for
    // the present state.
    rebuild();

    m_navigator = new Navigator(homeFor(isLoggedIn), this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_navigator);
    GlobalKeys::rootNavigatorRef() = m_navigator;
    // Written in both cases, so a signed-out start sets the key to null instead of leaving an
    // earlier value there.
    cartNavigatorKey() = isLoggedIn ? m_navigator : nullptr;
}

LumenoApp::~LumenoApp() = default;

void LumenoApp::rebuild()
{
    const ThemeMode mode = ThemeStore::instance().themeMode();
    // The system colour is asked for in system mode alone; an explicit light mode gives light on a
    // dark platform too.
    const bool dark = mode == ThemeMode::dark || (mode == ThemeMode::system && systemPrefersDark());
    const bool branded = FlavorConfig::instance().flavor() == AppFlavor::pos;
    LumenoTheme::apply(dark ? LumenoTheme::dark() : LumenoTheme::light(brandPrimary(), brandSecondary(), branded));
    AppLocale::instance().setCurrent(
        AppLocale::resolve(LocaleStore::instance().locale(), AppLocale::systemPreferredLanguages()));
}
