// What the drive client sends, and how it reads each status, for every operation.
#include "support/test_env.h"
#include "webdav_test_drive.h"

#include <services/http/http_request.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>
#include <QUrl>
#include <QTest>

using namespace WebdavTestDrive;

// Lets a whole scripted answer be a column of a data table, as stoppedRequestLeavesNoAnswerBehind
// needs.
Q_DECLARE_METATYPE(FakeWebdavServer::Response)
using namespace std::chrono_literals;

namespace {

// The handler ignores the request and gives the same answer to all of them. Status and body are
// captured by value, so it can outlive this call. The last value of the answer is a length to
// announce in place of the body's own; nullopt leaves the body's.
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
    // Turning results and errors alike into text lets one table column hold the expected end of
    // any operation. Calls that give no result are awaited on the left of a comma, so "ok" is
    // returned only if they did not throw.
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
            // The folder is deleted when this block is left, so the upload is awaited inside it,
            // while its source file still exists.
            QTemporaryDir local;
            const QString path = local.filePath(QStringLiteral("a.txt"));
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write("abc") != 3)
                qFatal("cannot write the file to upload");
            // Closing flushes the three bytes, so the upload does not find an empty file.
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
        // The message is compared word for word by most callers, so a change of wording in the
        // client shows up in these tables.
        return QString::fromUtf8(e.what());
    }
    // A misspelled operation in a table ends the program instead of passing as an outcome.
    qFatal("unknown operation");
}

} // namespace

// Each test builds a TestEnv and a scripted server, then calls connectTo, which leaves the client
// connected whatever the given handler would answer. That connection costs one request, so tests
// that count or inspect traffic remember the number of requests beforehand or skip the first.
// Handlers that need to act like a drive keep their entries in a local hash, which the test reads
// afterwards to see what an upload really left there. Client limits and bounds are static, so they
// are set after connecting.
class TestWebdavRequests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void statuses_data();
    void statuses();
    void requestShapes_data();
    void requestShapes();
    void uploadThroughATemporaryName_data();
    void uploadThroughATemporaryName();
    void answersMadeOnTheWay_data();
    void answersMadeOnTheWay();
    void moveBadGatewayTwiceInARow();
    void temporaryNamesDiffer();
    void failureComesBeforeTheCleanup_data();
    void failureComesBeforeTheCleanup();
    void listingWaitsForOwnRemovals();
    void requestsStayOnTheirDriveAcrossASwitch_data();
    void requestsStayOnTheirDriveAcrossASwitch();
    void leftoversRemoved_data();
    void leftoversRemoved();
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
    void stoppedRequestLeavesNoAnswerBehind_data();
    void stoppedRequestLeavesNoAnswerBehind();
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

    // A multistatus without entries is the smallest body that reads as a successful listing or
    // probe; the failing rows need no body.
    const QByteArray empty = multistatus("");
    QTest::newRow("list 207") << "listItems" << 207 << empty << "ok";
    QTest::newRow("list 200") << "listItems" << 200 << empty << "ok";
    // 401 and 403 both mean to a listing that the token is refused, while a download names the
    // plain status, 403 included.
    QTest::newRow("list 401") << "listItems" << 401 << QByteArray() << "The Cloud Drive token is no longer valid.";
    QTest::newRow("list 403") << "listItems" << 403 << QByteArray() << "The Cloud Drive token is no longer valid.";
    QTest::newRow("list 405") << "listItems" << 405 << QByteArray() << "Server answered 405.";
    QTest::newRow("list 500") << "listItems" << 500 << QByteArray() << "Server answered 500.";
    QTest::newRow("download 200") << "downloadFile" << 200 << QByteArray("bytes") << "bytes";
    // A file that is gone is an answer and not an error, so the download gives no value.
    QTest::newRow("download 404") << "downloadFile" << 404 << QByteArray() << "none";
    QTest::newRow("download 403") << "downloadFile" << 403 << QByteArray() << "Download failed (403).";
    QTest::newRow("mkcol 201") << "createFolder" << 201 << QByteArray() << "ok";
    // MKCOL answers 405 when the name is taken, so the wanted folder is taken to be there. 409
    // says that it could not be made and stays an error.
    QTest::newRow("mkcol 405 (exists)") << "createFolder" << 405 << QByteArray() << "ok";
    QTest::newRow("mkcol 409") << "createFolder" << 409 << QByteArray() << "Could not create folder (409).";
    QTest::newRow("delete 204") << "deleteItem" << 204 << QByteArray() << "ok";
    QTest::newRow("delete 200") << "deleteItem" << 200 << QByteArray() << "ok";
    // A delete has reached its aim when the entry is already gone. 423 (locked) means it is still
    // there, so that one fails.
    QTest::newRow("delete 404 (gone)") << "deleteItem" << 404 << QByteArray() << "ok";
    QTest::newRow("delete 423") << "deleteItem" << 423 << QByteArray() << "Delete failed (423).";
    QTest::newRow("validate 207") << "validate" << 207 << empty << "true";
    QTest::newRow("validate 200") << "validate" << 200 << empty << "true";
    // For validate a refusal of the credentials is the answer "false". A 500 says nothing about
    // them, so it is raised as an error.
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

    // validate and connect get a URL other than the connected one. If a failed connect stored its
    // URL, the next comparison would find "/other" there.
    QCOMPARE(outcome(operation, server.url(QStringLiteral("/other"))), expected);
    // No failure changes the connection.
    QCOMPARE(drive().baseUrl(), std::optional(server.url()));
}

void TestWebdavRequests::requestShapes_data()
{
    // An empty depth or content type stands for a header that is not sent, since looking up an
    // absent header gives an empty value.
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QByteArray>("depth");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");

    // Depth 1 asks for the folder and its direct entries; quota and validate ask about one
    // resource and send 0.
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
    // The URL is given without a final slash, and the request must go to the folder form of it.
    // The content type is sent although the body is empty.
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
    // The drive's root is "/dav/", which shows that paths are joined below it: "/docs/a.txt" has
    // to be requested as "/dav/docs/a.txt".
    connectTo(server, answering(207, multistatus("")), QStringLiteral("/dav/"));
    // Request one is the probe made while connecting.
    QCOMPARE(server.requests().size(), 1);

    // The result is ignored. The 207 given to every request is no success for some operations, and
    // only what was sent matters here.
    outcome(operation, server.url(QStringLiteral("/other")));
    QCOMPARE(server.requests().size(), 2);
    const FakeWebdavServer::Request &sent = server.requests().last();
    QCOMPARE(sent.method, method);
    QCOMPARE(sent.target, target);
    QCOMPARE(sent.headers.value("depth"), depth);
    QCOMPARE(sent.headers.value("content-type"), contentType);
    QCOMPARE(sent.body, body);
    // validate must use the credentials passed to it and not those of the connected drive, so the
    // two pairs differ.
    const QByteArray user = operation == u"validate" ? "u:t" : "site.example:tok-en";
    QCOMPARE(sent.headers.value("authorization"), "Basic " + user.toBase64());
}

