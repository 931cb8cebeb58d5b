// The XML reader's fast path against expat alone: for every document, however its bytes are
// split, the same events and the same error, place included.
#include "support/byte_pieces.h"
#include "support/hostile_xml.h"

#include <services/webdav_exception.h>
#include <services/webdav/xml_event_stream.h>

#include <QTest>
#include <functional>

using namespace HostileXml;

namespace {

// The events as one text; runs of text are joined, as a reader that appends them sees them.
class Recorder : public XmlEvents {
public:
    void start(QByteArrayView name) override
    {
        // Waiting text is written out before the tag, which makes the log independent of how the
        // text was split: "x" and "y" arriving separately before the end of a still give [xy]</a>.
        flush();
        log += "<" + name.toByteArray() + ">";
    }
    void end(QByteArrayView name) override
    {
        flush();
        log += "</" + name.toByteArray() + ">";
    }
    // Appending copies the bytes, so nothing here depends on the view staying valid after the
    // call.
    void text(QByteArrayView utf8) override { pending += utf8; }
    void flush()
    {
        // An empty run leaves no trace, so a reader that reports empty text and one that stays
        // silent give the same log. The exchange empties pending as it is read, so no text is
        // logged twice.
        if (!pending.isEmpty())
            log += "[" + std::exchange(pending, {}) + "]";
    }
    QByteArray log;
    QByteArray pending;
};

// `work`, when given, is told what the fast path did, and `expatRead` what expat read.
QByteArray read(const QList<QByteArray> &pieces, bool fastPath, XmlEventStream::Work *work = nullptr,
                qint64 *expatRead = nullptr, qint64 *qtReaderRead = nullptr)
{
    // The stream is given this recorder by reference, so the recorder is declared first and
    // destroyed last.
    Recorder recorder;
    XmlEventStream stream(recorder, fastPath);
    // Feeding stands outside the try block, so the errors compared are those that finish() throws.
    // All the pieces are fed, even those after a fault.
    for (const QByteArray &piece : pieces)
        stream.feed(piece);
    QByteArray result;
    try {
        stream.finish();
        // Text may still be waiting when the document ends, and without this last flush it would
        // be missing from the log.
        recorder.flush();
        result = recorder.log;
    } catch (const WebDAVException &e) {
        // The error replaces the log. For a faulty document the message, with its line and column,
        // is therefore all that is compared, not the events before it.
        result = "error: " + e.message().toUtf8();
    }
    // The counters are read after finish() has returned or thrown, so they cover the whole run,
    // failed runs included.
    if (work)
        *work = stream.fastPathWork();
    if (expatRead)
        *expatRead = stream.expatBytesRead();
    if (qtReaderRead)
        *qtReaderRead = stream.qtReaderBytesRead();
    return result;
}

// Whether the fast path gives what expat alone gives, whole, byte by byte and in pieces.
bool sameAsExpat(const QByteArray &document, bool allSplits = true)
{
    // Expat alone, given the whole document, is the reference. The documents need no expected
    // result of their own, and one that is refused is as useful as one that is read.
    const QByteArray expected = read({document}, false);
    QList<QList<QByteArray>> splits{{document}};
    // Without allSplits only the undivided document is tried. That saves three more readings for
    // each document, which counts in the loops that go through every byte of the listing.
    if (allSplits) {
        splits.append(BytePieces::oneByOne(document));
        splits.append(BytePieces::randomPieces(document, 1, 40));
        splits.append(BytePieces::randomPieces(document, 2, 40));
    }
    for (const QList<QByteArray> &pieces : splits) {
        const QByteArray actual = read(pieces, true);
        if (actual != expected) {
            // The caller's QVERIFY shows only that the answer was false, so the document and both
            // results are printed here.
            qWarning().noquote() << "document:" << document << "\npieces:" << pieces.size()
                                 << "\nexpat:    " << expected << "\nfast path:" << actual;
            return false;
        }
    }
    return true;
}

// A listing as servers write it, with something of every kind the fast path reads itself.
const QByteArray kListing = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n"
                            "<D:multistatus xmlns:D=\"DAV:\" xmlns:ns1='urn:x'>\n"
                            "<D:response xmlns:lp1=\"DAV:\" a=\"1\">\n"
                            "<D:href>/a%20b/caf&#xE9; &amp; &#233;t&lt;&gt;&quot;&apos;.txt</D:href>\n"
                            "<D:propstat><D:prop>\t<lp1:getcontentlength>12</lp1:getcontentlength>\n"
                            "<D:resourcetype/><ns1:x ns1:y=\"v\"/><!-- a comment -->"
                            "<D:getlastmodified><![CDATA[Sun, 06 Nov 1994 08:49:37 GMT]]></D:getlastmodified>\n"
                            "</D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat>\n"
                            "</D:response>\n"
                            "<D:response><D:href>/日本/é€𝄞 ]] ] &#x10FFFF;</D:href>"
                            "<D:propstat><D:prop><D:resourcetype><D:collection/></D:resourcetype></D:prop></D:propstat>"
                            "</D:response >\n"
                            "</D:multistatus>\n";

// As above, with a prefix of its own declared and used on an attribute at every level.
QByteArray distinctPrefixes(int depth)
{
    // Level 0 adds <b:e xmlns:p0="urn:p" p0:x="1">, level 1 the same with p1, and so on. No
    // element closes before the deepest one has opened, so all these declarations are in force at
    // once, together with that of b.
    QByteArray document = "<b:r xmlns:b=\"urn:b\">";
    for (int level = 0; level < depth; ++level) {
        const QByteArray prefix = "p" + QByteArray::number(level);
        document += "<b:e xmlns:" + prefix + "=\"urn:p\" " + prefix + ":x=\"1\">";
    }
    document += QByteArray("</b:e>").repeated(depth);
    return document + "</b:r>";
}

// One token of `size` bytes of each kind that expat holds whole until its end comes, in a
// document that is little else; text and CDATA, which expat passes on as they come, for contrast.
struct LongToken {
    const char *shape;
    QByteArray document;
};
// The token is a little longer than `size`, because its markup comes on top: 14 bytes for the
// attribute shape. Callers that want to stay under a limit therefore subtract some room first.
QList<LongToken> longTokenShapes(qsizetype size)
{
    const QByteArray x(size, 'x');
    const QByteArray opening = "<D:multistatus xmlns:D=\"DAV:\"><D:response><D:href>/a</D:href>";
    const QByteArray closing = "</D:response></D:multistatus>";
    return {
        {"attribute", opening + "<D:prop a=\"" + x + "\"/>" + closing},
        {"comment", opening + "<!--" + x + "-->" + closing},
        {"name", opening + "<" + x + "/>" + closing},
        {"processing instruction", opening + "<?pi " + x + "?>" + closing},
        {"white space before the root", QByteArray(size, ' ') + opening + closing},
        {"text", opening + "<D:prop>" + x + "</D:prop>" + closing},
        {"cdata", opening + "<D:prop><![CDATA[" + x + "]]></D:prop>" + closing},
    };
}

// Pieces of `sizes` bytes, the list of sizes taken again from its start as often as needed.
QList<QByteArray> piecesOf(const QByteArray &bytes, const QList<qsizetype> &sizes)
{
    QList<QByteArray> pieces;
    // Steps by the length of the piece just cut, which may be shorter at the end. Ten bytes with
    // the sizes 1, 3, 2 give pieces of 1, 3, 2, 1 and 3 bytes. The list must not be empty and its
    // sizes must be positive, or the loop could not advance.
    for (qsizetype at = 0, i = 0; at < bytes.size(); at += pieces.last().size(), i = (i + 1) % sizes.size())
        pieces.append(bytes.mid(at, sizes[i]));
    return pieces;
}

} // namespace

