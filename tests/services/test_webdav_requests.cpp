// What the drive client sends, and how it reads each status, for every operation.
#include "support/test_env.h"
#include "webdav_test_drive.h"

#include <services/http_request.h>

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QUrl>
#include <QTest>

using namespace WebdavTestDrive;
using namespace std::chrono_literals;

namespace {

FakeWebdavServer::Handler answering(int status, QByteArray body = {})
{
    return [status, body](const FakeWebdavServer::Request &) {
        return FakeWebdavServer::Response{status, body, {}, false, std::nullopt};
    };
}

WebDAVService &drive()
{
    return WebDAVService::instance();
}

// Runs one operation by name and describes its outcome: "ok", "true", "false", "none", the
// bytes or quota it gave, or the message it raised.
QString outcome(const QString &operation, const QString &url = {})
{
    try {
        if (operation == u"listItems")
            return awaitTask(drive().listItems(QStringLiteral("/docs/"))).isEmpty() ? "ok" : "entries";
        if (operation == u"downloadFile") {
            const auto bytes = awaitTask(drive().downloadFile(QStringLiteral("/docs/a.txt")));
            return bytes ? QString::fromUtf8(*bytes) : QStringLiteral("none");
        }
        if (operation == u"uploadFile")
            return awaitTask(drive().uploadFile(QStringLiteral("/docs"), QStringLiteral("a.txt"), "abc")), "ok";
        if (operation == u"uploadFileFrom") {
            QTemporaryDir local;
            const QString path = local.filePath(QStringLiteral("a.txt"));
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write("abc") != 3)
                qFatal("cannot write the file to upload");
            file.close();
            return awaitTask(drive().uploadFileFrom(QStringLiteral("/docs"), QStringLiteral("a.txt"), path)), "ok";
        }
        if (operation == u"createFolder")
            return awaitTask(drive().createFolder(QStringLiteral("/docs"), QStringLiteral("new"))), "ok";
        if (operation == u"deleteItem")
            return awaitTask(drive().deleteItem(QStringLiteral("/docs/a.txt"))), "ok";
        if (operation == u"fetchQuota") {
            const auto quota = awaitTask(drive().fetchQuota());
            return quota ? QString::number(quota->usedBytes) : QStringLiteral("none");
        }
        if (operation == u"validate")
            return awaitTask(WebDAVService::validate(url, QStringLiteral("u"), QStringLiteral("t"))) ? "true" : "false";
        if (operation == u"connect")
            return awaitTask(drive().connect(url, QStringLiteral("u"), QStringLiteral("t"), QStringLiteral("L"),
                                             QStringLiteral("7")))
                       ? "true"
                       : "false";
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
    qFatal("unknown operation");
}

} // namespace

class TestWebdavRequests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void statuses_data();
    void statuses();
    void requestShapes_data();
    void requestShapes();
    void uploadThroughATemporaryName_data();
    void uploadThroughATemporaryName();
    void temporaryNamesDiffer();
    void pathEncoding_data();
    void pathEncoding();
    void guardsSendNothing_data();
    void guardsSendNothing();
    void quota_data();
    void quota();
    void boundedWaits_data();
    void boundedWaits();
    void redirects_data();
    void redirects();
    void inactivity_data();
    void inactivity();
    void requestsShareAConnection();
    void cookiesAreNotKept();
    void answerCutShort();
    void downloadLimit_data();
    void downloadLimit();
    void documentationFolderReadable_data();
    void documentationFolderReadable();
    void unreachable_data();
    void unreachable();
};

void TestWebdavRequests::statuses_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("expected");

    const QByteArray empty = multistatus("");
    QTest::newRow("list 207") << "listItems" << 207 << empty << "ok";
    QTest::newRow("list 200") << "listItems" << 200 << empty << "ok";
    QTest::newRow("list 401") << "listItems" << 401 << QByteArray() << "The Cloud Drive token is no longer valid.";
    QTest::newRow("list 403") << "listItems" << 403 << QByteArray() << "The Cloud Drive token is no longer valid.";
    QTest::newRow("list 405") << "listItems" << 405 << QByteArray() << "Server answered 405.";
    QTest::newRow("list 500") << "listItems" << 500 << QByteArray() << "Server answered 500.";
    QTest::newRow("download 200") << "downloadFile" << 200 << QByteArray("bytes") << "bytes";
    QTest::newRow("download 404") << "downloadFile" << 404 << QByteArray() << "none";
    QTest::newRow("download 403") << "downloadFile" << 403 << QByteArray() << "Download failed (403).";
    QTest::newRow("mkcol 201") << "createFolder" << 201 << QByteArray() << "ok";
    QTest::newRow("mkcol 405 (exists)") << "createFolder" << 405 << QByteArray() << "ok";
    QTest::newRow("mkcol 409") << "createFolder" << 409 << QByteArray() << "Could not create folder (409).";
    QTest::newRow("delete 204") << "deleteItem" << 204 << QByteArray() << "ok";
    QTest::newRow("delete 200") << "deleteItem" << 200 << QByteArray() << "ok";
    QTest::newRow("delete 404 (gone)") << "deleteItem" << 404 << QByteArray() << "ok";
    QTest::newRow("delete 423") << "deleteItem" << 423 << QByteArray() << "Delete failed (423).";
    QTest::newRow("validate 207") << "validate" << 207 << empty << "true";
    QTest::newRow("validate 200") << "validate" << 200 << empty << "true";
    QTest::newRow("validate 401") << "validate" << 401 << QByteArray() << "false";
    QTest::newRow("validate 403") << "validate" << 403 << QByteArray() << "false";
    QTest::newRow("validate 500") << "validate" << 500 << QByteArray() << "Cloud Drive answered 500.";
    QTest::newRow("connect 401")
        << "connect" << 401 << QByteArray() << "Cloud Drive rejected these credentials. Generate a new token and try again.";
    QTest::newRow("connect 404") << "connect" << 404 << QByteArray() << "Cloud Drive answered 404.";
}

