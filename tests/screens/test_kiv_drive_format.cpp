// The drive tab's texts, symbols, order, usage and crumbs, and the listing model.
#include "support/scoped_env.h"

#include <screens/kiv/kiv_drive_format.h>
#include <screens/kiv/kiv_drive_list_model.h>

#include <QAbstractItemModelTester>
#include <QtTest>

using namespace kiv::detail;

namespace {

// Every item sits directly under the root, and a folder's path ends in a slash: entry("z", true)
// gets "/z/", entry("b.txt") gets "/b.txt". Fields not set here keep their defaults.
WebDAVItem entry(const QString &name, bool isDirectory = false, qint64 size = 0)
{
    WebDAVItem item;
    item.name = name;
    item.path = QLatin1Char('/') + name + (isDirectory ? QStringLiteral("/") : QString());
    item.isDirectory = isDirectory;
    item.size = size;
    return item;
}

// Reduces a listing to its names, so an expected order can be written as a plain string list and a
// mismatch reports the first differing name.
QStringList names(const QList<WebDAVItem> &items)
{
    QStringList out;
    for (const WebDAVItem &item : items)
        out << item.name;
    return out;
}

} // namespace

// Qt Test runs each slot whose name ends in _data first, then calls its partner once per row. The
// pair is matched by name alone, so renaming one means renaming the other.
class TestKivDriveFormat : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void formatBytes_data();
    void formatBytes();
    void formatDate_data();
    void formatDate();
    void todayIsTheUtcDateInEveryZone();
    void iconFor_data();
    void iconFor();
    void sortOrder_data();
    void sortOrder();
    void usage_data();
    void usage();
    void crumbs_data();
    void crumbs();
    void indexHtmlIsExact();
    void modelSortsOnceAndKeepsServerOrderOutside();
    void modelPassesTheTester();
};

void TestKivDriveFormat::formatBytes_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << qint64(0) << "0 B";
    // A negative size is shown as empty, not with a minus sign.
    QTest::newRow("negative") << qint64(-5) << "0 B";
    QTest::newRow("one") << qint64(1) << "1.0 B";
    QTest::newRow("1023") << qint64(1023) << "1023.0 B";
    QTest::newRow("1024") << qint64(1024) << "1.0 KB";
    // 1280 / 1024 is exactly 1.25, a true tie at one decimal. Rounding half to even would give
    // 1.2, so this row pins the upward rule.
    QTest::newRow("1280 rounds half up") << qint64(1280) << "1.3 KB";
    QTest::newRow("1536") << qint64(1536) << "1.5 KB";
    QTest::newRow("12.4 KB") << qint64(12698) << "12.4 KB";
    // The unit is chosen from the raw byte count, before rounding. 1048575 is still below 1024 *
    // 1024, so it stays in KB, and 1023.999 then rounds to 1024.0.
    QTest::newRow("1048575 stays KB") << qint64(1048575) << "1024.0 KB";
    QTest::newRow("1 MiB") << qint64(1048576) << "1.0 MB";
    QTest::newRow("1.5 MiB") << qint64(1572864) << "1.5 MB";
    QTest::newRow("100 MiB") << qint64(104857600) << "100.0 MB";
    QTest::newRow("2 GiB") << qint64(2147483648LL) << "2.0 GB";
    QTest::newRow("1 TiB") << qint64(1099511627776LL) << "1.0 TB";
    // TB is the last unit, so 2^50 bytes keep counting in it instead of moving on to a larger one.
    QTest::newRow("beyond TB stays TB") << qint64(1125899906842624LL) << "1024.0 TB";
}

void TestKivDriveFormat::formatBytes()
{
    QFETCH(qint64, bytes);
    QFETCH(QString, text);
    QCOMPARE(_formatBytes(bytes), text);
}