class TestXmlEventStream : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void documents_data();
    void documents();
    void everyCut();
    void everyOneByteChange();
    void longTokens_data();
    void longTokens();
    void prefixLookupsAtAnyDepth_data();
    void prefixLookupsAtAnyDepth();
    void cutTokensInSmallPieces_data();
    void cutTokensInSmallPieces();
    void openTokensGivenToExpatAsTheyDouble_data();
    void openTokensGivenToExpatAsTheyDouble();
    void longestToken_data();
    void longestToken();
    void openTokensGivenToQtAsTheyDouble_data();
    void openTokensGivenToQtAsTheyDouble();
    void qtReaderSameAnswerHoweverSplit_data();
    void qtReaderSameAnswerHoweverSplit();
};

void TestXmlEventStream::documents_data()
{
    // Well-formed and faulty documents are mixed, and no row says which it is; documents() asks
    // only that the fast path answers as expat does.
    QTest::addColumn<QByteArray>("document");
    const auto row = [](const char *name, const QByteArray &document) { QTest::newRow(name) << document; };

    row("listing", kListing);
    row("no declaration", "<a>x</a>");
    row("byte-order mark", "\xEF\xBB\xBF<a>x</a>");
    row("byte-order mark and declaration", "\xEF\xBB\xBF<?xml version='1.0'?>\n<a>x<b/></a>");
    row("declaration, every part", "<?xml version='1.0' encoding='UTF-8' standalone='yes' ?><a/>");
    row("declaration, spaces around =", "<?xml  version = \"1.0\"\tencoding =\"utf-8\"?><a/>");
    row("declaration, version 1.1", "<?xml version=\"1.1\"?><a/>");
    row("declaration, no space before encoding", "<?xml version=\"1.0\"encoding=\"utf-8\"?><a/>");
    row("declaration, standalone maybe", "<?xml version=\"1.0\" standalone=\"maybe\"?><a/>");
    row("declaration, unknown part", "<?xml version=\"1.0\" other=\"x\"?><a/>");
    // An XML declaration is allowed only at the very start, so a single line feed before it makes
    // it a fault.
    row("declaration, late", "\n<?xml version=\"1.0\"?><a/>");
    row("declaration-like instruction", "<?xml-stylesheet href=\"x\"?><a/>");
    row("comment before the root", "<!-- c --><a/>");
    row("instruction before the root", "<?pi x?><a/>");
    row("doctype", "<!DOCTYPE a><a/>");
    row("doctype with an entity", "<!DOCTYPE a [<!ENTITY e \"text\">]><a>&e;</a>");
    row("white space before the root", " \n\t<a/>");
    row("carriage return before the root", "\r\n<a/>");
    row("empty", "");
    row("only white space", "  \n");
    row("text before the root", "x<a/>");
    row("empty root", "<a/>");
    row("empty root with space", "<a />");
    row("root with attributes", "<a b=\"1\" c='2'/>");
    row("attributes without a space", "<a b=\"1\"c=\"2\"/>");
    row("attribute without a value", "<a b/>");
    row("attribute without quotes", "<a b=1/>");
    row("attribute twice", "<a b=\"1\" b=\"2\"/>");
    row("attribute with <", "<a b=\"<\"/>");
    row("attribute with an entity", "<a b=\"&amp;\">x</a>");
    row("attribute with tab and line feed", "<a b=\"x\ty\nz\">x</a>");
    row("attribute with the other quote", "<a b='\"' c=\"'\">x</a>");
    row("seventeen attributes",
        "<a a1='' a2='' a3='' a4='' a5='' a6='' a7='' a8='' a9='' b1='' b2='' b3='' b4='' b5='' b6='' b7='' b8=''>x</a>");
    row("default namespace", "<a xmlns=\"urn:a\"><b/></a>");
    // The default namespace may be undeclared with an empty value, but a prefix may not, as the
    // row with the prefix declared empty tries.
    row("default namespace undeclared", "<a xmlns=\"urn:a\"><b xmlns=\"\"/></a>");
    row("prefix declared", "<p:a xmlns:p=\"urn:a\"><p:b/></p:a>");
    row("prefix undeclared", "<p:a><p:b/></p:a>");
    row("prefix declared below", "<a><p:b xmlns:p=\"u\"/><p:c/></a>");
    row("prefix declared empty", "<p:a xmlns:p=\"\"/>");
    row("xml prefix on an element", "<xml:a/>");
    row("xml prefix on an attribute", "<a xml:lang=\"en\">x</a>");
    row("xmlns prefix on an element", "<xmlns:a/>");
    row("xml prefix declared", "<a xmlns:xml=\"http://www.w3.org/XML/1998/namespace\"/>");
    row("xml prefix bound elsewhere", "<a xmlns:xml=\"urn:x\"/>");
    row("xmlns prefix declared", "<a xmlns:xmlns=\"urn:x\"/>");
    row("xml namespace for another prefix", "<a xmlns:p=\"http://www.w3.org/XML/1998/namespace\"/>");
    row("xmlns namespace as default", "<a xmlns=\"http://www.w3.org/2000/xmlns/\"/>");
    // Both prefixes stand for the same namespace, so p:x and q:x are one attribute given twice
    // although their names differ as written. Comparing the raw names would miss it.
    row("one attribute twice once expanded", "<a xmlns:p=\"u\" xmlns:q=\"u\" p:x=\"1\" q:x=\"2\"/>");
    row("prefixed attribute undeclared", "<a p:x=\"1\"/>");
    // An attribute without a prefix belongs to no namespace, so x does not clash with p:x.
    row("prefixed attribute and a plain one", "<a xmlns:p=\"u\" p:x=\"1\" x=\"2\">t</a>");
    // A line feed inside an attribute value is read as a space, so it must not upset the lines and
    // columns counted for the fault that follows.
    row("namespace value with a line feed", "<p:a xmlns:p=\"u\nv\"><p:b/>&bad;</p:a>");
    row("names: two colons", "<a:b:c/>");
    row("names: colon first", "<:a/>");
    row("names: colon last", "<a:/>");
    row("names: digit first", "<1a/>");
    row("names: letters beyond ASCII", "<é>x</é>");
    row("names: punctuation", "<a-b.c_d>x</a-b.c_d>");
    row("names: dotted prefix", "<a.b:c xmlns:a.b=\"u\">x</a.b:c>");
    // A digit may stand inside a name but not begin one, and the part after the colon counts as a
    // name of its own.
    row("names: local part from a digit", "<p:1 xmlns:p=\"u\"/>");
    row("end tag with space", "<a>x</a >");
    row("end tag with an attribute", "<a>x</a b>");
    row("end tag mismatch", "<a><b>x</c></a>");
    row("end tag longer", "<a><b>x</bb></a>");
    row("end tag shorter", "<a><bb>x</b></a>");
    // Both prefixes mean the same namespace, yet an end tag has to repeat the start tag's name as
    // written, so this is a mismatch.
    row("end tag of another prefix", "<p:a xmlns:p='u' xmlns:q='u'>x</q:a>");
    row("end tag without a name", "<a>x</></a>");
    row("references", "<a>&amp;&lt;&gt;&quot;&apos;&#65;&#x41;&#x10FFFF;&#9;&#10;&#x20AC;</a>");
    row("reference to nul", "<a>&#0;</a>");
    // A carriage return written as a reference stays one, whereas a literal one in text is turned
    // into a line feed.
    row("reference to carriage return", "<a>x&#xD;y</a>");
    row("reference to U+FFFE", "<a>&#xFFFE;</a>");
    row("reference to a surrogate", "<a>&#xD800;</a>");
    row("reference past Unicode", "<a>&#x110000;</a>");
    row("reference with capital X", "<a>&#X41;</a>");
    row("reference, long decimal", "<a>&#00000065;</a>");
    row("reference undefined", "<a>&bogus;</a>");
    row("reference without a name", "<a>&;</a>");
    row("ampersand alone", "<a>x & y</a>");
    row("ampersand far from its semicolon", "<a>&amp x y z w v u t s r;</a>");
    row("]]> in text", "<a>x]]>y</a>");
    // The first bracket is text and the other two, with the >, form the forbidden sequence. A
    // reader that starts afresh after two brackets would miss it. The next row holds brackets in
    // many places but never that sequence.
    row("]]]> in text", "<a>x]]]>y</a>");
    row("] and ]] in text", "<a>]x]]y]>]] ]</a>");
    row("> in text", "<a>x>y</a>");
    row("control character in text", "<a>x\x01y</a>");
    row("tab and line feed in text", "<a>x\ty\nz</a>");
    row("carriage return in text", "<a>x\r\ny\rz</a>");
    // U+FFFE and U+FFFF are not allowed in XML, while U+FEFF and U+F000 below are. All four begin
    // with the byte EF in UTF-8, so the first byte alone cannot decide.
    row("U+FFFE in text", "<a>x\xEF\xBF\xBEy</a>");
    row("U+FFFF in text", "<a>x\xEF\xBF\xBFy</a>");
    row("U+FEFF in text", "<a>x\xEF\xBB\xBFy</a>");
    row("U+F000 in text", "<a>x\xEF\x80\x80y</a>");
    row("comment", "<a>x<!-- c -->y</a>");
    row("empty comment", "<a><!----></a>");
    row("comment with --", "<a><!-- a -- b --></a>");
    // Two dashes may appear in a comment only as part of its end, so a third dash before the > is
    // a fault. The comment of one dash fails for the same reason, while <!----> is a valid empty
    // comment.
    row("comment ending with ---", "<a><!-- a ---></a>");
    row("comment with dashes apart", "<a><!-- -a- - -b- -></a>-->y</a>");
    row("comment of one dash", "<a><!-----></a>");
    row("comment with a control character", "<a><!-- \x02 --></a>");
    row("comment with U+FFFF", "<a><!-- \xEF\xBF\xBF --></a>");
    row("comment with a carriage return", "<a><!-- \r --></a>");
    // The section ends at the first ]]>, so its content is <&] and the ]]> after it stands in
    // plain text, where it is not allowed.
    row("cdata", "<a><![CDATA[<&]]]>]]></a>");
    row("empty cdata", "<a><![CDATA[]]></a>");
    row("cdata with a carriage return", "<a><![CDATA[x\r\ny]]></a>");
    row("cdata with a control character", "<a><![CDATA[\x03]]></a>");
    // The keyword is case-sensitive, so this does not open a section.
    row("lower-case cdata", "<a><![cdata[x]]></a>");
    row("instruction in content", "<a><?pi x?></a>");
    row("xml instruction in content", "<a><?xml x?></a>");
    row("doctype in content", "<a><!DOCTYPE a></a>");
    row("< then a digit", "<a>< b</a>");
    row("white space after the root", "<a/>\n \t");
    row("comment after the root", "<a/>\n<!-- c -->\n");
    row("instruction after the root", "<a/><?pi x?>");
    row("text after the root", "<a/>\njunk");
    row("element after the root", "<a/><b/>");
    row("carriage return after the root", "<a/>\r\n");
    row("unclosed root", "<a><b></b>");
    row("unclosed tag", "<a><b");
    row("unclosed comment", "<a><!-- x");
    row("unclosed cdata", "<a><![CDATA[x");
    row("unclosed reference", "<a>&am");
    // The fault is on the fifth line, after a quote inside a value and letters of more than one
    // byte. The place is part of the message, so a miscounted line or column fails the row.
    row("a fault deep in the document, lines and columns kept",
        "<?xml version=\"1.0\"?>\n<D:m xmlns:D=\"DAV:\">\n  <D:r xmlns:x='u\"v' xmlns:é=\"ü\">\n    <x:p>ok</x:p>\n"
        "    <x:q>caf\xC3\xA9 &nope;</x:q>\n  </D:r>\n</D:m>\n");
    // The fast path can hand the rest of a document over to expat. The place reported must still
    // count from the start of the line, not from where expat took over.
    row("a fault on the handover's line", "<D:m xmlns:D=\"DAV:\"><D:r xmlns:x='ü'>t<x:q a='é'>é&bad;</x:q></D:r></D:m>");
    row("a fault after the root's line", "<a>\n\n   <b>\n  \xC3\xA9<c>&#1;</c></b></a>");
    // The byte FF does not occur in UTF-8. In these three rows it follows an unfinished token or
    // another fault, and which fault is reported must not depend on how many bytes had arrived by
    // then.
    row("bad UTF-8 after a cut token", "<a><b>x</b\xFF");
    row("bad UTF-8 in a comment with a fault", "<a><!-- \x01 \xFF");
    row("bad UTF-8 after a fault", "<a><b>x</c>\xFF");
    row("alternating prefixes, deep", alternatingPrefixes(40));
    row("alternating prefixes, a fault deepest", alternatingPrefixes(40, "&bad;"));
    row("alternating prefixes, an undeclared one deepest", alternatingPrefixes(40, "<c:x/>"));
    row("alternating prefixes, a tag mismatch deepest", alternatingPrefixes(40, "</b:e>"));
    row("distinct prefixes, deep", distinctPrefixes(30));
    // Each end tag has to drop exactly one declaration of a. If one were left over, the a:x at the
    // end would still find its prefix instead of being refused.
    row("prefix declared at every level, used once they closed",
        "<r><a:e xmlns:a=\"u\"><a:e xmlns:a=\"u\"><a:e xmlns:a=\"u\"/></a:e></a:e><a:x/></r>");
    // An empty element has no end tag, so its declarations have to be dropped as soon as the tag
    // is read.
    row("prefix declared on an empty element, used after it", "<r><a:e xmlns:a=\"u\"/><a:x/></r>");
    row("prefix declared twice on one element", "<r><a:e xmlns:a=\"u\" xmlns:a=\"v\"/><a:x/></r>");
    row("long start tags", longStartTags(3, 200));
    row("long start tags, then a fault", longStartTags(2, 200) + "&bad;");
    // This replacement and the next rely on the text that longStartTags writes after a tag. If
    // that text changed, nothing would be replaced and the rows would test a document without the
    // fault.
    row("long start tag with a fault at its end", longStartTags(1, 200).replace(">t0", " v0='x'>t0"));
    row("long start tag with bad UTF-8 at its end", longStartTags(1, 200).replace("\">t0", "\xFF\">t0"));
}