void TestWebdavRequests::statuses()
{
    QFETCH(QString, operation);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, expected);
    TestEnv env;
    FakeWebdavServer server;
    connectTo(server, answering(status, body));

    QCOMPARE(outcome(operation, server.url(QStringLiteral("/other"))), expected);
    // No failure changes the connection.
    QCOMPARE(drive().baseUrl(), std::optional(server.url()));
}

void TestWebdavRequests::requestShapes_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QByteArray>("depth");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");

    QTest::newRow("list") << "listItems" << QByteArray("PROPFIND") << QByteArray("/dav/docs/") << QByteArray("1")
                          << QByteArray() << QByteArray();
    QTest::newRow("quota") << "fetchQuota" << QByteArray("PROPFIND") << QByteArray("/dav/") << QByteArray("0")
                           << QByteArray("application/xml; charset=utf-8")
                           << QByteArray(R"(<?xml version="1.0" encoding="utf-8"?><D:propfind xmlns:D="DAV:"><D:prop><D:quota-used-bytes/><D:quota-available-bytes/></D:prop></D:propfind>)");
    QTest::newRow("download") << "downloadFile" << QByteArray("GET") << QByteArray("/dav/docs/a.txt") << QByteArray()
                              << QByteArray() << QByteArray();
    QTest::newRow("new folder's URL ends with a slash")
        << "createFolder" << QByteArray("MKCOL") << QByteArray("/dav/docs/new/") << QByteArray() << QByteArray() << QByteArray();
    QTest::newRow("delete") << "deleteItem" << QByteArray("DELETE") << QByteArray("/dav/docs/a.txt") << QByteArray()
                            << QByteArray() << QByteArray();
    QTest::newRow("validate, slash added")
        << "validate" << QByteArray("PROPFIND") << QByteArray("/other/") << QByteArray("0")
        << QByteArray("application/xml") << QByteArray();
}

void TestWebdavRequests::requestShapes()
{
    QFETCH(QString, operation);
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, target);
    QFETCH(QByteArray, depth);
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    TestEnv env;
    FakeWebdavServer server;
    connectTo(server, answering(207, multistatus("")), QStringLiteral("/dav/"));
    QCOMPARE(server.requests().size(), 1);

    outcome(operation, server.url(QStringLiteral("/other")));
    QCOMPARE(server.requests().size(), 2);
    const FakeWebdavServer::Request &sent = server.requests().last();
    QCOMPARE(sent.method, method);
    QCOMPARE(sent.target, target);
    QCOMPARE(sent.headers.value("depth"), depth);
    QCOMPARE(sent.headers.value("content-type"), contentType);
    QCOMPARE(sent.body, body);
    const QByteArray user = operation == u"validate" ? "u:t" : "site.example:tok-en";
    QCOMPARE(sent.headers.value("authorization"), "Basic " + user.toBase64());
}