void TestWebdavRequests::uploadThroughATemporaryName_data()
{
    // A row describes a drive and what it does at each step, then the requests expected of the
    // client, the Overwrite header of its MOVE and the final message. A directStatus of 0 stands
    // in rows where no PUT onto the real name should be sent; if one came, the connection would
    // drop and the row would fail.
    QTest::addColumn<bool>("fromDisk");
    QTest::addColumn<QString>("before");     // the name holds "nothing", a "file" or a "folder"; "file appears" and
                                             // "folder appears": taken between the look and the move
    QTest::addColumn<int>("putStatus");      // to the temporary name; 0: the connection drops; -1: 201, its head trickles in
    QTest::addColumn<int>("dotRefusal");     // what every other request for the temporary name gets; 0: as the drive holds it
    QTest::addColumn<int>("lookStatus");     // a look at the name (PROPFIND); 0: as the drive holds it
    QTest::addColumn<QString>("move");       // "drive": as the drive does it; "swept": the source is gone (404); "lost", "404 moved": it moves and the answer is
                                             // lost, or is 404 (a MOVE sent again); "lost unmoved"; "trickled": it moves and the
                                             // answer's head trickles in; or a status to answer
    QTest::addColumn<int>("directStatus");   // a PUT onto the name itself
    QTest::addColumn<QByteArrayList>("methods");
    QTest::addColumn<QByteArray>("overwrites");  // the "Overwrite" of each MOVE
    QTest::addColumn<QString>("expected");   // "ok", a message, or the start of one ending in ": "

    // The expected sequences follow the client's decisions. The usual route is a PUT to the
    // temporary name, a look at the real one and a MOVE. If the temporary PUT fails on the way,
    // only the removal follows.
    const QByteArrayList moved{"PUT", "PROPFIND", "MOVE"};
    const QByteArrayList putRemoved{"PUT", "DELETE"};
    // After a MOVE that failed or stayed unclear, the temporary file is removed and the whole body
    // is sent again, this time straight onto the name.
    const QByteArrayList fellBack{"PUT", "PROPFIND", "MOVE", "DELETE", "PUT"};
    // The drive refused the temporary name itself, so no look is needed: the PUT onto the real
    // name decides.
    const QByteArrayList refusedThenPut{"PUT", "DELETE", "PUT"};
    // For answers that mean no room, the look comes first, because the size of the existing file
    // decides whether a direct PUT may be risked.
    const QByteArrayList noRoomThenPut{"PUT", "PROPFIND", "DELETE", "PUT"};
    const QByteArrayList noRoomKept{"PUT", "PROPFIND", "DELETE"};
    // The look finds nothing, so the MOVE says "F": should another writer take the name in
    // between, the drive refuses instead of replacing that file.
    QTest::newRow("a new file") << false << "nothing" << 201 << 0 << 0 << "drive" << 0 << moved << QByteArray("F") << "ok";
    // The look finds a file, so "T" allows the MOVE to replace it.
    QTest::newRow("over a file") << false << "file" << 200 << 0 << 0 << "drive" << 0 << moved << QByteArray("T") << "ok";
    QTest::newRow("from disk, over a file") << true << "file" << 204 << 0 << 0 << "drive" << 0 << moved << QByteArray("T") << "ok";
    // No MOVE and no second PUT are sent once the look finds a folder. None of the drive's answers
    // here is a 409; the client gives that status itself.
    QTest::newRow("onto a folder: refused, the folder kept")
        << false << "folder" << 201 << 0 << 0 << "drive" << 0 << QByteArrayList{"PUT", "PROPFIND", "DELETE"} << QByteArray()
        << "Upload failed (409).";
    // The look still saw a free name, so the MOVE carries "F" and the drive answers 412. The PUT
    // onto the name then succeeds with 204.
    QTest::newRow("a file appears before the move: a PUT onto the name")
        << false << "file appears" << 201 << 0 << 0 << "drive" << 204 << fellBack << QByteArray("F") << "ok";
    QTest::newRow("a folder appears before the move: a PUT onto it is refused")
        << true << "folder appears" << 201 << 0 << 0 << "drive" << 409 << fellBack << QByteArray("F") << "Upload failed (409).";
    // A redirect to the same name with a slash at the end is read as the sign of a folder, with
    // the same refusal as in the row above that finds one.
    QTest::newRow("onto a folder that the drive sends to its name with a final slash")
        << false << "folder" << 201 << 0 << 301 << "drive" << 0 << QByteArrayList{"PUT", "PROPFIND", "DELETE"} << QByteArray()
        << "Upload failed (409).";
    // A failed look leaves it unknown what the name holds. "F" is then the choice that cannot
    // replace anything, and on a free name the MOVE goes through.
    QTest::newRow("the look fails, the name is free")
        << false << "nothing" << 201 << 0 << 500 << "drive" << 0 << moved << QByteArray("F") << "ok";
    // With "F" the existing file makes the MOVE fail with 412, so the body goes onto the name by
    // PUT.
    QTest::newRow("the look fails, the name is taken: a PUT onto it decides")
        << false << "file" << 201 << 0 << 500 << "drive" << 204 << fellBack << QByteArray("F") << "ok";
    QTest::newRow("the look fails, a folder has the name: a PUT onto it is refused")
        << false << "folder" << 201 << 0 << 500 << "drive" << 409 << fellBack << QByteArray("F") << "Upload failed (409).";
    QTest::newRow("PUT 409: a PUT onto the name decides")
        << false << "nothing" << 409 << 0 << 0 << "drive" << 409 << refusedThenPut << QByteArray() << "Upload failed (409).";
    // The DELETE of the temporary name is answered 404 as well, and that must not disturb the
    // upload.
    QTest::newRow("PUT 404 (a front hiding dot names): a PUT onto the name")
        << false << "file" << 404 << 404 << 0 << "drive" << 204 << refusedThenPut << QByteArray() << "ok";
    // A gateway's 502 leaves open whether the drive itself works. A direct PUT could break off in
    // the same way and damage the old file, so none is sent, although directStatus would accept
    // it.
    QTest::newRow("PUT 502 (a gateway): the file is kept")
        << true << "file" << 502 << 0 << 0 << "drive" << 201 << putRemoved << QByteArray()
        << "Upload failed: a proxy or gateway on the way to the Cloud Drive answered 502.";
    QTest::newRow("PUT cut short: the file is kept")
        << false << "file" << 0 << 0 << 0 << "drive" << 0 << putRemoved << QByteArray() << "Upload failed: ";
    // The refusal may concern the dot name alone, so the real name is tried. In the next row that
    // is refused too, and its status is the one reported.
    QTest::newRow("PUT 403, dot names denied: a PUT onto the name")
        << false << "file" << 403 << 403 << 0 << "drive" << 201 << refusedThenPut << QByteArray() << "ok";
    QTest::newRow("PUT 403, dot names denied, and the name too")
        << false << "file" << 403 << 403 << 0 << "drive" << 403 << refusedThenPut << QByteArray() << "Upload failed (403).";
    // No room beside the file: a body that fits in its place goes there, a longer one would destroy it.
    QTest::newRow("PUT 507, a new name: a PUT onto it decides")
        << false << "nothing" << 507 << 0 << 0 << "drive" << 507 << noRoomThenPut << QByteArray() << "Upload failed (507).";
    // The saved body "saved text" has 10 bytes and the old file "the old text" has 12, so the new
    // body fits in the place of the old one.
    QTest::newRow("PUT 507, a body no longer than the file: a PUT in its place")
        << false << "file" << 507 << 0 << 0 << "drive" << 204 << noRoomThenPut << QByteArray() << "ok";
    QTest::newRow("PUT 405, a body no longer than the file: a PUT in its place")
        << false << "file" << 405 << 405 << 0 << "drive" << 204 << noRoomThenPut << QByteArray() << "ok";
    // The body from disk has 307200 bytes against the 12 of the file. A direct PUT might empty the
    // file and then find no room, so the upload stops with the first status.
    QTest::newRow("PUT 405, a longer body: the file is kept")
        << true << "file" << 405 << 0 << 0 << "drive" << 0 << noRoomKept << QByteArray() << "Upload failed (405).";
    QTest::newRow("PUT 413, a longer body: the file is kept")
        << true << "file" << 413 << 0 << 0 << "drive" << 0 << noRoomKept << QByteArray() << "Upload failed (413).";
    // The look finds a folder, and that outweighs the 405: the message is the one for a folder in
    // the way.
    QTest::newRow("PUT 405, no room, onto a folder: refused")
        << true << "folder" << 405 << 0 << 0 << "drive" << 0 << noRoomKept << QByteArray() << "Upload failed (409).";
    // From here on the temporary PUT succeeds and the MOVE goes wrong. Whatever status it gets,
    // the body is still on the client's side and can be sent again.
    QTest::newRow("MOVE 500: a PUT onto the name") << true << "nothing" << 201 << 0 << 0 << "500" << 201 << fellBack << QByteArray("F") << "ok";
    QTest::newRow("MOVE 502 (a gateway), then that PUT fails")
        << false << "file" << 201 << 0 << 0 << "502" << 500 << fellBack << QByteArray("T") << "Upload failed (500).";
    // For a MOVE, 207 reports that a part of it failed. It begins with 2 but must not be taken for
    // success.
    QTest::newRow("MOVE 207 (partly failed)") << false << "file" << 201 << 0 << 0 << "207" << 204 << fellBack << QByteArray("T") << "ok";
    QTest::newRow("MOVE 412 over a file") << false << "file" << 201 << 0 << 0 << "412" << 204 << fellBack << QByteArray("T") << "ok";
    // Following the redirect would move the file at another address while the Destination still
    // names the first one.
    QTest::newRow("MOVE 307, not followed: a PUT onto the name")
        << false << "nothing" << 201 << 0 << 0 << "307" << 201 << fellBack << QByteArray("F") << "ok";
    QTest::newRow("MOVE 405: a PUT onto the name") << false << "file" << 201 << 0 << 0 << "405" << 201 << fellBack << QByteArray("T") << "ok";
    QTest::newRow("MOVE 501, from disk: the file is sent again")
        << true << "nothing" << 201 << 0 << 0 << "501" << 204 << fellBack << QByteArray("F") << "ok";
    QTest::newRow("MOVE 405, then that PUT fails")
        << false << "nothing" << 201 << 0 << 0 << "405" << 403 << fellBack << QByteArray("F") << "Upload failed (403).";
    // An unclear MOVE proves nothing, whatever the name holds: the body goes onto it.
    QTest::newRow("MOVE's answer lost, the file moved")
        << false << "file" << 201 << 0 << 0 << "lost" << 204 << fellBack << QByteArray("T") << "ok";
    // Seen from the client this row is the same as the one before it: no answer came. The drive
    // did nothing this time, so only the second PUT brings the new text.
    QTest::newRow("MOVE's answer lost, nothing moved")
        << false << "file" << 201 << 0 << 0 << "lost unmoved" << 204 << fellBack << QByteArray("T") << "ok";
    QTest::newRow("MOVE's answer lost, then that PUT fails")
        << true << "file" << 201 << 0 << 0 << "lost unmoved" << 507 << fellBack << QByteArray("T") << "Upload failed (507).";
    // A client that sends a MOVE again after a lost answer may get 404 because the first one
    // worked. The 404 is therefore treated as unclear and not as a failed upload.
    QTest::newRow("MOVE 404, the file moved all the same")
        << true << "nothing" << 201 << 0 << 0 << "404 moved" << 201 << fellBack << QByteArray("F") << "ok";
    // A head that trickles in is no answer: it ends at the inactivity bound as a lost one.
    QTest::newRow("MOVE's head trickles in, the file moved")
        << false << "file" << 201 << 0 << 0 << "trickled" << 204 << fellBack << QByteArray("T") << "ok";
    // The drive has stored the temporary body here although its answer never came in full, so the
    // removal has something to delete.
    QTest::newRow("PUT's head trickles in, from disk: the file is kept")
        << true << "file" << -1 << 0 << 0 << "drive" << 0 << putRemoved << QByteArray() << "Upload failed: ";
    QTest::newRow("MOVE 404, the temporary swept by another client")
        << false << "file" << 201 << 0 << 0 << "swept" << 204 << fellBack << QByteArray("T") << "ok";
}

