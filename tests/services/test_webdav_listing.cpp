// How a folder listing reads the server's multistatus answer.
#include "support/byte_pieces.h"
#include "support/test_env.h"
#include "webdav_test_drive.h"

#include <platform/preferences.h>
#include <services/http/http_request.h>
#include <services/webdav/webdav_multistatus.h>

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QStringEncoder>
#include <QTest>
#include <QUrl>

using namespace WebdavTestDrive;

// Lets a whole server answer be a test data column, as listingShowsItsOwnAnswerOnly_data() needs.
// The macro specializes a Qt template, so it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(FakeWebdavServer::Response)

namespace {

// "name|path|d" for a folder, "name|path|size" for a file, one per entry.
QStringList describe(const QList<WebDAVItem> &items)
{
    QStringList out;
    // The modification time is left out, since for an entry without a readable date it is the time
    // of the listing and would differ from run to run; dates() checks it.
    for (const WebDAVItem &item : items)
        out << item.name + u'|' + item.path + u'|' + (item.isDirectory ? QStringLiteral("d") : QString::number(item.size));
    return out;
}

// The handler holds its own copy of the body, so changes to the caller's array after this call do
// not reach the server.
FakeWebdavServer::Handler answering(QByteArray body)
{
    return [body](const FakeWebdavServer::Request &) { return FakeWebdavServer::multistatus(body); };
}

// The listing read from `pieces` fed one at a time, or `errorPrefix` and the last part of the
// error it ends with.
QString readInPieces(const QList<QByteArray> &pieces, const QString &errorPrefix)
{
    WebDAVMultistatus::ListingReader reader(QStringLiteral("/"), QStringLiteral("/"));
    // Feeding stands outside the try block: a fault met in the middle of a piece must wait for
    // finish(), or it would escape from here and fail the test.
    for (const QByteArray &piece : pieces)
        reader.feed(piece);
    try {
        return describe(reader.finish()).join(u'\n');
    } catch (const WebDAVException &e) {
        return errorPrefix + e.message().section(u':', -1);
    }
}

} // namespace

// Some tests list through WebDAVService from a fake server, which adds the request and the error's
// prefix; the others feed a ListingReader directly, to control where the pieces are cut and how
// large the parts are.
class TestWebdavListing : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void entries_data();
    void entries();
    void dates_data();
    void dates();
    void unreadableBodies_data();
    void unreadableBodies();
    void hrefs_data();
    void hrefs();
    void sameAnswerHoweverSplit_data();
    void sameAnswerHoweverSplit();
    void longBracketRunInSmallPieces();
    void declaredEncoding();
    void otherEncodings_data();
    void otherEncodings();
    void sizeBound();
    void manyEntriesKeepTheirOrder();
    void givenUpWhileEntriesAreBuilt();
    void partsReadApart_data();
    void partsReadApart();
    void partsReadApartAfterAnyOneByteChange();
    void listingShowsItsOwnAnswerOnly_data();
    void listingShowsItsOwnAnswerOnly();
};

