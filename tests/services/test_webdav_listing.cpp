// How a folder listing reads the server's multistatus answer.
#include "support/test_env.h"
#include "webdav_test_drive.h"

#include <services/webdav_multistatus.h>

#include <QElapsedTimer>
#include <QTest>
#include <QUrl>

using namespace WebdavTestDrive;

namespace {

// "name|path|d" for a folder, "name|path|size" for a file, one per entry.
QStringList describe(const QList<WebDAVItem> &items)
{
    QStringList out;
    for (const WebDAVItem &item : items)
        out << item.name + u'|' + item.path + u'|' + (item.isDirectory ? QStringLiteral("d") : QString::number(item.size));
    return out;
}

FakeWebdavServer::Handler answering(QByteArray body)
{
    return [body](const FakeWebdavServer::Request &) { return FakeWebdavServer::multistatus(body); };
}

} // namespace

class TestWebdavListing : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void entries_data();
    void entries();
    void dates_data();
    void dates();
    void unreadableBodies_data();
    void unreadableBodies();
};

void TestWebdavListing::entries_data()
{
    QTest::addColumn<QString>("basePath");
    QTest::addColumn<QString>("requested");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("root: itself and dot names left out, server order kept")
        << "/" << "/"
        << multistatus(folder("/") + file("/b.txt", "12") + folder("/.git/") + folder("/docs/") + file("/.env"))
        << QStringList{"b.txt|/b.txt|12", "docs|/docs/|d"};
    QTest::newRow("folder asked without its slash")
        << "/" << "/docs"
        << multistatus(folder("/docs/") + folder("/docs") + file("/docs/a.txt"))
        << QStringList{"a.txt|/docs/a.txt|3"};
    QTest::newRow("escaped names decoded, + kept")
        << "/" << "/"
        << multistatus(file("/a%20b.txt") + file("/c+d.txt") + file("/%C3%A9t%C3%A9%20%E6%97%A5.txt") + file("/n%231%3F.txt")
                       + file("/x%26y.txt") + file("/amp&amp;.txt"))
        << QStringList{"a b.txt|/a b.txt|3", "c+d.txt|/c+d.txt|3", "été 日.txt|/été 日.txt|3", "n#1?.txt|/n#1?.txt|3",
                       "x&y.txt|/x&y.txt|3", "amp&.txt|/amp&.txt|3"};
    QTest::newRow("unescaped non-ASCII href")
        << "/" << "/日本/"
        << multistatus(folder("/日本/") + file("/日本/é€𝄞.txt"))
        << QStringList{"é€𝄞.txt|/日本/é€𝄞.txt|3"};
    QTest::newRow("hrefs carrying the base URL's path")
        << "/dav/site/" << "/docs/"
        << multistatus(folder("/dav/site/docs/") + file("/dav/site/docs/f.txt") + folder("/dav/site/docs/sub/"))
        << QStringList{"f.txt|/docs/f.txt|3", "sub|/docs/sub/|d"};
    QTest::newRow("base URL's path: the root lists itself under both forms")
        << "/dav/site/" << "/"
        << multistatus(folder("/dav/site/") + folder("/dav/site") + file("/dav/site/index.html"))
        << QStringList{"index.html|/index.html|3"};
    QTest::newRow("base URL's path: hrefs relative to the root stay")
        << "/dav/site/" << "/"
        << multistatus(folder("/") + file("/index.html"))
        << QStringList{"index.html|/index.html|3"};
    QTest::newRow("unsafe hrefs dropped")
        << "/" << "/docs/"
        << multistatus(file("/docs/../etc/passwd") + file("/docs/%2E%2E/x") + file("/docs/./y") + file("/docs/a%00b")
                       + file("/docs/a%5Cb") + file("/docs/ok..txt"))
        << QStringList{"ok..txt|/docs/ok..txt|3"};
    QTest::newRow("prefixes and namespaces do not matter")
        << "/" << "/"
        << QByteArray(R"(<multistatus xmlns="DAV:"><response><href>/a</href><propstat><prop><getcontentlength>5</getcontentlength></prop></propstat></response>)"
                      R"(<x:response xmlns:x="urn:other"><x:href>/b/</x:href><x:propstat><x:prop><x:resourcetype><y:collection xmlns:y="urn:y"/></x:resourcetype></x:prop></x:propstat></x:response></multistatus>)")
        << QStringList{"a|/a|5", "b|/b/|d"};
    QTest::newRow("href text trimmed, CDATA read")
        << "/" << "/"
        << multistatus("<D:response><D:href>\n  /sp%20ace.txt \n</D:href><D:propstat><D:prop/></D:propstat></D:response>"
                       "<D:response><D:href><![CDATA[/cd&ata.txt]]></D:href><D:propstat><D:prop/></D:propstat></D:response>")
        << QStringList{"sp ace.txt|/sp ace.txt|0", "cd&ata.txt|/cd&ata.txt|0"};
    QTest::newRow("no href, no prop in the first propstat, bad length")
        << "/" << "/"
        << multistatus("<D:response><D:propstat><D:prop/></D:propstat></D:response>"
                       "<D:response><D:href></D:href><D:propstat><D:prop/></D:propstat></D:response>"
                       "<D:response><D:href>/late.txt</D:href><D:propstat><D:status>HTTP/1.1 404</D:status></D:propstat>"
                       "<D:propstat><D:prop/></D:propstat></D:response>"
                       + file("/big.bin", "abc"))
        << QStringList{"big.bin|/big.bin|0"};
}

