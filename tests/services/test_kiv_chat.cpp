/*
 * Checks how the chat types turn JSON into values and back, without any network or event loop.
 * Literal JSON goes through object() into the fromJson functions, and the results are compared
 * field by field. Together the tests fix how tolerant the reading is: missing and null fields get
 * defaults, scalars of another type are often taken as text, unusable list entries are dropped,
 * and only a list field of the wrong type raises an error.
 */
#include <services/kiv_chat.h>

#include <utils/json_text.h>
#include <QtTest>

namespace {

// A CBOR map keeps integers and doubles apart, which the count tests need: 4 is accepted as a
// count while 4.0 isn't.
QCborMap object(const QByteArray &json)
{
    return JsonText::parse(json).toMap();
}

} // namespace

class TestKivChat : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void turnToJson()
    {
        // The flag selects the role, true giving "user" and false "model". Comparing the whole
        // text also fixes the key order, and the second case shows that an empty text is still
        // written.
        QCOMPARE(JsonText::serialize(KivChatTurn{true, "hi"}.toJson()), R"({"role":"user","text":"hi"})");
        QCOMPARE(JsonText::serialize(KivChatTurn{false, ""}.toJson()), R"({"role":"model","text":""})");
    }

    void proposalFromJson_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QVariant>("before"); // invalid: none
        QTest::addColumn<QVariant>("after");

        QTest::newRow("empty") << QByteArray("{}") << "" << "modify" << "" << QVariant() << QVariant();
        QTest::newRow("nulls") << QByteArray(R"({"path":null,"action":null,"reason":null,"before":null,"after":null})")
                               << "" << "modify" << "" << QVariant() << QVariant();
        // An empty "before" is present, not absent: QVariant("") is valid, whereas QVariant()
        // stands for no value.
        QTest::newRow("full") << QByteArray(R"({"path":"index.html","action":"create","reason":"new page",
                                               "before":"","after":"<h1>Hi</h1>"})")
                              << "index.html" << "create" << "new page" << QVariant("") << QVariant("<h1>Hi</h1>");
        // The action isn't checked against a list of known ones, so code using a proposal has to
        // cope with others.
        QTest::newRow("unknown action passes") << QByteArray(R"({"action":"rename"})") << "" << "rename" << ""
                                               << QVariant() << QVariant();
        // Values that aren't strings become their JSON text, so 7 gives "7" and the array gives
        // [1,"a"].
        QTest::newRow("other types as text") << QByteArray(R"({"path":7,"reason":false,"after":1.5,"before":[1,"a"]})")
                                             << "7" << "modify" << "false" << QVariant(R"([1,"a"])") << QVariant("1.5");
    }

    void proposalFromJson()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, path);
        QFETCH(QString, action);
        QFETCH(QString, reason);
        QFETCH(QVariant, before);
        QFETCH(QVariant, after);
        const KivChatProposal p = KivChatProposal::fromJson(object(json));
        QCOMPARE(p.path, path);
        QCOMPARE(p.action, action);
        QCOMPARE(p.reason, reason);
        // Presence is compared separately because the next check turns a missing value into an
        // empty string, which would equal a present but empty one.
        QCOMPARE(p.before.has_value(), before.isValid());
        QCOMPARE(p.before.value_or(QString()), before.toString());
        QCOMPARE(p.after.has_value(), after.isValid());
        QCOMPARE(p.after.value_or(QString()), after.toString());
    }

    void responseFromJson()
    {
        // Of the five proposals, 7, null and "x" aren't objects and are skipped, leaving two in
        // their original order. Warnings lose nothing: each entry becomes text, even null. A count
        // may also be a string, so "20" gives 20.
        const KivChatResponse r = KivChatResponse::fromJson(object(R"({
            "reply": "Done.", "written": true,
            "proposals": [{"path":"a.html","action":"delete"}, 7, null, "x", {"path":"b.css"}],
            "warnings": ["careful", 3, null, 2.5],
            "used_today": 4, "daily_limit": "20"})"));
        QCOMPARE(r.reply, "Done.");
        QCOMPARE(r.proposals.size(), 2);
        QCOMPARE(r.proposals[0].path, "a.html");
        QCOMPARE(r.proposals[0].action, "delete");
        QCOMPARE(r.proposals[1].path, "b.css");
        QCOMPARE(r.warnings, (QStringList{"careful", "3", "null", "2.5"}));
        QCOMPARE(r.usedToday, 4);
        QCOMPARE(r.dailyLimit, 20);
    }

    void responseDefaults_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("empty") << QByteArray("{}");
        QTest::newRow("nulls") << QByteArray(R"({"reply":null,"proposals":null,"warnings":null,
                                                 "used_today":null,"daily_limit":null})");
        // A count string must be a number from end to end: "20 msgs" gives 0, not 20.
        QTest::newRow("counts not whole") << QByteArray(R"({"used_today":4.0,"daily_limit":"20 msgs"})");
        QTest::newRow("counts of other types") << QByteArray(R"({"used_today":true,"daily_limit":[1]})");
    }

    void responseDefaults()
    {
        QFETCH(QByteArray, json);
        const KivChatResponse r = KivChatResponse::fromJson(object(json));
        QCOMPARE(r.reply, "");
        QVERIFY(r.proposals.isEmpty());
        QVERIFY(r.warnings.isEmpty());
        QCOMPARE(r.usedToday, 0);
        QCOMPARE(r.dailyLimit, 0);
    }

    void responseEdgeOfTheReplyTable()
    {
        // A proposal with just a path is kept and filled with defaults, even beside an empty reply
        // and an entry that is dropped.
        const KivChatResponse r =
            KivChatResponse::fromJson(object(R"({"reply":"","proposals":[{"path":"index.html"}, 7]})"));
        QCOMPARE(r.reply, "");
        QCOMPARE(r.proposals.size(), 1);
        QCOMPARE(r.proposals[0].path, "index.html");
        QCOMPARE(r.proposals[0].action, "modify");
        QCOMPARE(r.proposals[0].reason, "");
        QVERIFY(!r.proposals[0].before && !r.proposals[0].after);
    }

    void listsThatAreNotLists_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("warnings a text") << QByteArray(R"({"warnings":"careful"})");
        QTest::newRow("proposals an object") << QByteArray(R"({"proposals":{"path":"a"}})");
        QTest::newRow("proposals a number") << QByteArray(R"({"proposals":0})");
    }

    // Null or missing lists read as empty, but any other value that isn't an array throws
    // KivChatFormatError. Even 0 isn't taken as "no proposals", so callers must be ready for the
    // exception.
    void listsThatAreNotLists()
    {
        QFETCH(QByteArray, json);
        QVERIFY_THROWS_EXCEPTION(KivChatFormatError, KivChatResponse::fromJson(object(json)));
    }
};

QTEST_GUILESS_MAIN(TestKivChat)
#include "test_kiv_chat.moc"