void TestWebdavListing::entries_data()
{
    // The path of the address the drive is connected with. Hrefs may carry it, the paths of the
    // listed items must not.
    QTest::addColumn<QString>("basePath");
    QTest::addColumn<QString>("requested");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("expected");

    // Five responses, two entries: "/" is the folder itself, ".git" and ".env" are dot names. The
    // file stays before the folder, so nothing is sorted here.
    QTest::newRow("root: itself and dot names left out, server order kept")
        << "/" << "/"
        << multistatus(folder("/") + file("/b.txt", "12") + folder("/.git/") + folder("/docs/") + file("/.env"))
        << QStringList{"b.txt|/b.txt|12", "docs|/docs/|d"};
    // Asked for as "/docs", the folder must recognise itself in both "/docs/" and "/docs". A file
    // built without a size has 3 bytes, hence the "|3" in these rows.
    QTest::newRow("folder asked without its slash")
        << "/" << "/docs"
        << multistatus(folder("/docs/") + folder("/docs") + file("/docs/a.txt"))
        << QStringList{"a.txt|/docs/a.txt|3"};
    // Two layers are undone in order: XML entities first ("&amp;" gives "&"), then percent escapes
    // ("%26" gives "&"). A "+" is an ordinary character in a path; reading it as a space, as in
    // form data, would name another file.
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
    // The base path is cut from each href: "/dav/site/docs/f.txt" becomes "/docs/f.txt", the form
    // in which the caller can ask for it again.
    QTest::newRow("hrefs carrying the base URL's path")
        << "/dav/site/" << "/docs/"
        << multistatus(folder("/dav/site/docs/") + file("/dav/site/docs/f.txt") + folder("/dav/site/docs/sub/"))
        << QStringList{"f.txt|/docs/f.txt|3", "sub|/docs/sub/|d"};
    QTest::newRow("base URL's path: the root lists itself under both forms")
        << "/dav/site/" << "/"
        << multistatus(folder("/dav/site/") + folder("/dav/site") + file("/dav/site/index.html"))
        << QStringList{"index.html|/index.html|3"};
    // The href lacks the base path although the drive has one; it is then taken as already
    // relative to the drive's root.
    QTest::newRow("base URL's path: hrefs relative to the root stay")
        << "/dav/site/" << "/"
        << multistatus(folder("/") + file("/index.html"))
        << QStringList{"index.html|/index.html|3"};
    // The ".." check has to come after decoding, or "%2E%2E" would pass. It looks at whole path
    // segments: "ok..txt" merely contains two dots and stays. An escaped NUL and an escaped
    // backslash drop their entries too.
    QTest::newRow("unsafe hrefs dropped")
        << "/" << "/docs/"
        << multistatus(file("/docs/../etc/passwd") + file("/docs/%2E%2E/x") + file("/docs/./y") + file("/docs/a%00b")
                       + file("/docs/a%5Cb") + file("/docs/ok..txt"))
        << QStringList{"ok..txt|/docs/ok..txt|3"};
    // Elements count by their local names. The first response uses the default namespace, the
    // second one is in "urn:other" with its collection in "urn:y", and both are read.
    QTest::newRow("prefixes and namespaces do not matter")
        << "/" << "/"
        << QByteArray(R"(<multistatus xmlns="DAV:"><response><href>/a</href><propstat><prop><getcontentlength>5</getcontentlength></prop></propstat></response>)"
                      R"(<x:response xmlns:x="urn:other"><x:href>/b/</x:href><x:propstat><x:prop><x:resourcetype><y:collection xmlns:y="urn:y"/></x:resourcetype></x:prop></x:propstat></x:response></multistatus>)")
        << QStringList{"a|/a|5", "b|/b/|d"};
    // White space around the href is layout and goes, while the escaped space inside it belongs to
    // the name. In the CDATA section "&" needs no entity. An empty prop gives size 0.
    QTest::newRow("href text trimmed, CDATA read")
        << "/" << "/"
        << multistatus("<D:response><D:href>\n  /sp%20ace.txt \n</D:href><D:propstat><D:prop/></D:propstat></D:response>"
                       "<D:response><D:href><![CDATA[/cd&ata.txt]]></D:href><D:propstat><D:prop/></D:propstat></D:response>")
        << QStringList{"sp ace.txt|/sp ace.txt|0", "cd&ata.txt|/cd&ata.txt|0"};
    // Three of the four responses are dropped: one has no href, one an empty href, and one has its
    // prop only in the second propstat. A length that is no number costs the size alone, so "abc"
    // reads as 0.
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
    // The leading slash of the request is dropped before joining: "/dav/site/" and "/docs/" give
    // "/dav/site/docs/". Non-ASCII names must go out percent-encoded.
    const QByteArray expectedTarget = QUrl(basePath + requested.mid(1)).toEncoded();
    QCOMPARE(server.requests().last().target, expectedTarget);
    // Depth 1 asks for the folder and its direct children; without the header a server may walk
    // the whole tree.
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

    // One instant in the three date forms that HTTP knows, so the first three rows must agree to
    // the second.
    const QDateTime instant(QDate(1994, 11, 6), QTime(8, 49, 37), Qt::UTC);
    QTest::newRow("IMF-fixdate") << QByteArray("Sun, 06 Nov 1994 08:49:37 GMT") << instant;
    QTest::newRow("RFC 850") << QByteArray("Sunday, 06-Nov-94 08:49:37 GMT") << instant;
    // This form pads a one-digit day with a space, hence the two spaces before the 6.
    QTest::newRow("asctime") << QByteArray("Sun Nov  6 08:49:37 1994") << instant;
    // Two-digit years need a century: 94 is read as 1994 above, 24 as 2024 here.
    QTest::newRow("RFC 850, two-digit year of this century")
        << QByteArray("Tuesday, 02-Jan-24 00:00:00 GMT") << QDateTime(QDate(2024, 1, 2), QTime(0, 0), Qt::UTC);
    QTest::newRow("IMF-fixdate, white space around") << QByteArray(" \tSun, 06 Nov 1994 08:49:37 GMT\n") << instant;
    // The reading is strict from here on: a wrong weekday name, hour 24, a lower-case month or a
    // day that does not exist makes the whole date unreadable, with no nearby date put in its
    // place.
    QTest::newRow("IMF-fixdate, unknown weekday") << QByteArray("Sux, 06 Nov 1994 08:49:37 GMT") << QDateTime();
    QTest::newRow("IMF-fixdate, hour 24") << QByteArray("Sun, 06 Nov 1994 24:00:00 GMT") << QDateTime();
    QTest::newRow("IMF-fixdate, lower-case month") << QByteArray("Sun, 06 nov 1994 08:49:37 GMT") << QDateTime();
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

    // An unreadable date falls back to the time of the listing, which the test cannot know
    // exactly; the clock is read on both sides of the call to bound it.
    const QDateTime before = QDateTime::currentDateTime();
    const QList<WebDAVItem> items = awaitTask(WebDAVService::instance().listItems(QStringLiteral("/")));
    const QDateTime after = QDateTime::currentDateTime();
    QCOMPARE(items.size(), 1);
    if (expected.isValid()) {
        QCOMPARE(items[0].modified, expected);
        // Two QDateTimes are equal when they name the same instant, whatever their time zones, so
        // the UTC form needs a check of its own.
        QCOMPARE(items[0].modified.timeSpec(), Qt::UTC);
    } else {
        // Both ends count, as the clock may not move between two readings.
        QVERIFY(items[0].modified >= before && items[0].modified <= after);
    }
}