void TestKivDriveFormat::formatDate_data()
{
    QTest::addColumn<QDateTime>("time");
    QTest::addColumn<QDate>("today");
    QTest::addColumn<QString>("text");
    // A fixed date passed as the second argument keeps these rows independent of the day the test
    // runs.
    const QDate today(2026, 3, 20);
    QTest::newRow("today") << QDateTime(today, QTime(9, 5), Qt::UTC) << today << "09:05";
    QTest::newRow("today midnight") << QDateTime(today, QTime(0, 0), Qt::UTC) << today << "00:00";
    QTest::newRow("same year") << QDateTime(QDate(2026, 3, 5), QTime(23, 59), Qt::UTC) << today << "5 Mar";
    // This time lies after today, yet it is shown without a year: sharing the calendar year
    // decides, not the distance or the direction.
    QTest::newRow("same year december") << QDateTime(QDate(2026, 12, 31), QTime(1, 0), Qt::UTC) << today
                                        << "31 Dec";
    QTest::newRow("other year") << QDateTime(QDate(2023, 3, 5), QTime(12, 0), Qt::UTC) << today << "5 Mar 2023";
    // Day and month match today and only the year differs, so a check that skipped the year would
    // wrongly print 12:00.
    QTest::newRow("same day other year") << QDateTime(QDate(2025, 3, 20), QTime(12, 0), Qt::UTC) << today
                                         << "20 Mar 2025";
}

void TestKivDriveFormat::formatDate()
{
    QFETCH(QDateTime, time);
    QFETCH(QDate, today);
    QFETCH(QString, text);
    QCOMPARE(_formatDate(time, today), text);
}

void TestKivDriveFormat::todayIsTheUtcDateInEveryZone()
{
    // The fields of the time as held: 07:03 UTC reads 07:03 whatever the local zone.
    ScopedEnv zoneGuard("TZ");
    // tzset makes the C library read TZ again. Without this hook the process could keep the last
    // zone of the loop for the tests that follow.
    zoneGuard.onRestore([] { tzset(); });
    for (const char *zone : {"UTC", "Pacific/Auckland", "America/Los_Angeles"}) {
        zoneGuard.set(zone);
        // Must come between setting TZ and reading the date, because changing the variable alone
        // need not change the zone in use.
        tzset();
        // This is the local date in the zone just set. The time below puts it in UTC fields, so
        // the one-argument call has to compare those fields as they stand, without converting
        // them, to print a clock time.
        const QDate today = QDate::currentDate();
        QCOMPARE(_formatDate(QDateTime(today, QTime(7, 3), Qt::UTC)), QStringLiteral("07:03"));
    }
}

void TestKivDriveFormat::iconFor_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("isDirectory");
    // The enum travels through the table as an int, and iconFor casts its result the same way
    // before comparing.
    QTest::addColumn<int>("symbol");
    QTest::addColumn<QColor>("color");
    // The folder flag wins over the name: the .png ending must not turn this into a picture. The
    // colour literals are 0xAARRGGBB values, with FF for opaque.
    QTest::newRow("folder") << "assets.png" << true << int(Symbol::folder) << QColor(0xFFFDA401);
    QTest::newRow("Photo.JPG ignores case") << "Photo.JPG" << false << int(Symbol::picture) << QColor(0xFF16A34A);
    QTest::newRow("avif") << "a.avif" << false << int(Symbol::picture) << QColor(0xFF16A34A);
    QTest::newRow("film") << "clip.webm" << false << int(Symbol::film) << QColor(0xFFDC2626);
    QTest::newRow("html") << "index.html" << false << int(Symbol::globe) << QColor(0xFF3EABDF);
    QTest::newRow("css") << "site.css" << false << int(Symbol::palette) << QColor(0xFF3EABDF);
    QTest::newRow("data.json braces") << "data.json" << false << int(Symbol::braces) << QColor(0xFFD97706);
    QTest::newRow("markdown") << "README.md" << false << int(Symbol::textDocument) << QColor(0xFFD97706);
    QTest::newRow("pdf") << "doc.pdf" << false << int(Symbol::pdf) << QColor(0xFFDC2626);
    QTest::newRow("archive.tar.gz") << "archive.tar.gz" << false << int(Symbol::zip) << QColor(0xFF607D8B);
    QTest::newRow("font") << "f.woff2" << false << int(Symbol::typeface) << QColor(0xFF2D2B55);
    QTest::newRow("no extension") << "notes" << false << int(Symbol::file) << QColor(0xFF9E9E9E);
    // Only the last extension counts. The row would come out as braces if "json" were matched
    // anywhere in the name.
    QTest::newRow("json.txt ends in txt") << "json.txt" << false << int(Symbol::textDocument) << QColor(0xFFD97706);
}

void TestKivDriveFormat::iconFor()
{
    QFETCH(QString, name);
    QFETCH(bool, isDirectory);
    QFETCH(int, symbol);
    QFETCH(QColor, color);
    const DriveSymbol got = _iconFor(entry(name, isDirectory));
    QCOMPARE(int(got.symbol), symbol);
    QCOMPARE(got.color, color);
}