// The body goes to a hidden temporary name beside the file and is moved onto the file's name:
// with "Overwrite: F" onto a free name, "T" only onto a file, never onto a folder. A failure
// leaves the drive as it was and removes the temporary name; a drive that does not take the
// temporary name or cannot move gets a PUT onto the name, never worse than a plain PUT. The
// drive here holds its entries and moves them as a real one does (a MOVE with "Overwrite: T"
// replaces a folder, as rclone and Apache do).
void TestWebdavRequests::uploadThroughATemporaryName()
{
    QFETCH(bool, fromDisk);
    QFETCH(QString, before);
    QFETCH(int, putStatus);
    QFETCH(int, dotRefusal);
    QFETCH(int, lookStatus);
    QFETCH(QString, move);
    QFETCH(int, directStatus);
    QFETCH(QByteArrayList, methods);
    QFETCH(QByteArray, overwrites);
    QFETCH(QString, expected);
    TestEnv env;
    // The name has a space and a letter outside ASCII, so the temporary name, the target and the
    // Destination all have to carry the same escapes.
    const QString name = QStringLiteral("notes é 1.txt");
    const QByteArray target = "/dav/docs/notes%20%C3%A9%201.txt";
    QByteArray content = "saved text";
    QTemporaryDir local;
    const QString localPath = local.filePath(QStringLiteral("upload.txt"));
    if (fromDisk) {
        // The body from disk differs from the saved one and is longer than the old file, which the
        // rows about room depend on.
        content = QByteArray(300 * 1024, 'd');
        QFile file(localPath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    // The drive's entries: a file's bytes, or a folder.
    QHash<QByteArray, std::optional<QByteArray>> entries;
    // Its length matters: at 12 bytes it is longer than the saved body and shorter than the one
    // from disk.
    const QByteArray old = "the old text";
    if (before == u"file")
        entries.insert(target, old);
    if (before == u"folder")
        entries.insert(target, std::nullopt);
    FakeWebdavServer server;
    const auto status = [](int code) { return FakeWebdavServer::Response{code, {}, {}, false, std::nullopt}; };
    // 1000 bytes are announced and 4 sent before the connection ends, so the client sees an answer
    // that was cut off.
    const FakeWebdavServer::Response dropped{200, "part", {}, false, 1000};  // the connection drops mid-answer
    const auto trickled = [](int code) {
        // The padding makes the head long, so it is still coming in piece by piece when the bound
        // of 300 ms runs out.
        FakeWebdavServer::Response response{code, {}, {{"X-Padding", QByteArray(200, 'x')}}, false, std::nullopt};
        response.trickleMs = 50;
        return response;
    };
    // Trickled heads end at this bound.
    const bool trickles = putStatus == -1 || move == u"trickled";
    // The bound is shared by all requests of the process. Rows without a trickled head get 30 s,
    // so a slow machine does not end them early, and the guard below puts that value back however
    // the test ends.
    HttpRequest::setInactivityBound(trickles ? 300ms : 30s);
    const auto restoreBound = qScopeGuard([] { HttpRequest::setInactivityBound(30s); });
    bool looked = false;
    // From here the handler plays the drive: it keeps the entries in step with the requests, apart
    // from the answers that the row bends.
    connectTo(server, [&](const FakeWebdavServer::Request &request) {
        const bool temporary = request.target.contains("/.~kiv-");
        // PUT is left out because putStatus decides about it.
        if (temporary && dotRefusal && request.method != "PUT")
            return status(dotRefusal);
        if (request.method == "PUT") {
            // The two special codes differ in what the drive keeps: with 0 nothing is stored, with
            // -1 the body is stored before the slow answer starts.
            const int code = temporary ? putStatus : directStatus;
            if (code == 0)
                return dropped;
            if (code == -1) {
                entries.insert(request.target, request.body);
                return trickled(201);
            }
            // A success code stores the body unless a folder has the name. An entry without a
            // value is a folder, so the condition reads: not both present and empty.
            if (code / 100 == 2 && !(entries.contains(request.target) && !entries.value(request.target)))
                entries.insert(request.target, request.body);
            return status(code);
        }
        if (request.method == "PROPFIND") {
            // Only a look at the real name sets the flag, since the exchange is not reached for a
            // temporary name.
            const bool first = !temporary && !std::exchange(looked, true);
            if (!temporary && lookStatus == 301)  // a folder sent to its name with a final "/"
                return FakeWebdavServer::Response{301, {}, {{"Location", server.url(QString::fromUtf8(target + '/')).toUtf8()}}, false, std::nullopt};
            if (!temporary && lookStatus)
                return status(lookStatus);
            const auto found = entries.constFind(request.target);
            // The answer is built before the entries change below, so the client is told of the
            // state that is out of date by the time its MOVE arrives.
            const FakeWebdavServer::Response answer = found == entries.cend() ? status(404)
                : FakeWebdavServer::multistatus(multistatus(found->has_value() ? file(request.target, QByteArray::number((*found)->size()))
                                                                               : folder(request.target + '/')));
            // Taken by another writer just after this look.
            if (first && before == u"file appears")
                entries.insert(target, old);
            if (first && before == u"folder appears")
                entries.insert(target, std::nullopt);
            return answer;
        }
        if (request.method == "MOVE") {
            // Destination is a full URL. Its path is taken in encoded form, because the entries
            // are stored under targets as they were sent.
            const QByteArray destination = QUrl(QString::fromUtf8(request.headers.value("destination"))).path(QUrl::FullyEncoded).toUtf8();
            const bool overwrite = request.headers.value("overwrite") == "T";
            const auto moveIt = [&] {
                // Asked before the insert, after which the name would always be there. As HTTP has
                // it, 204 tells of a replaced entry and 201 of a new one.
                const bool replaced = entries.contains(destination);
                entries.insert(destination, entries.take(request.target));
                return replaced ? 204 : 201;
            };
            // The full rules of a drive: no source gives 404, a taken name without "T" gives 412,
            // and otherwise the entry moves.
            if (move == u"drive") {
                if (!entries.contains(request.target))
                    return status(404);
                if (entries.contains(destination) && !overwrite)
                    return status(412);
                return status(moveIt());
            }
            // The entry moves first and the answer is then cut off, so drive and client disagree
            // about what happened.
            if (move == u"lost")
                return moveIt(), dropped;
            if (move == u"404 moved")
                return moveIt(), status(404);
            if (move == u"lost unmoved")
                return dropped;
            if (move == u"trickled")
                return trickled(moveIt());
            if (move == u"swept") {
                entries.remove(request.target);
                return status(404);
            }
            if (move == u"307")
                return FakeWebdavServer::Response{307, {}, {{"Location", server.url(QStringLiteral("/elsewhere")).toUtf8()}}, false, std::nullopt};
            // Any other value of the column is a plain status, and nothing moves.
            return status(move.toInt());
        }
        if (request.method == "DELETE")
            return status(entries.remove(request.target) ? 204 : 404);
        // A method that the client is not expected to use gets an error instead of passing
        // unnoticed.
        return status(500);
    }, QStringLiteral("/dav/"));
    // Leaves the probe made while connecting out of the comparison.
    const qsizetype sentBefore = server.requests().size();

    const QString error = fromDisk ? awaitError(drive().uploadFileFrom(QStringLiteral("/docs"), name, localPath))
                                   : awaitError(drive().uploadFile(QStringLiteral("/docs"), name, content));
    // An expectation ending in ": " is followed by the network error's own text, which is not
    // fixed, so it must only be there.
    if (expected == u"ok")
        QVERIFY2(error.isEmpty(), qPrintable(error));
    else if (expected.endsWith(u": "))
        QVERIFY2(error.startsWith(expected) && error.size() > expected.size(), qPrintable(error));
    else
        QCOMPARE(error, expected);
    // A temporary file is removed after the failure has been raised.
    QTRY_COMPARE(drive().temporaryFilesInUse(), 0);

    const QList<FakeWebdavServer::Request> sent = server.requests().mid(sentBefore);
    QByteArrayList sentMethods;
    QByteArray sentOverwrites;
    for (const FakeWebdavServer::Request &request : sent) {
        sentMethods << request.method;
        // The second PUT, the look and the removal need the credentials just as the first request
        // does.
        QCOMPARE(request.headers.value("authorization"), "Basic " + QByteArray("site.example:tok-en").toBase64());
        if (request.method == "MOVE") {
            // MOVE and DELETE must name exactly the temporary file of this upload, never another
            // one.
            QCOMPARE(request.target, sent[0].target);
            QCOMPARE(request.headers.value("destination"), server.url(QString::fromUtf8(target)).toUtf8());
            sentOverwrites += request.headers.value("overwrite");
        } else if (request.method == "DELETE") {
            QCOMPARE(request.target, sent[0].target);
        }
    }
    // The removal of the temporary name runs beside the PUT onto the name: in either order.
    const auto inOrderOfRemoval = [](QByteArrayList list) {
        // Puts the removal last: PUT, PROPFIND, MOVE, DELETE, PUT becomes PUT, PROPFIND, MOVE,
        // PUT, DELETE. One swap is enough, because no more than one request follows the removal in
        // the expected lists.
        const qsizetype removal = list.indexOf("DELETE");
        if (removal >= 0 && removal + 1 < list.size())
            list.swapItemsAt(removal, list.size() - 1);
        return list;
    };
    QCOMPARE(inOrderOfRemoval(sentMethods), inOrderOfRemoval(methods));
    QCOMPARE(sentOverwrites, overwrites);
    const QByteArray temporary = sent[0].target;
    // mid(10) drops "/dav/docs/", which is 10 characters long, and leaves the encoded file name.
    // The temporary name has to keep it in full after its eight hex digits.
    QVERIFY2(QRegularExpression(QStringLiteral("^/dav/docs/\\.~kiv-[0-9a-f]{8}-") + QRegularExpression::escape(QString::fromUtf8(target.mid(10))) + u'$')
                 .match(QString::fromUtf8(temporary)).hasMatch(),
             temporary.constData());
    QCOMPARE(sent[0].body, content);
    QCOMPARE(sent[0].headers.value("content-type"), QByteArray("application/octet-stream"));
    // The second PUT must carry the whole body again, also when it is read from disk, where the
    // first PUT has already read the file to its end.
    if (sentMethods.count("PUT") == 2) {
        const FakeWebdavServer::Request &onto = sent[sentMethods.lastIndexOf("PUT")];
        QCOMPARE(onto.target, target);
        QCOMPARE(onto.body, content);
    }

    // What the drive holds afterwards: the new body, or what it held before.
    QVERIFY2(!entries.contains(temporary), "the temporary name is gone");
    // A folder is an entry without a value. Looking it up with "(missing)" as the default tells a
    // folder that was kept from one that has gone.
    if (expected == u"ok")
        QCOMPARE(entries.value(target), std::optional(content));
    else if (before.startsWith(u"folder"))
        QCOMPARE(entries.value(target, QByteArray("(missing)")), std::optional<QByteArray>());
    else if (before.startsWith(u"file"))
        QCOMPARE(entries.value(target), std::optional(old));
    else
        QVERIFY(!entries.contains(target));
}

// Each row gives one special answer to the first request of the named kind for the temporary name;
// everything else succeeds. A second upload then shows whether the client still trusts the drive
// with temporary names.
void TestWebdavRequests::answersMadeOnTheWay_data()
{
    QTest::addColumn<QByteArray>("verb");  // the request answered so: the temporary "PUT" or the "MOVE"
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("header");  // "Name: value" added to that answer, or empty
    QTest::addColumn<bool>("fromDisk");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QByteArrayList>("methods");
    QTest::addColumn<bool>("routeKept");  // the next save goes through a temporary name

    const QByteArrayList putRemoved{"PUT", "DELETE"};
    // The removal of the temporary name, which may run beside the PUT onto the name, comes last.
    const QByteArrayList fellBack{"PUT", "PROPFIND", "MOVE", "PUT", "DELETE"};
    // The drive itself refused the temporary name, so the client stops using such names for it and
    // the next save is a single PUT.
    const QByteArrayList refusedThenPut{"PUT", "PUT", "DELETE"};
    const QString gateway = QStringLiteral("Upload failed: a proxy or gateway on the way to the Cloud Drive answered %1.");
    const QString password = QStringLiteral("Upload failed: the proxy asks for a password (407).");
    // The write failed on the way: the file is kept, and nothing goes onto its name.
    for (const bool fromDisk : {false, true}) {
        const char *how = fromDisk ? ", from disk" : "";
        // These three statuses come from a gateway by definition, so they count as such without
        // any header to prove it.
        for (const int status : {502, 503, 504})
            QTest::addRow("PUT %d%s", status, how) << QByteArray("PUT") << status << QByteArray() << fromDisk << gateway.arg(status) << putRemoved << true;
        // 413 could come from the drive. The X-Squid-Error header shows that the proxy wrote the
        // answer itself.
        QTest::addRow("PUT 413 of Squid's own%s", how)
            << QByteArray("PUT") << 413 << QByteArray("X-Squid-Error: ERR_TOO_BIG 0") << fromDisk << gateway.arg(413) << putRemoved << true;
        // Here the "error" parameter of Proxy-Status marks the proxy's own answer. The comma
        // inside the quoted details must not be read as the start of another entry. In the row for
        // an answer passed on, "error=" appears only inside quotes and must not count.
        QTest::addRow("PUT 409 a proxy marks as its own error%s", how)
            << QByteArray("PUT") << 409 << QByteArray("Proxy-Status: front.example; error=http_request_error; details=\"a, b\"")
            << fromDisk << gateway.arg(409) << putRemoved << true;
        // 407 is the proxy asking for its own password, so it gets a message that does not blame
        // the drive's credentials.
        QTest::addRow("PUT 407%s", how) << QByteArray("PUT") << 407 << QByteArray("Proxy-Authenticate: Basic realm=\"office\"") << fromDisk
                                         << password << putRemoved << true;
    }
    // Passed on from the drive, whatever a proxy adds: the drive refused the route.
    QTest::newRow("PUT 409 a proxy passed on")
        << QByteArray("PUT") << 409 << QByteArray("Proxy-Status: front.example; received-status=409; details=\"error=none\"") << false
        << "ok" << refusedThenPut << false;
    // A MOVE answered on the way is unclear: the PUT onto the name decides, and the route stays.
    QTest::newRow("MOVE 502 of Squid's own") << QByteArray("MOVE") << 502 << QByteArray("X-Squid-Error: ERR_ZERO_SIZE_OBJECT 0") << false
                                             << "ok" << fellBack << true;
    QTest::newRow("MOVE 503") << QByteArray("MOVE") << 503 << QByteArray() << true << "ok" << fellBack << true;
    QTest::newRow("MOVE 504") << QByteArray("MOVE") << 504 << QByteArray() << false << "ok" << fellBack << true;
    QTest::newRow("MOVE 502 once") << QByteArray("MOVE") << 502 << QByteArray() << true << "ok" << fellBack << true;
    QTest::newRow("MOVE 407") << QByteArray("MOVE") << 407 << QByteArray() << false << "ok" << fellBack << true;
    // 501 comes from the drive and says that it cannot MOVE. Trying again would cost an extra
    // upload each time, so the next save goes straight onto the name.
    QTest::newRow("MOVE 501 from the drive") << QByteArray("MOVE") << 501 << QByteArray() << false << "ok" << fellBack << false;
}

// A proxy or gateway between the app and the drive answers for itself when its way to the drive
// fails (502, 503, 504) or when it refuses the request: that says nothing of the drive. A
// temporary PUT stopped so may have left part of the body, so nothing goes onto the name and the
// upload fails with the file kept; a MOVE so answered is unclear. Neither turns the route off.
void TestWebdavRequests::answersMadeOnTheWay()
{
    QFETCH(QByteArray, verb);
    QFETCH(int, status);
    QFETCH(QByteArray, header);
    QFETCH(bool, fromDisk);
    QFETCH(QString, expected);
    QFETCH(QByteArrayList, methods);
    QFETCH(bool, routeKept);
    TestEnv env;
    const QByteArray target = "/dav/docs/a.txt";
    const QByteArray old = "the old text";
    const QByteArray content = fromDisk ? QByteArray(300 * 1024, 'd') : QByteArray("saved text");
    QTemporaryDir local;
    const QString localPath = local.filePath(QStringLiteral("upload.txt"));
    {
        // Written for all rows, though only those from disk read it. The inner block closes the
        // file before the upload opens it.
        QFile file(localPath);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(content) == content.size());
    }

    // Unlike in the test above, the values are plain bytes: no folder takes part here.
    QHash<QByteArray, QByteArray> entries{{target, old}};
    bool answered = false;  // the answer under test is given once
    FakeWebdavServer server;
    connectTo(server, [&](const FakeWebdavServer::Request &request) {
        FakeWebdavServer::Response response{201, {}, {}, false, std::nullopt};
        const bool temporary = request.target.contains("/.~kiv-");
        // The exchange comes last in the condition, so the flag is used up only by a request that
        // really gets the special answer.
        if (request.method == verb && temporary && !std::exchange(answered, true)) {
            response.status = status;
            // The text is split at its first colon only; a row without a header has none and adds
            // nothing.
            if (const qsizetype colon = header.indexOf(':'); colon > 0)
                response.headers.append({header.left(colon), header.mid(colon + 1).trimmed()});
            // A gateway that lost the drive mid-body: the drive kept what came.
            if (verb == "PUT")
                entries.insert(request.target, request.body.left(request.body.size() / 2));
            return response;
        }
        if (request.method == "PUT") {
            entries.insert(request.target, request.body);
        } else if (request.method == "PROPFIND") {
            const auto found = entries.constFind(request.target);
            return found == entries.cend() ? FakeWebdavServer::Response{404, {}, {}, false, std::nullopt}
                                           : FakeWebdavServer::multistatus(multistatus(file(request.target, QByteArray::number(found->size()))));
        } else if (request.method == "MOVE") {
            // Stored under the encoded path, the same form in which the PUT onto the name would
            // store it.
            const QByteArray destination = QUrl(QString::fromUtf8(request.headers.value("destination"))).path(QUrl::FullyEncoded).toUtf8();
            response.status = entries.contains(destination) ? 204 : 201;
            entries.insert(destination, entries.take(request.target));
        } else if (request.method == "DELETE") {
            response.status = entries.remove(request.target) ? 204 : 404;
        }
        return response;
    }, QStringLiteral("/dav/"));

    // Lists the methods sent since the given point. The removal is put last because it may arrive
    // before or after the PUT onto the name.
    const auto methodsOf = [&server](qsizetype from) {
        QByteArrayList sent;
        for (const FakeWebdavServer::Request &request : server.requests().mid(from))
            sent << request.method;
        if (const qsizetype removal = sent.indexOf("DELETE"); removal >= 0 && removal + 1 < sent.size())
            sent.swapItemsAt(removal, sent.size() - 1);
        return sent;
    };
    const qsizetype before = server.requests().size();
    const QString error = fromDisk ? awaitError(drive().uploadFileFrom(QStringLiteral("/docs"), QStringLiteral("a.txt"), localPath))
                                   : awaitError(drive().uploadFile(QStringLiteral("/docs"), QStringLiteral("a.txt"), content));
    // Without this wait the removal could still be on its way when the requests and entries are
    // compared.
    QTRY_COMPARE(drive().temporaryFilesInUse(), 0);
    // In rows that expect "ok" this compares two empty strings, and the next check reports the
    // unexpected message.
    QCOMPARE(expected == u"ok" ? QString() : error, expected == u"ok" ? QString() : expected);
    if (expected == u"ok")
        QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(methodsOf(before), methods);
    // One key left means that the half-stored temporary file is gone and nothing else was made.
    QCOMPARE(entries.keys(), QList<QByteArray>{target});
    QCOMPARE(entries.value(target), expected == u"ok" ? content : old);

    // The next save of the run.
    const qsizetype next = server.requests().size();
    QCOMPARE(awaitError(drive().uploadFile(QStringLiteral("/docs"), QStringLiteral("a.txt"), "later")), QString());
    // The special answer has been given by now, so this save meets a drive that works. A lone PUT
    // can then only come from what the client remembered.
    const QByteArrayList nextMethods = routeKept ? QByteArrayList{"PUT", "PROPFIND", "MOVE"} : QByteArrayList{"PUT"};
    QCOMPARE(methodsOf(next), nextMethods);
    QCOMPARE(entries.value(target), QByteArray("later"));
}

// A drive behind a front that ends TLS answers every MOVE 502 (its Destination names another
// scheme): each save still lands, through the PUT onto the name, and the second such answer in a
// row turns the drive to plain PUTs. A MOVE that lands between the two starts the count again.
void TestWebdavRequests::moveBadGatewayTwiceInARow()
{
    TestEnv env;
    // Switches the drive between moving files and answering 502 while the connection, and with it
    // the client's count, stays the same.
    bool movesLand = false;
    QHash<QByteArray, QByteArray> entries;
    FakeWebdavServer server;
    connectTo(server, [&](const FakeWebdavServer::Request &request) {
        FakeWebdavServer::Response response{201, {}, {}, false, std::nullopt};
        if (request.method == "PUT") {
            entries.insert(request.target, request.body);
        } else if (request.method == "PROPFIND") {
            // The look always finds the name free, also after the first save. That does no harm
            // here, as this drive moves without regard to Overwrite.
            response.status = 404;
        } else if (request.method == "MOVE") {
            if (!movesLand)
                return FakeWebdavServer::Response{502, {}, {}, false, std::nullopt};
            const QByteArray destination = QUrl(QString::fromUtf8(request.headers.value("destination"))).path(QUrl::FullyEncoded).toUtf8();
            entries.insert(destination, entries.take(request.target));
        } else if (request.method == "DELETE") {
            response.status = entries.remove(request.target) ? 204 : 404;
        }
        return response;
    }, QStringLiteral("/dav/"));
    // Returns the error, the sorted methods and the file's content as one string, so a comparison
    // covers all three. With no error the string begins with the first method.
    const auto save = [&](const QByteArray &body) {
        const qsizetype from = server.requests().size();
        const QString error = awaitError(drive().uploadFile(QStringLiteral("/docs"), QStringLiteral("a.txt"), body));
        // The removal has to be over before the requests are counted, or its DELETE would fall
        // into the next save.
        if (!QTest::qWaitFor([] { return drive().temporaryFilesInUse() == 0; }, 5000))
            return QStringLiteral("a temporary file stays in use");
        QByteArrayList sent;
        for (const FakeWebdavServer::Request &request : server.requests().mid(from))
            sent << request.method;
        // Sorted, because the removal and the second PUT run side by side and may arrive in either
        // order.
        std::sort(sent.begin(), sent.end());
        return error + QString::fromUtf8(sent.join(' ')) + u' ' + QString::fromUtf8(entries.value("/dav/docs/a.txt"));
    };
    const QString fellBack = QStringLiteral("DELETE MOVE PROPFIND PUT PUT ");
    QCOMPARE(save("one"), fellBack + QStringLiteral("one"));
    movesLand = true;
    QCOMPARE(save("two"), QStringLiteral("MOVE PROPFIND PUT two"));
    movesLand = false;
    QCOMPARE(save("three"), fellBack + QStringLiteral("three"));
    // The count runs 1 after "one", 0 after "two" lands, 1 after "three" and 2 here. That is why
    // "five" is a single PUT, even though this save itself still tried the MOVE.
    QCOMPARE(save("four"), fellBack + QStringLiteral("four"));
    QCOMPARE(save("five"), QStringLiteral("PUT five"));
}

void TestWebdavRequests::temporaryNamesDiffer()
{
    TestEnv env;
    FakeWebdavServer server;
    // 201 is no proper answer to the look, but the upload goes on without a clear one and the MOVE
    // succeeds.
    connectTo(server, answering(201));
    awaitTask(drive().uploadFile(QStringLiteral("/"), QStringLiteral("index.html"), "a"));
    awaitTask(drive().uploadFile(QStringLiteral("/"), QStringLiteral("index.html"), "b"));
    // Each is a PUT to a temporary name, a look at the name and a MOVE.
    const QList<FakeWebdavServer::Request> &sent = server.requests();
    // One probe and three requests for each of the two uploads make seven, so the temporary PUTs
    // are at positions 1 and 4.
    QCOMPARE(sent.size(), 7);
    QVERIFY(sent[1].target.startsWith("/.~kiv-") && sent[4].target.startsWith("/.~kiv-"));
    // The same name in the same folder must still give two temporary names, or two saves at once
    // would write into one file.
    QVERIFY(sent[1].target != sent[4].target);
}

void TestWebdavRequests::failureComesBeforeTheCleanup_data()
{
    QTest::addColumn<bool>("fromDisk");
    QTest::newRow("save") << false;
    QTest::newRow("upload from disk") << true;
}

// The removal of the temporary name after a failed write goes to the same server, which may not
// answer at all: the failure is the caller's at once, and the removal ends on its own bound.
void TestWebdavRequests::failureComesBeforeTheCleanup()
{
    QFETCH(bool, fromDisk);
    TestEnv env;
    QTemporaryDir local;
    const QString localPath = local.filePath(QStringLiteral("upload.txt"));
    QFile file(localPath);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write("abc") == 3);
    file.close();
    // Held by pointer so that the test can destroy it while the removal is still waiting for an
    // answer.
    auto server = std::make_unique<FakeWebdavServer>();
    connectTo(*server, [](const FakeWebdavServer::Request &request) {
        // All requests get 507 except the removal, which is never answered.
        FakeWebdavServer::Response answer{507, {}, {}, false, std::nullopt};
        answer.silent = request.method == "DELETE";
        return answer;
    });

    // Well within the removal's own bound of 15 s.
    const QString error = fromDisk ? awaitError(drive().uploadFileFrom(QStringLiteral("/docs"), QStringLiteral("a.txt"), localPath), 10000)
                                   : awaitError(drive().uploadFile(QStringLiteral("/docs"), QStringLiteral("a.txt"), "abc"), 10000);
    QCOMPARE(error, QStringLiteral("Upload failed (507)."));
    // The removal still counts as in use, which proves that the error was raised without waiting
    // for it.
    QCOMPARE(drive().temporaryFilesInUse(), 1);
    const auto removalSent = [&server] {
        const QList<FakeWebdavServer::Request> &sent = server->requests();
        return std::any_of(sent.cbegin(), sent.cend(), [](const FakeWebdavServer::Request &r) { return r.method == "DELETE"; });
    };
    // The removal may reach the server a little after the error, and the server must not go before
    // it has been seen.
    QTRY_VERIFY(removalSent());
    server.reset();  // the removal's connection is cut
    // A removal whose connection is cut has to be counted off as well, or a later listing could
    // wait for it without end.
    QTRY_COMPARE(drive().temporaryFilesInUse(), 0);
}