void TestWebdavListing::unreadableBodies_data()
{
    QTest::addColumn<QByteArray>("body");
    // A part of the message is enough here, since the rest is the prefix of the listing and, for
    // some rows, a position.
    QTest::addColumn<QString>("messagePart");

    QTest::newRow("malformed XML") << multistatus(file("/a.txt")).replace("</D:response>", "</D:respons>")
                                   << "Malformed XML at line 1";
    // Breaks off with its elements still open, as an error page cut short would.
    QTest::newRow("not XML at all") << QByteArray("<html><body>Gateway") << "Malformed XML";
    // Each entity holds ten references to the one before it, so "&l9;" stands for a billion copies
    // of "ha", two billion characters. It has to be refused without being expanded.
    QByteArray laughs = R"(<?xml version="1.0"?><!DOCTYPE m [<!ENTITY l0 "ha">)";
    for (int i = 1; i <= 9; ++i)
        laughs += QStringLiteral("<!ENTITY l%1 \"%2\">").arg(i).arg(QStringLiteral("&l%1;").arg(i - 1).repeated(10)).toUtf8();
    laughs += R"(]><D:multistatus xmlns:D="DAV:"><D:response><D:href>/&l9;</D:href></D:response></D:multistatus>)";
    QTest::newRow("billion laughs") << laughs << "entity expansion limit";
    // A lone 0xE9 is "é" in ISO-8859-1 but no complete sequence in UTF-8, which the document
    // declares.
    QTest::newRow("body not UTF-8") << multistatus(file("/caf\xE9.txt")) << "The server's answer is not valid UTF-8.";
    // XML allows "]]>" in plain text only with its ">" escaped.
    QTest::newRow("]]> in text") << multistatus(file("/a]]>b.txt")) << "']]>'";
    QTest::newRow("text after the root element") << multistatus(file("/a.txt")) + " junk" << "Malformed XML";
    QTest::newRow("a second root element") << multistatus(file("/a.txt")) + multistatus("") << "Malformed XML";
    // Each refused where it starts, at once, without being read to its end.
    const QByteArray huge(32 << 20, 'x');
    // The column is where the tag starts, not where the 1 MB were used up, so the message leads to
    // the tag itself.
    QTest::newRow("an attribute of 32 MB")
        << multistatus(file("/a.txt") + "<D:response a=\"" + huge + "\"/>" + file("/b.txt"))
        << "Malformed XML at line 1, column 321: A tag, comment or declaration is longer than 1 MB.";
    QTest::newRow("a comment of 32 MB")
        << multistatus(file("/a.txt") + "\n<!--" + huge + "-->" + file("/b.txt"))
        << "Malformed XML at line 2, column 0: A tag, comment or declaration is longer than 1 MB.";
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
    // An answer that cannot be read says nothing about the credentials, so the drive stays
    // connected.
    QVERIFY(WebDAVService::instance().baseUrl().has_value());
}

void TestWebdavListing::hrefs_data()
{
    QTest::addColumn<QString>("requested");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("expected");

    // A readable neighbour for the entries under test: where those are refused, this one must
    // still be listed.
    const QByteArray good = file("/docs/good.txt");
    const QString kept = QStringLiteral("good.txt|/docs/good.txt|3");
    // ORIGIN is a placeholder that hrefs() fills in, because the server's port is known only once
    // it runs.
    QTest::newRow("absolute URL of the drive's origin") << "/docs/" << multistatus(file("ORIGIN/docs/a.txt") + good)
                                                        << QStringList{"a.txt|/docs/a.txt|3", kept};
    QTest::newRow("absolute URL of another host")
        << "/docs/" << multistatus(file("http://elsewhere.example/docs/a.txt") + good) << QStringList{kept};
    // Host and scheme match the test server and only the port differs; that is already another
    // origin.
    QTest::newRow("absolute URL of another port")
        << "/docs/" << multistatus(file("http://127.0.0.1:1/docs/a.txt") + good) << QStringList{kept};
    QTest::newRow("absolute URL of another scheme")
        << "/docs/" << multistatus(file("https://127.0.0.1/docs/a.txt") + good) << QStringList{kept};
    // Relative hrefs are resolved against the folder asked for, so "rel.txt" becomes
    // "/docs/rel.txt".
    QTest::newRow("relative href, below the folder")
        << "/docs/" << multistatus(file("rel.txt") + folder("sub/") + good)
        << QStringList{"rel.txt|/docs/rel.txt|3", "sub|/docs/sub/|d", kept};
    QTest::newRow("outside the folder") << "/docs/" << multistatus(file("/other/x.txt") + file("/x.txt") + good)
                                        << QStringList{kept};
    // A grandchild: listing it in "/docs/" would show "deep.txt" one level too high.
    QTest::newRow("below a child") << "/docs/" << multistatus(file("/docs/sub/deep.txt") + good) << QStringList{kept};
    // The outer response names the folder itself and is left out. The one inside it must not be
    // taken for an entry of its own, although its href would fit.
    QTest::newRow("nested response")
        << "/docs/" << multistatus("<D:response><D:href>/docs/</D:href>" + file("/docs/nested.txt") + "</D:response>" + good)
        << QStringList{kept};
    // Decoded, "a%2Fb.txt" would read as a file b.txt in a folder "a", another path than the
    // server meant. Hex digits count in either case.
    QTest::newRow("%2F or %5C never become separators")
        << "/docs/" << multistatus(file("/docs/a%2Fb.txt") + file("/docs/a%2fb.txt") + file("/docs/a%5Cb.txt") + good)
        << QStringList{kept};
    // Four faults: no hex digits, a byte that is not UTF-8, and an escape cut after one digit or
    // after none. The good entry stands between them, so entries before and after it are tried.
    QTest::newRow("bad escapes drop their entry alone")
        << "/docs/" << multistatus(file("/docs/a%zz.txt") + good + file("/docs/a%FF.txt") + file("/docs/a%4") + file("/docs/cut%"))
        << QStringList{kept};
    QTest::newRow("negative size reads as 0") << "/docs/" << multistatus(file("/docs/neg.txt", "-5") + file("/docs/m1", "-1"))
                                              << QStringList{"neg.txt|/docs/neg.txt|0", "m1|/docs/m1|0"};
    // 9223372036854775807 is the largest signed 64-bit number and is kept; the 20-digit one would
    // overflow and reads as 0. A no-break space is trimmed like other white space. The last
    // literal is split because "\xA05" would be read as one escape.
    QTest::newRow("sizes: sign, white space, too large, not a number")
        << "/docs/"
        << multistatus(file("/docs/a", "+7") + file("/docs/b", " \n 12\t") + file("/docs/c", "99999999999999999999")
                       + file("/docs/d", "9223372036854775807") + file("/docs/e", "1e3") + file("/docs/f", "\xC2\xA0" "5"))
        << QStringList{"a|/docs/a|7", "b|/docs/b|12", "c|/docs/c|0", "d|/docs/d|9223372036854775807", "e|/docs/e|0",
                       "f|/docs/f|5"};
    const QString bom(QChar(0xFEFF));  // spelled out: a literal would lose it to the usual decoding
    // U+FEFF inside a name is a character like others: "a" with and without it are two files. Only
    // at the very start of a document is it a byte-order mark.
    QTest::newRow("U+FEFF kept, escaped or not")
        << "/" << multistatus(file("/a") + file("/%EF%BB%BFa") + file("/\xEF\xBB\xBF" "b") + file("/x%EF%BB%BF"))
        << QStringList{"a|/a|3", bom + "a|/" + bom + "a|3", bom + "b|/" + bom + "b|3", "x" + bom + "|/x" + bom + "|3"};
}