void TestWebdavListing::entries()
{
    QFETCH(QString, basePath);
    QFETCH(QString, requested);
    QFETCH(QByteArray, body);
    QFETCH(QStringList, expected);
    TestEnv env;
    FakeWebdavServer server;
    connectTo(server, answering(body), basePath);

    const QList<WebDAVItem> items = awaitTask(WebDAVService::instance().listItems(requested));
    QCOMPARE(describe(items), expected);
    const QByteArray expectedTarget = QUrl(basePath + requested.mid(1)).toEncoded();
    QCOMPARE(server.requests().last().target, expectedTarget);
    QCOMPARE(server.requests().last().headers.value("depth"), QByteArray("1"));
    QVERIFY(!server.requests().last().headers.contains("content-type"));

    // The same body arriving one byte at a time, UTF-8 sequences split between pieces.
    WebDAVMultistatus::ListingReader reader(requested, basePath);
    for (const char byte : body)
        reader.feed(QByteArray(1, byte));
    QCOMPARE(describe(reader.finish()), expected);
}

void TestWebdavListing::dates_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QDateTime>("expected");  // invalid: the time of the listing

    const QDateTime instant(QDate(1994, 11, 6), QTime(8, 49, 37), Qt::UTC);
    QTest::newRow("IMF-fixdate") << QByteArray("Sun, 06 Nov 1994 08:49:37 GMT") << instant;
    QTest::newRow("RFC 850") << QByteArray("Sunday, 06-Nov-94 08:49:37 GMT") << instant;
    QTest::newRow("asctime") << QByteArray("Sun Nov  6 08:49:37 1994") << instant;
    QTest::newRow("RFC 850, two-digit year of this century")
        << QByteArray("Tuesday, 02-Jan-24 00:00:00 GMT") << QDateTime(QDate(2024, 1, 2), QTime(0, 0), Qt::UTC);
    QTest::newRow("unreadable") << QByteArray("yesterday") << QDateTime();
    QTest::newRow("impossible day") << QByteArray("Sun, 31 Feb 1994 08:49:37 GMT") << QDateTime();
    QTest::newRow("empty") << QByteArray() << QDateTime();
}

void TestWebdavListing::dates()
{
    QFETCH(QByteArray, text);
    QFETCH(QDateTime, expected);
    TestEnv env;
    FakeWebdavServer server;
    connectTo(server, answering(multistatus(file("/f.txt", "1", text))));

    const QDateTime before = QDateTime::currentDateTime();
    const QList<WebDAVItem> items = awaitTask(WebDAVService::instance().listItems(QStringLiteral("/")));
    const QDateTime after = QDateTime::currentDateTime();
    QCOMPARE(items.size(), 1);
    if (expected.isValid()) {
        QCOMPARE(items[0].modified, expected);
        QCOMPARE(items[0].modified.timeSpec(), Qt::UTC);
    } else {
        QVERIFY(items[0].modified >= before && items[0].modified <= after);
    }
}

void TestWebdavListing::unreadableBodies_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("messagePart");

    QTest::newRow("malformed XML") << multistatus(file("/a.txt")).replace("</D:response>", "</D:respons>")
                                   << "Malformed XML at line 1";
    QTest::newRow("not XML at all") << QByteArray("<html><body>Gateway") << "Malformed XML";
    QByteArray laughs = R"(<?xml version="1.0"?><!DOCTYPE m [<!ENTITY l0 "ha">)";
    for (int i = 1; i <= 9; ++i)
        laughs += QStringLiteral("<!ENTITY l%1 \"%2\">").arg(i).arg(QStringLiteral("&l%1;").arg(i - 1).repeated(10)).toUtf8();
    laughs += R"(]><D:multistatus xmlns:D="DAV:"><D:response><D:href>/&l9;</D:href></D:response></D:multistatus>)";
    QTest::newRow("billion laughs") << laughs << "entity expansion limit";
    QTest::newRow("bad escape in an href") << multistatus(file("/a%zz.txt")) << "Invalid percent-encoding";
    QTest::newRow("escape cut short") << multistatus(file("/a%4")) << "Invalid percent-encoding";
    QTest::newRow("escapes that are not UTF-8") << multistatus(file("/a%FF.txt")) << "Invalid UTF-8";
    QTest::newRow("body not UTF-8") << multistatus(file("/caf\xE9.txt")) << "The server's answer is not valid UTF-8.";
}

void TestWebdavListing::unreadableBodies()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, messagePart);
    TestEnv env;
    FakeWebdavServer server;
    connectTo(server, answering(body));

    const QString error = awaitError(WebDAVService::instance().listItems(QStringLiteral("/")));
    QVERIFY2(error.contains(messagePart), qPrintable(error));
    QVERIFY(WebDAVService::instance().baseUrl().has_value());
}

QTEST_GUILESS_MAIN(TestWebdavListing)
#include "test_webdav_listing.moc"
