/*
 * Pins down how JsonText reads, prints and writes JSON where Qt's own JSON types would lose
 * something: 4.0 stays apart from 4, members keep their order, and a leading U+FEFF in a text or
 * name survives. Input goes through parse() into QCbor values, and textForm(), serialize(),
 * toVariantMap() or memberName() turn those back into something comparable. Further tables cover
 * malformed input, which has to be refused, and the stricter or looser number rules for plain
 * text. The tests share no state, so they can run in any order.
 */
#include <utils/json_text.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace JsonText;

class TestJsonText : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // What Qt's own JSON types do to reals, and why this helper does not use them.
    void qtJsonMergesWholeRealsIntoIntegers()
    {
        const QJsonDocument doc = QJsonDocument::fromJson(R"([4, 4.0])");
        // Element 1 is the 4.0, and Qt reports it as an integer. Should this line ever fail, Qt
        // has begun to keep the difference that the helper exists for.
        QCOMPARE(doc.array().at(1).toVariant().metaType().id(), QMetaType::LongLong);
        QCOMPARE(textForm(parse(R"([4, 4.0])").toArray().at(1)), QStringLiteral("4.0"));
    }

    void textFormOfParsedValue_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("text");
        QTest::newRow("integer") << QByteArray("4") << "4";
        QTest::newRow("negative integer") << QByteArray("-12") << "-12";
        // An integer has no negative zero, so the sign is lost here; the real "-0.0" further down
        // keeps it.
        QTest::newRow("minus zero integer") << QByteArray("-0") << "0";
        QTest::newRow("largest integer") << QByteArray("9223372036854775807") << "9223372036854775807";
        // This is 2^63, one more than a qint64 holds. As a double its shortest digits are
        // 9.223372036854776e18, written out with zeros up to the point and then ".0" to mark a
        // real.
        QTest::newRow("integer beyond 64 bits is a real") << QByteArray("9223372036854775808") << "9223372036854776000.0";
        QTest::newRow("whole real") << QByteArray("4.0") << "4.0";
        QTest::newRow("whole real by exponent") << QByteArray("4e2") << "400.0";
        QTest::newRow("real") << QByteArray("5.50") << "5.5";
        QTest::newRow("negative real") << QByteArray("-0.25") << "-0.25";
        QTest::newRow("minus zero real") << QByteArray("-0.0") << "-0.0";
        // All 17 digits are needed: cut to "0.3", the text would read back as a different double.
        QTest::newRow("shortest digits") << QByteArray("0.30000000000000004") << "0.30000000000000004";
        // These four rows fix where plain digits give way to an exponent: 0.000001 and 1e20 are
        // still written out, 1.5e-7 and 1e21 are not.
        QTest::newRow("small plain") << QByteArray("0.000001") << "0.000001";
        QTest::newRow("small exponent") << QByteArray("1.5e-7") << "1.5e-7";
        QTest::newRow("large plain") << QByteArray("1e20") << "100000000000000000000.0";
        QTest::newRow("large exponent") << QByteArray("1E21") << "1e+21";
        QTest::newRow("text") << QByteArray("\"a\\\"b\\\\c\\n\\u00e9\\ud83d\\ude00\"") << QStringLiteral("a\"b\\c\n\u00e9\U0001F600");
        QTest::newRow("utf-8 text") << QByteArray("\"K\xC3\xB6ln\"") << QStringLiteral("K\u00f6ln");
        QTest::newRow("empty text") << QByteArray(R"("")") << "";
        QTest::newRow("true") << QByteArray("true") << "true";
        QTest::newRow("false") << QByteArray(" false ") << "false";
        QTest::newRow("null") << QByteArray("null") << "null";
        QTest::newRow("array") << QByteArray(R"([1, 2.0, "x", null])") << R"([1,2.0,"x",null])";
        QTest::newRow("object keeps member order") << QByteArray(R"({"z": 1, "a": {"b": 0.5}})") << R"({"z":1,"a":{"b":0.5}})";
        // The second "a" overwrites the value but not the position, so the result starts with "a"
        // although its value was read last.
        QTest::newRow("member named twice: last value, first place")
            << QByteArray(R"({"a": 1, "b": 2, "a": {"c": 3}})") << R"({"a":{"c":3},"b":2})";
        QTest::newRow("nested arrays and objects") << QByteArray(R"([{"x":[[],{}]},[1,[2.5]]])") << R"([{"x":[[],{}]},[1,[2.5]]])";
        const QString bom(QChar(0xFEFF));  // spelled out: a literal would lose it to the usual decoding
        // The literal is split after \xBF because a C++ hex escape takes every hex digit that
        // follows, and the "a" would become part of it.
        QTest::newRow("U+FEFF at the start of a text") << QByteArray("\"\xEF\xBB\xBF" "a\"") << bom + "a";
        QTest::newRow("U+FEFF after an escape") << QByteArray("\"\\n\xEF\xBB\xBF" "a\"") << "\n" + bom + "a";
        QTest::newRow("U+FEFF at the start of texts inside an object and an array")
            << QByteArray("{\"a\":[\"\xEF\xBB\xBF" "b\"],\"c\":\"\xEF\xBB\xBF" "d\"}")
            << "{\"a\":[\"" + bom + "b\"],\"c\":\"" + bom + "d\"}";
        // The replaced value is itself a text with a leading U+FEFF; nothing of it may remain once
        // the array takes its place.
        QTest::newRow("U+FEFF at the start of a text, member named twice")
            << QByteArray("{\"a\":\"\xEF\xBB\xBF" "b\",\"a\":[\"\xEF\xBB\xBF" "c\"]}")
            << "{\"a\":[\"" + bom + "c\"]}";
        QTest::newRow("U+FEFF at the start of a member name")
            << QByteArray("{\"\xEF\xBB\xBF" "a\":1,\"a\":2}") << "{\"" + bom + "a\":1,\"a\":2}";
        QTest::newRow("escaped U+FEFF at the start of a member name")
            << QByteArray(R"({"a":1,"\ufeff\ufeffa":[{"\uFEFFb":0}]})")
            << "{\"a\":1,\"" + bom + bom + "a\":[{\"" + bom + "b\":0}]}";
        // The first and third names are equal and merge, giving 3 in first place. The plain "a"
        // between them is another name and keeps its 2.
        QTest::newRow("U+FEFF at the start of a member name, named twice")
            << QByteArray("{\"\xEF\xBB\xBF" "a\":1,\"a\":2,\"\xEF\xBB\xBF" "a\":3}") << "{\"" + bom + "a\":3,\"a\":2}";
        // Only a mark outside the quotes is a byte order mark; inside them it is content.
        QTest::newRow("U+FEFF before the document is skipped") << QByteArray("\xEF\xBB\xBF\"a\"") << "a";
    }

    void textFormOfParsedValue()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, text);
        QCOMPARE(textForm(parse(json)), text);
    }

    // Many members and a member named again at the end: every member stays reachable by name.
    void largeObject()
    {
        QByteArray json = "{";
        for (int i = 0; i < 80000; ++i)
            json += "\"k" + QByteArray::number(i) + "\":" + QByteArray::number(i) + ",";
        // Each member from the loop ends in a comma, so this last one also makes the text valid.
        // It repeats k0: the count stays 80000, the value becomes -1 and k0 remains the first key.
        json += "\"k0\":-1}";
        const QCborMap object = parse(json).toMap();
        QCOMPARE(object.size(), 80000);
        QCOMPARE(object.value(QStringLiteral("k0")).toInteger(), -1);
        QCOMPARE(object.value(QStringLiteral("k79999")).toInteger(), 79999);
        QCOMPARE(object.keys().first().toString(), QStringLiteral("k0"));
    }

    // A name that starts with U+FEFF is a name of its own, however its members are read.
    void memberNameKeepsALeadingFeff()
    {
        const QString bom(QChar(0xFEFF));
        // The two outer names differ only by the mark, and QString::fromUtf8 drops a leading one.
        // Decoded that way, both would read as "a".
        const QCborMap object = parse("{\"\xEF\xBB\xBF" "a\":1,\"a\":{\"\xEF\xBB\xBF" "b\":[{\"\xEF\xBB\xBF" "c\":3}]}}").toMap();
        QStringList names;
        for (auto it = object.cbegin(); it != object.cend(); ++it)
            names << memberName(it.key());
        QCOMPARE(names, QStringList({bom + "a", "a"}));
        QCOMPARE(object.value(bom + "a").toInteger(), 1);
        QVERIFY(object.value(QStringLiteral("a")).isMap());

        const QVariantMap map = toVariantMap(object);
        // A QVariantMap sorts its keys, so "a" (U+0061) now precedes the name that begins with
        // U+FEFF, the reverse of the document's order above.
        QCOMPARE(map.keys(), QStringList({"a", bom + "a"}));
        QCOMPARE(map.value(bom + "a").toInt(), 1);
        const QVariantMap inner = map.value(QStringLiteral("a")).toMap();
        QCOMPARE(inner.keys(), QStringList({bom + "b"}));
        QCOMPARE(inner.value(bom + "b").toList().value(0).toMap().keys(), QStringList({bom + "c"}));
        QCOMPARE(memberName(QCborValue(QStringLiteral("plain"))), QStringLiteral("plain"));
        // JSON has only text names, but a QCborMap can also hold integer keys, and those are given
        // as their digits.
        QCOMPARE(memberName(QCborValue(7)), QStringLiteral("7"));
        const QString longName = bom + QString(300, u'n');
        // The same rule for a name of 301 characters. keys().value(0) gives a default value if the
        // map is empty, so a failed read ends in a failed comparison and not in an access out of
        // range.
        QCOMPARE(memberName(parse("{\"\xEF\xBB\xBF" + QByteArray(300, 'n') + "\":0}").toMap().keys().value(0)), longName);
    }

    void missingMemberIsAbsentAndTextFormNull()
    {
        const QCborMap object = parse(R"({"a": null})").toMap();
        // A member set to null and a member that is not there count alike, so callers need one
        // check for both. An empty text, tested last, is a value.
        QVERIFY(isAbsent(object.value(QStringLiteral("a"))));
        QVERIFY(isAbsent(object.value(QStringLiteral("b"))));
        QCOMPARE(textForm(object.value(QStringLiteral("b"))), QStringLiteral("null"));
        QVERIFY(!isAbsent(parse(R"("")")));
    }

    void malformedTextIsRefused_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("empty") << QByteArray("");
        QTest::newRow("html page") << QByteArray("<html><body>Error</body></html>");
        QTest::newRow("trailing text") << QByteArray(R"({"a":1} x)");
        QTest::newRow("trailing comma") << QByteArray("[1,]");
        QTest::newRow("unterminated object") << QByteArray(R"({"a":1)");
        QTest::newRow("unterminated text") << QByteArray("\"abc");
        // The compiler turns \t into a real tab byte, which JSON allows inside a text only as an
        // escape. In the next row the doubled backslash does reach the parser, as the unknown
        // escape \x.
        QTest::newRow("raw control character") << QByteArray("\"a\tb\"");
        QTest::newRow("bad escape") << QByteArray("\"\\x\"");
        QTest::newRow("short unicode escape") << QByteArray("\"\\u12\"");
        QTest::newRow("leading zero") << QByteArray("012");
        QTest::newRow("bare point") << QByteArray("1.");
        // Correct by JSON's grammar but beyond the largest double, about 1.8e308; it is refused
        // and not turned into infinity.
        QTest::newRow("number out of range") << QByteArray("1e400");
        QTest::newRow("single quotes") << QByteArray("{'a':1}");
        // Nesting this deep must end in an ordinary refusal, not in an exhausted stack.
        QTest::newRow("too deep") << QByteArray(10000, '[');
    }

    void malformedTextIsRefused()
    {
        QFETCH(QByteArray, json);
        // Both ways in must agree on each row: tryParse() reports failure by its result, parse()
        // by throwing.
        QVERIFY(!tryParse(json));
        QVERIFY_THROWS_EXCEPTION(JsonParseError, parse(json));
    }

    void serializeKeepsRealsAndReadsBackUnchanged()
    {
        const QByteArray json = "{\"id\":\"7\",\"n\":4,\"r\":4.0,\"s\":\"a\\\"\\n\\u0001\\u00e9\",\"l\":[true,false,null],\"o\":{}}";
        const QByteArray written = serialize(parse(json));
        QCOMPARE(written, QByteArray("{\"id\":\"7\",\"n\":4,\"r\":4.0,\"s\":\"a\\\"\\n\\u0001\xC3\xA9\",\"l\":[true,false,null],\"o\":{}}"));
        QCOMPARE(parse(written), parse(json));
        // JSON has no way to write NaN, so null takes its place and the output can still be
        // parsed.
        QCOMPARE(serialize(QCborValue(qQNaN())), QByteArray("null"));
    }

    void wholeNumberParse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<qint64>>("number");
        QTest::newRow("digits") << "7" << std::optional<qint64>(7);
        QTest::newRow("spaces around") << " 12\t" << std::optional<qint64>(12);
        QTest::newRow("signs") << "-5" << std::optional<qint64>(-5);
        QTest::newRow("plus") << "+5" << std::optional<qint64>(5);
        QTest::newRow("empty") << "" << std::optional<qint64>();
        QTest::newRow("fraction") << "4.5" << std::optional<qint64>();
        // The form of the text decides, not its value: "4.0" is whole but has a point, so it gives
        // no number.
        QTest::newRow("whole real") << "4.0" << std::optional<qint64>();
        QTest::newRow("trailing letters") << "12a" << std::optional<qint64>();
        QTest::newRow("inner space") << "1 2" << std::optional<qint64>();
        // One past the largest qint64 gives no number; it is neither clamped nor wrapped to a
        // negative.
        QTest::newRow("beyond 64 bits") << "9223372036854775808" << std::optional<qint64>();
    }

    void wholeNumberParse()
    {
        QFETCH(QString, text);
        QFETCH(std::optional<qint64>, number);
        QCOMPARE(parseWholeNumber(text), number);
    }

    void realNumberParse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<double>>("number");
        QTest::newRow("point") << "5.50" << std::optional<double>(5.5);
        QTest::newRow("integer") << "5" << std::optional<double>(5.0);
        QTest::newRow("spaces and sign") << " -2.5 " << std::optional<double>(-2.5);
        QTest::newRow("exponent") << "1.5e3" << std::optional<double>(1500.0);
        // Text forms are read more loosely than JSON: ".5" and "5." are accepted here, though the
        // JSON parser refuses "1." above.
        QTest::newRow("leading point") << ".5" << std::optional<double>(0.5);
        QTest::newRow("trailing point") << "5." << std::optional<double>(5.0);
        // The decimal sign is a point whatever the locale. A comma gives no number, and "5,50" is
        // not cut short to 5.
        QTest::newRow("decimal comma") << "5,50" << std::optional<double>();
        QTest::newRow("two points") << "1.234.50" << std::optional<double>();
        QTest::newRow("empty") << "" << std::optional<double>();
        QTest::newRow("word") << "abc" << std::optional<double>();
        QTest::newRow("not a number word") << "NaN" << std::optional<double>();
        QTest::newRow("hex") << "0x10" << std::optional<double>();
    }

    void realNumberParse()
    {
        QFETCH(QString, text);
        QFETCH(std::optional<double>, number);
        QCOMPARE(parseRealNumber(text), number);
    }

    void wholeNumberOfValue()
    {
        // A JSON integer counts, and so does a text that parseWholeNumber() would accept, spaces
        // included. The real 4.0 does not, and true is not taken for 1.
        const QCborArray values = parse(R"([7, "8", 4.0, true, null, " 9 "])").toArray();
        QCOMPARE(wholeNumberOf(values.at(0)), std::optional<qint64>(7));
        QCOMPARE(wholeNumberOf(values.at(1)), std::optional<qint64>(8));
        QCOMPARE(wholeNumberOf(values.at(2)), std::optional<qint64>());
        QCOMPARE(wholeNumberOf(values.at(3)), std::optional<qint64>());
        QCOMPARE(wholeNumberOf(values.at(4)), std::optional<qint64>());
        QCOMPARE(wholeNumberOf(values.at(5)), std::optional<qint64>(9));
    }
};

QTEST_GUILESS_MAIN(TestJsonText)
#include "test_json_text.moc"