void TestKivDriveFormat::sortOrder_data()
{
    QTest::addColumn<QList<WebDAVItem>>("items");
    QTest::addColumn<QStringList>("order");
    QTest::newRow("folders first, case ignored")
        << QList<WebDAVItem>{entry("b.txt"), entry("A.txt"), entry("z", true)} << QStringList{"z", "A.txt", "b.txt"};
    QTest::newRow("folders sorted among themselves")
        << QList<WebDAVItem>{entry("img", true), entry("a.md"), entry("Blog", true)}
        << QStringList{"Blog", "img", "a.md"};
    // Code units, no collation: "_" (0x5F) before "a" (0x61), "é" (0xE9) after "z".
    QTest::newRow("code units, not collation")
        << QList<WebDAVItem>{entry("\u00e9t\u00e9.txt"), entry("zeta.txt"), entry("_x.txt"), entry("alpha.txt")}
        << QStringList{"_x.txt", "alpha.txt", "zeta.txt", "\u00e9t\u00e9.txt"};
    // Names compare character by character, not as numbers: "1" sorts before "2", so "10" comes
    // ahead of "2".
    QTest::newRow("digits before letters")
        << QList<WebDAVItem>{entry("b"), entry("10"), entry("2")} << QStringList{"10", "2", "b"};
}

void TestKivDriveFormat::sortOrder()
{
    QFETCH(QList<WebDAVItem>, items);
    QFETCH(QStringList, order);
    QCOMPARE(names(_sortedItems(items)), order);
}

// The header and settings limits are separate columns because they differ in one case: with no
// plan and an unknown name, the header falls back to 104857600 while settings gives 0.
void TestKivDriveFormat::usage_data()
{
    QTest::addColumn<bool>("hasPlan");
    QTest::addColumn<QString>("planName");
    QTest::addColumn<qint64>("planStorage");
    QTest::addColumn<qint64>("quotaUsed"); // -1: no quota answer
    QTest::addColumn<qint64>("headerLimit");
    QTest::addColumn<qint64>("settingsLimit");
    QTest::addColumn<double>("ratio");
    QTest::addColumn<bool>("warns");
    // Items of the folder shown: 1048576 + 524288 bytes.
    QTest::newRow("nothing known") << false << "free" << qint64(0) << qint64(-1) << qint64(104857600)
                                   << qint64(104857600) << 0.015 << false;
    QTest::newRow("plan beats the table") << true << "startup" << qint64(2147483648LL) << qint64(-1)
                                          << qint64(2147483648LL) << qint64(2147483648LL)
                                          << 1572864.0 / 2147483648.0 << false;
    QTest::newRow("unknown name, plan gone") << false << "enterprise" << qint64(0) << qint64(-1) << qint64(104857600)
                                             << qint64(0) << 0.015 << false;
    QTest::newRow("table by name") << false << "retail" << qint64(0) << qint64(1073741824) << qint64(10737418240LL)
                                   << qint64(10737418240LL) << 0.1 << false;
    // The threshold is strict: 800 of 1000 does not warn yet, while 801 in the next row does.
    QTest::newRow("exactly 80 %") << true << "free" << qint64(1000) << qint64(800) << qint64(1000) << qint64(1000)
                                  << 0.8 << false;
    QTest::newRow("80.1 % warns") << true << "free" << qint64(1000) << qint64(801) << qint64(1000) << qint64(1000)
                                  << 0.801 << true;
    // 5000 / 1000 would be 5.0, but the ratio is capped at 1.0, which still warns.
    QTest::newRow("over the limit is full") << true << "free" << qint64(1000) << qint64(5000) << qint64(1000)
                                            << qint64(1000) << 1.0 << true;
    // A zero limit yields ratio 0.0 rather than a division by zero, so it does not warn even with
    // 5000 bytes used.
    QTest::newRow("limit 0 is empty") << true << "free" << qint64(0) << qint64(5000) << qint64(0) << qint64(0) << 0.0
                                      << false;
}