void TestXmlEventStream::documents()
{
    QFETCH(QByteArray, document);
    QVERIFY(sameAsExpat(document));
}

// Every cut of a listing: the same events so far and the same error at the end.
void TestXmlEventStream::everyCut()
{
    // The bound is inclusive, so both the empty document and the whole listing are tried. Only
    // every seventh cut is also fed in pieces. Cuts fall inside tags, references and characters of
    // several bytes alike.
    for (qsizetype cut = 0; cut <= kListing.size(); ++cut)
        QVERIFY2(sameAsExpat(kListing.left(cut), cut % 7 == 0), qPrintable(QString::number(cut)));
}

// Every byte of a listing changed into, or preceded by, a byte that matters to the reader.
void TestXmlEventStream::everyOneByteChange()
{
    // Besides markup, quotes and white space there is a control character. EF and C3 begin UTF-8
    // characters of three and two bytes, so among ASCII bytes they leave a character unfinished.
    const QByteArray bytes = QByteArray("<>&;]/=\"' \n\r\t:!?-x#\x01\xEF\xC3");
    for (qsizetype at = 0; at < kListing.size(); ++at) {
        for (const char byte : bytes) {
            // Each change is made on a fresh copy, so the variants differ from the listing in a
            // single place.
            QByteArray replaced = kListing;
            replaced[at] = byte;
            QVERIFY(sameAsExpat(replaced, false));
            QVERIFY(sameAsExpat(QByteArray(kListing).insert(at, byte), false));
        }
        // Removing a byte covers what a change cannot, such as a tag left without its bracket or a
        // character short of one byte.
        QVERIFY(sameAsExpat(QByteArray(kListing).remove(at, 1), false));
    }
}