// Some drives fail a listing during which a file of the folder vanishes. A listing right after a
// failed write waits for the removal of that write's temporary file in its folder; the failure
// itself came at once.
void TestWebdavRequests::listingWaitsForOwnRemovals()
{
    TestEnv env;
    FakeWebdavServer server;
    // Started when the DELETE arrives, so the time read at the listing tells how long after it the
    // listing was sent.
    QElapsedTimer sinceRemoval;
    // Stays -1 if no listing comes or if one comes before any removal, and both fail the check
    // below.
    qint64 listedAfterMs = -1;
    connectTo(server, [&](const FakeWebdavServer::Request &request) {
        FakeWebdavServer::Response answer{507, {}, {}, false, std::nullopt};
        if (request.method == "DELETE") {
            sinceRemoval.start();
            answer.status = 204;
            answer.delayMs = 400;
        } else if (request.method == "PROPFIND" && request.headers.value("depth") == "1") {
            listedAfterMs = sinceRemoval.isValid() ? sinceRemoval.elapsed() : -1;
            return FakeWebdavServer::multistatus(multistatus(""));
        }
        return answer;
    });

    QCOMPARE(awaitError(drive().uploadFile(QStringLiteral("/docs"), QStringLiteral("a.txt"), "abc")),
             QStringLiteral("Upload failed (507)."));
    QCOMPARE(drive().temporaryFilesInUse(), 1);
    // The listing must start while the removal is under way, so the test waits until the DELETE
    // has reached the server.
    QTRY_VERIFY(sinceRemoval.isValid());
    QVERIFY(awaitTask(drive().listItems(QStringLiteral("/docs/"))).isEmpty());
    // Sent only once the removal's answer (held back 400 ms) was in.
    QVERIFY2(listedAfterMs >= 400, qPrintable(QString::number(listedAfterMs)));
    // Checked without waiting: if the listing waited as it should, the removal is already counted
    // off.
    QCOMPARE(drive().temporaryFilesInUse(), 0);
}

