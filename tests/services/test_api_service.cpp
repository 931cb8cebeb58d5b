/*
 * Runs the profile, page and push-token calls of ApiService against a local fake server and
 * follows each reply into the stores. Most tests make a TestEnv, point the API hosts at the fake
 * backend, save a session where the request's identity matters, and then wait for one call. They
 * check what was sent, what the store holds and signals, and what was printed. Simulated restarts
 * tell data that was really written from data held in memory. The last tests use the stores
 * directly, with damaged or cleared data.
 */
#include "support/await_task.h"
#include "support/fake_backend.h"
#include "support/log_capture.h"
#include "support/test_env.h"

#include <build_settings_values.h>
#include <platform/preferences.h>
#include <services/api_service.h>
#include <services/page_store.h>
#include <services/profile_store.h>
#include <services/session_manager.h>
#include <utils/json_text.h>

#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

namespace {

const QString kProfile = QStringLiteral("/api/profile/info/json/");
const QString kPageDetail = QStringLiteral("/api/admin_page/info/json");
const QString kFcm = QStringLiteral("/api/profile/updateGcmId/json/");
// The key holds characters with a meaning of their own in a query: an unescaped "&" would end the
// value and a "+" may be read as a space. It arrives whole only if it is encoded.
const QString kLoginKey = QStringLiteral("k+y&=/1");

Preferences *prefs()
{
    return awaitTask(Preferences::instance());
}

// Reads what is really stored, past the stores' own copies. A value that is not an object becomes
// an empty map, so a comparison with a field of it fails instead of crashing.
QCborMap storedJson(const QString &key)
{
    return JsonText::parse(prefs()->getString(key).value_or(QString()).toUtf8()).toMap();
}

} // namespace