void TestXmlEventStream::longTokens_data()
{
    QTest::addColumn<QByteArray>("document");
    const QByteArray longText(100 * 1024, 'x');
    QTest::newRow("long text") << "<a>" + longText + "</a>";
    QTest::newRow("long attribute") << "<a b=\"" + longText + "\">y</a>";
    QTest::newRow("long attribute, then a fault") << "<a b=\"" + longText + "\">&bad;</a>";
    QTest::newRow("long comment") << "<a><!--" + longText + "-->y</a>";
    QTest::newRow("long cdata") << "<a><![CDATA[" + longText + "]]>y</a>";
    QTest::newRow("long name") << "<a><" + longText + "/></a>";
    QTest::newRow("long white space before the root") << QByteArray(100 * 1024, ' ') + "<a/>";
    QTest::newRow("long white space after the root") << "<a/>" + QByteArray(100 * 1024, '\n');
    // Two thousand elements are open when the fault comes, so this tests depth rather than the
    // length of a single token.
    QTest::newRow("deep") << QByteArray("<a>").repeated(2000) + "&bad;" + QByteArray("</a>").repeated(2000);
    QTest::newRow("start tags of 60 KiB") << longStartTags(2, 60 * 1024);
    QTest::newRow("start tags of 70 KiB") << longStartTags(2, 70 * 1024);
    QTest::newRow("start tags of 60 KiB, then a fault") << longStartTags(2, 60 * 1024) + "&bad;";
    // The margin leaves room for the rest of the tag, which counts towards the token's length as
    // well.
    QTest::newRow("start tags a little shorter than the longest token")
        << longStartTags(2, XmlEventStream::kLongestToken - 4096);
    for (const LongToken &token : longTokenShapes(XmlEventStream::kLongestToken - 1024)) {
        QTest::addRow("just under the longest token: %s", token.shape) << token.document;
        // The long token makes up nearly all of the document, so half of it ends inside the token
        // and the token's end never arrives.
        QTest::addRow("just under the longest token: %s, cut short", token.shape)
            << token.document.first(token.document.size() / 2);
    }
    for (const LongToken &token : longTokenShapes(1024 * 1024)) {
        QTest::addRow("one megabyte: %s", token.shape) << token.document;
        QTest::addRow("one megabyte: %s, cut short", token.shape) << token.document.first(token.document.size() / 2);
    }
    const QByteArray megabyte(1024 * 1024, 'x');
    // The < is a fault of its own, but it comes only after a megabyte. Either reader has to choose
    // the same error, whether the fault or the length comes first.
    QTest::newRow("one megabyte: attribute with a < at its end") << "<a b=\"" + megabyte + "<\">y</a>";
    QTest::newRow("one megabyte: attribute on lines, then a fault")
        << "<a b=\"" + QByteArray("xxxxxxx\n").repeated(128 * 1024) + "\">\n&bad;</a>";
    QTest::newRow("one megabyte: comment with -- inside") << "<a><!--" + megabyte + "--" + megabyte + "--></a>";
    QTest::newRow("one megabyte: comment with a control character at its end")
        << "<a><!--" + megabyte + "\x01--></a>";
    QTest::newRow("one megabyte: comment, then bad UTF-8") << "<a><!--" + megabyte + "\xFF--></a>";
    QTest::newRow("one megabyte: attribute, then a second one") << "<a b=\"" + megabyte + "\"><c d='" + megabyte + "'/></a>";
    const QString utf16 = "<a b=\"" + QString(512 * 1024, u'\u00E9') + "\">y</a>";
    // FF FE announces little-endian text. utf16() gives the units in the machine's own order, so
    // the bytes agree with the mark on a little-endian machine. Each character takes two bytes,
    // hence the doubled size.
    QTest::newRow("one megabyte: attribute in UTF-16")
        << "\xFF\xFE" + QByteArray(reinterpret_cast<const char *>(utf16.utf16()), 2 * utf16.size());
}