// Only the folder's direct children are listed; an href that names anything else, or that
// cannot be read, drops its own entry and never the listing.
void TestWebdavListing::hrefs()
{
    QFETCH(QString, requested);
    QFETCH(QByteArray, body);
    QFETCH(QStringList, expected);
    TestEnv env;
    FakeWebdavServer server;
    // Has to happen before answering() takes its copy of the body, or the server would send the
    // placeholder.
    body.replace("ORIGIN", server.url(QString()).toUtf8());
    connectTo(server, answering(body));

    QCOMPARE(describe(awaitTask(WebDAVService::instance().listItems(requested))), expected);
}

void TestWebdavListing::sameAnswerHoweverSplit_data()
{
    QTest::addColumn<QByteArray>("body");

    // "]]" without ">" is legal text, yet it is how the forbidden "]]>" begins, so a cut right
    // after it tests what the reader remembers between pieces.
    const QByteArray entries = file("/a]]b.txt") + file("/%C3%A9t%C3%A9.txt") + folder("/d/");
    QTest::newRow("good") << multistatus(entries);
    // Two sections joined: the first ends in "]]", the second starts with ">", and the href is
    // "/c]]>d". A check for "]]>" in plain text must not fire across them.
    QTest::newRow("good, CDATA and a comment after the root")
        << multistatus("<D:response><D:href><![CDATA[/c]]]]><![CDATA[>d]]></D:href><D:propstat><D:prop/></D:propstat></D:response>")
               + "\n<!-- end -->\n";
    QTest::newRow("]]> in text") << multistatus(entries + file("/x]]>y"));
    QTest::newRow("text after the root") << multistatus(entries) + "x";
    QTest::newRow("element after the root") << multistatus(entries) + "<a/>";
    QTest::newRow("cut short") << multistatus(entries).chopped(3);
}

// The same bytes give the same answer whole, byte by byte, or in random pieces.
void TestWebdavListing::sameAnswerHoweverSplit()
{
    QFETCH(QByteArray, body);
    // The prefix keeps an error from passing for a list of entries.
    const auto read = [](const QList<QByteArray> &pieces) { return readInPieces(pieces, QStringLiteral("error: ")); };
    // No row states an expected answer: the body read in one piece is the measure for the other
    // ways of cutting it.
    const QString whole = read({body});
    QCOMPARE(read(BytePieces::oneByOne(body)), whole);
    // The seeds are fixed, so a split that fails comes back on the next run.
    for (quint32 seed = 1; seed <= 50; ++seed)
        QCOMPARE(read(BytePieces::randomPieces(body, seed, 12)), whole);
    // Both ends are included: at 0 and at the full size one of the two pieces is empty, and an
    // empty piece must change nothing.
    for (qsizetype cut = 0; cut <= body.size(); ++cut)
        QCOMPARE(read({body.left(cut), body.mid(cut)}), whole);
}

// A hostile text of "]" arriving in small pieces is read in one pass, not once per piece.
void TestWebdavListing::longBracketRunInSmallPieces()
{
    // Each "]" might begin a "]]>", so a careless reader would go back over the run with each
    // piece. For 32 MB in pieces of 1 KB that is 32768 passes, about 512 GB in all. No clock is
    // checked; such a reader would just take far too long.
    const QByteArray body = multistatus("<D:x>" + QByteArray(32 * 1024 * 1024, ']') + "</D:x>" + file("/a.txt"));
    WebDAVMultistatus::ListingReader reader(QStringLiteral("/"), QStringLiteral("/"));
    for (qsizetype at = 0; at < body.size(); at += 1024)
        reader.feed(body.mid(at, 1024));
    QCOMPARE(describe(reader.finish()), QStringList{"a.txt|/a.txt|3"});
}

// The XML reader gets the bytes and honours the declared encoding.
void TestWebdavListing::declaredEncoding()
{
    TestEnv env;
    FakeWebdavServer server;
    // Two ways to write "é" in one href: the raw byte 0xE9 follows the document's encoding, while
    // "%C3%A9" is UTF-8 whatever the document declares.
    const QByteArray body = R"(<?xml version="1.0" encoding="ISO-8859-1"?><D:multistatus xmlns:D="DAV:">)"
                            + file("/caf\xE9 %C3%A9.txt") + "</D:multistatus>";
    connectTo(server, answering(body));

    QCOMPARE(describe(awaitTask(WebDAVService::instance().listItems(QStringLiteral("/")))),
             QStringList{"café é.txt|/café é.txt|3"});
}