class TestApiService : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void profileFetchStoresAndReadsBack()
    {
        TestEnv env;
        LogCapture log;
        FakeBackend backend;
        backend.useAsApiHosts();
        awaitTask(SessionManager::saveSession(42, kLoginKey));
        backend.on("GET", kProfile, FakeBackend::Reply::json(QByteArray(R"({"email":"ann@example.com","photo":"/p/a.png"})")));
        // The spy is made after the session is saved and before the fetch, so it counts the
        // signals of the fetch.
        QSignalSpy changed(&ProfileStore::instance(), &ProfileStore::changed);

        const std::optional<Profile> profile = awaitTask(ApiService::fetchProfileInfo());
        QVERIFY(profile);
        // The server sent the photo as a path. The profile holds it as a full address on the host
        // that answered.
        QCOMPARE(profile->photo, std::optional<QString>(backend.baseUrl() + "/p/a.png"));
        QCOMPARE(ProfileStore::instance().profile(), profile);
        QCOMPARE(changed.size(), 1);

        // The identity rides in the query, encoded so the key arrives whole, and in the headers.
        const FakeBackend::Request request = backend.lastRequest();
        // The pairs are compared in order and fully decoded, so the key must come out exactly as
        // it was saved.
        QCOMPARE(request.query.queryItems(QUrl::FullyDecoded), (TextPairs{{"_uid", "42"}, {"_lkey", kLoginKey}}));
        QCOMPARE(request.header("LKEY"), kLoginKey);
        // A successful fetch prints nothing at all.
        QVERIFY(log.all().isEmpty());

        // After the restart the store is empty until init reads the saved copy, so the last
        // comparison can't be met by a value left in memory.
        env.restartApp();
        QVERIFY(!ProfileStore::instance().profile());
        awaitTask(ProfileStore::instance().init());
        QCOMPARE(ProfileStore::instance().profile(), profile);
    }

    void profileFetchFailuresKeepTheStoredProfile_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("printed");
        // A refusal by status is silent, while a 200 whose body can't be used as an object is
        // printed. The "printed" column keeps the two apart.
        QTest::newRow("403") << 403 << QByteArray(R"({"result":"ko","feedback":"denied"})") << false;
        QTest::newRow("not JSON") << 200 << QByteArray("<html>maintenance</html>") << true;
        QTest::newRow("JSON array") << 200 << QByteArray(R"([{"email":"x"}])") << true;
    }

    void profileFetchFailuresKeepTheStoredProfile()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, printed);
        TestEnv env;
        FakeBackend backend;
        backend.useAsApiHosts();
        awaitTask(SessionManager::saveSession(42, kLoginKey));
        // Puts a known older profile in memory and in storage, so a failed fetch that overwrote
        // either one would show.
        awaitTask(ProfileStore::instance().setProfile(Profile::fromJson(JsonText::parse(R"({"email":"old@x"})").toMap())));
        backend.on("GET", kProfile, FakeBackend::Reply::text(body, status));
        // Capturing starts after the preparation, so the total count below covers the fetch alone.
        LogCapture log;

        QVERIFY(!awaitTask(ApiService::fetchProfileInfo()));
        // The old e-mail is checked in the store and again in the saved JSON, since one could
        // change without the other.
        QCOMPARE(ProfileStore::instance().profile()->email, std::optional<QString>("old@x"));
        QCOMPARE(storedJson("user_profile_data").value(QLatin1String("email")).toString(), QStringLiteral("old@x"));
        QCOMPARE(log.startingWith("Error fetching profile info: ").size(), printed ? 1 : 0);
        // The total equals the number of expected messages, so no second line of another kind was
        // printed either.
        QCOMPARE(log.all().size(), printed ? 1 : 0);
        QVERIFY(!log.mentions(kLoginKey) && !log.mentions("maintenance"));
    }

    void profileFetchWithoutNetworkIsPrintedWithoutTheKey()
    {
        TestEnv env;
        LogCapture log;
        awaitTask(SessionManager::saveSession(42, kLoginKey));
        // Listening and closing again yields a port number that was free a moment ago, so
        // connecting to it should be refused at once instead of waiting for a timeout.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        closed.close();
        BuildSettings::current().legacyApiHost = QStringLiteral("http://127.0.0.1:%1").arg(port);

        QVERIFY(!awaitTask(ApiService::fetchProfileInfo()));
        BuildSettings::current() = BuildSettings::compiled();
        QCOMPARE(log.startingWith("Error fetching profile info: ").size(), 1);
        // A network error text often quotes the address it failed on, and here that address
        // carries the login key in its query. Both the parameter name and the start of the key
        // must be absent.
        QVERIFY(!log.mentions(QStringLiteral("_lkey")) && !log.mentions(QStringLiteral("k+y")));
    }

    void pageDetail_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("title");
        // Two titles compete: the one inside "page" wins over the one beside it.
        QTest::newRow("page object") << QByteArray(R"({"result":"ok","page":{"id":"9","title":"Shop"},"title":"Outer"})")
                                     << "9" << "Shop";
        // Here "info" is text and not an object, so the page is taken from "details". It has no
        // id, so the id asked for, "7", is filled in.
        QTest::newRow("info text, details object")
            << QByteArray(R"({"info":"x","details":{"title":"Det"}})") << "7" << "Det";
        QTest::newRow("bare reply") << QByteArray(R"({"title":"Bare"})") << "7" << "Bare";
        // A page that names itself by "pageId" keeps that "8" and isn't given the "7" that was
        // asked for.
        QTest::newRow("own pageId kept") << QByteArray(R"({"page":{"pageId":"8","title":"P"}})") << "8" << "P";
        // What counts is that the "id" key is there, not its value: null leaves the id empty
        // instead of falling back to "7".
        QTest::newRow("null id still names the page") << QByteArray(R"({"page":{"id":null,"title":"N"}})") << ""
                                                        << "N";
    }

    void pageDetail()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, id);
        QFETCH(QString, title);
        TestEnv env;
        FakeBackend backend;
        backend.useAsApiHosts();
        awaitTask(SessionManager::saveSession(42, kLoginKey));
        backend.on("GET", kPageDetail, FakeBackend::Reply::json(body));
        QSignalSpy changed(&PageStore::instance(), &PageStore::changed);

        const std::optional<Page> page = awaitTask(ApiService::fetchPageDetail(QStringLiteral("7")));
        QVERIFY(page);
        QCOMPARE(page->id, id);
        QCOMPARE(page->title, title);
        QCOMPARE(changed.size(), 1);
        // The call's own parameter comes first and the identity follows it. The comparison depends
        // on that order.
        QCOMPARE(backend.lastRequest().query.queryItems(QUrl::FullyDecoded),
                 (TextPairs{{"pageId", "7"}, {"_uid", "42"}, {"_lkey", kLoginKey}}));

        // After the restart the page is read back twice, from its raw JSON and through the
        // session. The selected page id must be present even in the row where it is an empty
        // string.
        env.restartApp();
        QCOMPARE(Page::fromJson(storedJson("selected_page_detail_data")), *page);
        const Session session = awaitTask(SessionManager::getSession());
        QCOMPARE(session.selectedPage, page);
        QCOMPARE(session.selectedPageId, std::optional<QString>(id));
    }

    void pageDetailWithoutAnObjectStoresNothing_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("printed");
        // The body would make a valid page, so it is the status alone that stops it.
        QTest::newRow("404") << 404 << QByteArray(R"({"page":{"id":"7"}})") << "";
        QTest::newRow("JSON array") << 200 << QByteArray("[1,2]") << "";
        QTest::newRow("not JSON") << 200 << QByteArray("<html/>") << "Error fetching page detail: ";
        // "staff" given as text makes the decoding of the page fail. That is printed like a broken
        // body, while the array above is passed over silently.
        QTest::newRow("bad staff") << 200 << QByteArray(R"({"page":{"staff":"ann"}})") << "Error fetching page detail: ";
    }

    void pageDetailWithoutAnObjectStoresNothing()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, printed);
        TestEnv env;
        LogCapture log;
        FakeBackend backend;
        backend.useAsApiHosts();
        backend.on("GET", kPageDetail, FakeBackend::Reply::text(body, status));

        QVERIFY(!awaitTask(ApiService::fetchPageDetail(QStringLiteral("7"))));
        // Neither key may exist afterwards: a page id saved without its page would leave a
        // half-made selection.
        QVERIFY(!prefs()->containsKey(QStringLiteral("selected_page_detail_data")));
        QVERIFY(!prefs()->containsKey(QStringLiteral("selected_page_id")));
        QCOMPARE(log.all().size(), printed.isEmpty() ? 0 : 1);
        if (!printed.isEmpty())
            QVERIFY(log.all().first().startsWith(printed));
    }

    void registerFcmToken_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("printed");
        // Both "SUCCESS" and "ok" are accepted. A reply without a result is turned down silently,
        // and a status 500 is turned down even though its body says "ok".
        QTest::newRow("SUCCESS") << 200 << QByteArray(R"({"result":"SUCCESS"})") << true << "";
        QTest::newRow("ok") << 200 << QByteArray(R"({"result":"ok"})") << true << "";
        QTest::newRow("no result") << 200 << QByteArray("{}") << false << "";
        QTest::newRow("ko") << 200 << QByteArray(R"({"result":"ko"})") << false << "[FCM] registerFcmToken error: ";
        QTest::newRow("not an object") << 200 << QByteArray("[]") << false << "[FCM] registerFcmToken error: ";
        QTest::newRow("500") << 500 << QByteArray(R"({"result":"ok"})") << false
                             << "[FCM] registerFcmToken: unexpected status 500";
    }

    void registerFcmToken()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, accepted);
        QFETCH(QString, printed);
        TestEnv env;
        LogCapture log;
        FakeBackend backend;
        backend.useAsApiHosts();
        backend.on("POST", kFcm, FakeBackend::Reply::json(body, status));

        QCOMPARE(awaitTask(ApiService::registerFcmToken(QStringLiteral("push-token-1"))), accepted);
        // The form has exactly these two fields, in this order.
        QCOMPARE(backend.lastRequest().formFields, (TextPairs{{"gcmid", "push-token-1"}, {"platform", "android"}}));
        QCOMPARE(log.all().size(), printed.isEmpty() ? 0 : 1);
        if (!printed.isEmpty())
            QVERIFY(log.all().first().startsWith(printed));
        // The push token must stay out of the messages in every row, including those that report
        // an error.
        QVERIFY(!log.mentions(QStringLiteral("push-token-1")));
    }

    void damagedStoredDataIsReportedAndIgnored_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::newRow("not JSON") << "{email:";
        // An empty array is valid JSON, so this row gets past the parser and is turned down for
        // not being an object.
        QTest::newRow("JSON array") << "[]";
    }

    void damagedStoredDataIsReportedAndIgnored()
    {
        QFETCH(QString, stored);
        TestEnv env;
        // The damaged text is in place before either store's init runs, as if it had been left by
        // an earlier run.
        env.seedPreference(QStringLiteral("user_profile_data"), stored);
        env.seedPreference(QStringLiteral("selected_page_detail_data"), stored);
        LogCapture log;
        QSignalSpy profileChanged(&ProfileStore::instance(), &ProfileStore::changed);
        QSignalSpy pageChanged(&PageStore::instance(), &PageStore::changed);

        awaitTask(ProfileStore::instance().init());
        awaitTask(PageStore::instance().init());
        QVERIFY(!ProfileStore::instance().profile());
        QCOMPARE(log.startingWith("Error decoding profile: ").size(), 1);
        QCOMPARE(log.startingWith("Error decoding page detail: ").size(), 1);
        // The sum is zero only if neither store signalled. Loading data that can't be used is not
        // a change.
        QCOMPARE(profileChanged.size() + pageChanged.size(), 0);
    }

    void clearingTheStores()
    {
        TestEnv env;
        // Both stores are filled before the spies exist, so the single signals counted below come
        // from clear.
        awaitTask(ProfileStore::instance().setProfile(Profile::fromJson(JsonText::parse(R"({"email":"a@x"})").toMap())));
        awaitTask(PageStore::instance().setPageDetail(Page::fromJson(JsonText::parse(R"({"id":"7"})").toMap())));
        QSignalSpy profileChanged(&ProfileStore::instance(), &ProfileStore::changed);
        QSignalSpy pageChanged(&PageStore::instance(), &PageStore::changed);

        awaitTask(ProfileStore::instance().clear());
        awaitTask(PageStore::instance().clear());
        QVERIFY(!ProfileStore::instance().profile());
        QCOMPARE(profileChanged.size(), 1);
        QCOMPARE(pageChanged.size(), 1);
        // Looks for the keys after a restart, which shows that the removal reached the storage and
        // not just the memory.
        env.restartApp();
        QVERIFY(!prefs()->containsKey(QStringLiteral("user_profile_data")));
        QVERIFY(!prefs()->containsKey(QStringLiteral("selected_page_detail_data")));
    }
};

// Runs the test slots with a Qt application in place. The moc include below is needed because the
// class is declared in this source file.
QTEST_MAIN(TestApiService)
#include "test_api_service.moc"