void TestWebdavRequests::uploadThroughATemporaryName_data()
{
    QTest::addColumn<bool>("fromDisk");
    QTest::addColumn<int>("putStatus");     // to the temporary name; 0: the connection drops
    QTest::addColumn<int>("moveStatus");    // 0: the connection drops
    QTest::addColumn<int>("directStatus");  // a PUT onto the real name
    QTest::addColumn<QByteArrayList>("methods");
    QTest::addColumn<QString>("expected");  // "ok", a message, or the start of one ending in ": "

    const QByteArrayList moved{"PUT", "MOVE"};
    const QByteArrayList putRemoved{"PUT", "DELETE"};
    const QByteArrayList moveRemoved{"PUT", "MOVE", "DELETE"};
    const QByteArrayList fellBack{"PUT", "MOVE", "DELETE", "PUT"};
    QTest::newRow("PUT 201, MOVE 201") << false << 201 << 201 << 0 << moved << "ok";
    QTest::newRow("PUT 200, MOVE 204 (replaced)") << false << 200 << 204 << 0 << moved << "ok";
    QTest::newRow("from disk, PUT 204, MOVE 201") << true << 204 << 201 << 0 << moved << "ok";
    QTest::newRow("PUT 409: the temporary name is removed") << false << 409 << 0 << 0 << putRemoved << "Upload failed (409).";
    QTest::newRow("PUT 507 (disk full)") << false << 507 << 0 << 0 << putRemoved << "Upload failed (507).";
    QTest::newRow("PUT cut short") << false << 0 << 0 << 0 << putRemoved << "Upload failed: ";
    QTest::newRow("MOVE 412") << false << 201 << 412 << 0 << moveRemoved << "Upload failed (412).";
    QTest::newRow("MOVE 500") << true << 201 << 500 << 0 << moveRemoved << "Upload failed (500).";
    QTest::newRow("MOVE 207 (partly failed)") << false << 201 << 207 << 0 << moveRemoved << "Upload failed (207).";
    QTest::newRow("MOVE cut short") << false << 201 << 0 << 0 << moveRemoved << "Upload failed: ";
    QTest::newRow("MOVE 405: a PUT onto the name") << false << 201 << 405 << 201 << fellBack << "ok";
    QTest::newRow("MOVE 501, from disk: the file is sent again") << true << 201 << 501 << 204 << fellBack << "ok";
    QTest::newRow("MOVE 405, then that PUT fails") << false << 201 << 405 << 403 << fellBack << "Upload failed (403).";
}

// The body goes to a hidden temporary name beside the file and is moved onto the file's name,
// so a failure leaves the drive's file as it was; a failure removes the temporary name.
void TestWebdavRequests::uploadThroughATemporaryName()
{
    QFETCH(bool, fromDisk);
    QFETCH(int, putStatus);
    QFETCH(int, moveStatus);
    QFETCH(int, directStatus);
    QFETCH(QByteArrayList, methods);
    QFETCH(QString, expected);
    TestEnv env;
    const QString name = QStringLiteral("notes é 1.txt");
    const QByteArray encodedName = "notes%20%C3%A9%201.txt";
    QByteArray content = "saved text";
    QTemporaryDir local;
    const QString localPath = local.filePath(QStringLiteral("upload.txt"));
    if (fromDisk) {
        content = QByteArray(300 * 1024, 'd');
        QFile file(localPath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    FakeWebdavServer server;
    connectTo(server, [&](const FakeWebdavServer::Request &request) {
        auto answer = [](int status) {
            FakeWebdavServer::Response response{status, {}, {}, false, std::nullopt};
            if (status == 0)
                response = {200, "part", {}, false, 1000};  // the connection drops mid-answer
            return response;
        };
        if (request.method == "PUT")
            return answer(request.target.endsWith("/docs/" + encodedName) ? directStatus : putStatus);
        if (request.method == "MOVE")
            return answer(moveStatus);
        return answer(204);
    }, QStringLiteral("/dav/"));
    const qsizetype before = server.requests().size();

    const QString error = fromDisk ? awaitError(drive().uploadFileFrom(QStringLiteral("/docs"), name, localPath))
                                   : awaitError(drive().uploadFile(QStringLiteral("/docs"), name, content));
    if (expected == u"ok")
        QVERIFY2(error.isEmpty(), qPrintable(error));
    else if (expected.endsWith(u": "))
        QVERIFY2(error.startsWith(expected) && error.size() > expected.size(), qPrintable(error));
    else
        QCOMPARE(error, expected);

    const QList<FakeWebdavServer::Request> sent = server.requests().mid(before);
    QByteArrayList sentMethods;
    for (const FakeWebdavServer::Request &request : sent) {
        sentMethods << request.method;
        QCOMPARE(request.headers.value("authorization"), "Basic " + QByteArray("site.example:tok-en").toBase64());
    }
    QCOMPARE(sentMethods, methods);
    const QByteArray temporary = sent[0].target;
    QVERIFY2(QRegularExpression(QStringLiteral("^/dav/docs/\\.~kiv-[0-9a-f]{8}-") + QRegularExpression::escape(QString::fromUtf8(encodedName)) + u'$')
                 .match(QString::fromUtf8(temporary)).hasMatch(),
             temporary.constData());
    QCOMPARE(sent[0].body, content);
    QCOMPARE(sent[0].headers.value("content-type"), QByteArray("application/octet-stream"));
    for (const FakeWebdavServer::Request &request : sent) {
        if (request.method == "MOVE") {
            QCOMPARE(request.target, temporary);
            QCOMPARE(request.headers.value("destination"), server.url(QStringLiteral("/dav/docs/")).toUtf8() + encodedName);
            QCOMPARE(request.headers.value("overwrite"), QByteArray("T"));
        } else if (request.method == "DELETE") {
            QCOMPARE(request.target, temporary);
        }
    }
    if (methods == QByteArrayList{"PUT", "MOVE", "DELETE", "PUT"}) {
        QCOMPARE(sent[3].target, "/dav/docs/" + encodedName);
        QCOMPARE(sent[3].body, content);
    }
}

void TestWebdavRequests::temporaryNamesDiffer()
{
    TestEnv env;
    FakeWebdavServer server;
    connectTo(server, answering(201));
    awaitTask(drive().uploadFile(QStringLiteral("/"), QStringLiteral("index.html"), "a"));
    awaitTask(drive().uploadFile(QStringLiteral("/"), QStringLiteral("index.html"), "b"));
    const QList<FakeWebdavServer::Request> &sent = server.requests();
    QCOMPARE(sent.size(), 5);
    QVERIFY(sent[1].target.startsWith("/.~kiv-") && sent[3].target.startsWith("/.~kiv-"));
    QVERIFY(sent[1].target != sent[3].target);
}

void TestWebdavRequests::pathEncoding_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("target");

    QTest::newRow("space") << "/a b.txt" << QByteArray("/a%20b.txt");
    QTest::newRow("hash") << "/notes#1.txt" << QByteArray("/notes%231.txt");
    QTest::newRow("question mark") << "/what?.txt" << QByteArray("/what%3F.txt");
    QTest::newRow("per cent, even before hex digits") << "/100%41.txt" << QByteArray("/100%2541.txt");
    QTest::newRow("segment characters kept") << "/a&b+c=d;e,f!$'()*:@~_-.txt" << QByteArray("/a&b+c=d;e,f!$'()*:@~_-.txt");
    QTest::newRow("brackets, quotes, backslash") << "/[x]\"y\\z<>" << QByteArray("/%5Bx%5D%22y%5Cz%3C%3E");
    QTest::newRow("non-ASCII as UTF-8") << "/été/日本.txt" << QByteArray("/%C3%A9t%C3%A9/%E6%97%A5%E6%9C%AC.txt");
    QTest::newRow("no leading slash") << "docs/x" << QByteArray("/docs/x");
}

void TestWebdavRequests::pathEncoding()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, target);
    TestEnv env;
    FakeWebdavServer server;
    connectTo(server, answering(200, "x"));

    QCOMPARE(awaitTask(drive().downloadFile(path)), std::optional<QByteArray>("x"));
    QCOMPARE(server.requests().last().target, target);
}

