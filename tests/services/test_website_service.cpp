/*
 * Runs WebsiteService's three calls, the site list, the WebDAV access and the free subdomain,
 * against a fake backend with canned replies, and checks both what comes back and what was sent. A
 * test first sets up one reply for a POST to one route, then runs the call through awaitTask for
 * its result or awaitError for its failure text. Rows come from the slot whose name ends in _data.
 * Error texts are mostly compared word for word, so rewording a message in the service breaks rows
 * here. Where one test covers both outcomes, an empty error text stands for success.
 */
#include "support/await_task.h"
#include "support/fake_backend.h"
#include "support/test_env.h"

#include <services/api_exception.h>
#include <services/website_service.h>

#include <QTest>

namespace {

// The three routes share one path and differ only in their _method item. siteListShapes later
// expects the recorded path to be /api.php alone, with the query items read separately.
const QString kSites = QStringLiteral("/api.php?_plugin=website&_method=mypages&_output=json");
const QString kAccess = QStringLiteral("/api.php?_plugin=website&_method=webdav_access&_output=json");
const QString kDomain = QStringLiteral("/api.php?_plugin=website&_method=update_domain&_output=json");

// Keeps the order of the pages and any duplicate, so a single QCOMPARE checks both which entries
// were kept and how they are ordered.
QStringList idsOf(const QList<Page> &pages)
{
    QStringList ids;
    for (const Page &page : pages)
        ids.append(page.id);
    return ids;
}

// JSON written with single quotes, which stand for double quotes.
QByteArray j(const char *text)
{
    // Every single quote is replaced, so a value that needs a real apostrophe cannot be written
    // this way; accessRefusesUnsafeValues builds its reply from a QCborMap instead.
    return QByteArray(text).replace('\'', '"');
}

// Runs `call` against a backend that answers `body` with `status` on `route`.
struct Backend {
    // Members are constructed in the order they are declared and destroyed in reverse, so the
    // environment is there before the backend and outlives it. Tests that build the two by hand
    // keep the same order.
    TestEnv env;
    FakeBackend backend;
    Backend(const QString &route, const QByteArray &body, int status = 200)
    {
        // Both steps are done by the end of the constructor, so a test creates this object before
        // it calls the service. The object must stay in scope afterwards too, because
        // lastRequest() is read from its backend.
        backend.useAsApiHosts();
        backend.on("POST", route, FakeBackend::Reply::json(body, status));
    }
};

} // namespace

