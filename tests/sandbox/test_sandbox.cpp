/*
 * Runs the app's service layer against a real sandbox backend, without the app's screens. Before
 * each test init() starts a fresh backend and points the global build settings at it, and
 * cleanup() stops it and puts the settings back, so accounts, tokens and domains changed by one
 * test do not reach the next. The tests await the asynchronous service calls one at a time.
 * Signing in comes before site calls, and connecting a site fills the shared WebDAVService
 * instance that later file calls use.
 */
#include "sandbox_program.h"
#include "support/await_task.h"
#include "support/mount_probe.h"
#include "support/test_env.h"

#include <build_settings_values.h>
#include <services/api_exception.h>
#include <services/api_service.h>
#include <services/auth_api_service.h>
#include <services/base_api_service.h>
#include <services/cloud_drive_service.h>
#include <services/desktop_mount_service.h>
#include <services/kiv_service.h>
#include <services/profile_store.h>
#include <services/session_manager.h>
#include <services/webdav_service.h>
#include <services/website_service.h>
#include <utils/json_text.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QUrlQuery>
#include <algorithm>

namespace {

// Makes a drive listing comparable: folders get a trailing slash, so a file and a folder of the
// same name differ, and sorting removes any dependence on the server's order. The sort is
// case-sensitive, which puts "README.md" ahead of "app.js" in the expected lists.
QStringList namesOf(const QList<WebDAVItem> &items)
{
    QStringList names;
    for (const WebDAVItem &item : items)
        names.append(item.isDirectory ? item.name + u'/' : item.name);
    names.sort();
    return names;
}

} // namespace

class TestSandbox : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<SandboxProgram> m_sandbox;
    BuildSettings m_savedSettings;

    // The account comes from the backend's printed values, so start() must have succeeded. The
    // result is returned unchecked, and the callers decide what a failure means.
    LoginResult signInAsDemo()
    {
        return awaitTask(AuthApiService::login(LoginProvider::custom,
                                               {.username = m_sandbox->value(QStringLiteral("KIV_DEMO_USER")),
                                                .password = m_sandbox->value(QStringLiteral("KIV_DEMO_PASSWORD"))}));
    }

    // Signed in as the demo account, with the first site's drive connected.
    WebDAVService &connectDemoShop()
    {
        // A failed sign-in is thrown because a function that returns a reference has no plain way
        // to stop a test with QVERIFY; the exception also keeps the server's message.
        const LoginResult signIn = signInAsDemo();
        if (!signIn.success)
            throw std::runtime_error(signIn.message.toStdString());
        awaitTask(CloudDriveService::connect(QStringLiteral("Demo Shop"), QStringLiteral("101")));
        return WebDAVService::instance();
    }