void TestWebdavRequests::requestsStayOnTheirDriveAcrossASwitch_data()
{
    QTest::addColumn<QString>("operation");
    QTest::newRow("a listing waiting for a removal in its folder") << "listItems";
    QTest::newRow("an upload tried again with a shorter temporary name") << "uploadFile";
}

// Drive B is connected, then drive A (as a site switch does) while a listing or an upload of B
// waits on B: every request of it still goes to B, and the listing shows B's entries.
void TestWebdavRequests::requestsStayOnTheirDriveAcrossASwitch()
{
    QFETCH(QString, operation);
    TestEnv env;
    FakeWebdavServer server;
    // The name has 39 characters. The usual temporary name puts 15 more in front of it and comes
    // to 54, too long for this drive, so the client has to try again with a shorter one.
    const QString name = QStringLiteral("a-rather-long-name-for-a-small-file.txt");
    bool heldBack = false;  // the one answer that the switch is made behind
    connectTo(server, [&](const FakeWebdavServer::Request &request) {
        // One server plays both drives, told apart by the first part of the path, so all requests
        // end up in one ordered list.
        const bool ofA = request.target.startsWith("/A/");
        const QByteArray root = ofA ? "/A/" : "/B/";
        // 507 is the answer unless a branch below changes it. It makes the first upload of the
        // listing row fail and leave a removal behind.
        FakeWebdavServer::Response answer{507, {}, {}, false, std::nullopt};
        if (request.method == "PROPFIND" && request.headers.value("depth") == "1")
            return FakeWebdavServer::multistatus(
                multistatus(WebdavTestDrive::folder(root) + file(root + (ofA ? "a.txt" : "b.txt"))));
        if (request.method == "PROPFIND") {
            // The probe of A, or the look at the upload's name: a file shorter than the body.
            answer = FakeWebdavServer::multistatus(
                request.target == "/A/" ? multistatus("") : multistatus(file(request.target, "1")));
            // The first look on B is held back for 600 ms, which leaves the test time to connect
            // A. The file is said to have 1 byte against the 3 of "abc", so a PUT in its place is
            // ruled out.
            answer.delayMs = operation == u"uploadFile" && !ofA && !std::exchange(heldBack, true) ? 600 : 0;
        } else if (request.method == "DELETE") {
            answer.status = 204;
            // In the listing row it is the removal that is held back, since that is what the
            // listing waits for.
            answer.delayMs = operation == u"listItems" && !std::exchange(heldBack, true) ? 600 : 0;
        } else if (request.method == "PUT") {
            // Only a temporary name no longer than the name itself finds room.
            const qsizetype nameBytes = request.target.size() - request.target.lastIndexOf('/') - 1;
            // The length is counted after the last slash. 54 bytes get 507, while a temporary name
            // of 39 or fewer is stored.
            answer.status = operation == u"uploadFile" && nameBytes <= name.size() ? 201 : 507;
        } else if (request.method == "MOVE") {
            answer.status = 204;
        }
        return answer;
    }, QStringLiteral("/B/"));

    // A QCoro task starts running when it is made. It is kept here so that the drive can be
    // switched in the middle and the result awaited afterwards.
    std::optional<QCoro::Task<QString>> work;
    if (operation == u"listItems") {
        // A failed write leaves a removal running in the folder; the listing waits for it.
        QCOMPARE(awaitError(drive().uploadFile(QStringLiteral("/"), QStringLiteral("x.txt"), "abc")),
                 QStringLiteral("Upload failed (507)."));
        // Makes sure that the removal is in progress before the listing starts; otherwise there
        // would be nothing to wait for.
        QTRY_VERIFY(heldBack);
        work.emplace([]() -> QCoro::Task<QString> {
            const QList<WebDAVItem> items = co_await drive().listItems(QStringLiteral("/"));
            QStringList paths;
            for (const WebDAVItem &item : items)
                paths << item.path;
            co_return paths.join(u',');
        }());
    } else {
        work.emplace([name]() -> QCoro::Task<QString> {
            co_await drive().uploadFile(QStringLiteral("/"), name, "abc");
            co_return QStringLiteral("landed");
        }());
        QTRY_VERIFY(heldBack);
    }
    // Counted before the switch, so what follows is the probe of A and the rest of the work on B.
    const qsizetype sentBeforeSwitch = server.requests().size();
    QVERIFY(awaitTask(drive().connect(server.url(QStringLiteral("/A/")), QStringLiteral("site.example"),
                                      QStringLiteral("tok-en"), QStringLiteral("A"), QStringLiteral("1"))));
    // "/b.txt" shows two things: the entries are those of B, and their paths were made relative to
    // B's root although A is connected by now.
    QCOMPARE(awaitTask(std::move(*work)), operation == u"listItems" ? QStringLiteral("/b.txt") : QStringLiteral("landed"));

    QByteArrayList afterSwitch;
    for (const FakeWebdavServer::Request &request : server.requests().mid(sentBeforeSwitch)) {
        const QByteArray destination = request.headers.value("destination");
        afterSwitch << request.method + ' ' + request.target
                           + (destination.isEmpty() ? QByteArray() : " -> " + QUrl(QString::fromUtf8(destination)).path().toUtf8());
    }
    // The probe comes first because B's answer is still being held back. Everything after it must
    // belong to B.
    QCOMPARE(afterSwitch.first(), QByteArray("PROPFIND /A/"));
    for (const QByteArray &sent : afterSwitch.mid(1))
        QVERIFY2(sent.contains(" /B/"), sent.constData());
    if (operation == u"uploadFile") {
        // The upload has to end with one MOVE whose source and destination are both on B.
        const auto moves = std::count_if(afterSwitch.cbegin(), afterSwitch.cend(), [&name](const QByteArray &sent) {
            return sent.startsWith("MOVE /B/") && sent.endsWith(" -> /B/" + name.toUtf8());
        });
        QCOMPARE(moves, 1);
    }
}