// Each slot builds its own environment and backend for every row, so no canned reply or recorded
// request carries over from one test to the next.
class TestWebsiteService : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void siteListShapes_data()
    {
        // The type streamed into a row must be exactly the column's type. The QByteArray casts
        // below ensure that even where + is configured to build an expression object rather than a
        // byte array.
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("ids");
        // One id is text and the other a number, yet both are expected as text, so every row that
        // uses this list also checks that the id 2 becomes "2".
        const QByteArray list = j("[{'id':'1','title':'A'},{'id':2,'title':'B'}]");
        const QStringList both{"1", "2"};
        QTest::newRow("pages as a list") << QByteArray(j("{'result':'ok','pages':") + list + "}") << both;
        QTest::newRow("pages inside pages") << QByteArray(j("{'result':'ok','pages':{'pages':") + list + "}}") << both;
        QTest::newRow("pages inside feedback") << QByteArray(j("{'result':'ok','feedback':{'pages':") + list + "}}")
                                               << both;
        QTest::newRow("feedback as the list") << QByteArray(j("{'result':'ok','feedback':") + list + "}") << both;
        // A null pages counts as absent and feedback is tried next. The reply has no result field
        // either, and still counts as a success.
        QTest::newRow("null pages, feedback list") << QByteArray(j("{'pages':null,'feedback':") + list + "}") << both;
        // From here on a reply without a usable list gives an empty list and no error. A bare
        // array is not taken for the list of pages. The access and subdomain calls differ: for
        // them a reply that is a list is an error.
        QTest::newRow("reply is a list") << list << QStringList();
        QTest::newRow("reply is a text") << j("'pages'") << QStringList();
        QTest::newRow("reply is a number") << QByteArray("42") << QStringList();
        QTest::newRow("no pages, no feedback") << j("{'result':'ok'}") << QStringList();
        QTest::newRow("pages is a text") << j("{'pages':'none'}") << QStringList();
        // Of the ten entries three survive. page_id serves as the id where id is missing, an empty
        // or false id drops the entry, and the entry with id 5 goes because its staff is not a
        // list. The result 9, 3, 4 is the order of arrival, not a sorted one.
        QTest::newRow("bad entries left out, order kept")
            << j("{'pages':[{'id':'9'},{'title':'no id'},'text',7,null,{'id':''},{'id':false},{'id':'5','staff':'not a list'},{'page_id':'3'},{'id':'4'}]}")
            << QStringList{"9", "3", "4"};
    }

    void siteListShapes()
    {
        QFETCH(QByteArray, body);
        QFETCH(QStringList, ids);
        Backend b(kSites, body);
        const QList<Page> pages = awaitTask(WebsiteService::fetchTouchpoints());
        QCOMPARE(idsOf(pages), ids);

        // Checked for every row, so the request does not depend on the reply. The paging values
        // travel in the form body while _output stays in the query. A further request for page 2
        // would become the last one and fail the comparison of the fields.
        const FakeBackend::Request request = b.backend.lastRequest();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.path, QStringLiteral("/api.php"));
        QCOMPARE(request.queryItem("_output"), QStringLiteral("json"));
        QCOMPARE(request.formFields, (TextPairs{{"page", "1"}, {"per_page", "50"}}));
    }

    void siteListReadsThePage()
    {
        Backend b(kSites, j("{'pages':[{'id':7,'title':'Shop','domain':'shop.example'}]}"));
        const QList<Page> pages = awaitTask(WebsiteService::fetchTouchpoints());
        // A failed QCOMPARE returns from the slot, so pages[0] below is not reached with an empty
        // list.
        QCOMPARE(pages.size(), 1);
        QCOMPARE(pages[0].id, QStringLiteral("7"));
        QCOMPARE(pages[0].title, QStringLiteral("Shop"));
        // The domain is optional; comparing it with a filled optional tells an absent domain from
        // one that is present.
        QCOMPARE(pages[0].domain, std::optional<QString>("shop.example"));
    }

    void siteListFailures_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        // Feedback becomes the error text only when it is text and not empty. Missing, empty and
        // numeric feedback all give the general message, whether the status is 500 or 403.
        QTest::newRow("ko without feedback, other status") << j("{'result':'ko'}") << 500 << "Request failed";
        QTest::newRow("ko with empty feedback") << j("{'result':'ko','feedback':''}") << 403
                                                << "Request failed";
        QTest::newRow("ko with numeric feedback") << j("{'result':'ko','feedback':5}") << 403
                                                  << "Request failed";
        QTest::newRow("ko with feedback") << j("{'result':'ko','feedback':'Not signed in'}") << 401
                                          << "Not signed in";
        // The same body as in the first row gives another message at status 200, so both the
        // status and the body decide the text.
        QTest::newRow("ko at 200 (backend client)") << j("{'result':'ko'}") << 200 << "An error occurred";
    }

    void siteListFailures()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, error);
        Backend b(kSites, body, status);
        QCOMPARE(awaitError(WebsiteService::fetchTouchpoints()), error);
    }

    void siteListOfPagesWinsOverKo()
    {
        // A usable list outranks both the ko result and the status 500. The access call does the
        // opposite: there a ko with a host is still a failure.
        Backend b(kSites, j("{'result':'ko','pages':[{'id':'1'}]}"), 500);
        QCOMPARE(idsOf(awaitTask(WebsiteService::fetchTouchpoints())), QStringList{"1"});
    }

    void siteListNotJsonFails()
    {
        // Set up by hand because Backend can answer only with JSON.
        TestEnv env;
        FakeBackend backend;
        backend.useAsApiHosts();
        backend.on("POST", kSites, FakeBackend::Reply::text("<html>busy</html>", 502));
        // Only the presence of an error is checked, not its wording.
        QVERIFY(!awaitError(WebsiteService::fetchTouchpoints()).isEmpty());
    }

    void accessFields_data()
    {
        QTest::addColumn<bool>("rotate");
        QTest::addColumn<TextPairs>("fields");
        // The id holds a space and an ampersand, which have a meaning in form encoding. Sent
        // unescaped, "p 7&x" would split into two fields; it has to arrive as one. Without
        // rotation the rotate field is left out, not sent as 0.
        QTest::newRow("without rotate") << false << TextPairs{{"pageId", "p 7&x"}};
        QTest::newRow("with rotate") << true << TextPairs{{"pageId", "p 7&x"}, {"rotate", "1"}};
    }

    void accessFields()
    {
        QFETCH(bool, rotate);
        QFETCH(TextPairs, fields);
        // The reply has to be acceptable although its content is not compared, because a refused
        // reply would make awaitTask below fail before the request is looked at.
        Backend b(kAccess, j("{'result':'ok','host':'https://dav.example/','username':'shop.example','token':'t'}"));
        awaitTask(WebsiteService::fetchWebdavAccess(QStringLiteral("p 7&x"), rotate));
        const FakeBackend::Request request = b.backend.lastRequest();
        QCOMPARE(request.queryItem("_method"), QStringLiteral("webdav_access"));
        QCOMPARE(request.formFields, fields);
    }

    void accessReplies_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("token");
        // The additional path and status fields do not disturb the reading of the other three.
        QTest::newRow("top level") << j("{'result':'ok','host':'https://dav.example/','username':'a.example','token':'tok','path':'/x','status':'new'}")
                                   << "https://dav.example/" << "a.example" << "tok";
        // An empty token is a valid answer, not a failure; hasToken() then has to be false.
        QTest::newRow("inside feedback, hash only")
            << j("{'result':'ok','feedback':{'host':'https://dav.example','username':'a.example','token':''}}")
            << "https://dav.example" << "a.example" << "";
        // Each field is looked up on its own. The host inside feedback wins over the outer one,
        // while the token, missing from feedback, is still taken from the top level.
        QTest::newRow("feedback host wins")
            << j("{'host':'https://top.example/','feedback':{'host':'https://inner.example/'},'token':'t'}")
            << "https://inner.example/" << "" << "t";
        QTest::newRow("top-level host when feedback has none")
            << j("{'host':'http://top.example:8080/dav/','feedback':{'username':'b-1.example'}}")
            << "http://top.example:8080/dav/" << "b-1.example" << "";
        // Null gives an empty text for the user name and the token, whereas a null host is a
        // failure, as accessFailures shows.
        QTest::newRow("null user name and token") << j("{'host':'https://d.example/','username':null,'token':null}")
                                                  << "https://d.example/" << "" << "";
        QTest::newRow("numeric token") << j("{'host':'https://d.example/','username':'x','token':123}")
                                       << "https://d.example/" << "x" << "123";
    }

    void accessReplies()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, host);
        QFETCH(QString, username);
        QFETCH(QString, token);
        Backend b(kAccess, body);
        // The rotate argument is left to its default here; accessFailures passes true.
        const WebdavAccess access = awaitTask(WebsiteService::fetchWebdavAccess(QStringLiteral("7")));
        QCOMPARE(access.host, host);
        QCOMPARE(access.username, username);
        QCOMPARE(access.token, token);
        QCOMPARE(access.hasToken(), !token.isEmpty());
    }

    void accessFailures_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        QTest::newRow("ok without host") << j("{'result':'ok','username':'a'}") << 200 << "webdav_unavailable";
        QTest::newRow("null host") << j("{'host':null}") << 200 << "webdav_unavailable";
        // This feedback text reaches the caller unchanged at status 200 and at 403 alike, so
        // callers can compare against it.
        QTest::newRow("needs_domain at 200") << j("{'result':'ko','feedback':'needs_domain'}") << 200
                                             << "needs_domain";
        QTest::newRow("needs_domain at 403") << j("{'result':'ko','feedback':'needs_domain'}") << 403
                                             << "needs_domain";
        // A ko reply is refused even when it carries a usable host, at the top level or inside
        // feedback. Feedback that is an object gives no error text, so the general code is used.
        QTest::newRow("ko with a host") << j("{'result':'ko','host':'https://d.example/'}") << 403
                                        << "webdav_unavailable";
        QTest::newRow("ko with feedback object") << j("{'result':'ko','feedback':{'host':'https://d/'}}")
                                                 << 403 << "webdav_unavailable";
        // A reply that is not an object has its own message, distinct from the one for an object
        // without a host.
        QTest::newRow("reply is a list") << QByteArray("[1]") << 200 << "Risposta inattesa dal server";
        QTest::newRow("reply is a text") << j("'ok'") << 200 << "Risposta inattesa dal server";
    }

    void accessFailures()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, error);
        Backend b(kAccess, body, status);
        QCOMPARE(awaitError(WebsiteService::fetchWebdavAccess(QStringLiteral("7"), true)), error);
    }

    // The host and user name go on into the rclone configuration, a folder name and URLs:
    // anything but a plain URL and a plain host name is refused, never repaired.
    void accessRefusesUnsafeValues_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("error");
        const QString badUser = QStringLiteral("The server sent a Cloud Drive user name that is not a plain host name.");
        const QString badHost =
            QStringLiteral("The server sent a Cloud Drive address that is not a plain http or https URL.");
        const QString okHost = QStringLiteral("https://dav.example/");
        // The user rows share a good host, and the host rows below share a good user name, so each
        // row has a single cause for its refusal.
        QTest::newRow("user: path") << okHost << "a/../b" << badUser;
        QTest::newRow("user: line break") << okHost << "x\ny" << badUser;
        QTest::newRow("user: quotes") << okHost << "\"q\"" << badUser;
        // Dots are accepted only between labels: a.example passes elsewhere, while a leading dot
        // or two in a row is refused.
        QTest::newRow("user: leading dot") << okHost << ".example" << badUser;
        QTest::newRow("user: double dot") << okHost << "a..example" << badUser;
        QTest::newRow("user: space") << okHost << "a b" << badUser;
        QTest::newRow("user: backslash") << okHost << "a\\b" << badUser;
        QTest::newRow("user: equals") << okHost << "a=b" << badUser;
        QTest::newRow("user: non-ASCII letter") << okHost << QString::fromUtf8("caf\u00e9.example") << badUser;
        QTest::newRow("host: other scheme") << "ftp://dav.example/" << "a.example" << badHost;
        QTest::newRow("host: file URL") << "file:///etc/" << "a.example" << badHost;
        QTest::newRow("host: no scheme") << "dav.example" << "a.example" << badHost;
        QTest::newRow("host: empty") << "" << "a.example" << badHost;
        // The text after the line break would read as a line of its own in a configuration file.
        // The whole value is refused; it is not cut at the break.
        QTest::newRow("host: line break") << "https://dav.example/\nuser = x" << "a.example" << badHost;
        QTest::newRow("host: carriage return") << "https://dav.example/\r" << "a.example" << badHost;
        QTest::newRow("host: double quote") << "https://dav.example/\"x" << "a.example" << badHost;
        QTest::newRow("host: single quote") << "https://dav.example/'x" << "a.example" << badHost;
        QTest::newRow("host: no host") << "https:///path" << "a.example" << badHost;
        // Marks what must still be accepted: hyphens, digits and capitals in the name, and a port
        // and a path in the URL.
        QTest::newRow("plain values pass") << "https://dav-1.example:8443/webdav/" << "shop-1.Example.com" << "";
        // An empty user name is accepted although an empty host is not.
        QTest::newRow("empty user name passes") << "http://127.0.0.1:8080/" << "" << "";
    }

    void accessRefusesUnsafeValues()
    {
        QFETCH(QString, host);
        QFETCH(QString, username);
        QFETCH(QString, error);
        // Built from values, so quotes, backslashes and line breaks reach the service intact and
        // the escaping is left to the serialiser.
        QCborMap reply{{QStringLiteral("result"), QStringLiteral("ok")},
                       {QStringLiteral("host"), host},
                       {QStringLiteral("username"), username},
                       {QStringLiteral("token"), QStringLiteral("t")}};
        TestEnv env;
        FakeBackend backend;
        backend.useAsApiHosts();
        backend.on("POST", kAccess, FakeBackend::Reply::json(QCborValue(reply)));
        QCOMPARE(awaitError(WebsiteService::fetchWebdavAccess(QStringLiteral("7"))), error);
    }

    void unsafeValueIsAnApiException()
    {
        Backend b(kAccess, j("{'host':'https://d.example/','username':'a/../b','token':''}"));
        // awaitError yields only a text, so the type callers can catch is checked here. The macro
        // passes for ApiException or a class derived from it.
        QVERIFY_THROWS_EXCEPTION(ApiException, awaitTask(WebsiteService::fetchWebdavAccess(QStringLiteral("7"))));
    }

    void freeSubdomain_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("domain");
        QTest::addColumn<QString>("error");
        QTest::newRow("text domain") << j("{'result':'ok','domain':'shop.free.example'}") << 200
                                     << "shop.free.example" << "";
        // A numeric domain is turned into text, as the ids and the token are.
        QTest::newRow("numeric domain") << j("{'result':'ok','domain':12345}") << 200 << "12345" << "";
        // A successful status is not enough: an empty, null or missing domain fails with the same
        // message as a ko without feedback.
        QTest::newRow("empty domain") << j("{'result':'ok','domain':''}") << 200 << ""
                                      << "Domain update failed";
        QTest::newRow("null domain") << j("{'domain':null}") << 200 << "" << "Domain update failed";
        QTest::newRow("no domain") << j("{'result':'ok'}") << 200 << "" << "Domain update failed";
        // The domain in a ko reply is ignored.
        QTest::newRow("ko without feedback") << j("{'result':'ko','domain':'x'}") << 409 << ""
                                             << "Domain update failed";
        QTest::newRow("ko with feedback") << j("{'result':'ko','feedback':'taken'}") << 409 << ""
                                          << "taken";
        QTest::newRow("reply is a list") << QByteArray("[]") << 200 << "" << "Risposta inattesa dal server";
    }

    void freeSubdomain()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, domain);
        QFETCH(QString, error);
        Backend b(kDomain, body, status);
        // awaitTask is used only where success is expected. QCOMPARE expands to a single
        // statement, so the unbraced if and else pair up correctly.
        if (error.isEmpty())
            QCOMPARE(awaitTask(WebsiteService::updateFreeSubdomain(QStringLiteral("free.example"), QStringLiteral("7"))),
                     domain);
        else
            QCOMPARE(awaitError(WebsiteService::updateFreeSubdomain(QStringLiteral("free.example"), QStringLiteral("7"))),
                     error);
        // Checked for failing rows as well. The call takes the extension first and the page id
        // second. The extension goes into domain_ext, while domain is sent empty, not left out.
        QCOMPARE(b.backend.lastRequest().formFields,
                 (TextPairs{{"pageId", "7"}, {"domain", ""}, {"is_custom", "0"}, {"domain_ext", "free.example"}}));
    }
};

// Provides the application object that Qt's event loop and networking need while tasks are
// awaited.
QTEST_MAIN(TestWebsiteService)
#include "test_website_service.moc"
