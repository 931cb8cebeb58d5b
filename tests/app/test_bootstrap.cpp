#include "support/await_task.h"
#include "support/test_env.h"

#include <bootstrap.h>
#include <common/navigator.h>
#include <critical_startup_error_view.h>
#include <flavors.h>
#include <lumeno_app.h>
#include <main_kiv.h>
#include <screens/auth/welcome_page.h>
#include <screens/consumer/cart_bubble_controller.h>
#include <services/theme_store.h>
#include <theme/lumeno_theme.h>
#include <utils/extensions.h>

#include <QtTest>

namespace {

QStringList g_log;

void capture(QtMsgType, const QMessageLogContext &, const QString &message)
{
    g_log << message;
}

void configureKiv()
{
    FlavorValues values;
    values.appName = QStringLiteral("Lumeno Kiv");
    values.mainContainer = new KivMainContainer();
    FlavorConfig::initialize(values);
}

} // namespace

class TestBootstrap : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void signedInTest_data();
    void signedInTest();
    void badStoredThemeModeIsLoggedAndStartupGoesOn();
    void darkThemeMode();
    void failingPreferencesStoreShowsCriticalError();
    void flavorConfig();

private:
    QtMessageHandler m_previous = nullptr;
};

void TestBootstrap::init()
{
    g_log.clear();
    m_previous = qInstallMessageHandler(capture);
    configureKiv();
}

void TestBootstrap::cleanup()
{
    qInstallMessageHandler(m_previous);
    if (QWidget *home = FlavorConfig::instance().values().mainContainer)
        delete home;
    FlavorConfig::resetForTest();
}

void TestBootstrap::signedInTest_data()
{
    QTest::addColumn<bool>("userId");
    QTest::addColumn<QString>("keychainKey");
    QTest::addColumn<QString>("legacyPrefsKey");
    QTest::addColumn<bool>("signedIn");
    QTest::newRow("nothing") << false << QString() << QString() << false;
    QTest::newRow("user id only") << true << QString() << QString() << false;
    QTest::newRow("login key only") << false << QStringLiteral("lk") << QString() << false;
    QTest::newRow("both") << true << QStringLiteral("lk") << QString() << true;
    QTest::newRow("login key left in preferences") << true << QString() << QStringLiteral("old") << true;
}

void TestBootstrap::signedInTest()
{
    QFETCH(bool, userId);
    QFETCH(QString, keychainKey);
    QFETCH(QString, legacyPrefsKey);
    QFETCH(bool, signedIn);

    TestEnv env;
    if (userId)
        env.seedPreference(QStringLiteral("user_id"), 42);
    if (!keychainKey.isEmpty())
        env.secrets().insert(QStringLiteral("login_key"), keychainKey);
    if (!legacyPrefsKey.isEmpty())
        env.seedPreference(QStringLiteral("login_key"), legacyPrefsKey);

    awaitTask(bootstrap());
    auto *app = qobject_cast<LumenoApp *>(env.engine()->rootView());
    QVERIFY(app);
    QCOMPARE(app->isLoggedIn(), signedIn);
    QWidget *home = app->navigator()->top();
    if (signedIn) {
        QCOMPARE(home, FlavorConfig::instance().values().mainContainer.data());
        QCOMPARE(cartNavigatorKey().data(), app->navigator());
    } else {
        QVERIFY(qobject_cast<WelcomePage *>(home));
        QVERIFY(!cartNavigatorKey());
    }
    if (!legacyPrefsKey.isEmpty()) {
        // The older copy moved into the credential store.
        QCOMPARE(env.secrets().value(QStringLiteral("login_key")), legacyPrefsKey);
        env.restartApp();
        QFile prefs(env.preferencesFile());
        QVERIFY(prefs.open(QIODevice::ReadOnly));
        QVERIFY(!prefs.readAll().contains("\"login_key\""));
    }
    delete app;
}

void TestBootstrap::badStoredThemeModeIsLoggedAndStartupGoesOn()
{
    TestEnv env;
    env.seedPreference(QStringLiteral("app_theme_mode"), 3);
    awaitTask(bootstrap());
    QVERIFY(qobject_cast<LumenoApp *>(env.engine()->rootView()));
    QCOMPARE(ThemeStore::instance().themeMode(), ThemeMode::system);
    const QString line = g_log.filter(QStringLiteral("❌ ERROR INITIALIZING THEMESTORE: ")).value(0);
    QVERIFY2(line.startsWith(QStringLiteral("❌ ERROR INITIALIZING THEMESTORE: ")), qPrintable(g_log.join('\n')));
    QVERIFY(line.contains(u'\n'));
    delete env.engine()->rootView();
}

void TestBootstrap::darkThemeMode()
{
    TestEnv env;
    env.seedPreference(QStringLiteral("app_theme_mode"), 2);
    awaitTask(bootstrap());
    QCOMPARE(ThemeStore::instance().themeMode(), ThemeMode::dark);
    QCOMPARE(ThemeExt::primary(), QColor(0xFFFDA401));
    delete env.engine()->rootView();

    TestEnv light;
    light.seedPreference(QStringLiteral("app_theme_mode"), 1);
    awaitTask(bootstrap());
    QCOMPARE(ThemeExt::primary(), QColor(0xFF1A1A2E));
    QCOMPARE(ThemeExt::surface(), QColor(Qt::white));
    delete light.engine()->rootView();
}

void TestBootstrap::failingPreferencesStoreShowsCriticalError()
{
    TestEnv env;
    env.fakeChannel(QStringLiteral("lumeno_kiv/preferences"), [](const MethodCall &, std::unique_ptr<MethodResult> r) {
        r->error(QStringLiteral("io"), QStringLiteral("disk unreadable"));
    });
    awaitTask(bootstrap());
    auto *view = qobject_cast<CriticalStartupErrorView *>(env.engine()->rootView());
    QVERIFY(view);
    QVERIFY(view->text().startsWith(QStringLiteral("Critical Startup Error:\n")));
    QVERIFY(view->text().contains(QStringLiteral("disk unreadable")));
    // Each guarded store logged its own line, then the critical line came.
    for (const char *tag : {"THEMESTORE", "LOCALESTORE", "INDUSTRYSERVICE"})
        QVERIFY(!g_log.filter(QStringLiteral("❌ ERROR INITIALIZING %1: ").arg(QLatin1String(tag))).isEmpty());
    QVERIFY(!g_log.filter(QStringLiteral("❌ CRITICAL STARTUP ERROR: ")).isEmpty());
    delete view;
}

void TestBootstrap::flavorConfig()
{
    QVERIFY(FlavorConfig::instance().flavor() == AppFlavor::kiv);
    QCOMPARE(toString(AppFlavor::kiv), QStringLiteral("AppFlavor.kiv"));
    QVERIFY(FlavorConfig::socialLoginAllowed());
    FlavorConfig::setForTest(AppFlavor::pos, {});
    QVERIFY(!FlavorConfig::socialLoginAllowed());
    FlavorConfig::resetForTest();
    QVERIFY(FlavorConfig::socialLoginAllowed());
    try {
        FlavorConfig::instance();
        QFAIL("expected a failure");
    } catch (const std::exception &e) {
        QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("FlavorConfig not initialized"));
    }
    configureKiv();
}

QTEST_MAIN(TestBootstrap)
#include "test_bootstrap.moc"
