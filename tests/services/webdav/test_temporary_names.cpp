// The hidden names a write goes to first: within the 255 bytes a file system takes, whatever the
// file's name, keeping its extension; and recognised again in a listing.
#include <services/webdav/temporary_names.h>

#include <QRegularExpression>
#include <QTest>

// Checks both directions: forName builds a name and isOurs recognises it, once as a QString and
// once as UTF-8 bytes. A change to the pattern has to reach both.
class TestTemporaryNames : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void withinTheLimit_data();
    void withinTheLimit();
    void recognised_data();
    void recognised();
};

void TestTemporaryNames::withinTheLimit_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kept");  // the part of the name the temporary name ends with

    // The fixed start of a temporary name takes 15 ASCII bytes: six for .~kiv- and nine for the
    // digits and dash. That leaves 240 of the 255 bytes for the kept part.
    const QChar han(0x6F22);                       // 3 bytes in UTF-8
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");  // 4 bytes, two UTF-16 units
    QTest::newRow("short") << QStringLiteral("index.html") << QStringLiteral("index.html");
    QTest::newRow("240 bytes: whole") << QString(236, u'a') + ".txt" << QString(236, u'a') + ".txt";
    // 237 + 4 = 241 bytes is one too many, and the stem gives it up, not the extension.
    QTest::newRow("241 bytes: the stem shortened") << QString(237, u'a') + ".txt" << QString(236, u'a') + ".txt";
    QTest::newRow("255 bytes, no extension") << QString(255, u'b') << QString(240, u'b');
    // 84 characters take 252 bytes; 80 of them fill the 240 exactly.
    QTest::newRow("84 CJK characters") << QString(84, han) << QString(80, han);
    QTest::newRow("CJK: cut at a character boundary") << QString(82, han) + ".md" << QString(79, han) + ".md";
    // After .x, 238 bytes remain. 59 emoji take 236 and a sixtieth would need 240, so two bytes
    // stay unused.
    QTest::newRow("emoji: a pair is never split") << QString(emoji).repeated(63) + ".x" << QString(emoji).repeated(59) + ".x";
    // This extension alone exceeds 240 bytes, so the name is cut at its end like one without an
    // extension.
    QTest::newRow("an extension too long to keep") << "a." + QString(250, u'e') << "a." + QString(238, u'e');
    QTest::newRow("a dot only at the end") << QString(250, u'c') + "." << QString(239, u'c') + ".";
}

void TestTemporaryNames::withinTheLimit()
{
    QFETCH(QString, name);
    QFETCH(QString, kept);
    const QString temporary = TemporaryNames::forName(name);
    QVERIFY2(temporary.toUtf8().size() <= TemporaryNames::maxNameBytes, qPrintable(QString::number(temporary.toUtf8().size())));
    QVERIFY2(QRegularExpression(QStringLiteral("^\\.~kiv-[0-9a-f]{8}-")).match(temporary).hasMatch(), qPrintable(temporary));
    // mid counts UTF-16 units, which equal bytes here because the first 15 characters are ASCII.
    QCOMPARE(temporary.mid(15), kept);
    QVERIFY(TemporaryNames::isOurs(temporary));
    QVERIFY(TemporaryNames::isOurs(QByteArrayView(temporary.toUtf8())));
    // A second call must give another name, so the digits cannot depend on the file's name alone.
    QVERIFY(TemporaryNames::forName(name) != temporary);
}

void TestTemporaryNames::recognised_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("ours");
    QTest::newRow("ours") << QStringLiteral(".~kiv-0123abcd-index.html") << true;
    // One character after the dash is the least that counts as ours; the next row has none and is
    // refused.
    QTest::newRow("ours, one character") << QStringLiteral(".~kiv-0123abcd-x") << true;
    QTest::newRow("nothing after the digits") << QStringLiteral(".~kiv-0123abcd-") << false;
    QTest::newRow("seven digits") << QStringLiteral(".~kiv-0123abc-index.html") << false;
    QTest::newRow("upper-case digits") << QStringLiteral(".~kiv-0123ABCD-index.html") << false;
    QTest::newRow("no dash after the digits") << QStringLiteral(".~kiv-0123abcdxindex.html") << false;
    QTest::newRow("another dot name") << QStringLiteral(".htaccess") << false;
    QTest::newRow("no dot") << QStringLiteral("~kiv-0123abcd-index.html") << false;
}

void TestTemporaryNames::recognised()
{
    QFETCH(QString, name);
    QFETCH(bool, ours);
    QCOMPARE(TemporaryNames::isOurs(name), ours);
    QCOMPARE(TemporaryNames::isOurs(QByteArrayView(name.toUtf8())), ours);
}

// Only text functions are tested, so no application object is created.
QTEST_APPLESS_MAIN(TestTemporaryNames)
#include "test_temporary_names.moc"