void TestWebdavRequests::guardsSendNothing_data()
{
    QTest::addColumn<bool>("connected");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<QString>("expected");

    const QString noDrive = QStringLiteral("No Cloud Drive connected.");
    const QString readOnly = QStringLiteral("The /lumeno folder is the read-only platform documentation.");
    const QString reserved = QStringLiteral("Names starting with a dot are reserved.");
    const QString system = QStringLiteral("System files cannot be deleted.");
    QTest::newRow("list, no drive") << false << "list" << "/" << "" << noDrive;
    QTest::newRow("download, no drive") << false << "download" << "/a" << "" << noDrive;
    QTest::newRow("upload, no drive, before the other guards") << false << "upload" << "/lumeno" << ".x" << noDrive;
    QTest::newRow("mkcol, no drive") << false << "mkcol" << "/" << "a" << noDrive;
    QTest::newRow("delete, no drive") << false << "delete" << "/a" << "" << noDrive;
    QTest::newRow("upload into /lumeno") << true << "upload" << "/lumeno" << "a.txt" << readOnly;
    QTest::newRow("upload into lumeno/, before the dot name") << true << "upload" << "lumeno/" << ".a" << readOnly;
    QTest::newRow("mkcol below /lumeno/") << true << "mkcol" << "/lumeno/guide" << "x" << readOnly;
    QTest::newRow("delete in /lumeno") << true << "delete" << "/lumeno/intro.md" << "" << readOnly;
    QTest::newRow("delete /lumeno itself") << true << "delete" << "/lumeno/" << "" << readOnly;
    QTest::newRow("upload a dot name") << true << "upload" << "/docs" << ".env" << reserved;
    QTest::newRow("mkcol a dot name") << true << "mkcol" << "/" << ".git" << reserved;
    QTest::newRow("delete a dot name") << true << "delete" << "/docs/.htaccess" << "" << system;
    QTest::newRow("delete a dot folder") << true << "delete" << "/.git/" << "" << system;
    const QString separator = QStringLiteral("A name cannot contain \"/\" or \"\\\".");
    const QString control = QStringLiteral("A name cannot contain control characters.");
    QTest::newRow("mkcol lumeno/x in the root, past the read-only check") << true << "mkcol" << "/" << "lumeno/x" << separator;
    QTest::newRow("upload a name with a slash") << true << "upload" << "/docs" << "a/b.txt" << separator;
    QTest::newRow("upload a name with a backslash") << true << "upload" << "/docs" << "a\\b.txt" << separator;
    QTest::newRow("mkcol a name with a line feed") << true << "mkcol" << "/" << "a\nb" << control;
    QTest::newRow("upload a name with a NUL") << true << "upload" << "/" << QString(QStringLiteral("a") + QChar(0) + "b") << control;
    QTest::newRow("upload from disk, a name with a slash") << true << "uploadFrom" << "/" << "lumeno/x.txt" << separator;
}