void TestWebdavListing::otherEncodings_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("expected");  // the entries, or the error's last part
    QTest::addColumn<bool>("byteByByte");   // Qt's reader, which reads UTF-32, needs it whole

    const QByteArray entries = file("/caf\xC3\xA9.txt") + folder("/d/");
    const QString both = QStringLiteral("café.txt|/café.txt|3\nd|/d/|d");
    // Takes a UTF-8 document, puts `declared` in place of the encoding it names, and encodes the
    // text anew, so that the bytes and the declaration agree.
    const auto encoded = [](QStringConverter::Encoding encoding, bool bom, const QByteArray &declared, const QByteArray &body) {
        QStringEncoder encoder(encoding, bom ? QStringConverter::Flag::WriteBom : QStringConverter::Flag::Default);
        QByteArray text = QString::fromUtf8(body).toUtf8();
        if (!declared.isEmpty())
            text.replace("encoding=\"utf-8\"", "encoding=\"" + declared + "\"");
        // The encoder's result is lazy and refers back to the encoder; it is turned into bytes
        // here, while the encoder still exists.
        return QByteArray(encoder.encode(QString::fromUtf8(text)));
    };
    QTest::newRow("UTF-8 with a byte-order mark") << "\xEF\xBB\xBF" + multistatus(entries) << both << true;
    // Cuts off everything up to and including "?>". XML without a declaration or byte-order mark
    // is UTF-8.
    QTest::newRow("no declaration") << multistatus(entries).mid(multistatus(entries).indexOf("?>") + 2) << both << true;
    QTest::newRow("UTF-16LE with a byte-order mark")
        << encoded(QStringConverter::Utf16LE, true, "UTF-16", multistatus(entries)) << both << true;
    QTest::newRow("UTF-16BE with a byte-order mark")
        << encoded(QStringConverter::Utf16BE, true, "UTF-16", multistatus(entries)) << both << true;
    QTest::newRow("UTF-32LE") << encoded(QStringConverter::Utf32LE, true, "UTF-32", multistatus(entries)) << both << false;
    // C0 AF is a two-byte spelling of "/". A lenient decoder would turn it into a separator in the
    // middle of a name.
    QTest::newRow("overlong UTF-8") << multistatus(file("/a\xC0\xAF.txt")) << "The server's answer is not valid UTF-8." << true;
    // ED A0 80 would be U+D800, half of a surrogate pair, which UTF-8 does not allow.
    QTest::newRow("UTF-8 surrogate") << multistatus(file("/a\xED\xA0\x80.txt")) << "The server's answer is not valid UTF-8." << true;
    // C3 opens a two-byte character that never comes, so the fault shows only at the end of the
    // input.
    QTest::newRow("cut inside a character") << multistatus(entries) + "\xC3" << "The server's answer is not valid UTF-8." << true;
    // The mismatched tag stands before the bad byte 0xFF and must be the one reported, also when
    // both arrive in one piece. The expected text starts with a space because readInPieces() keeps
    // what follows the last colon.
    QTest::newRow("a fault before a bad byte is told first")
        << multistatus(file("/a.txt")).replace("</D:response>", "</D:respons>") + "\xFF"
        << " Opening and ending tag mismatch." << true;
    QTest::newRow("an entity of plain text is read")
        << QByteArray(R"(<?xml version="1.0"?><!DOCTYPE m [<!ENTITY n "named.txt">]><D:multistatus xmlns:D="DAV:">)")
               + file("/&n;") + "</D:multistatus>"
        << QStringLiteral("named.txt|/named.txt|3") << true;
    // Refused for its declaration alone: no entry uses "&b;", and expanded it would be just two
    // characters.
    QTest::newRow("an entity made of entities is refused")
        << QByteArray(R"(<?xml version="1.0"?><!DOCTYPE m [<!ENTITY a "x"><!ENTITY b "&a;&a;">]><D:multistatus xmlns:D="DAV:">)")
               + file("/a.txt") + "</D:multistatus>"
        << " Entity expands to more characters than the entity expansion limit." << true;
    // The reference reads as nothing, so "/a&e;.txt" becomes "/a.txt"; the content of the named
    // file must not show up in a name.
    QTest::newRow("external entities are never loaded")
        << QByteArray(R"(<?xml version="1.0"?><!DOCTYPE m [<!ENTITY e SYSTEM "file:///etc/hostname">]><D:multistatus xmlns:D="DAV:">)")
               + file("/a&e;.txt") + "</D:multistatus>"
        << QStringLiteral("a.txt|/a.txt|3") << true;
}

// Every encoding and entity gives the same answer whole and byte by byte.
void TestWebdavListing::otherEncodings()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, expected);
    QFETCH(bool, byteByByte);
    const auto read = [](const QList<QByteArray> &pieces) { return readInPieces(pieces, QString()); };
    QCOMPARE(read({body}), expected);
    if (!byteByByte)
        return;
    QCOMPARE(read(BytePieces::oneByOne(body)), expected);
}

// A listing answer past the bound fails as soon as its bytes show it, announced or not.
void TestWebdavListing::sizeBound()
{
    TestEnv env;
    FakeWebdavServer server;
    QByteArray entries;
    for (int i = 0; i < 40; ++i)
        entries += file("/f" + QByteArray::number(i));
    connectTo(server, answering(multistatus(entries)));
    // Lowered after the drive is connected, so the bound acts on the listing alone. It is a static
    // of the service, not a setting of this drive.
    WebDAVService::listingLimit = 2000;

    QCOMPARE(awaitError(WebDAVService::instance().listItems(QStringLiteral("/"))),
             QStringLiteral("Could not read folder: The server's answer is larger than 2000 bytes."));
    WebDAVService::listingLimit = 1 << 20;
    // The same request succeeds under a higher bound, which also shows that the stopped answer
    // left the drive usable.
    QCOMPARE(awaitTask(WebDAVService::instance().listItems(QStringLiteral("/"))).size(), 40);
}