void TestWebdavRequests::leftoversRemoved_data()
{
    QTest::addColumn<QByteArray>("folder");  // listed, as sent
    QTest::addColumn<QByteArray>("name");    // an entry of it, as sent
    QTest::addColumn<QByteArray>("date");
    QTest::addColumn<bool>("isFolder");
    QTest::addColumn<bool>("removed");

    const QByteArray stale = "Sun, 06 Nov 1994 08:49:37 GMT";
    // Written with the C locale, because HTTP dates use English names for days and months whatever
    // the system language is.
    const QByteArray fresh = QLocale::c().toString(QDateTime::currentDateTimeUtc().addSecs(-300), "ddd, dd MMM yyyy hh:mm:ss 'GMT'").toUtf8();
    // The form that counts as ours: the fixed start, eight lower-case hex digits, a dash and then
    // a name. The rows below break one part of it at a time.
    const QByteArray ours = ".~kiv-0a1b2c3d-index.html";
    QTest::newRow("stale") << QByteArray("/dav/site/") << ours << stale << false << true;
    // The digits are followed by an escaped name, so the form has to be checked on the decoded
    // name and the DELETE sent with the escapes again.
    QTest::newRow("stale, a CJK name") << QByteArray("/dav/site/") << QByteArray(".~kiv-0a1b2c3d-%E6%BC%A2%E6%BC%A2.md") << stale << false << true;
    QTest::newRow("changed five minutes ago") << QByteArray("/dav/site/") << ours << fresh << false << false;
    // Without a readable date the age is unknown, and a file of unknown age may belong to an
    // upload that is still running, so it stays.
    QTest::newRow("an unreadable date") << QByteArray("/dav/site/") << ours << QByteArray("yesterday") << false << false;
    QTest::newRow("no date") << QByteArray("/dav/site/") << ours << QByteArray() << false << false;
    // A DELETE on a folder takes all its contents along, so a folder is left alone even when its
    // name fits.
    QTest::newRow("a folder of that form") << QByteArray("/dav/site/") << ours << stale << true << false;
    QTest::newRow("another dot name") << QByteArray("/dav/site/") << QByteArray(".htaccess") << stale << false << false;
    QTest::newRow("upper-case digits are not ours") << QByteArray("/dav/site/") << QByteArray(".~kiv-0A1B2C3D-index.html") << stale << false << false;
    QTest::newRow("no name after the digits") << QByteArray("/dav/site/") << QByteArray(".~kiv-0a1b2c3d-") << stale << false << false;
    // The client does not write in this folder, so it does not clean up there either.
    QTest::newRow("in the read-only documentation") << QByteArray("/dav/lumeno/") << ours << stale << false << false;
}

// A temporary file of ours left unchanged for an hour is removed when a listing finds it, with
// no message; it never shows. Nothing else that begins with a dot is touched.
void TestWebdavRequests::leftoversRemoved()
{
    QFETCH(QByteArray, folder);
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, date);
    QFETCH(bool, isFolder);
    QFETCH(bool, removed);
    TestEnv env;
    QByteArray entry = isFolder ? WebdavTestDrive::folder(folder + name + '/') : file(folder + name, "3", date);
    // An empty element and an absent one are different cases; this makes the row really send no
    // date.
    if (date.isEmpty())
        entry.replace("<D:getlastmodified></D:getlastmodified>", "");
    // The answer holds the folder itself, one ordinary file and the entry under test, so exactly
    // one item may be shown in each row.
    const QByteArray listing = multistatus(WebdavTestDrive::folder(folder) + file(folder + "index.html") + entry);
    auto server = std::make_unique<FakeWebdavServer>();
    connectTo(*server, [&](const FakeWebdavServer::Request &request) {
        FakeWebdavServer::Response answer = FakeWebdavServer::multistatus(listing);
        // The removal does not end while this test looks.
        answer.silent = request.method == "DELETE";
        return answer;
    }, QStringLiteral("/dav/"));
    const auto deleted = [&server] {
        QByteArrayList targets;
        for (const FakeWebdavServer::Request &request : server->requests()) {
            if (request.method == "DELETE")
                targets << request.target;
        }
        return targets;
    };

    // Drops "/dav": the client is asked for "/site/" when the server sees "/dav/site/".
    const QString path = QString::fromUtf8(folder.mid(4));
    const QList<WebDAVItem> items = awaitTask(drive().listItems(path));
    QCOMPARE(items.size(), 1);
    QCOMPARE(items.first().name, QStringLiteral("index.html"));
    // The removal is started by the listing but not awaited by it, so it is still counted here.
    QCOMPARE(drive().temporaryFilesInUse(), removed ? 1 : 0);
    // Listings while the removal runs start no other.
    awaitTask(drive().listItems(path));
    // A removal that is still running is remembered, so three listings that find the same file
    // send one DELETE.
    awaitTask(drive().listItems(path));
    QTRY_COMPARE(deleted(), removed ? QByteArrayList{folder + name} : QByteArrayList{});
    // Ends the unanswered removal at once instead of waiting for its bound.
    server.reset();
    QTRY_COMPARE(drive().temporaryFilesInUse(), 0);
}

void TestWebdavRequests::pathEncoding_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("target");

    QTest::newRow("space") << "/a b.txt" << QByteArray("/a%20b.txt");
    QTest::newRow("hash") << "/notes#1.txt" << QByteArray("/notes%231.txt");
    QTest::newRow("question mark") << "/what?.txt" << QByteArray("/what%3F.txt");
    // The path is a plain name, not an encoded one. Left as it stands, "%41" would be decoded by
    // the server and reach "100A.txt".
    QTest::newRow("per cent, even before hex digits") << "/100%41.txt" << QByteArray("/100%2541.txt");
    // These characters are allowed in a path segment, so they are sent as they are.
    QTest::newRow("segment characters kept") << "/a&b+c=d;e,f!$'()*:@~_-.txt" << QByteArray("/a&b+c=d;e,f!$'()*:@~_-.txt");
    // Not allowed in a path as they stand, so they are escaped byte by byte.
    QTest::newRow("brackets, quotes, backslash") << "/[x]\"y\\z<>" << QByteArray("/%5Bx%5D%22y%5Cz%3C%3E");
    QTest::newRow("non-ASCII as UTF-8") << "/été/日本.txt" << QByteArray("/%C3%A9t%C3%A9/%E6%97%A5%E6%9C%AC.txt");
    // The slash is added, so both forms of a path reach the same file.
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
    // The last request is the download; the one before it was the connection's probe.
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
    // Both the folder and the name would be refused as well. The message shows that the check for
    // a connected drive comes first.
    QTest::newRow("upload, no drive, before the other guards") << false << "upload" << "/lumeno" << ".x" << noDrive;
    QTest::newRow("mkcol, no drive") << false << "mkcol" << "/" << "a" << noDrive;
    QTest::newRow("delete, no drive") << false << "delete" << "/a" << "" << noDrive;
    QTest::newRow("upload into /lumeno") << true << "upload" << "/lumeno" << "a.txt" << readOnly;
    // Written without a leading slash and with one at the end, the folder must still be
    // recognised, and its message comes before the one about the dot.
    QTest::newRow("upload into lumeno/, before the dot name") << true << "upload" << "lumeno/" << ".a" << readOnly;
    QTest::newRow("mkcol below /lumeno/") << true << "mkcol" << "/lumeno/guide" << "x" << readOnly;
    QTest::newRow("delete in /lumeno") << true << "delete" << "/lumeno/intro.md" << "" << readOnly;
    QTest::newRow("delete /lumeno itself") << true << "delete" << "/lumeno/" << "" << readOnly;
    QTest::newRow("upload a dot name") << true << "upload" << "/docs" << ".env" << reserved;
    QTest::newRow("mkcol a dot name") << true << "mkcol" << "/" << ".git" << reserved;
    // The same rule has two messages: a new dot name is reserved, while an existing one is a
    // system file.
    QTest::newRow("delete a dot name") << true << "delete" << "/docs/.htaccess" << "" << system;
    QTest::newRow("delete a dot folder") << true << "delete" << "/.git/" << "" << system;
    const QString separator = QStringLiteral("A name cannot contain \"/\" or \"\\\".");
    const QString control = QStringLiteral("A name cannot contain control characters.");
    // The folder is the root, so the read-only check lets it pass. Without the check on
    // separators, the name itself would lead into the protected folder.
    QTest::newRow("mkcol lumeno/x in the root, past the read-only check") << true << "mkcol" << "/" << "lumeno/x" << separator;
    QTest::newRow("upload a name with a slash") << true << "upload" << "/docs" << "a/b.txt" << separator;
    QTest::newRow("upload a name with a backslash") << true << "upload" << "/docs" << "a\\b.txt" << separator;
    QTest::newRow("mkcol a name with a line feed") << true << "mkcol" << "/" << "a\nb" << control;
    // Built from parts, because a NUL inside a literal would end the text when it is converted to
    // a QString.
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
    // Counted after connecting, so the check at the end is about this operation alone.
    const qsizetype before = server.requests().size();

    QString error;
    // The upload from disk is given the test program itself as its source, a file that surely
    // exists, so the refusal can only be due to the name.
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
    // The message alone would not do: a guard that spoke up after sending the request would be too
    // late.
    QCOMPARE(server.requests().size(), before);
}