void TestWebdavRequests::guardsSendNothing()
{
    QFETCH(bool, connected);
    QFETCH(QString, operation);
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(QString, expected);
    TestEnv env;
    FakeWebdavServer server;
    if (connected)
        connectTo(server, answering(201));
    const qsizetype before = server.requests().size();

    QString error;
    if (operation == u"list")
        error = awaitError(drive().listItems(first));
    else if (operation == u"download")
        error = awaitError(drive().downloadFile(first));
    else if (operation == u"upload")
        error = awaitError(drive().uploadFile(first, second, "x"));
    else if (operation == u"uploadFrom")
        error = awaitError(drive().uploadFileFrom(first, second, QCoreApplication::applicationFilePath()));
    else if (operation == u"mkcol")
        error = awaitError(drive().createFolder(first, second));
    else
        error = awaitError(drive().deleteItem(first));
    QCOMPARE(error, expected);
    QCOMPARE(server.requests().size(), before);
}

void TestWebdavRequests::quota_data()
{
    QTest::addColumn<bool>("connected");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("expected");

    auto response = [](const QByteArray &inner) {
        return "<D:response><D:href>/</D:href><D:propstat><D:prop>" + inner
               + "</D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>";
    };
    auto prop = [&](const QByteArray &inner) { return multistatus(response(inner)); };
    QTest::newRow("used bytes") << true << 207 << prop("<D:quota-used-bytes>12345</D:quota-used-bytes><D:quota-available-bytes>9</D:quota-available-bytes>") << "12345";
    QTest::newRow("over 4 GiB") << true << 200 << prop("<D:quota-used-bytes> 5368709120 </D:quota-used-bytes>") << "5368709120";
    QTest::newRow("first empty, later one used")
        << true << 207 << multistatus(response("<D:quota-used-bytes/>") + response("<x:quota-used-bytes xmlns:x=\"urn:x\">7</x:quota-used-bytes>")) << "7";
    QTest::newRow("not a number") << true << 207 << prop("<D:quota-used-bytes>lots</D:quota-used-bytes>") << "none";
    QTest::newRow("negative: unknown") << true << 207 << prop("<D:quota-used-bytes>-1</D:quota-used-bytes>") << "none";
    QTest::newRow("negative, with white space") << true << 207 << prop("<D:quota-used-bytes> -5 </D:quota-used-bytes>") << "none";
    QTest::newRow("missing (only in a 404 propstat elsewhere)") << true << 207 << prop("<D:getetag>x</D:getetag>") << "none";
    QTest::newRow("malformed") << true << 207 << QByteArray("<D:multistatus") << "none";
    QTest::newRow("server error") << true << 500 << QByteArray() << "none";
    QTest::newRow("no drive") << false << 207 << prop("<D:quota-used-bytes>1</D:quota-used-bytes>") << "none";
}

void TestWebdavRequests::quota()
{
    QFETCH(bool, connected);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, expected);
    TestEnv env;
    FakeWebdavServer server(answering(status, body));
    if (connected)
        connectTo(server, answering(status, body));
    const qsizetype before = server.requests().size();

    QCOMPARE(outcome(QStringLiteral("fetchQuota")), expected);
    QCOMPARE(server.requests().size(), before + (connected ? 1 : 0));
}

void TestWebdavRequests::boundedWaits_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("expected");

    QTest::newRow("probe of validate") << "validate" << "Cloud Drive unreachable: No answer from the server within 0.3 s.";
    QTest::newRow("probe of connect") << "connect" << "Cloud Drive unreachable: No answer from the server within 0.3 s.";
    QTest::newRow("quota") << "fetchQuota" << "none";
}

void TestWebdavRequests::boundedWaits()
{
    QFETCH(QString, operation);
    QFETCH(QString, expected);
    TestEnv env;
    FakeWebdavServer server;
    connectTo(server, [](const FakeWebdavServer::Request &) {
        FakeWebdavServer::Response never;
        never.silent = true;
        return never;
    });
    WebDAVService::probeTimeout = 300ms;
    WebDAVService::quotaTimeout = 300ms;

    QCOMPARE(outcome(operation, server.url(QStringLiteral("/other/"))), expected);
    QCOMPARE(drive().username(), std::optional<QString>(QStringLiteral("site.example")));
}