void TestKivDriveFormat::usage()
{
    QFETCH(bool, hasPlan);
    QFETCH(QString, planName);
    QFETCH(qint64, planStorage);
    QFETCH(qint64, quotaUsed);
    QFETCH(qint64, headerLimit);
    QFETCH(qint64, settingsLimit);
    QFETCH(double, ratio);
    QFETCH(bool, warns);
    // Without a plan the optional stays empty and planStorage is ignored, so the limits can come
    // only from planName.
    std::optional<KivPlan> plan;
    if (hasPlan)
        plan = KivPlan{planName, planStorage};
    std::optional<WebDAVQuota> quota;
    // Zero would be a real answer, so only a negative value leaves the quota empty. Then the item
    // sizes are summed: 1572864 / 104857600 = 0.015. A given quota replaces that sum instead of
    // adding to it.
    if (quotaUsed >= 0)
        quota = WebDAVQuota{quotaUsed};
    const QList<WebDAVItem> items{entry("a.bin", false, 1048576), entry("b.bin", false, 524288)};
    QCOMPARE(headerStorageLimit(plan, planName), headerLimit);
    QCOMPARE(settingsStorageLimit(plan, planName), settingsLimit);
    const double got = usageRatio(usedBytes(quota, items), headerStorageLimit(plan, planName));
    // The ratio is a floating-point quotient, hence the small absolute tolerance. The message
    // prints the computed value on failure.
    QVERIFY2(qAbs(got - ratio) < 1e-9, qPrintable(QString::number(got)));
    QCOMPARE(usageWarns(got), warns);
}

// Index counts path parts from 0, and -1 stands for the root. Targets keep the leading and
// trailing slash, and spaces stay unencoded.
void TestKivDriveFormat::crumbs_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("target");
    QTest::newRow("root crumb") << "/a/b/" << -1 << "/";
    QTest::newRow("first") << "/a/b/" << 0 << "/a/";
    QTest::newRow("last") << "/a/b/" << 1 << "/a/b/";
    QTest::newRow("names with spaces") << "/my site/img x/" << 0 << "/my site/";
}

void TestKivDriveFormat::crumbs()
{
    QFETCH(QString, path);
    QFETCH(int, index);
    QFETCH(QString, target);
    QCOMPARE(crumbTarget(path, index), target);
}

// The match is case-sensitive, so "Index.html" does not count, and an empty folder holds no index.
void TestKivDriveFormat::indexHtmlIsExact()
{
    QVERIFY(holdsIndexHtml({entry("a.css"), entry("index.html")}));
    QVERIFY(!holdsIndexHtml({entry("Index.html")}));
    QVERIFY(!holdsIndexHtml({}));
}

void TestKivDriveFormat::modelSortsOnceAndKeepsServerOrderOutside()
{
    KivDriveListModel model;
    const QList<WebDAVItem> server{entry("b.txt"), entry("lumeno", true), entry("A.txt")};
    model.setItems(server);
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(model.item(0).name, QStringLiteral("lumeno"));
    QCOMPARE(model.item(1).name, QStringLiteral("A.txt"));
    QCOMPARE(model.index(2).data().toString(), QStringLiteral("b.txt"));
    // Row 0 is the "lumeno" folder, which the model reports as read-only, while the ordinary file
    // in row 1 is not.
    QVERIFY(model.index(0).data(KivDriveListModel::ReadOnlyRole).toBool());
    QVERIFY(!model.index(1).data(KivDriveListModel::ReadOnlyRole).toBool());
    // Sorting happens on the model's side, and the caller's list keeps its order. The extra
    // parentheses stop the macro from splitting the braced list at its commas.
    QCOMPARE(names(server), (QStringList{"b.txt", "lumeno", "A.txt"}));
}

void TestKivDriveFormat::modelPassesTheTester()
{
    KivDriveListModel model;
    // Attached before the first setItems, so it follows every change signal and checks the model's
    // consistency as it goes, turning a violation into a test failure. Declared after the model,
    // it is destroyed first.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setItems({entry("x"), entry("d", true)});
    // Going from filled to empty and back to filled covers resets in both directions.
    model.setItems({});
    QList<WebDAVItem> many;
    // Every seventh entry is a folder, starting with f0, and "f10" sorts before "f2", so the input
    // order differs from the sorted one.
    for (int i = 0; i < 500; ++i)
        many.append(entry(QStringLiteral("f%1").arg(i), i % 7 == 0, i));
    model.setItems(many);
    QCOMPARE(model.rowCount(), 500);
}

// The guiless main creates only a QCoreApplication, so the test runs without a display. That is
// enough for colours and an item model.
QTEST_GUILESS_MAIN(TestKivDriveFormat)
#include "test_kiv_drive_format.moc"