void TestWebdavRequests::quota_data()
{
    QTest::addColumn<bool>("connected");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("expected");

    // Wraps the given properties in one response with a propstat of status 200.
    auto response = [](const QByteArray &inner) {
        return "<D:response><D:href>/</D:href><D:propstat><D:prop>" + inner
               + "</D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>";
    };
    auto prop = [&](const QByteArray &inner) { return multistatus(response(inner)); };
    QTest::newRow("used bytes") << true << 207 << prop("<D:quota-used-bytes>12345</D:quota-used-bytes><D:quota-available-bytes>9</D:quota-available-bytes>") << "12345";
    // 5368709120 is 5 times 2 to the power of 30 and does not fit in 32 bits. The spaces around it
    // must be ignored.
    QTest::newRow("over 4 GiB") << true << 200 << prop("<D:quota-used-bytes> 5368709120 </D:quota-used-bytes>") << "5368709120";
    // The search goes on past an empty element, and the property is known by its local name,
    // whatever its namespace or prefix: the 7 comes from "urn:x".
    QTest::newRow("first empty, later one used")
        << true << 207 << multistatus(response("<D:quota-used-bytes/>") + response("<x:quota-used-bytes xmlns:x=\"urn:x\">7</x:quota-used-bytes>")) << "7";
    QTest::newRow("not a number") << true << 207 << prop("<D:quota-used-bytes>lots</D:quota-used-bytes>") << "none";
    // A negative count cannot be a size, so it is treated as not known rather than shown.
    QTest::newRow("negative: unknown") << true << 207 << prop("<D:quota-used-bytes>-1</D:quota-used-bytes>") << "none";
    QTest::newRow("negative, with white space") << true << 207 << prop("<D:quota-used-bytes> -5 </D:quota-used-bytes>") << "none";
    QTest::newRow("missing (only in a 404 propstat elsewhere)") << true << 207 << prop("<D:getetag>x</D:getetag>") << "none";
    // The quota is extra information, so a broken answer gives no value instead of an error, just
    // as a failed request does.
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
    // The handler is set here too, so without a drive a request sent by mistake would get the
    // usable answer 1 and not the expected "none".
    FakeWebdavServer server(answering(status, body));
    if (connected)
        connectTo(server, answering(status, body));
    const qsizetype before = server.requests().size();

    QCOMPARE(outcome(QStringLiteral("fetchQuota")), expected);
    // One request when connected, none otherwise: the quota is not asked for without a drive.
    QCOMPARE(server.requests().size(), before + (connected ? 1 : 0));
}

void TestWebdavRequests::boundedWaits_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("expected");

    // The message states the bound, so the 300 ms set in the test appear as 0.3 s.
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
        // The request is accepted but no byte of an answer follows, not even the head.
        FakeWebdavServer::Response never;
        never.silent = true;
        return never;
    });
    // Set after connectTo, so that the connection itself is not under this short bound. The two
    // bounds are separate, as the probe and the quota each use their own.
    WebDAVService::probeTimeout = 300ms;
    WebDAVService::quotaTimeout = 300ms;

    QCOMPARE(outcome(operation, server.url(QStringLiteral("/other/"))), expected);
    // The connect row tried the user "u". The first user still being there shows that a probe
    // without an answer changes nothing.
    QCOMPARE(drive().username(), std::optional<QString>(QStringLiteral("site.example")));
}

void TestWebdavRequests::redirects_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("where");  // "here": same origin; "port": same host, other port; "host": other host
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("followed");

    // 307 and 308 require the same method to be sent again, so a listing may follow them.
    QTest::newRow("list 307, same origin") << "listItems" << 307 << "here" << "ok" << true;
    QTest::newRow("list 308, same origin") << "listItems" << 308 << "here" << "ok" << true;
    // After a 301 or 302 a client may go on with GET. A listing sent so would get some page with a
    // 200, so it is not followed.
    QTest::newRow("list 301 (would become a GET)") << "listItems" << 301 << "here" << "Server answered 301." << false;
    QTest::newRow("list 302, other host") << "listItems" << 302 << "host" << "Server answered 302." << false;
    // Another port is another origin, even on the same host, and the credentials must not go
    // there.
    QTest::newRow("list 307, other port of the same host") << "listItems" << 307 << "port" << "Server answered 307." << false;
    // A download is a GET already, so a 301 or 302 does not change its method and can be followed.
    QTest::newRow("download 301, same origin") << "downloadFile" << 301 << "here" << "text" << true;
    QTest::newRow("download 302, same origin") << "downloadFile" << 302 << "here" << "text" << true;
    QTest::newRow("download 303") << "downloadFile" << 303 << "here" << "Download failed (303)." << false;
    QTest::newRow("download 302, other port") << "downloadFile" << 302 << "port" << "Download failed (302)." << false;
    // No MOVE comes into it: the PUT to the temporary name and the one onto the real name are both
    // answered 301, and the second gives the message.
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
        // The success code differs by method, so a request that arrived with the wrong one would
        // not get the result its operation expects.
        const int ok = request.method == "GET" ? 200 : request.method == "DELETE" ? 204 : 201;
        return FakeWebdavServer::Response{ok, ok == 200 ? "text" : "", {}, false, std::nullopt};
    };
    // A second server that would answer with success. If the client followed a redirect to it, the
    // outcome would be wrong and its request list would not be empty.
    FakeWebdavServer elsewhere(success);
    FakeWebdavServer server;
    connectTo(server, [&](const FakeWebdavServer::Request &request) {
        // Redirected requests come back under this prefix and are answered for good, so there is
        // no loop.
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
    // An upload sent on by redirects: the body to a temporary name and a look at the name, each
    // redirected, then the move, whose redirect is never followed (it would not move the file
    // where the redirect sends the name); so the temporary name is removed and the body goes
    // onto the name, each redirected again. Refused at once: the body, the removal and the body
    // onto the name.
    QTRY_COMPARE(drive().temporaryFilesInUse(), 0);
    // Nine is the sum of two each for the temporary PUT, the look, the removal and the PUT onto
    // the name, plus one for the MOVE that is not followed. Other operations send one request, or
    // two if the redirect is followed.
    const int sent = !operation.startsWith(u"uploadFile") ? (followed ? 2 : 1) : followed ? 9 : 3;
    // Counted once each: the manager may send a request again on a fresh connection.
    QSet<QByteArray> distinct;
    for (const FakeWebdavServer::Request &request : server.requests().mid(before))
        distinct.insert(request.method + ' ' + request.target);
    // Method and target together tell the steps apart, since the temporary name, the real name and
    // their moved forms all differ.
    QCOMPARE(distinct.size(), sent);
    QCOMPARE(elsewhere.requests().size(), 0);
    if (followed) {
        // The second request is the followed one. It must repeat the method and the body, and
        // within the same origin it keeps the credentials.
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

    // The message gives the bound, which the test sets to 300 ms.
    const QString silence = QStringLiteral("The server sent nothing for 0.3 s.");
    QTest::newRow("list") << "listItems" << "Could not read folder: " + silence;
    QTest::newRow("download") << "downloadFile" << "Download failed: " + silence;
    QTest::newRow("upload") << "uploadFile" << "Upload failed: " + silence;
    QTest::newRow("upload from disk") << "uploadFileFrom" << "Upload failed: " + silence;
    QTest::newRow("mkcol") << "createFolder" << "Could not create folder: " + silence;
    QTest::newRow("delete") << "deleteItem" << "Delete failed: " + silence;
    // The head has already arrived, so the wait for an answer is over and the bound on silence
    // takes effect instead.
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
        // One byte of an announced 1000 is sent. With stall set the connection stays open, so the
        // end has to come from the client's own clock and not from a disconnect.
        FakeWebdavServer::Response stalled{request.method == "GET" ? 200 : 207, "<", {}, false, 1000};
        stalled.stall = true;
        return stalled;
    });
    // The short bound comes after the connection is made, and the guard gives the following tests
    // their 30 s back.
    HttpRequest::setInactivityBound(300ms);
    const auto restore = qScopeGuard([] { HttpRequest::setInactivityBound(30s); });

    QCOMPARE(outcome(operation, server.url(QStringLiteral("/other/"))), expected);
}

