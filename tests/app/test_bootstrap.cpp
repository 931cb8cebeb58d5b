/*
 * Runs bootstrap() against a test environment and, where the network matters, a fake backend, then
 * checks which root view it built and what the stores hold. Preferences and secrets are seeded
 * before bootstrap(), which reads them. Around each test, init() and cleanup() swap the message
 * handler, so that g_log holds that test's messages, and set up and clear the global FlavorConfig.
 * Tests that start the application delete its root view themselves while their TestEnv still
 * exists.
 */
#include "support/await_task.h"
#include "support/fake_backend.h"
#include "support/test_env.h"

#include <bootstrap.h>
#include <common/navigator.h>
#include <critical_startup_error_view.h>
#include <flavors.h>
#include <lumeno_app.h>
#include <main_kiv.h>
#include <platform/preferences.h>
#include <screens/auth/welcome_page.h>
#include <screens/consumer/cart_bubble_controller.h>
#include <services/auth_api_service.h>
#include <services/page_store.h>
#include <services/profile_store.h>
#include <services/session_manager.h>
#include <services/theme_store.h>
#include <theme/lumeno_theme.h>
#include <utils/extensions.h>
#include <utils/json_text.h>

#include <QSignalSpy>
#include <QtTest>

namespace {

QStringList g_log;

// Messages end here and are not passed on to the earlier handler, so a failing test shows them
// only if it prints g_log itself.
void capture(QtMsgType, const QMessageLogContext &, const QString &message)
{
    g_log << message;
}

// A call builds a new home view and replaces the global configuration.
// homeViewIsOwnedByTheConfiguration() relies on that to see the earlier view go.
void configureKiv()
{
    FlavorValues values;
    values.appName = QStringLiteral("Lumeno Kiv");
    values.mainContainer = new KivMainContainer();
    FlavorConfig::initialize(values);
}

const QString kProfilePath = QStringLiteral("/api/profile/info/json/");
const QString kPageDetailPath = QStringLiteral("/api/admin_page/info/json");

// Passing through Profile gives the text the shape that Profile::toJson() writes, as the
// preferences would hold it after a real run.
QString storedProfileText(const QString &email)
{
    QCborMap profile;
    profile.insert(QLatin1String("email"), email);
    return QString::fromUtf8(JsonText::serialize(Profile::fromJson(profile).toJson()));
}

// The server's answer is the bare map with one field, not passed through Profile first, so reading
// it is left to the code under test.
FakeBackend::Reply profileReply(const QString &email)
{
    QCborMap profile;
    profile.insert(QLatin1String("email"), email);
    return FakeBackend::Reply::json(QCborValue(profile));
}

// No profile and a profile without an email both give nullopt; a test that expects nullopt cannot
// tell them apart.
std::optional<QString> profileEmail()
{
    const std::optional<Profile> &profile = ProfileStore::instance().profile();
    return profile ? profile->email : std::nullopt;
}

// Asks for the session anew on each call, so QTRY_VERIFY can poll it until the background refresh
// has stored the page.
bool selectedPageStored()
{
    return awaitTask(SessionManager::getSession()).selectedPage.has_value();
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
    void homeViewIsOwnedByTheConfiguration();
    void backgroundRefresh_data();
    void backgroundRefresh();
    void signInSurvivesTheNextStarts();

private:
    QtMessageHandler m_previous = nullptr;
};

void TestBootstrap::init()
{
    // The log is emptied and the handler installed before the configuration is made, so messages
    // from building the home view are captured too.
    g_log.clear();
    m_previous = qInstallMessageHandler(capture);
    configureKiv();
}

void TestBootstrap::cleanup()
{
    qInstallMessageHandler(m_previous);
    // The view may be gone already, as after the quit in homeViewIsOwnedByTheConfiguration(). The
    // pointer is read from the configuration, so this has to come before the reset; instance()
    // throws once there is none.
    if (QWidget *home = FlavorConfig::instance().values().mainContainer)
        delete home;
    FlavorConfig::resetForTest();
}

// A sign-in needs both the user id and a login key: either one alone ends on the welcome page. The
// last row has its key only in the preferences, where it must still count.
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
    FakeBackend backend;
    backend.useAsApiHosts();
    backend.on("GET", kProfilePath, profileReply(QStringLiteral("ann@example.com")));
    // Made before bootstrap(), so the signed-out case can show that the profile did not change at
    // any point of the start.
    QSignalSpy profileChanged(&ProfileStore::instance(), &ProfileStore::changed);
    if (userId)
        env.seedPreference(QStringLiteral("user_id"), 42);
    if (!keychainKey.isEmpty())
        env.secrets().insert(QStringLiteral("login_key"), keychainKey);
    if (!legacyPrefsKey.isEmpty())
        env.seedPreference(QStringLiteral("login_key"), legacyPrefsKey);