// Long tokens are read, or refused past the longest, with the same answer by the fast path and
// by expat alone, in pieces as whole.
void TestXmlEventStream::longTokens()
{
    QFETCH(QByteArray, document);
    const QByteArray expected = read({document}, false);
    // Each size is tried with both readers, because expat alone must not depend on the split
    // either. The pieces of 65537 bytes lie just above a power of two and those of 7 bytes are
    // tiny.
    for (const qsizetype size : {1000, 7, 64 * 1024 + 1}) {
        const QList<QByteArray> pieces = piecesOf(document, {size});
        QCOMPARE(read(pieces, true), expected);
        QCOMPARE(read(pieces, false), expected);
    }
    QCOMPARE(read({document}, true), expected);
}

void TestXmlEventStream::prefixLookupsAtAnyDepth_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::newRow("every level declares a prefix, names alternate") << alternatingPrefixes(2000);
    QTest::newRow("every level declares a prefix of its own") << distinctPrefixes(2000);
}

// A prefix is looked up in steps that do not grow with the declarations open, so a deep
// document is read in time linear in its size.
void TestXmlEventStream::prefixLookupsAtAnyDepth()
{
    QFETCH(QByteArray, document);
    XmlEventStream::Work work;
    QCOMPARE(read({document}, true, &work), read({document}, false));
    // The count of steps covers only what the fast path read, so a document handed over to expat
    // would make the next check mean little.
    QVERIFY(!work.handedOver);
    // With 2000 levels of distinct prefixes the document has about 84,000 bytes. Going through the
    // open declarations to find b at each level would take some 2000 × 2000 / 2, or two million
    // steps, far over the bound.
    QVERIFY2(work.prefixLookupSteps <= document.size(),
             qPrintable(QStringLiteral("%1 steps for %2 bytes").arg(work.prefixLookupSteps).arg(document.size())));
}