// Requests share the thread's connections instead of opening one each.
void TestWebdavRequests::requestsShareAConnection()
{
    TestEnv env;
    FakeWebdavServer server;
    // Without keep-alive each answer would end its connection and there would be nothing to share.
    server.setKeepAlive(true);
    connectTo(server, answering(207, multistatus(file("/a.txt"))));
    const int afterConnect = server.connectionCount();

    QCOMPARE(awaitTask(drive().listItems(QStringLiteral("/"))).size(), 1);
    QCOMPARE(awaitTask(drive().listItems(QStringLiteral("/"))).size(), 1);
    // The probe and two listings make three requests, and the count below shows that one
    // connection carried them all.
    QCOMPARE(server.requests().size(), 3);
    QCOMPARE(server.connectionCount(), afterConnect);
    QCOMPARE(server.connectionCount(), 1);
}

void TestWebdavRequests::stoppedRequestLeavesNoAnswerBehind_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<FakeWebdavServer::Response>("answer");
    QTest::addColumn<QString>("expected");
    // Whether the answer cannot have been read to its end (a listing reads no further ahead than
    // it parses), so its connection must end.
    QTest::addColumn<bool>("closes");

    // 2 << 20 is 2097152 spaces. They are valid between the elements, so the size and not the form
    // of the answer is what stops the request.
    const FakeWebdavServer::Response large{207, multistatus(QByteArray(2 << 20, ' ')), {}, false, std::nullopt};
    // One byte of 1000 and then silence, so the connection is still waiting for 999 bytes when the
    // client gives up.
    FakeWebdavServer::Response quiet{207, "<", {}, false, 1000};
    quiet.stall = true;
    // The redirect has a body that the client does not need. If its 1000 bytes stayed unread, they
    // would come before the next answer.
    const FakeWebdavServer::Response elsewhere{
        307, QByteArray(1000, ' '), {{"Location", "http://127.0.0.2:9/x/"}}, false, std::nullopt};
    const QString overBound = QStringLiteral("The server's answer is larger than 1 MB.");

    QTest::newRow("listing over the bound") << "listItems" << large << "Could not read folder: " + overBound << true;
    QTest::newRow("listing, the server goes quiet")
        << "listItems" << quiet << "Could not read folder: The server sent nothing for 0.3 s." << true;
    QTest::newRow("listing sent elsewhere, not followed") << "listItems" << elsewhere << "Server answered 307." << false;
    // Probe and download may have received the whole answer by the time they are stopped, so their
    // connection need not end and the test does not ask for it.
    QTest::newRow("probe over the bound") << "connect" << large << "Cloud Drive unreachable: " + overBound << false;
    QTest::newRow("download over the bound") << "downloadFile" << large << "Download failed: " + overBound << false;
}

// A request stopped before its answer is read to its end leaves nothing of that answer on a
// connection kept for later: the requests after it are answered, each with its own answer, more
// times than Qt keeps connections to one server.
void TestWebdavRequests::stoppedRequestLeavesNoAnswerBehind()
{
    QFETCH(QString, operation);
    QFETCH(FakeWebdavServer::Response, answer);
    QFETCH(QString, expected);
    QFETCH(bool, closes);
    TestEnv env;
    FakeWebdavServer server;
    server.setKeepAlive(true);
    // Requests below "/next/" get a small proper listing, so a leftover of the other answer cannot
    // be mistaken for it.
    connectTo(server, [answer](const FakeWebdavServer::Request &request) {
        if (request.target.startsWith("/next/"))
            return FakeWebdavServer::multistatus(multistatus(file("/next/a.txt")));
        return answer;
    });
    // 1 << 20 is 1048576 bytes, half of the large answer, and is given as 1 MB in the message.
    WebDAVService::listingLimit = 1 << 20;
    WebDAVService::downloadLimit = 1 << 20;
    const auto restore = qScopeGuard([] { HttpRequest::setInactivityBound(30s); });

    // Qt uses up to six connections to one host at a time. If each round spoiled one, the listing
    // would find no usable connection left before the eight rounds are over.
    for (int round = 0; round < 8; ++round) {
        const int ended = server.disconnectedCount();
        // The short bound is for the request under test only. The listing that follows gets the
        // full 30 s, so a slow machine cannot make it fail.
        HttpRequest::setInactivityBound(300ms);
        QCOMPARE(outcome(operation, server.url(QStringLiteral("/other/"))), expected);
        HttpRequest::setInactivityBound(30s);
        // The end of the connection reaches the server a moment later, so it is waited for. The
        // count is compared with the start of this round.
        if (closes)
            QTRY_VERIFY(server.disconnectedCount() > ended);
        const QList<WebDAVItem> next = awaitTask(drive().listItems(QStringLiteral("/next/")));
        QCOMPARE(next.size(), 1);
        // The path proves that this is the answer to this request and not the rest of the one
        // before.
        QCOMPARE(next.first().path, QStringLiteral("/next/a.txt"));
    }
}

// A drive's session cookie would stand in for the credentials: a probe of other credentials
// would pass, and a revoked token would keep working.
void TestWebdavRequests::cookiesAreNotKept()
{
    TestEnv env;
    FakeWebdavServer server;
    connectTo(server, [](const FakeWebdavServer::Request &request) {
        // This server lets in whoever brings the cookie, whatever the credentials are, so a cookie
        // that was kept would show in the outcome.
        if (request.headers.contains("cookie"))
            return FakeWebdavServer::multistatus(multistatus(""));
        // The cookie is set on refusals and successes alike, so the client has been offered one
        // before each of the later calls.
        FakeWebdavServer::Response answer{401, {}, {{"Set-Cookie", "sid=abc; Path=/"}}, false, std::nullopt};
        if (request.headers.value("authorization") == "Basic " + QByteArray("site.example:tok-en").toBase64())
            answer = {207, multistatus(""), answer.headers, false, std::nullopt};
        return answer;
    });

    QVERIFY(awaitTask(WebDAVService::validate(server.url(), QStringLiteral("site.example"), QStringLiteral("tok-en"))));
    // The credentials "u" and "t" are wrong. They come right after a successful validate, whose
    // cookie would have opened the way.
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
        // 9 bytes of an announced 1000, after which the connection ends. The status is 200, so
        // only the length tells that the file is not whole.
        return FakeWebdavServer::Response{200, "only part", {}, false, 1000};
    });

    const QString error = awaitError(drive().downloadFile(QStringLiteral("/big.bin")));
    // The part that came must not be returned as the file, since saving it later would cut the
    // real one short.
    QVERIFY2(error.startsWith(QStringLiteral("Download failed: ")), qPrintable(error));
}

void TestWebdavRequests::downloadLimit_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<qint64>("announced");  // -1: the body's own length
    QTest::addColumn<QString>("expected");

    const QString tooLarge = QStringLiteral("Download failed: The server's answer is larger than 1000 bytes.");
    // The limit itself is still allowed: 1000 bytes pass and 1001 do not.
    QTest::newRow("exactly the limit") << QByteArray(1000, 'a') << qint64(-1) << QString(1000, u'a');
    QTest::newRow("one byte more") << QByteArray(1001, 'a') << qint64(-1) << tooLarge;
    // 8 << 30 is 8589934592, hence the 64-bit constant. Only 10 bytes are sent, so a client that
    // did not look at the announced length would report a cut answer instead.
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
    // Lowered after connecting, so that small bodies are enough to reach it.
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
    // The check has to compare whole path segments: "/lumenotes" begins with the same letters but
    // is another folder.
    QTest::newRow("upload into a folder that only begins with lumeno")
        << "upload" << "/lumenotes" << "a.txt" << QByteArray("/lumenotes/a.txt");
    QTest::newRow("delete in a folder that only begins with lumeno")
        << "delete" << "/lumeno-old/a.txt" << "" << QByteArray("/lumeno-old/a.txt");
    // The target folder is the root, which may be written to; the name of the new folder plays no
    // part.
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
        // The success code of each method, so that all the operations here run to their end.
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
    // The last request of an upload has the temporary name as its target, and the real one is in
    // its Destination.
    const QByteArray reached = last.method == "MOVE"
        ? QUrl(QString::fromUtf8(last.headers.value("destination"))).path(QUrl::FullyEncoded).toUtf8()
        : last.target;
    QCOMPARE(reached, target);
}

void TestWebdavRequests::unreachable_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("prefix");

    // Each operation puts its own words before the network error, so a user can tell what failed.
    QTest::newRow("validate") << "validate" << "Cloud Drive unreachable: ";
    QTest::newRow("connect") << "connect" << "Cloud Drive unreachable: ";
    QTest::newRow("list") << "listItems" << "Could not read folder: ";
    QTest::newRow("download") << "downloadFile" << "Download failed: ";
    QTest::newRow("upload") << "uploadFile" << "Upload failed: ";
    QTest::newRow("upload from disk") << "uploadFileFrom" << "Upload failed: ";
    QTest::newRow("mkcol") << "createFolder" << "Could not create folder: ";
    QTest::newRow("delete") << "deleteItem" << "Delete failed: ";
    // The quota raises no error, so here the whole result is compared and nothing follows it.
    QTest::newRow("quota") << "fetchQuota" << "none";
}

void TestWebdavRequests::unreachable()
{
    QFETCH(QString, operation);
    QFETCH(QString, prefix);
    TestEnv env;
    QString closedUrl;
    {
        // The server picks a port that is known to have been free. Destroying it after the
        // connection leaves the client connected to an address where nobody answers.
        auto server = std::make_unique<FakeWebdavServer>();
        connectTo(*server, answering(207));
        closedUrl = server->url(QStringLiteral("/"));
    }  // the port is closed now

    const QString result = outcome(operation, closedUrl);
    // Either text follows the prefix, as with the errors, or the result is exactly the prefix, as
    // with the quota's "none".
    QVERIFY2(result.startsWith(prefix) && result.size() > prefix.size() || result == prefix, qPrintable(result));
    // A drive that cannot be reached stays the connected one, so the same calls can work again
    // once it is back.
    QCOMPARE(drive().baseUrl(), std::optional(closedUrl));
}

QTEST_GUILESS_MAIN(TestWebdavRequests)
#include "test_webdav_requests.moc"