    awaitTask(bootstrap());
    // Null if bootstrap() put up the CriticalStartupErrorView instead, so the check below also
    // rules out a failed start.
    auto *app = qobject_cast<LumenoApp *>(env.engine()->rootView());
    QVERIFY(app);
    QCOMPARE(app->isLoggedIn(), signedIn);
    QWidget *home = app->navigator()->top();
    if (signedIn) {
        QCOMPARE(home, FlavorConfig::instance().values().mainContainer.data());
        // The cart key points at the navigator only when signed in; the other branch expects it
        // empty.
        QCOMPARE(cartNavigatorKey().data(), app->navigator());
        // wait() counts only a signal that arrives while it waits, so the profile has to come from
        // the refresh that goes on after bootstrap() has returned.
        QVERIFY(profileChanged.wait());
        QCOMPARE(profileEmail(), std::optional<QString>("ann@example.com"));
    } else {
        QVERIFY(qobject_cast<WelcomePage *>(home));
        QVERIFY(!cartNavigatorKey());
        // Signed out: neither the profile nor the page detail is loaded.
        QVERIFY(backend.requests().isEmpty());
        QVERIFY(profileChanged.isEmpty());
    }
    if (!legacyPrefsKey.isEmpty()) {
        // The older copy moved into the credential store.
        QCOMPARE(env.secrets().value(QStringLiteral("login_key")), legacyPrefsKey);
        // The file is read only after the restart. The search is for the quoted key in the raw
        // bytes, so the entry itself has to be gone, not just its value.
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
    // 1 and 2 are the light and dark modes in darkThemeMode(); 3 matches no mode, so the store has
    // to fall back to the system's.
    env.seedPreference(QStringLiteral("app_theme_mode"), 3);
    awaitTask(bootstrap());
    QVERIFY(qobject_cast<LumenoApp *>(env.engine()->rootView()));
    QCOMPARE(ThemeStore::instance().themeMode(), ThemeMode::system);
    // value(0) gives an empty string when no line matches, so the next check fails and prints the
    // whole log instead of reading past the end of the list.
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

    // A second start in the same process: the light colours have to replace the dark ones the
    // first start left. The first root view is deleted before this environment is made.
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
    // Every call on the channel fails, whatever its method, so no preference can be read. Unlike a
    // single bad value, this must end the start with the error view.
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

// Changes the global configuration step by step, so the order of the checks matters.
void TestBootstrap::flavorConfig()
{
    QVERIFY(FlavorConfig::instance().flavor() == AppFlavor::kiv);
    QCOMPARE(toString(AppFlavor::kiv), QStringLiteral("AppFlavor.kiv"));
    QVERIFY(FlavorConfig::socialLoginAllowed());
    // The same question gets a different answer under the other flavor, even with empty values.
    FlavorConfig::setForTest(AppFlavor::pos, {});
    QVERIFY(!FlavorConfig::socialLoginAllowed());
    // Without a configuration, social login counts as allowed while instance() throws: the two
    // treat the missing configuration differently.
    FlavorConfig::resetForTest();
    QVERIFY(FlavorConfig::socialLoginAllowed());
    try {
        FlavorConfig::instance();
        QFAIL("expected a failure");
    } catch (const std::exception &e) {
        QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("FlavorConfig not initialized"));
    }
    // Puts a configuration back for cleanup(), whose call to instance() would otherwise throw.
    configureKiv();
}

// The home view of a start that never signs in is never shown; it still goes with its
// configuration, and at the latest when the application quits.
void TestBootstrap::homeViewIsOwnedByTheConfiguration()
{
    TestEnv env;
    // Nothing was seeded, so the start ends signed out and the home view stays unused.
    awaitTask(bootstrap());
    QVERIFY(!qobject_cast<LumenoApp *>(env.engine()->rootView())->isLoggedIn());
    // A QPointer turns null when its widget is deleted, which is how the checks below see the view
    // go.
    QPointer<QWidget> home = FlavorConfig::instance().values().mainContainer.data();
    QVERIFY(home && !home->isVisible());
    // The old view must be gone as soon as this returns. No event loop runs before the check, so a
    // deletion put off with deleteLater() would fail it.
    configureKiv();
    QVERIFY(!home);

    QPointer<QWidget> next = FlavorConfig::instance().values().mainContainer.data();
    QVERIFY(next);
    // The quit is queued for the loop's first turn, because quit() does nothing before exec() has
    // started the loop.
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    QCoreApplication::exec();
    QVERIFY(!next);
    // The configuration stays readable until the process ends.
    QCOMPARE(FlavorConfig::instance().values().appName, QStringLiteral("Lumeno Kiv"));
    delete env.engine()->rootView();
}

void TestBootstrap::backgroundRefresh_data()
{
    QTest::addColumn<bool>("hasSelectedPage");
    QTest::addColumn<QString>("selectedPageId");
    QTest::addColumn<int>("profileStatus");
    QTest::newRow("no selected page") << false << QString() << 200;
    QTest::newRow("selected page") << true << QStringLiteral("7") << 200;
    // A stored but empty id still counts as a selected page: the detail is requested with an empty
    // `pageId`.
    QTest::newRow("empty selected page id") << true << QStringLiteral("") << 200;
    // The page detail has to be fetched and stored even though the profile request fails.
    QTest::newRow("profile fetch fails") << true << QStringLiteral("7") << 503;
}

// The stored profile is there for the first frame; the network refresh follows, and fetches
// the page detail only when a page is selected.
void TestBootstrap::backgroundRefresh()
{
    QFETCH(bool, hasSelectedPage);
    QFETCH(QString, selectedPageId);
    QFETCH(int, profileStatus);

    TestEnv env;
    FakeBackend backend;
    backend.useAsApiHosts();
    // The failing row answers 503 with an HTML body, so neither the status nor the text can pass
    // for a profile.
    backend.on("GET", kProfilePath,
               profileStatus == 200 ? profileReply(QStringLiteral("new@example.com"))
                                    : FakeBackend::Reply::text("<html>down</html>", profileStatus));
    // The detail sits under `page` here and under `info` in signInSurvivesTheNextStarts(); both
    // shapes must end as a stored page.
    backend.on("GET", kPageDetailPath, FakeBackend::Reply::json(QByteArray(R"({"page":{"title":"Shop"}})")));
    env.seedPreference(QStringLiteral("user_id"), 42);
    env.secrets().insert(QStringLiteral("login_key"), QStringLiteral("lk"));
    // The stored and the served profile differ in their email, so `old` or `new` tells which one
    // the store holds.
    env.seedPreference(QStringLiteral("user_profile_data"), storedProfileText(QStringLiteral("old@example.com")));
    if (hasSelectedPage)
        env.seedPreference(QStringLiteral("selected_page_id"), selectedPageId);

    awaitTask(bootstrap());
    // Still `old`: the stored copy is in place when bootstrap() finishes, and the network's answer
    // has not replaced it yet.
    QCOMPARE(profileEmail(), std::optional<QString>("old@example.com"));
    QVERIFY(qobject_cast<LumenoApp *>(env.engine()->rootView())->isLoggedIn());

    if (hasSelectedPage) {
        QTRY_VERIFY(selectedPageStored());
        // The first request for the detail must carry the page id from the preferences and, as
        // `_uid`, the seeded user id 42.
        const FakeBackend::Request request = backend.requestsTo(kPageDetailPath).value(0);
        QCOMPARE(request.queryItem(QStringLiteral("pageId")), selectedPageId);
        QCOMPARE(request.queryItem(QStringLiteral("_uid")), QStringLiteral("42"));
        QCOMPARE(awaitTask(SessionManager::getSession()).selectedPage->title, QStringLiteral("Shop"));
    } else {
        // The new email shows that the refresh got through. That no page request follows cannot be
        // polled for, so a fixed wait gives a late one time to turn up.
        QTRY_COMPARE(profileEmail(), std::optional<QString>("new@example.com"));
        // The home view's site list may be asked for meanwhile; a page detail must not be.
        QTest::qWait(200);
        QVERIFY(backend.requestsTo(kPageDetailPath).isEmpty());
    }
    // There is no wait here. With a selected page the test has waited only for the page, so the
    // profile must be settled by the time the page is stored.
    QCOMPARE(profileEmail(), std::optional<QString>(profileStatus == 200 ? "new@example.com" : "old@example.com"));
    // This holds for the 503 row too: a failed refresh keeps the old profile and logs no error
    // line of this kind.
    QVERIFY(g_log.filter(QStringLiteral("❌")).isEmpty());
    delete env.engine()->rootView();
}

// A sign-in, then a start that fetches the selected page's detail, then one more start: the
// session, the profile and the page detail all read back.
void TestBootstrap::signInSurvivesTheNextStarts()
{
    TestEnv env;
    FakeBackend backend;
    backend.useAsApiHosts();
    // The reply gives `uid` as text, while the session further down must hold the integer 42.
    backend.on("POST", QStringLiteral("/api/login/auth/json"),
               FakeBackend::Reply::json(QByteArray(R"({"result":"ok","uid":"42","login_key":"lk-1","email":"ann@example.com"})")));
    backend.on("GET", kProfilePath, profileReply(QStringLiteral("ann@example.com")));
    backend.on("GET", kPageDetailPath, FakeBackend::Reply::json(QByteArray(R"({"info":{"pageId":"7","title":"Shop"}})")));

    // Signs in through the service instead of seeding, so the stored keys and formats are the ones
    // the login writes itself.
    const LoginResult result = awaitTask(
        AuthApiService::login(LoginProvider::custom, {.username = QStringLiteral("ann"), .password = QStringLiteral("pw")}));
    QVERIFY2(result.success, qPrintable(result.message));
    // A page chosen in an earlier run.
    env.seedPreference(QStringLiteral("selected_page_id"), QStringLiteral("7"));

    // Restarting before bootstrap() makes this start read what the login stored.
    env.restartApp();
    awaitTask(bootstrap());
    QCOMPARE(profileEmail(), std::optional<QString>("ann@example.com"));
    QTRY_VERIFY(selectedPageStored());
    delete env.engine()->rootView();

    env.restartApp();
    // The profile in memory is gone after the restart, so what the checks below find was read back
    // from storage.
    QVERIFY(!profileEmail());
    const Session session = awaitTask(SessionManager::getSession());
    QCOMPARE(session.userId, std::optional<qint64>(42));
    QCOMPARE(session.loginKey, std::optional<QString>("lk-1"));
    QCOMPARE(session.email, std::optional<QString>("ann@example.com"));
    QCOMPARE(session.selectedPage->id, QStringLiteral("7"));
    // The stores are started one by one, without bootstrap(), so no background refresh is begun
    // here that could supply the values.
    awaitTask(ProfileStore::instance().init());
    QCOMPARE(profileEmail(), std::optional<QString>("ann@example.com"));
    // Made just before init(), so the count of 1 covers the load from storage and no earlier
    // change.
    QSignalSpy pageLoaded(&PageStore::instance(), &PageStore::changed);
    awaitTask(PageStore::instance().init());
    QCOMPARE(pageLoaded.size(), 1);
    const QString detail = awaitTask(Preferences::instance())->getString(QStringLiteral("selected_page_detail_data")).value();
    // The detail is read a second way, straight from its preference, and must equal the page the
    // session built.
    QCOMPARE(Page::fromJson(JsonText::parse(detail.toUtf8()).toMap()), *session.selectedPage);
    // g_log is emptied only in init(), so this covers the login and both restarts.
    QVERIFY(g_log.filter(QStringLiteral("Error")).isEmpty());
}

// QTEST_MAIN creates the application object the widgets need. The moc file is included because the
// Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestBootstrap)
#include "test_bootstrap.moc"