void TestXmlEventStream::cutTokensInSmallPieces_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QList<qsizetype>>("sizes");
    const QByteArray tags = longStartTags(4, 16 * 1024);
    const QByteArray longText(16 * 1024, 'x');
    QTest::newRow("long start tags, one byte at a time") << longStartTags(4, 4096) << QList<qsizetype>{1};
    QTest::newRow("long start tags, 8 bytes at a time") << tags << QList<qsizetype>{8};
    QTest::newRow("long start tags, 64 bytes at a time") << tags << QList<qsizetype>{64};
    // The sizes add up to 1, 2, 4, 8 and so on to 8192, so each piece doubles what has arrived.
    // After that the list starts again from one byte.
    QTest::newRow("long start tags, each piece as long as all before it")
        << tags << QList<qsizetype>{1, 1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096};
    // A large piece is followed by tiny ones, so a rule that looks only at the size of the latest
    // piece would not hold the bound.
    QTest::newRow("long start tags, tiny and large pieces by turns") << tags << QList<qsizetype>{1, 3000, 1, 1, 2};
    QTest::newRow("long end tag") << "<" + longText + ">x</" + longText + ">" << QList<qsizetype>{8};
    QTest::newRow("long comment") << "<r><!--" + longText + "-->x</r>" << QList<qsizetype>{8};
    QTest::newRow("long cdata") << "<r><![CDATA[" + longText + "]]>x</r>" << QList<qsizetype>{8};
    QTest::newRow("long white space before the root") << QByteArray(32 * 1024, ' ') + "<r>x</r>" << QList<qsizetype>{8};
    QTest::newRow("long declaration")
        << "<?xml version=\"1.0\"" + QByteArray(32 * 1024, ' ') + "?><r>x</r>" << QList<qsizetype>{8};
}

// A token cut across many pieces is not read again from its start with every piece: the bytes
// read stay within a few times the document's size, whatever the pieces' sizes (read once
// with every doubling, and once more at the end).
void TestXmlEventStream::cutTokensInSmallPieces()
{
    QFETCH(QByteArray, document);
    QFETCH(QList<qsizetype>, sizes);
    XmlEventStream::Work work;
    QCOMPARE(read(piecesOf(document, sizes), true, &work), read({document}, false));
    // bytesRead speaks for the whole document only if the fast path read all of it, so a handover
    // fails the test.
    QVERIFY(!work.handedOver);
    // A 16 KiB end tag in pieces of 8 bytes comes in about 2048 parts. Read again from its start
    // with each part, it would cost around 16.8 million bytes, while the bound for a document of
    // some 32 KiB is about 131,000.
    QVERIFY2(work.bytesRead <= 4 * document.size(),
             qPrintable(QStringLiteral("%1 bytes read for %2").arg(work.bytesRead).arg(document.size())));
}

void TestXmlEventStream::openTokensGivenToExpatAsTheyDouble_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<qsizetype>("pieceSize");
    QTest::addColumn<bool>("fastPath");
    // Read, and refused.
    for (const qsizetype size : {XmlEventStream::kLongestToken - 4096, qsizetype(8) << 20}) {
        // Two sizes, seven shapes, two piece sizes and two readers make 56 rows. The documents are
        // shared between rows rather than copied, since QByteArray copies only when it is changed.
        for (const LongToken &token : longTokenShapes(size)) {
            for (const qsizetype pieceSize : {512, 64 * 1024}) {
                for (const bool fastPath : {true, false}) {
                    // The casts match %lld, as qsizetype need not be the same type as long long on
                    // every platform.
                    QTest::addRow("%lld KiB %s, %lld B pieces, %s", qint64(size / 1024), token.shape, qint64(pieceSize),
                                  fastPath ? "fast path" : "expat alone")
                        << token.document << pieceSize << fastPath;
                }
            }
        }
    }
}

// Expat reads a token that stays open again from its start with every run it is given, so it
// is given a run only once the bytes waiting are as many as it holds: what it reads stays within
// a few times the document's size, however long the token and however small the pieces.
void TestXmlEventStream::openTokensGivenToExpatAsTheyDouble()
{
    QFETCH(QByteArray, document);
    QFETCH(qsizetype, pieceSize);
    QFETCH(bool, fastPath);
    XmlEventStream::Work work;
    // Starts at zero and has no lower bound below, so a document that the fast path reads without
    // expat passes as well.
    qint64 expatRead = 0;
    QCOMPARE(read(piecesOf(document, {pieceSize}), fastPath, &work, &expatRead), read({document}, false));
    QVERIFY2(expatRead <= 4 * document.size(),
             qPrintable(QStringLiteral("expat read %1 bytes for %2").arg(expatRead).arg(document.size())));
    // Both counters are bounded separately, so work saved in one reader cannot reappear unnoticed
    // in the other.
    QVERIFY2(work.bytesRead <= 4 * document.size(),
             qPrintable(QStringLiteral("%1 bytes read for %2").arg(work.bytesRead).arg(document.size())));
}