void TestWebdavRequests::redirects_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("where");  // "here": same origin; "port": same host, other port; "host": other host
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("followed");

    QTest::newRow("list 307, same origin") << "listItems" << 307 << "here" << "ok" << true;
    QTest::newRow("list 308, same origin") << "listItems" << 308 << "here" << "ok" << true;
    QTest::newRow("list 301 (would become a GET)") << "listItems" << 301 << "here" << "Server answered 301." << false;
    QTest::newRow("list 302, other host") << "listItems" << 302 << "host" << "Server answered 302." << false;
    QTest::newRow("list 307, other port of the same host") << "listItems" << 307 << "port" << "Server answered 307." << false;
    QTest::newRow("download 301, same origin") << "downloadFile" << 301 << "here" << "text" << true;
    QTest::newRow("download 302, same origin") << "downloadFile" << 302 << "here" << "text" << true;
    QTest::newRow("download 303") << "downloadFile" << 303 << "here" << "Download failed (303)." << false;
    QTest::newRow("download 302, other port") << "downloadFile" << 302 << "port" << "Download failed (302)." << false;
    QTest::newRow("upload 301 (no GET passes as stored)") << "uploadFile" << 301 << "here" << "Upload failed (301)." << false;
    QTest::newRow("upload 303") << "uploadFile" << 303 << "here" << "Upload failed (303)." << false;
    QTest::newRow("upload 307, same origin") << "uploadFile" << 307 << "here" << "ok" << true;
    QTest::newRow("upload from disk 307, same origin") << "uploadFileFrom" << 307 << "here" << "ok" << true;
    QTest::newRow("upload from disk 308, same origin") << "uploadFileFrom" << 308 << "here" << "ok" << true;
    QTest::newRow("upload from disk 307, other port") << "uploadFileFrom" << 307 << "port" << "Upload failed (307)." << false;
    QTest::newRow("upload from disk 302, other host") << "uploadFileFrom" << 302 << "host" << "Upload failed (302)." << false;
    QTest::newRow("upload from disk 303") << "uploadFileFrom" << 303 << "here" << "Upload failed (303)." << false;
    QTest::newRow("mkcol 302") << "createFolder" << 302 << "here" << "Could not create folder (302)." << false;
    QTest::newRow("mkcol 308, same origin") << "createFolder" << 308 << "here" << "ok" << true;
    QTest::newRow("delete 301") << "deleteItem" << 301 << "here" << "Delete failed (301)." << false;
    QTest::newRow("delete 307, other port") << "deleteItem" << 307 << "port" << "Delete failed (307)." << false;
    QTest::newRow("connect 302") << "connect" << 302 << "here" << "Cloud Drive answered 302." << false;
    QTest::newRow("connect 307, same origin") << "connect" << 307 << "here" << "true" << true;
}

// A redirect is followed only within the origin and with the method kept, so the token never
// leaves and no GET's 200 passes for another method's success.
void TestWebdavRequests::redirects()
{
    QFETCH(QString, operation);
    QFETCH(int, status);
    QFETCH(QString, where);
    QFETCH(QString, expected);
    QFETCH(bool, followed);
    TestEnv env;
    // Answers every method with its success, and a GET with a 200 body.
    const FakeWebdavServer::Handler success = [](const FakeWebdavServer::Request &request) {
        if (request.method == "PROPFIND")
            return FakeWebdavServer::multistatus(multistatus(""));
        const int ok = request.method == "GET" ? 200 : request.method == "DELETE" ? 204 : 201;
        return FakeWebdavServer::Response{ok, ok == 200 ? "text" : "", {}, false, std::nullopt};
    };
    FakeWebdavServer elsewhere(success);
    FakeWebdavServer server;
    connectTo(server, [&](const FakeWebdavServer::Request &request) {
        if (request.target.startsWith("/moved"))
            return success(request);
        QString location = server.url(QStringLiteral("/moved") + QString::fromUtf8(request.target));
        if (where == u"port")
            location = elsewhere.url(QStringLiteral("/moved") + QString::fromUtf8(request.target));
        else if (where == u"host")
            location.replace(QStringLiteral("127.0.0.1"), QStringLiteral("localhost"));
        return FakeWebdavServer::Response{status, "<html>Moved</html>", {{"Location", location.toUtf8()}}, false, std::nullopt};
    });
    const qsizetype before = server.requests().size();

    QCOMPARE(outcome(operation, server.url(QStringLiteral("/probe/"))), expected);
    // An upload is two steps: the body to a temporary name, then its move (or, once refused,
    // the removal of the temporary name).
    const int steps = operation.startsWith(u"uploadFile") ? 2 : 1;
    QCOMPARE(server.requests().size(), before + steps * (followed ? 2 : 1));
    QCOMPARE(elsewhere.requests().size(), 0);
    if (followed) {
        const FakeWebdavServer::Request &again = server.requests()[before + 1];
        QCOMPARE(again.method, server.requests()[before].method);
        QCOMPARE(again.body, server.requests()[before].body);
        QVERIFY(again.headers.contains("authorization"));
    }
}

