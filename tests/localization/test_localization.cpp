/*
 * Covers two layers. SDelegate and S look a key up for a locale given directly, which needs no
 * running application. S::of instead finds the language in force through the root view, a
 * LumenoApp, so those tests prepare preferences, system languages and flavor before they construct
 * it. The flavor is global and is reset at the end of each test that sets it.
 */
#include "support/await_task.h"
#include "support/test_env.h"

#include <flavors.h>
#include <localization/app_locale.h>
#include <localization/localization.h>
#include <localization/s_delegate.h>
#include <common/navigator.h>
#include <lumeno_app.h>
#include <services/locale_store.h>

#include <QScopeGuard>
#include <QtTest>
#include <memory>

// Looking texts up: the language of a locale, the English fallback, and whose language counts.
class TestLocalization : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void get_data();
    void get();
    void itemsCountFilledIn();
    void isSupported_data();
    void isSupported();
    void ofWithoutRootViewIsEnglish();
    void ofFollowsTheRootViewsLocale();
    void rootViewFollowsTheSystemsLanguage_data();
    void rootViewFollowsTheSystemsLanguage();
};

// Locale names come with both underscores and hyphens, and QLocale reads either. The expected
// strings repeat the shipped texts, so a changed translation has to be changed here too.
void TestLocalization::get_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");

    QTest::newRow("English-Italian-only key under Japanese") << "ja" << "authForgotPassword" << "Forgot password?";
    QTest::newRow("translated key under Japanese") << "ja" << "authLogin" << "ログイン";
    QTest::newRow("English-Italian-only key under Italian") << "it" << "authForgotPassword" << "Password dimenticata?";
    QTest::newRow("English-Italian-only key under Finnish")
        << "fi" << "kivLaunchAtLoginOn" << "Lumeno Kiv will open automatically at login";
    QTest::newRow("key in no language, English") << "en" << "kivNoSuchKey" << "";
    QTest::newRow("key in no language, German") << "de" << "kivNoSuchKey" << "";
    QTest::newRow("traditional Chinese uses the Chinese texts") << "zh_Hant_TW" << "authLogin" << "登录";
    QTest::newRow("region ignored, Portugal") << "pt_PT" << "kivCancel" << "Cancelar";
    QTest::newRow("region ignored, Brazil") << "pt-BR" << "kivCancel" << "Cancelar";
    QTest::newRow("language the table lacks") << "ru_RU" << "authLogin" << "Login";
    QTest::newRow("English text as quoted") << "en" << "welcomeDontHaveAccount" << "Don't have an account?";
}

void TestLocalization::get()
{
    QFETCH(QString, locale);
    QFETCH(QString, key);
    QFETCH(QString, expected);
    QCOMPARE(SDelegate::load(QLocale(locale)).get(key), expected);
}

void TestLocalization::itemsCountFilledIn()
{
    // The text holds a %1 that the caller fills in: 12 gives "12 items". The singular is a key of
    // its own, so choosing between the two is also up to the caller.
    const S english{QLocale(QLocale::English)};
    QCOMPARE(english.get(QStringLiteral("kivItemsCount")).replace(QStringLiteral("%1"), QString::number(12)),
             QStringLiteral("12 items"));
    QCOMPARE(english.get(QStringLiteral("kivItemsCountOne")), QStringLiteral("1 item"));
}

// Support is a separate question from loading: ru is unsupported here, yet get() shows that
// loading ru_RU still works and gives the English "Login".
void TestLocalization::isSupported_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<bool>("supported");
    QTest::newRow("en_US") << "en_US" << true;
    QTest::newRow("zh_Hant_TW") << "zh_Hant_TW" << true;
    QTest::newRow("pt_BR") << "pt_BR" << true;
    QTest::newRow("fi") << "fi" << true;
    QTest::newRow("ru") << "ru" << false;
    QTest::newRow("iw, now he") << "iw" << false;
}

void TestLocalization::isSupported()
{
    QFETCH(QString, locale);
    QFETCH(bool, supported);
    QCOMPARE(SDelegate::isSupported(QLocale(locale)), supported);
}

// The current locale is set to Japanese, yet the answer is English: without a root view that
// setting does not count. A null widget is accepted as well.
void TestLocalization::ofWithoutRootViewIsEnglish()
{
    TestEnv env;
    AppLocale::instance().setCurrent({QStringLiteral("ja"), QString()});
    QWidget loose;
    QCOMPARE(S::of(&loose).get(QStringLiteral("authLogin")), QStringLiteral("Login"));
    QCOMPARE(S::of(nullptr).languageCode(), QStringLiteral("en"));
}

void TestLocalization::ofFollowsTheRootViewsLocale()
{
    TestEnv env;
    // The preference has to be stored before init() reads it, and init() has to finish before the
    // root view is built.
    env.seedPreference(QStringLiteral("feed_locale"), QStringLiteral("it-IT"));
    awaitTask(LocaleStore::instance().init());
    FlavorConfig::setForTest(AppFlavor::kiv, {});

    // Held by pointer so that it can be destroyed halfway through the test.
    auto root = std::make_unique<LumenoApp>(false);
    QCOMPARE(S::of(root->navigator()->top()).get(QStringLiteral("authLogin")), QStringLiteral("Accedi"));
    // The region survives in the locale even though the lookup of texts ignores it.
    QCOMPARE(S::of(root.get()).locale().territory(), QLocale::Italy);

    // Nothing here changes the stored it-IT, but once the root view is gone the lookup falls back
    // to English.
    root.reset();
    QCOMPARE(S::of(nullptr).get(QStringLiteral("authLogin")), QStringLiteral("Login"));
    FlavorConfig::resetForTest();
}

// The list is in order of preference: sv-SE is skipped as unsupported and ja-JP is taken, while a
// list with no supported language ends in English.
void TestLocalization::rootViewFollowsTheSystemsLanguage_data()
{
    QTest::addColumn<QStringList>("system");
    QTest::addColumn<QString>("expected");
    QTest::newRow("the test world's default") << QStringList() << "Login";
    QTest::newRow("German") << QStringList{"de-DE", "en-US"} << "Anmelden";
    QTest::newRow("first supported of several") << QStringList{"sv-SE", "ja-JP"} << "ログイン";
    QTest::newRow("none supported") << QStringList{"sv-SE"} << "Login";
}

// With no stored locale the root view takes the system's language; the test world stands in
// English for it unless a test says otherwise.
void TestLocalization::rootViewFollowsTheSystemsLanguage()
{
    QFETCH(QStringList, system);
    QFETCH(QString, expected);
    TestEnv env;
    // An empty list leaves the language that TestEnv set up. The override has to come before the
    // root view is constructed below.
    if (!system.isEmpty())
        AppLocale::setSystemLanguagesForTest(system);
    FlavorConfig::setForTest(AppFlavor::kiv, {});
    // A failing QCOMPARE returns early, and the guard still resets the flavor then. It is declared
    // before root, so root is destroyed first, while the flavor is still set.
    const auto flavor = qScopeGuard([] { FlavorConfig::resetForTest(); });

    LumenoApp root(false);
    QCOMPARE(S::of(root.navigator()->top()).get(QStringLiteral("authLogin")), expected);
}

// The root view and the loose widget need a QApplication, which this macro creates.
QTEST_MAIN(TestLocalization)
#include "test_localization.moc"