private Q_SLOTS:
    void init()
    {
        // Copied before useAsBuildSettings() changes the global object, since cleanup() restores
        // from this copy.
        m_savedSettings = BuildSettings::current();
        m_sandbox = std::make_unique<SandboxProgram>();
        QString error;
        QVERIFY2(m_sandbox->start(&error), qPrintable(error));
        m_sandbox->useAsBuildSettings();
    }

    void cleanup()
    {
        m_sandbox.reset();
        BuildSettings::current() = m_savedSettings;
    }

    void signsInListsTheSitesAndBrowsesADrive()
    {
        TestEnv env(TestEnv::Keychain::system);
        const LoginResult signIn = signInAsDemo();
        QVERIFY2(signIn.success, qPrintable(signIn.message));
        QCOMPARE(awaitTask(SessionManager::getSession()).userId, 1001);
        QVERIFY(ProfileStore::instance().profile());
        QCOMPARE(ProfileStore::instance().profile()->email, m_sandbox->value(QStringLiteral("KIV_DEMO_EMAIL")));

        const QList<Page> sites = awaitTask(WebsiteService::fetchTouchpoints());
        QCOMPARE(sites.size(), 3);
        // Two of the three sites have a domain. The third is needed at the end of this test, where
        // connecting without one must fail.
        QCOMPARE(std::count_if(sites.cbegin(), sites.cend(), [](const Page &page) { return page.domain.has_value(); }), 2);
        const Page &shop = sites.first();
        QCOMPARE(shop.domain, QStringLiteral("demo-shop.lumeno.app"));
        // The detail comes from a separate request, so its title is checked against the list's to
        // show that both describe the same site.
        const std::optional<Page> detail = awaitTask(ApiService::fetchPageDetail(shop.id));
        QVERIFY(detail);
        QCOMPARE(detail->title, shop.title);

        awaitTask(CloudDriveService::connect(shop.title, shop.id));
        WebDAVService &drive = WebDAVService::instance();
        // The drive's user name is the site's domain, which is why moving a site to another domain
        // also changes its credentials.
        QCOMPARE(drive.username(), shop.domain);
        // Connecting also stores the token under the page id, so it can be found again later.
        QVERIFY(awaitTask(CloudDriveService::savedToken(shop.id)).has_value());
        QCOMPARE(namesOf(awaitTask(drive.listItems(QStringLiteral("/")))),
                 QStringList({"README.md", "app.js", "index.html", "logo.png", "lumeno/", "style.css"}));
        QCOMPARE(namesOf(awaitTask(drive.listItems(QStringLiteral("/lumeno/")))), QStringList{"README.md"});
        const std::optional<QByteArray> index = awaitTask(drive.downloadFile(QStringLiteral("/index.html")));
        QVERIFY(index && index->contains("<title>Demo Shop</title>"));

        // The second drive is a server of its own; the third site has no domain, so no drive.
        awaitTask(CloudDriveService::connect(sites.at(1).title, sites.at(1).id));
        // The drive reference is the shared instance, so the second connect has redirected it: its
        // address is no longer the first entry of KIV_DRIVE_URLS, and the same file path now
        // yields the other site's page.
        QVERIFY(drive.baseUrl() != m_sandbox->value(QStringLiteral("KIV_DRIVE_URLS")).section(u' ', 0, 0));
        QVERIFY(awaitTask(drive.downloadFile(QStringLiteral("/index.html")))->contains("Demo Bakery"));
        // Three outcomes are told apart: no exception reaches QFAIL, a CloudDriveException must
        // carry needsDomain, and an exception of another type is not caught here.
        try {
            awaitTask(CloudDriveService::connect(sites.at(2).title, sites.at(2).id));
            QFAIL("a site without a domain has no drive");
        } catch (const CloudDriveException &e) {
            QVERIFY(e.failure() == CloudDriveFailure::needsDomain);
        }
    }

    void refusesAWrongPassword()
    {
        TestEnv env;
        const LoginResult result = awaitTask(
            AuthApiService::login(LoginProvider::custom, {.username = QStringLiteral("demo"), .password = QStringLiteral("guess")}));
        QVERIFY(!result.success);
        QCOMPARE(result.message, QStringLiteral("Wrong user name or password."));
        // The refused sign-in must leave no usable session behind, so asking for the sites throws.
        QVERIFY_THROWS_EXCEPTION(ApiException, awaitTask(WebsiteService::fetchTouchpoints()));
    }

    void createsAccountsAndAnswersPasswordRecovery()
    {
        TestEnv env;
        const LoginResult signUp = awaitTask(
            AuthApiService::registerUser(QStringLiteral("new@lumeno.test"), QStringLiteral("secret-1"), QStringLiteral("newcomer")));
        QVERIFY2(signUp.success, qPrintable(signUp.message));
        // No sign-in is made after registering, so this call succeeds only if registration itself
        // opened a session. A new account owns no sites.
        QVERIFY(awaitTask(WebsiteService::fetchTouchpoints()).isEmpty());
        // The user name and password differ from the first attempt, which leaves the repeated
        // e-mail address as the reason for the refusal.
        QVERIFY(!awaitTask(AuthApiService::registerUser(QStringLiteral("new@lumeno.test"), QStringLiteral("secret-2"),
                                                        QStringLiteral("another")))
                     .success);

        QVERIFY(awaitTask(AuthApiService::recoverPassword(m_sandbox->value(QStringLiteral("KIV_DEMO_EMAIL")))).success);
        QVERIFY(!awaitTask(AuthApiService::recoverPassword(QStringLiteral("nobody@lumeno.test"))).success);
    }

    void aNewTokenEndsTheOldOne()
    {
        TestEnv env;
        WebDAVService &drive = connectDemoShop();
        // Address, user and token are copied out now, because the renewal below replaces what the
        // shared instance holds. The dereferences rely on connectDemoShop() having connected.
        const QString url = *drive.baseUrl();
        const QString user = *drive.username();
        const QString oldToken = *drive.token();

        // Asked again without renewal, the backend shows no token: it keeps only the hash.
        QVERIFY(!awaitTask(WebsiteService::fetchWebdavAccess(QStringLiteral("101"))).hasToken());

        // The last argument asks for a new token instead of using the existing one again.
        awaitTask(CloudDriveService::connect(QStringLiteral("Demo Shop"), QStringLiteral("101"), true));
        const QString newToken = *drive.token();
        QVERIFY(newToken != oldToken);
        // validate() is given the credentials explicitly, so the old token can be tried although
        // the shared instance already holds the new one.
        QVERIFY(!awaitTask(WebDAVService::validate(url, user, oldToken)));
        QVERIFY(awaitTask(WebDAVService::validate(url, user, newToken)));
        QCOMPARE(awaitTask(CloudDriveService::savedToken(QStringLiteral("101"))), newToken);
    }

    void aMovedSiteGetsNewDriveCredentials()
    {
        TestEnv env;
        WebDAVService &drive = connectDemoShop();
        const QString oldUser = *drive.username();
        const QString oldToken = *drive.token();

        // Only the suffix is passed. The site's own part stays, so demo-shop.lumeno.app becomes
        // demo-shop.lumeno.site.
        QCOMPARE(awaitTask(WebsiteService::updateFreeSubdomain(QStringLiteral("lumeno.site"), QStringLiteral("101"))),
                 QStringLiteral("demo-shop.lumeno.site"));
        // The saved token was stored while the site had its old domain, so it is dropped before
        // connecting again.
        awaitTask(CloudDriveService::forgetToken(QStringLiteral("101")));
        awaitTask(CloudDriveService::connect(QStringLiteral("Demo Shop"), QStringLiteral("101")));
        QCOMPARE(drive.username(), QStringLiteral("demo-shop.lumeno.site"));
        // The files have to follow the site to its new name, not just the credentials.
        QVERIFY(namesOf(awaitTask(drive.listItems(QStringLiteral("/")))).contains(QStringLiteral("index.html")));
        // The old pair is tried at the current address, so a refusal concerns the credentials and
        // not a server that has gone.
        QVERIFY(!awaitTask(WebDAVService::validate(*drive.baseUrl(), oldUser, oldToken)));

        const QList<Page> sites = awaitTask(WebsiteService::fetchTouchpoints());
        QCOMPARE(sites.first().domain, QStringLiteral("demo-shop.lumeno.site"));
    }

    void mountsADemoSiteAsADisk()
    {
        if (!MountProbe::fuseAvailable())
            QSKIP("No real FUSE mount here");
        TestEnv env;
        QVERIFY(signInAsDemo().success);
        DesktopMountService &mounts = DesktopMountService::instance();
        const DriveCredentials shop = awaitTask(CloudDriveService::resolve(QStringLiteral("101")));
        QVERIFY_THROWS_NO_EXCEPTION(awaitTask(mounts.mountSite(shop)));
        const QString volume = mounts.volumePath();
        // Inside the volume each site is reached through a folder named after its domain.
        QFile index(volume + QStringLiteral("/demo-shop.lumeno.app/index.html"));
        // The outcome is kept in a variable because a failing QVERIFY would return at once and
        // leave the disk mounted. It is checked after unmounting.
        const bool readable = index.open(QIODevice::ReadOnly) && index.readAll().contains("<title>Demo Shop</title>");
        // An open file would keep the mount busy, so it is closed before the unmount.
        index.close();
        awaitTask(mounts.unmountAll());
        // A fallback for a volume that still shows content: -u unmounts and -z does so lazily,
        // detaching the folder even while something uses it.
        if (QFileInfo(volume).exists() && !QDir(volume).isEmpty())
            QProcess::execute(QStringLiteral("fusermount3"), {QStringLiteral("-uz"), volume});
        QVERIFY(readable);
    }

    void answersThePlanAndTheAssistant()
    {
        TestEnv env;
        QVERIFY(signInAsDemo().success);
        const std::optional<KivPlan> plan = awaitTask(KivService::fetchPlanStatus());
        QVERIFY(plan);
        QCOMPARE(plan->plan, QStringLiteral("free"));

        const KivChatResult chat = awaitTask(KivService::chat({}, QStringLiteral("Add an offer"), QStringLiteral("101")));
        // When there is no risposta, the failure message shows errore, or "no answer" if that is
        // empty too.
        QVERIFY2(chat.risposta, qPrintable(chat.errore.value_or(QStringLiteral("no answer"))));
        QCOMPARE(chat.risposta->proposals.size(), 2);
        QCOMPARE(chat.risposta->warnings.size(), 1);
        // The first proposal starts from the drive's real home page.
        QVERIFY(chat.risposta->proposals.first().before->contains("<title>Demo Shop</title>"));
        // The backend is new for this test, so the single chat above brings the day's count to
        // exactly 1.
        QCOMPARE(chat.risposta->usedToday, 1);
    }

    void socialSignInGoesThroughTheBridgePage()
    {
        TestEnv env;
        const QString state = QStringLiteral("0123456789abcdef0123456789abcdef");
        const ApiResponse page = awaitTask(BaseApiService::getRequest(QUrl(
            BuildSettings::current().apiHost + QStringLiteral("/admin/social-login-bridge.html?provider=google&port=4567&state=")
            + state + QStringLiteral("&lang=en"))));
        QCOMPARE(page.statusCode, 200);
        // The link is taken from the page's raw HTML; the group captures everything up to the
        // closing quote of the href.
        static const QRegularExpression continueLink(QStringLiteral("id=\"continue\" href=\"([^\"]+)\""));
        const QRegularExpressionMatch match = continueLink.match(page.body);
        QVERIFY(match.hasMatch());
        // In HTML an ampersand inside an attribute is written as an entity. It is turned back
        // before parsing, as otherwise a query key such as "data" would be read as "amp;data" and
        // not be found.
        const QUrl callBack(match.captured(1).replace(QStringLiteral("&amp;"), QStringLiteral("&")));
        // The link leads back to this machine, on the port given in the request, where a desktop
        // app waits for the answer.
        QCOMPARE(callBack.host(), QStringLiteral("127.0.0.1"));
        QCOMPARE(callBack.port(), 4567);
        const QUrlQuery query(callBack);
        // The state comes back unchanged, which lets the app match the answer to its own request.
        QCOMPARE(query.queryItemValue(QStringLiteral("state")), state);
        // The data parameter is percent-encoded JSON, so it is fully decoded before it is parsed.
        const QCborMap data = JsonText::parse(query.queryItemValue(QStringLiteral("data"), QUrl::FullyDecoded).toUtf8()).toMap();
        const QString idToken = data.value(QStringLiteral("idToken")).toString();
        QVERIFY(!idToken.isEmpty());

        QVERIFY(awaitTask(AuthApiService::login(LoginProvider::google, {.googleToken = idToken})).success);
        // The provider sign-in lands on user id 1001, the same account as the demo password
        // sign-in.
        QCOMPARE(awaitTask(SessionManager::getSession()).userId, 1001);
        // A provider token is good for one sign-in.
        QVERIFY(!awaitTask(AuthApiService::login(LoginProvider::google, {.googleToken = idToken})).success);

        // Values that would reach the page or the link are refused.
        const ApiResponse hostile = awaitTask(BaseApiService::getRequest(QUrl(
            BuildSettings::current().apiHost
            + QStringLiteral("/admin/social-login-bridge.html?provider=google&port=4567&state=%22%3E%3Cscript%3E&lang=en"))));
        // The percent-encoded state stands for a double quote, a closing angle bracket and a
        // script tag, which would end the attribute and start an element. The request must be
        // answered with 400, and the tag must not be echoed in the body.
        QCOMPARE(hostile.statusCode, 400);
        QVERIFY(!hostile.body.contains(QStringLiteral("<script>")));
    }
};

QTEST_MAIN(TestSandbox)
#include "test_sandbox.moc"