void TestWebdavRequests::inactivity_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("expected");

    const QString silence = QStringLiteral("The server sent nothing for 0.3 s.");
    QTest::newRow("list") << "listItems" << "Could not read folder: " + silence;
    QTest::newRow("download") << "downloadFile" << "Download failed: " + silence;
    QTest::newRow("upload") << "uploadFile" << "Upload failed: " + silence;
    QTest::newRow("upload from disk") << "uploadFileFrom" << "Upload failed: " + silence;
    QTest::newRow("mkcol") << "createFolder" << "Could not create folder: " + silence;
    QTest::newRow("delete") << "deleteItem" << "Delete failed: " + silence;
    QTest::newRow("connect, after the headers") << "connect" << "Cloud Drive unreachable: " + silence;
    QTest::newRow("quota, after the headers") << "fetchQuota" << "none";
}

// A server that sends its headers and part of a body, then nothing, ends every call.
void TestWebdavRequests::inactivity()
{
    QFETCH(QString, operation);
    QFETCH(QString, expected);
    TestEnv env;
    FakeWebdavServer server;
    connectTo(server, [](const FakeWebdavServer::Request &request) {
        FakeWebdavServer::Response stalled{request.method == "GET" ? 200 : 207, "<", {}, false, 1000};
        stalled.stall = true;
        return stalled;
    });
    HttpRequest::setInactivityBound(300ms);
    const auto restore = qScopeGuard([] { HttpRequest::setInactivityBound(30s); });

    QCOMPARE(outcome(operation, server.url(QStringLiteral("/other/"))), expected);
}

// Requests share the thread's connections instead of opening one each.
void TestWebdavRequests::requestsShareAConnection()
{
    TestEnv env;
    FakeWebdavServer server;
    server.setKeepAlive(true);
    connectTo(server, answering(207, multistatus(file("/a.txt"))));
    const int afterConnect = server.connectionCount();

    QCOMPARE(awaitTask(drive().listItems(QStringLiteral("/"))).size(), 1);
    QCOMPARE(awaitTask(drive().listItems(QStringLiteral("/"))).size(), 1);
    QCOMPARE(server.requests().size(), 3);
    QCOMPARE(server.connectionCount(), afterConnect);
    QCOMPARE(server.connectionCount(), 1);
}

// A drive's session cookie would stand in for the credentials: a probe of other credentials
// would pass, and a revoked token would keep working.
void TestWebdavRequests::cookiesAreNotKept()
{
    TestEnv env;
    FakeWebdavServer server;
    connectTo(server, [](const FakeWebdavServer::Request &request) {
        if (request.headers.contains("cookie"))
            return FakeWebdavServer::multistatus(multistatus(""));
        FakeWebdavServer::Response answer{401, {}, {{"Set-Cookie", "sid=abc; Path=/"}}, false, std::nullopt};
        if (request.headers.value("authorization") == "Basic " + QByteArray("site.example:tok-en").toBase64())
            answer = {207, multistatus(""), answer.headers, false, std::nullopt};
        return answer;
    });

    QVERIFY(awaitTask(WebDAVService::validate(server.url(), QStringLiteral("site.example"), QStringLiteral("tok-en"))));
    QCOMPARE(outcome(QStringLiteral("validate"), server.url()), QStringLiteral("false"));
    QCOMPARE(outcome(QStringLiteral("listItems")), QStringLiteral("ok"));
    for (const FakeWebdavServer::Request &request : server.requests())
        QVERIFY(!request.headers.contains("cookie"));
}

void TestWebdavRequests::answerCutShort()
{
    TestEnv env;
    FakeWebdavServer server;
    connectTo(server, [](const FakeWebdavServer::Request &) {
        return FakeWebdavServer::Response{200, "only part", {}, false, 1000};
    });

    const QString error = awaitError(drive().downloadFile(QStringLiteral("/big.bin")));
    QVERIFY2(error.startsWith(QStringLiteral("Download failed: ")), qPrintable(error));
}