// A folder of thousands of entries is built a batch at a time on another thread: every entry
// comes, in the server's order, with the ones to drop dropped wherever they stand.
void TestWebdavListing::manyEntriesKeepTheirOrder()
{
    QByteArray body;
    QStringList expected;
    for (int i = 0; i < 3000; ++i) {
        const QByteArray name = "f" + QByteArray::number(i);
        // The order of the cases decides for numbers that fit several: 679 is 7 times 97 and
        // becomes a dot name, not a folder. The dropped entries thus fall at uneven places in the
        // batches.
        if (i % 97 == 0) {
            body += file("/docs/." + name);  // dot names are left out
        } else if (i % 89 == 0) {
            body += file("/other/" + name);  // so is anything outside the folder
        } else if (i % 7 == 0) {
            body += folder("/docs/" + name + "/");
            expected << QString::fromUtf8(name + "|/docs/" + name + "/|d");
        } else {
            // The size is the entry's own number, so a size that ended up with another entry would
            // show, not only a wrong order.
            body += file("/docs/" + name, QByteArray::number(i));
            expected << QString::fromUtf8(name + "|/docs/" + name + "|" + QByteArray::number(i));
        }
    }
    const QByteArray document = multistatus(folder("/docs/") + body);
    // The whole document at once, pieces of 16 KB, and pieces of 7 bytes that cut through nearly
    // each tag. mid() stops at the end, so the last piece may be shorter.
    for (const qsizetype pieceSize : {qsizetype(1 << 30), qsizetype(16 * 1024), qsizetype(7)}) {
        WebDAVMultistatus::ListingReader reader(QStringLiteral("/docs/"), QStringLiteral("/"));
        for (qsizetype at = 0; at < document.size(); at += pieceSize)
            reader.feed(document.mid(at, pieceSize));
        QCOMPARE(describe(reader.finish()), expected);
    }
}

// A listing given up (its reader dropped, or its end unreadable) while batches wait to be built
// ends cleanly.
void TestWebdavListing::givenUpWhileEntriesAreBuilt()
{
    // Small parts make many of them from 5000 entries, so that some may still be waiting when the
    // reader is dropped. The size holds for the whole process; the guard puts it back even when a
    // check returns early.
    WebDAVMultistatus::detail::setPartSizeForTest(4000);
    const auto restore = qScopeGuard([] { WebDAVMultistatus::detail::setPartSizeForTest(64 * 1024); });
    QByteArray entries;
    for (int i = 0; i < 5000; ++i)
        entries += file("/f" + QByteArray::number(i));
    const QByteArray document = multistatus(entries);
    {
        WebDAVMultistatus::ListingReader reader(QStringLiteral("/"), QStringLiteral("/"));
        // Half of the document and no finish(): the reader's destructor has to deal with the parts
        // still under way.
        reader.feed(document.left(document.size() / 2));
    }
    WebDAVMultistatus::ListingReader reader(QStringLiteral("/"), QStringLiteral("/"));
    // The last bytes are missing, so the fault comes to light only at the end, after the entries
    // were handed on to be built.
    reader.feed(document.chopped(5));
    QVERIFY_THROWS_EXCEPTION(WebDAVException, reader.finish());
}

namespace {

// The entries, or the whole error, of `document` read in pieces of `pieceSize` with answers cut
// into parts of about `partSize` bytes.
QString readWithParts(const QByteArray &document, qsizetype partSize, qsizetype pieceSize, const QString &folder = "/docs/")
{
    // Set before the reader exists and put back after it is gone, which is why the reader has a
    // block of its own.
    WebDAVMultistatus::detail::setPartSizeForTest(partSize);
    QString result;
    {
        WebDAVMultistatus::ListingReader reader(folder, QStringLiteral("/"));
        for (qsizetype at = 0; at < document.size(); at += pieceSize)
            reader.feed(document.mid(at, pieceSize));
        try {
            result = describe(reader.finish()).join(u'\n');
        } catch (const WebDAVException &e) {
            // The whole message is kept, unlike in readInPieces(), so that line and column are
            // compared too.
            result = QStringLiteral("error: ") + e.message();
        }
    }
    WebDAVMultistatus::detail::setPartSizeForTest(64 * 1024);
    return result;
}

QByteArray manyResponses(int count)
{
    QByteArray entries;
    for (int i = 0; i < count; ++i) {
        const QByteArray name = "/docs/f%20" + QByteArray::number(i);
        // Numbers 0, 5, 10 and so on are folders. The line break after each response moves the
        // line count on, so a position counted from the start of a part instead of the document
        // would show.
        entries += i % 5 == 0 ? folder(name + "/") : file(name, QByteArray::number(i));
        entries += '\n';
    }
    return entries;
}

} // namespace

void TestWebdavListing::partsReadApart_data()
{
    QTest::addColumn<QByteArray>("document");
    const QByteArray entries = manyResponses(60);
    // Repeats the names of the first 20 entries. Both copies are to be listed, since the reader
    // does not merge equal names.
    const QByteArray later = manyResponses(20);
    const auto listing = [](const QByteArray &responses) { return multistatus(folder("/docs/") + responses); };
    QTest::newRow("plain") << listing(entries);
    // Each response declares a prefix of its own, which must not leak into or be missed by its
    // neighbours when they are read apart.
    QTest::newRow("prefixes declared on responses")
        << listing(QByteArray(entries).replace("<D:response>", "<D:response xmlns:lp1=\"DAV:\">"));
    QTest::newRow("a comment and a processing instruction between responses")
        << listing(entries + "<!-- c --><?pi x?>\n" + later);
    QTest::newRow("carriage returns") << listing(QByteArray(entries).replace("\n", "\r\n"));
    // Here and in the next row "<D:response>" is mere text. A cut made there would tear the
    // section or the comment in two.
    QTest::newRow("a response start in a CDATA section")
        << listing(entries + "<D:x><![CDATA[<D:response>]]></D:x>" + later);
    QTest::newRow("a response start in a comment") << listing(entries + "<!-- <D:response> -->" + later);
    // One start tag is over 2000 bytes, longer than the parts of 1, 150 and 700 bytes that
    // partsReadApart() tries.
    QTest::newRow("long start tags of responses")
        << listing(QByteArray(entries).replace("<D:response>", "<D:response a=\"" + QByteArray(2000, 'x') + "\">"));
    // Longer than even the largest part tried, 4000 bytes, with no place inside where a cut would
    // be right.
    QTest::newRow("a long comment between responses")
        << listing(entries + "<!--" + QByteArray(5000, 'c') + "-->" + later);
    // This response is no child of the root, so a part that began at it would see it at the wrong
    // depth.
    QTest::newRow("a nested response") << listing(entries + "<D:x>" + file("/docs/deep") + "</D:x>" + later);
    // "&bad;" is declared nowhere. Sixty line breaks come before it, so its line in the document
    // differs from its line in a part.
    QTest::newRow("a fault far in, its line and column told")
        << listing(entries + "<D:response><D:href>/docs/a&bad;</D:href></D:response>\n" + later);
    QTest::newRow("a tag mismatch far in") << listing(entries + "<D:response></D:respons>" + later);
    // "(" cannot continue the character that C3 opens.
    QTest::newRow("bad UTF-8 far in") << listing(entries + "\xC3(" + later);
    QTest::newRow("cut short") << listing(entries).chopped(40);
    QTest::newRow("text after the root") << listing(entries) + "junk";
    QTest::newRow("a doctype") << "<!DOCTYPE m>" + listing(entries).mid(listing(entries).indexOf("?>") + 2);
    // Neither the root's name nor the prefix is the usual one, so places to cut cannot be found by
    // looking for "<D:response>" alone.
    QTest::newRow("other root name")
        << QByteArray("<?xml version=\"1.0\"?><x:list xmlns:x=\"DAV:\">") + QByteArray(entries).replace("D:", "x:")
               + "</x:list>";
}