void TestXmlEventStream::longestToken_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QByteArray>("expected");  // the events read first, or the error

    const qsizetype longest = XmlEventStream::kLongestToken;
    const QByteArray refused = "error: Malformed XML at line %1, column %2: A tag, comment or declaration is longer than 1 MB.";
    const QByteArray opening = "<D:multistatus xmlns:D=\"DAV:\"><D:response><D:href>/a</D:href>";
    const QByteArray closing = "</D:response></D:multistatus>";
    // The opening is a single line of 61 bytes, so a token right after it starts at column 61. The
    // numbers subtracted below are each token's own markup: <D:prop a=" and "/> make 14, while <
    // and /> make 3.
    const QByteArray at = QByteArray::number(opening.size());
    // Each shape as a token of `size` bytes, where it stands in a document.
    const std::pair<const char *, std::function<QByteArray(qsizetype)>> shapes[] = {
        {"attribute", [&](qsizetype size) { return opening + "<D:prop a=\"" + QByteArray(size - 14, 'x') + "\"/>" + closing; }},
        {"name", [&](qsizetype size) { return opening + "<" + QByteArray(size - 3, 'x') + "/>" + closing; }},
        {"end tag", [&](qsizetype size) {
             // Spaces are allowed before the > of an end tag, so they can pad it. </D:prop and >
             // account for the 9 bytes taken off.
             return opening + "<D:prop>y</D:prop" + QByteArray(size - 9, ' ') + ">" + closing; }},
        {"comment", [&](qsizetype size) { return opening + "<!--" + QByteArray(size - 7, 'x') + "-->" + closing; }},
        {"processing instruction", [&](qsizetype size) { return opening + "<?pi " + QByteArray(size - 7, 'x') + "?>" + closing; }},
    };
    for (const auto &[shape, document] : shapes) {
        // The end tag stands 9 bytes further on, after <D:prop>y. Comparing with a string_view
        // compares the characters; two plain pointers would be compared as addresses.
        const QByteArray tokenAt = shape == std::string_view("end tag") ? QByteArray::number(opening.size() + 9) : at;
        // Only the beginning of the events is given, since longestToken() checks it with
        // startsWith. The names come without their prefix.
        QTest::addRow("%s, as long as the longest", shape) << document(longest) << QByteArray("<multistatus><response><href>[/a]</href>");
        QTest::addRow("%s, a byte longer", shape) << document(longest + 1) << QByteArray(refused).replace("%1", "1").replace("%2", tokenAt);
        QTest::addRow("%s, a byte longer, cut short inside", shape)
            << document(longest + 1).first(opening.size() + longest / 2 * 3) << QByteArray(refused).replace("%1", "1").replace("%2", tokenAt);
    }
    // The part before the spaces is 19 bytes long and ?> adds 2, so the declaration has exactly
    // the longest length. The row that goes over it inserts one more space at offset 19.
    const QByteArray declaration = "<?xml version=\"1.0\"" + QByteArray(longest - 21, ' ') + "?>";
    QTest::newRow("declaration, as long as the longest") << declaration + opening + closing << QByteArray("<multistatus><response><href>[/a]</href>");
    QTest::newRow("declaration, a byte longer")
        << QByteArray(declaration).insert(19, ' ') + opening + closing << QByteArray(refused).replace("%1", "1").replace("%2", "0");
    // The column is 0 because the tag begins its line; the error names the start of the token, not
    // the byte at which it grew too long.
    QTest::newRow("on a later line")
        << opening + "\n\n<D:prop a=\"" + QByteArray(longest, 'x') + "\"/>" + closing << QByteArray(refused).replace("%1", "3").replace("%2", "0");
    // The stray < lies 11 bytes past the limit, so the length is reported first and the fault
    // behind it is not.
    QTest::newRow("a fault inside, past the longest")
        << opening + "<D:prop a=\"" + QByteArray(longest, 'x') + "<\"/>" + closing << QByteArray(refused).replace("%1", "1").replace("%2", at);
    // Here the < is the twelfth byte of the tag, at offset 11, well before the limit. The fault is
    // therefore reported at its own place and the length does not matter.
    QTest::newRow("a fault inside, before the longest")
        << opening + "<D:prop a=\"<" + QByteArray(longest, 'x') + "\"/>" + closing
        << "error: Malformed XML at line 1, column " + QByteArray::number(opening.size() + 11) + ": Not well-formed (invalid token).";
    // 11 bytes of markup and longest - 20 of text put the control character at offset longest - 9,
    // still inside the limit, so it wins over the length.
    QTest::newRow("a control character just inside the longest")
        << opening + "<D:prop a=\"" + QByteArray(longest - 20, 'x') + "\x01" + QByteArray(100, 'x') + "\"/>" + closing
        << "error: Malformed XML at line 1, column " + QByteArray::number(opening.size() + 11 + longest - 20) + ": Not well-formed (invalid token).";
    // The first of the three bytes is the last one within the limit and the other two lie beyond
    // it. The tag is refused for its length, not for a character cut in half.
    QTest::newRow("a character of three bytes across the longest")
        << opening + "<D:prop a=\"" + QByteArray(longest - 12, 'x') + "\xEF\xBF\xBD" + QByteArray(10, 'x') + "\"/>" + closing
        << QByteArray(refused).replace("%1", "1").replace("%2", at);
    // The column is that of the byte after the two dashes, since only that byte shows that they do
    // not end the comment.
    QTest::newRow("comment with -- inside, within the longest")
        << opening + "<!--" + QByteArray(100, 'x') + "--" + QByteArray(longest, 'x') + "-->" + closing
        << "error: Malformed XML at line 1, column " + QByteArray::number(opening.size() + 4 + 100 + 2) + ": Not well-formed (invalid token).";
    const QByteArray entity = "<!DOCTYPE D:multistatus [<!ENTITY e \"";
    // A literal is known to end only once the byte after it is read.
    QTest::newRow("entity value a byte shorter than the longest")
        << entity + QByteArray(longest - 3, 'x') + "\">]>" + opening + closing
        << QByteArray("error: Malformed XML at line 1, column 36: Entity expands to more characters than the entity expansion limit.");
    // With its quotes the literal has longest + 1 bytes. The error points at the opening quote,
    // the last byte of `entity`, hence the size less one.
    QTest::newRow("entity value a byte longer")
        << entity + QByteArray(longest - 1, 'x') + "\">]>" + opening + closing
        << QByteArray(refused).replace("%1", "1").replace("%2", QByteArray::number(entity.size() - 1));
    // The value has half as many characters as the longest token has bytes, but takes two bytes
    // for each, so with its markup the tag goes over. The limit counts bytes, not characters.
    const QString utf16 = "<a b=\"" + QString(longest / 2, u'\u00E9') + "\">y</a>";
    QTest::newRow("UTF-16, longer in bytes")
        << "\xFF\xFE" + QByteArray(reinterpret_cast<const char *>(utf16.utf16()), 2 * utf16.size())
        << QByteArray(refused).replace("%1", "1").replace("%2", "1");
}