void TestWebdavRequests::downloadLimit_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<qint64>("announced");  // -1: the body's own length
    QTest::addColumn<QString>("expected");

    const QString tooLarge = QStringLiteral("Download failed: The server's answer is larger than 1000 bytes.");
    QTest::newRow("exactly the limit") << QByteArray(1000, 'a') << qint64(-1) << QString(1000, u'a');
    QTest::newRow("one byte more") << QByteArray(1001, 'a') << qint64(-1) << tooLarge;
    QTest::newRow("huge length announced, refused before it arrives")
        << QByteArray(10, 'a') << (Q_INT64_C(8) << 30) << tooLarge;
}

// A download is held whole in memory, so a file beyond the limit fails instead.
void TestWebdavRequests::downloadLimit()
{
    QFETCH(QByteArray, body);
    QFETCH(qint64, announced);
    QFETCH(QString, expected);
    TestEnv env;
    FakeWebdavServer server;
    connectTo(server, [body, announced](const FakeWebdavServer::Request &) {
        return FakeWebdavServer::Response{200, body, {}, false,
                                          announced < 0 ? std::nullopt : std::optional<qint64>(announced)};
    });
    WebDAVService::downloadLimit = 1000;

    QCOMPARE(outcome(QStringLiteral("downloadFile")), expected);
}

void TestWebdavRequests::documentationFolderReadable_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<QByteArray>("target");

    QTest::newRow("list below /lumeno/") << "list" << "/lumeno/guide/" << "" << QByteArray("/lumeno/guide/");
    QTest::newRow("download below /lumeno/") << "download" << "/lumeno/intro.md" << "" << QByteArray("/lumeno/intro.md");
    QTest::newRow("upload into a folder that only begins with lumeno")
        << "upload" << "/lumenotes" << "a.txt" << QByteArray("/lumenotes/a.txt");
    QTest::newRow("delete in a folder that only begins with lumeno")
        << "delete" << "/lumeno-old/a.txt" << "" << QByteArray("/lumeno-old/a.txt");
    QTest::newRow("new folder named lumeno in the root") << "mkcol" << "/" << "lumeno" << QByteArray("/lumeno/");
}

// The documentation folder is read-only, not hidden, and the guard looks at the target folder.
void TestWebdavRequests::documentationFolderReadable()
{
    QFETCH(QString, operation);
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(QByteArray, target);
    TestEnv env;
    FakeWebdavServer server;
    connectTo(server, [](const FakeWebdavServer::Request &request) {
        if (request.method == "PROPFIND")
            return FakeWebdavServer::multistatus(multistatus(""));
        const int status = request.method == "GET" ? 200 : request.method == "DELETE" ? 204 : 201;
        return FakeWebdavServer::Response{status, status == 200 ? "text" : "", {}, false, std::nullopt};
    });

    if (operation == u"list")
        QVERIFY(awaitTask(drive().listItems(first)).isEmpty());
    else if (operation == u"download")
        QCOMPARE(awaitTask(drive().downloadFile(first)), std::optional<QByteArray>("text"));
    else if (operation == u"upload")
        awaitTask(drive().uploadFile(first, second, "x"));
    else if (operation == u"mkcol")
        awaitTask(drive().createFolder(first, second));
    else
        awaitTask(drive().deleteItem(first));
    // An upload ends with the move onto the real name.
    const FakeWebdavServer::Request &last = server.requests().last();
    const QByteArray reached = last.method == "MOVE"
        ? QUrl(QString::fromUtf8(last.headers.value("destination"))).path(QUrl::FullyEncoded).toUtf8()
        : last.target;
    QCOMPARE(reached, target);
}

void TestWebdavRequests::unreachable_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("prefix");

    QTest::newRow("validate") << "validate" << "Cloud Drive unreachable: ";
    QTest::newRow("connect") << "connect" << "Cloud Drive unreachable: ";
    QTest::newRow("list") << "listItems" << "Could not read folder: ";
    QTest::newRow("download") << "downloadFile" << "Download failed: ";
    QTest::newRow("upload") << "uploadFile" << "Upload failed: ";
    QTest::newRow("upload from disk") << "uploadFileFrom" << "Upload failed: ";
    QTest::newRow("mkcol") << "createFolder" << "Could not create folder: ";
    QTest::newRow("delete") << "deleteItem" << "Delete failed: ";
    QTest::newRow("quota") << "fetchQuota" << "none";
}

void TestWebdavRequests::unreachable()
{
    QFETCH(QString, operation);
    QFETCH(QString, prefix);
    TestEnv env;
    QString closedUrl;
    {
        auto server = std::make_unique<FakeWebdavServer>();
        connectTo(*server, answering(207));
        closedUrl = server->url(QStringLiteral("/"));
    }  // the port is closed now

    const QString result = outcome(operation, closedUrl);
    QVERIFY2(result.startsWith(prefix) && result.size() > prefix.size() || result == prefix, qPrintable(result));
    QCOMPARE(drive().baseUrl(), std::optional(closedUrl));
}

QTEST_GUILESS_MAIN(TestWebdavRequests)
#include "test_webdav_requests.moc"