// An answer cut into parts read on other threads gives what reading it in one go gives: the same
// entries in the same order, or the same error at the same place.
void TestWebdavListing::partsReadApart()
{
    QFETCH(QByteArray, document);
    // A part size of 2 to the 40th is beyond any of these documents, so nothing is cut; this
    // reading is the measure for the others.
    const QString inOneGo = readWithParts(document, qsizetype(1) << 40, document.size());
    // Two empty results would agree as well, so an empty measure must not pass.
    QVERIFY(!inOneGo.isEmpty());
    // Four part sizes by three piece sizes, 12 readings for each row. A size of 1 asks for a cut
    // at each chance there is.
    for (const qsizetype partSize : {1, 150, 700, 4000}) {
        for (const qsizetype pieceSize : {qsizetype(1) << 30, qsizetype(333), qsizetype(17)})
            QCOMPARE(readWithParts(document, partSize, pieceSize), inOneGo);
    }
}

void TestWebdavListing::partsReadApartAfterAnyOneByteChange()
{
    const QByteArray document = multistatus(folder("/docs/") + manyResponses(12));
    // Characters that open, close or break markup, the two line ends, an ordinary letter, and a
    // lone UTF-8 lead byte.
    const QByteArray bytes("<>&/\"\n\r:-x\xC3");
    // Each fifth place only, to keep the run short; 5 shares no fixed rhythm with the tags, so
    // different spots in them are hit.
    for (qsizetype at = 0; at < document.size(); at += 5) {
        for (const char byte : bytes) {
            QByteArray changed = document;
            changed[at] = byte;
            // Most of these documents are broken in some way. The check is not that they are
            // refused, but that both ways of reading give the same entries or the same error at
            // the same place.
            QCOMPARE(readWithParts(changed, 120, 50), readWithParts(changed, qsizetype(1) << 40, changed.size()));
        }
    }
}

namespace {

// Elements in one another, `bytes` of them, below the root.
QByteArray deepNesting(qsizetype bytes)
{
    // "<D:x>" and "</D:x>" are 11 bytes together: 2 MB make 190650 levels. The division rounds
    // down, so the result may be up to 10 bytes short.
    const qsizetype depth = bytes / 11;
    return QByteArray("<D:x>").repeated(depth) + QByteArray("</D:x>").repeated(depth);
}

// What folder "/A/" answers to every PROPFIND: deep nesting, then its own response.
QByteArray answerOfA(qsizetype nesting)
{
    // Its own response comes last, behind the nesting, so the reader must get through all of it;
    // the listing of "/A/" is then empty.
    return multistatus(deepNesting(nesting) + folder("/A/"));
}

// Folder "/B/": itself, many responses of a folder below it (read apart, in parts, and dropped),
// then its one file, whose response holds a long text.
QByteArray answerOfB()
{
    QByteArray responses = folder("/B/");
    // With "/B/" as the drive's root these are grandchildren, "/deep/f0" and so on, and none may
    // be listed.
    for (int i = 0; i < 20000; ++i)
        responses += file("/B/deep/f" + QByteArray::number(i));
    // The size follows a text of 1 MB within the same response, so "long.txt|/long.txt|9" comes
    // out only if that response was read to its end.
    responses += "<D:response><D:href>/B/long.txt</D:href><D:propstat><D:prop><D:displayname>" + QByteArray(1 << 20, 'y')
                 + "</D:displayname><D:getcontentlength>9</D:getcontentlength></D:prop></D:propstat></D:response>";
    return multistatus(responses);
}

// Lists "/" `count` times at once; each listing's entries joined, or its error.
QCoro::Task<QStringList> listingsAtOnce(int count)
{
    std::vector<QCoro::Task<QList<WebDAVItem>>> listings;
    // A QCoro task runs at once up to its first wait, so all requests are under way before the
    // loop below awaits the first one.
    for (int i = 0; i < count; ++i)
        listings.push_back(WebDAVService::instance().listItems(QStringLiteral("/")));
    QStringList outcomes;
    for (QCoro::Task<QList<WebDAVItem>> &listing : listings) {
        // Inside the loop, so that one failed listing becomes a text in its place and the others
        // are still awaited.
        try {
            outcomes << describe(co_await std::move(listing)).join(u',');
        } catch (const std::exception &e) {
            outcomes << QString::fromUtf8(e.what());
        }
    }
    co_return outcomes;
}

// Takes the listing by value, which keeps it alive in this coroutine, and turns an error into
// text, so the caller can leave it running and compare the result later.
QCoro::Task<QString> outcomeOf(QCoro::Task<QList<WebDAVItem>> listing)
{
    try {
        co_return describe(co_await std::move(listing)).join(u',');
    } catch (const std::exception &e) {
        co_return QString::fromUtf8(e.what());
    }
}

} // namespace