// A tag, comment or declaration up to the longest is read; one byte longer, it is refused at its
// start with the same error, whole or in pieces, by either reader, whatever follows it.
void TestXmlEventStream::longestToken()
{
    QFETCH(QByteArray, document);
    QFETCH(QByteArray, expected);
    const QByteArray whole = read({document}, false);
    // This ties the reference to a fixed text; the comparisons below only tie the readers to each
    // other. The message is cut to 300 bytes because a log can hold a megabyte of text.
    QVERIFY2(whole.startsWith(expected), whole.left(300).constData());
    QCOMPARE(read({document}, true), whole);
    // The last list mixes single bytes with a piece of 300,000, so the limit is reached both in
    // small steps and in one jump.
    for (const QList<qsizetype> &sizes : QList<QList<qsizetype>>{{1000}, {7}, {64 * 1024 + 1}, {1, 300000, 2}}) {
        const QList<QByteArray> pieces = piecesOf(document, sizes);
        QCOMPARE(read(pieces, true), whole);
        QCOMPARE(read(pieces, false), whole);
    }
}

void TestXmlEventStream::openTokensGivenToQtAsTheyDouble_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<qsizetype>("pieceSize");
    const QByteArray declaration = "<?xml version=\"1.0\" encoding=\"windows-1252\"?>";
    for (const LongToken &token : longTokenShapes(8 << 20)) {
        for (const qsizetype pieceSize : {512, 64 * 1024}) {
            // The declaration comes first, so in the white space shape the blanks stand between it
            // and the root element.
            QTest::addRow("8 MB %s, %lld B pieces", token.shape, qint64(pieceSize))
                << declaration + token.document << pieceSize;
        }
    }
}

// Documents in encodings that only Qt's reader reads get the same answer whole and in pieces, and
// what the reader goes over stays within a few times their size however long a token is.
void TestXmlEventStream::openTokensGivenToQtAsTheyDouble()
{
    QFETCH(QByteArray, document);
    QFETCH(qsizetype, pieceSize);
    qint64 qtRead = 0;
    // The reference is the same reader given the whole document; expat is not asked here.
    QCOMPARE(read(piecesOf(document, {pieceSize}), true, nullptr, nullptr, &qtRead), read({document}, true));
    // The lower bound shows that Qt's reader was really used. If it had read nothing, the upper
    // bound would hold without testing anything.
    QVERIFY2(qtRead > 0 && qtRead <= 4 * document.size(),
             qPrintable(QStringLiteral("Qt's reader read %1 bytes for %2").arg(qtRead).arg(document.size())));
}

void TestXmlEventStream::qtReaderSameAnswerHoweverSplit_data()
{
    QTest::addColumn<QByteArray>("document");
    const QByteArray declaration = "<?xml version=\"1.0\" encoding=\"windows-1252\"?>";
    // E9 and 80 are letters or signs of one byte in windows-1252 but not valid UTF-8 on their own,
    // so reading the bytes as UTF-8 would fail. The CDATA section ends at the first ]]>, which
    // leaves x]] as its content.
    const QByteArray body = "<D:multistatus xmlns:D=\"DAV:\"><D:response><D:href>/caf\xE9 \x80.txt</D:href>"
                            "<!-- a comment --><?pi x?><D:p a=\"1\"/><![CDATA[x]]]]></D:response></D:multistatus>";
    QTest::newRow("listing") << declaration + body;
    QTest::newRow("white space and a comment after the root") << declaration + body + "\n<!-- end -->\n";
    QTest::newRow("text after the root") << declaration + body + "\njunk";
    QTest::newRow("a second root element") << declaration + body + "<a/>";
    // The last end tag has 16 bytes, so taking off 9 leaves </D:mul and the document stops inside
    // a tag.
    QTest::newRow("cut short") << declaration + body.first(body.size() - 9);
    QTest::newRow("tag mismatch") << declaration + QByteArray(body).replace("</D:response>", "</D:respons>");
    // The forbidden sequence takes the place of an element, so it stands in plain text, where it
    // is a fault, and not inside the comment or the CDATA section.
    QTest::newRow("]]> in text") << declaration + QByteArray(body).replace("a comment", "x").replace("<D:p a=\"1\"/>", "a]]>b");
    // The comment is far longer than the pieces used, so the mismatch behind it is found only
    // after many waiting bytes have been passed on.
    QTest::newRow("a long comment, then a fault") << declaration + "<a><!--" + QByteArray(300000, 'x') + "--><b></a>";
    QTest::newRow("a long attribute") << declaration + "<a b=\"" + QByteArray(300000, 'x') + "\">y</a>";
}

// Qt's reader is given pieces only once enough wait, yet gives the same events and error
// however the document is split.
void TestXmlEventStream::qtReaderSameAnswerHoweverSplit()
{
    QFETCH(QByteArray, document);
    const QByteArray whole = read({document}, true);
    QCOMPARE(read(BytePieces::randomPieces(document, 1, 40), true), whole);
    // A document under 70,000 bytes arrives here in one piece, so this split matters for the two
    // long rows: a large piece, then ones of 1 and 3 bytes.
    QCOMPARE(read(piecesOf(document, {70000, 1, 3}), true), whole);
    // Single bytes are tried only for short documents; the long rows would need 300,000 calls
    // each.
    if (document.size() < 4096)
        QCOMPARE(read(BytePieces::oneByOne(document), true), whole);
}

// The tests need no window system, so a core application is enough.
QTEST_GUILESS_MAIN(TestXmlEventStream)
#include "test_xml_event_stream.moc"