void TestWebdavListing::listingShowsItsOwnAnswerOnly_data()
{
    // How folder "/A/" answers, what is done with it before the switch to folder "/B/", and what
    // that gives: the probe's outcome ("true", or its error), or the listing's.
    QTest::addColumn<FakeWebdavServer::Response>("answer");
    QTest::addColumn<bool>("listed");
    QTest::addColumn<QString>("outcome");

    // 2 MB of nesting stays below the bound of 7 MB that the test sets, 8 MB goes over it.
    const FakeWebdavServer::Response whole = FakeWebdavServer::multistatus(answerOfA(2 << 20));
    const FakeWebdavServer::Response tooLarge = FakeWebdavServer::multistatus(answerOfA(8 << 20));
    // Sends 1 MB, announces 2 MB and then falls silent: the answer can neither end nor fail except
    // by the time limit.
    FakeWebdavServer::Response quiet = FakeWebdavServer::multistatus(answerOfA(2 << 20).first(1 << 20));
    quiet.announcedLength = 2 << 20;
    quiet.stall = true;
    const QString overBound = QStringLiteral("The server's answer is larger than 7 MB.");

    QTest::newRow("probed, read whole") << whole << false << "true";
    QTest::newRow("listed, read whole") << whole << true << "";
    QTest::newRow("probed, stopped over the bound") << tooLarge << false << "Cloud Drive unreachable: " + overBound;
    QTest::newRow("listed, stopped over the bound") << tooLarge << true << "Could not read folder: " + overBound;
    QTest::newRow("listed, the server goes quiet while the switch is made")
        << quiet << true << "Could not read folder: The server sent nothing for 1.5 s.";
}

// A drive probed or listed, then a switch to another drive on the same server (as the site picker
// does), round after round and with several listings at once: every listing shows its own answer's
// entries, however the one before it ended. More rounds than Qt keeps connections to one server,
// so a connection left behind with an answer on it would be met again.
void TestWebdavListing::listingShowsItsOwnAnswerOnly()
{
    QFETCH(FakeWebdavServer::Response, answer);
    QFETCH(bool, listed);
    QFETCH(QString, outcome);
    TestEnv env;
    const QByteArray answerB = answerOfB();
    // `answer` and `answerB` are captured by reference and must outlive the server, so both are
    // declared before it.
    FakeWebdavServer server([&](const FakeWebdavServer::Request &request) {
        return request.target.startsWith("/A/") ? answer : FakeWebdavServer::multistatus(answerB);
    });
    // Only a connection kept open can carry the rest of one answer into the next request.
    server.setKeepAlive(true);
    WebDAVService &drive = WebDAVService::instance();
    WebDAVService::listingLimit = 7 << 20;
    // Both settings are static and would reach into later tests and rows; the guard also runs when
    // a check fails halfway.
    const auto restore = qScopeGuard([] {
        WebDAVService::listingLimit = 64 << 20;
        HttpRequest::setInactivityBound(std::chrono::seconds(30));
    });
    const QString urlA = server.url(QStringLiteral("/A/"));
    const QString urlB = server.url(QStringLiteral("/B/"));
    // The saved drive is B, whatever becomes of the connection to A.
    QVERIFY(awaitTask(drive.connect(urlB, QStringLiteral("site.example"), QStringLiteral("tok-en"), QStringLiteral("B"),
                                    QStringLiteral("2"))));
    Preferences *prefs = awaitTask(Preferences::instance());
    // Four listings, each with the single file of "/B/".
    const QStringList expected(4, QStringLiteral("long.txt|/long.txt|9"));

    for (int round = 0; round < 8; ++round) {
        // Holds the listing of "/A/" across the switch; it stays empty in the rows that only
        // probe.
        std::optional<QCoro::Task<QString>> listingOfA;
        if (listed) {
            drive.setConnectionForTest(urlA, QStringLiteral("site.example"), QStringLiteral("tok-en"));
            // Left to end on its own while B is listed. Only this listing stops soon on a quiet
            // server; B's listings keep the usual bound, however slowly this machine reads them.
            HttpRequest::setInactivityBound(std::chrono::milliseconds(1500));
            // The request has to start within this call, while the short limit is set, as the
            // limit is raised again right after it.
            listingOfA.emplace(outcomeOf(drive.listItems(QStringLiteral("/"))));
            HttpRequest::setInactivityBound(std::chrono::seconds(30));
        } else {
            // awaitError() gives an empty text when nothing failed, which is what the "true" of a
            // successful probe stands for.
            QCOMPARE(awaitError(drive.connect(urlA, QStringLiteral("site.example"), QStringLiteral("tok-en"),
                                              QStringLiteral("A"), QStringLiteral("1"))),
                     outcome == u"true" ? QString() : outcome);
        }
        // A successful probe has saved "/A/" as the drive, so the address is put back before
        // init() reads it. User and token are the same for both drives.
        awaitTask(prefs->setString(QStringLiteral("webdav_url"), urlB));
        awaitTask(drive.init());
        QCOMPARE(awaitTask(listingsAtOnce(4)), expected);
        // Awaited last, after the listings of "/B/": its outcome must still be that of "/A/",
        // though the service has moved on.
        if (listingOfA)
            QCOMPARE(awaitTask(std::move(*listingOfA)), outcome);
    }
}

// No window is needed. The .moc include below belongs to the Q_OBJECT class above, which is
// declared in a .cpp file.
QTEST_GUILESS_MAIN(TestWebdavListing)
#include "test_webdav_listing.moc"
