/*
 * Drives PreferencesPlugin through its method channel and checks both its answers and what lies on
 * disk. Each test builds a messenger and a plugin on a path inside a fresh temporary folder, sends
 * calls through the helpers, then compares stored bytes, file modes or a later `getAll`. A restart
 * is played by letting the first messenger and plugin leave their scope before a second pair is
 * built on the same path, so what the second pair answers has passed through the file.
 */
#include "support/await_task.h"
#include "support/small_disk.h"

#include <native/plugins/preferences_plugin.h>

#include <QProcess>
#include <QtTest>
#include <cmath>
#include <limits>

namespace {

// Waits for the reply before returning, so calls written one after another reach the plugin in
// that order. A refusal comes out of awaitTask as a PlatformException, which `errorOf` turns into
// text.
QVariant call(BinaryMessenger &messenger, const QString &method, const QVariant &args = {})
{
    MethodChannel channel(QStringLiteral("lumeno_kiv/preferences"), &messenger);
    return awaitTask(channel.invokeMethod(method, args));
}

QVariantMap kv(const QString &key, const QVariant &value)
{
    return {{QStringLiteral("key"), key}, {QStringLiteral("value"), value}};
}

// Gives an empty string when the call succeeds, so a comparison with an expected message also
// fails if the plugin accepted what it should refuse. Exceptions of another type pass through to
// the test.
QString errorOf(BinaryMessenger &messenger, const QString &method, const QVariant &args = {})
{
    try {
        call(messenger, method, args);
    } catch (const PlatformException &e) {
        return e.message();
    }
    return QString();
}

// A file that cannot be opened reads as "missing", so a comparison with known content fails if the
// file has disappeared.
QByteArray contentsOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("missing");
}

// The check macros leave a function with a plain return, so this helper has to stay void. A failed
// check marks the test as failed but ends only the helper; the caller runs on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Owner, group and others; the flags for the running user are left out.
QFileDevice::Permissions modeOf(const QString &path)
{
    // For a file of mode 0600 that the running user owns, Qt reports ReadOwner and WriteOwner plus
    // ReadUser and WriteUser. Without the mask, a comparison with the owner flags alone would
    // fail.
    return QFileInfo(path).permissions()
        & ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
}

} // namespace

class TestPreferencesPlugin : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void typesSurviveARestart();
    void damagedFileIsNeverOverwritten_data();
    void damagedFileIsNeverOverwritten();
    void wrongValueTypeIsRefused();
    void nonFiniteRealIsRefused_data();
    void nonFiniteRealIsRefused();
    void fileIsOwnerOnly();
    void fullDiskKeepsTheOldFile();
};

void TestPreferencesPlugin::typesSurviveARestart()
{
    QTemporaryDir dir;
    // The folder "sub" does not exist yet, so the first write has to create it.
    const QString file = dir.filePath(QStringLiteral("sub/prefs.json"));
    {
        BinaryMessenger messenger;
        PreferencesPlugin plugin(&messenger, file);
        // This is 2^53 + 1, which a double cannot hold: it would round to 9007199254740992. The
        // check after the restart therefore fails if the integer passes through a double on its
        // way to or from the file.
        call(messenger, QStringLiteral("setInt"), kv(QStringLiteral("i"), QVariant::fromValue(qlonglong(9007199254740993LL))));
        // A real without a fraction can look like an integer in JSON, so its type has to be stored
        // for it to come back as a double. The text "42" below tests the same for strings.
        call(messenger, QStringLiteral("setDouble"), kv(QStringLiteral("d"), 4.0));
        call(messenger, QStringLiteral("setBool"), kv(QStringLiteral("b"), false));
        call(messenger, QStringLiteral("setString"), kv(QStringLiteral("s"), QStringLiteral("42")));
        // The second entry is empty and has to keep its place in the list. QString compares null
        // and empty as equal, so either may come back.
        call(messenger, QStringLiteral("setStringList"), kv(QStringLiteral("l"), QVariantList{QStringLiteral("a"), QString()}));
        call(messenger, QStringLiteral("setString"), kv(QStringLiteral("gone"), QStringLiteral("x")));
        call(messenger, QStringLiteral("remove"), QVariantMap{{QStringLiteral("key"), QStringLiteral("gone")}});
    }
    BinaryMessenger messenger;
    PreferencesPlugin plugin(&messenger, file);
    const QVariantMap all = call(messenger, QStringLiteral("getAll")).toMap();
    // Six keys were set and "gone" was removed again.
    QCOMPARE(all.size(), 5);
    QCOMPARE(all.value(QStringLiteral("i")).metaType().id(), QMetaType::LongLong);
    QCOMPARE(all.value(QStringLiteral("i")).toLongLong(), 9007199254740993LL);
    QCOMPARE(all.value(QStringLiteral("d")).metaType().id(), QMetaType::Double);
    QCOMPARE(all.value(QStringLiteral("b")), QVariant(false));
    QCOMPARE(all.value(QStringLiteral("s")).metaType().id(), QMetaType::QString);
    QCOMPARE(all.value(QStringLiteral("l")).toStringList(), (QStringList{QStringLiteral("a"), QString()}));
}

void TestPreferencesPlugin::damagedFileIsNeverOverwritten_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::newRow("not JSON") << QByteArray("{ not json");
    QTest::newRow("a list") << QByteArray("[]");
    QTest::newRow("values missing") << QByteArray(R"({"version":1})");
    QTest::newRow("values a list") << QByteArray(R"({"version":1,"values":[{"type":"string","value":"x"}]})");
    QTest::newRow("values a text") << QByteArray(R"({"version":1,"values":"x"})");
    QTest::newRow("values null") << QByteArray(R"({"version":1,"values":null})");
    // JSON has no NaN or infinity, and Qt writes null for them. The file is well formed down to
    // this entry, yet one unusable value is enough for the whole file to count as damaged.
    QTest::newRow("a real saved as null") << QByteArray(R"({"version":1,"values":{"d":{"type":"double","value":null}}})");
}

void TestPreferencesPlugin::damagedFileIsNeverOverwritten()
{
    QFETCH(QByteArray, stored);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("prefs.json"));
    writeFile(file, stored);

    BinaryMessenger messenger;
    PreferencesPlugin plugin(&messenger, file);
    QCOMPARE(errorOf(messenger, QStringLiteral("getAll")), QStringLiteral("The preferences file is damaged"));
    // A write must be refused as well: starting from an empty set here would replace the user's
    // stored values with the single key "k".
    QCOMPARE(errorOf(messenger, QStringLiteral("setString"), kv(QStringLiteral("k"), QStringLiteral("v"))),
             QStringLiteral("The preferences file is damaged"));
    QCOMPARE(contentsOf(file), stored);
}

void TestPreferencesPlugin::wrongValueTypeIsRefused()
{
    QTemporaryDir dir;
    BinaryMessenger messenger;
    PreferencesPlugin plugin(&messenger, dir.filePath(QStringLiteral("p.json")));
    // The text "7" could be converted to 7; it has to be refused instead, and the next check shows
    // that nothing was stored under the key.
    QVERIFY_THROWS_EXCEPTION(PlatformException,
                             call(messenger, QStringLiteral("setInt"), kv(QStringLiteral("k"), QStringLiteral("7"))));
    QVERIFY(call(messenger, QStringLiteral("getAll")).toMap().isEmpty());
}

void TestPreferencesPlugin::nonFiniteRealIsRefused_data()
{
    QTest::addColumn<double>("value");
    QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN();
    QTest::newRow("infinity") << std::numeric_limits<double>::infinity();
    QTest::newRow("minus infinity") << -std::numeric_limits<double>::infinity();
}

void TestPreferencesPlugin::nonFiniteRealIsRefused()
{
    QFETCH(double, value);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("p.json"));
    {
        BinaryMessenger messenger;
        PreferencesPlugin plugin(&messenger, file);
        // Stores a good value first, so that the refused one has something it could wrongly
        // replace. 1.5 is exact in binary, so it can be compared without a tolerance after the
        // restart.
        call(messenger, QStringLiteral("setDouble"), kv(QStringLiteral("scale"), 1.5));
        const QByteArray before = contentsOf(file);
        QVERIFY(errorOf(messenger, QStringLiteral("setDouble"), kv(QStringLiteral("scale"), value))
                    .contains(QStringLiteral("NaN or an infinity")));
        QCOMPARE(contentsOf(file), before);
    }
    // The next start reads the file as it was.
    BinaryMessenger messenger;
    PreferencesPlugin plugin(&messenger, file);
    QCOMPARE(call(messenger, QStringLiteral("getAll")).toMap().value(QStringLiteral("scale")), QVariant(1.5));
}

void TestPreferencesPlugin::fileIsOwnerOnly()
{
    const auto ownerOnlyFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    // A folder needs the execute flag as well, or its owner could not reach the files in it: 0700
    // against 0600 for the file.
    const auto ownerOnlyFolder = ownerOnlyFile | QFileDevice::ExeOwner;
    QTemporaryDir dir;
    const QString fresh = dir.filePath(QStringLiteral("new/prefs.json"));
    {
        BinaryMessenger messenger;
        PreferencesPlugin plugin(&messenger, fresh);
        call(messenger, QStringLiteral("setString"), kv(QStringLiteral("email"), QStringLiteral("ann@example.com")));
    }
    QCOMPARE(modeOf(fresh), ownerOnlyFile);
    QCOMPARE(modeOf(dir.filePath(QStringLiteral("new"))),
             ownerOnlyFolder);

    // A file an older run left readable by everyone is private after the next write.
    const QString folder = dir.filePath(QStringLiteral("old"));
    QVERIFY(QDir().mkdir(folder));
    QVERIFY(QFile::setPermissions(folder, ownerOnlyFolder | QFileDevice::ReadOther | QFileDevice::ExeOther));
    const QString old = folder + QStringLiteral("/prefs.json");
    // A valid, empty store, so that the write below is not refused as damaged and reaches the
    // point where modes are set.
    writeFile(old, R"({"version":1,"values":{}})");
    QVERIFY(QFile::setPermissions(old, ownerOnlyFile | QFileDevice::ReadOther));
    BinaryMessenger messenger;
    PreferencesPlugin plugin(&messenger, old);
    call(messenger, QStringLiteral("setInt"), kv(QStringLiteral("user_id"), 42));
    QCOMPARE(modeOf(old), ownerOnlyFile);
    // The folder existed before with mode 0705, so the plugin has to tighten a folder it did not
    // create, not just set the mode on new ones.
    QCOMPARE(modeOf(folder), ownerOnlyFolder);
}

void TestPreferencesPlugin::fullDiskKeepsTheOldFile()
{
    QTemporaryDir dir;
    // Declared after `dir`, so it is destroyed first, while the folder it was given still exists.
    SmallDisk disk(dir.path());
    if (!disk.isMounted())
        QSKIP("No tmpfs can be mounted here (mounting needs root); the full-disk case is not tried.");
    const QString file = dir.filePath(QStringLiteral("Lumeno Kiv/prefs.json"));
    {
        BinaryMessenger messenger;
        PreferencesPlugin plugin(&messenger, file);
        call(messenger, QStringLiteral("setString"), kv(QStringLiteral("email"), QStringLiteral("ann@example.com")));
        const QByteArray before = contentsOf(file);
        // Makes sure that `before` holds real content; otherwise the comparison after the failed
        // write could match two "missing" results.
        QVERIFY(before.contains("ann@example.com"));

        QVERIFY(disk.fill(dir.filePath(QStringLiteral("filler"))));
        const QString error =
            errorOf(messenger, QStringLiteral("setString"), kv(QStringLiteral("email"), QStringLiteral("bob@example.com")));
        QVERIFY2(error.contains(QStringLiteral("No space left on device")), qPrintable(error));
        QCOMPARE(contentsOf(file), before);
        // The refused value is not kept in memory either.
        QCOMPARE(call(messenger, QStringLiteral("getAll")).toMap().value(QStringLiteral("email")),
                 QVariant(QStringLiteral("ann@example.com")));
        // No half-written file is left beside it.
        QCOMPARE(QDir(QFileInfo(file).path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("prefs.json")});

        // With space free again, the same plugin object has to accept the write, so one failure
        // must not leave it refusing later ones.
        QVERIFY(QFile::remove(dir.filePath(QStringLiteral("filler"))));
        call(messenger, QStringLiteral("setString"), kv(QStringLiteral("email"), QStringLiteral("bob@example.com")));
    }
    // The next start reads the file; it was never damaged.
    BinaryMessenger messenger;
    PreferencesPlugin plugin(&messenger, file);
    QCOMPARE(call(messenger, QStringLiteral("getAll")).toMap().value(QStringLiteral("email")),
             QVariant(QStringLiteral("bob@example.com")));
}

QTEST_GUILESS_MAIN(TestPreferencesPlugin)
#include "test_preferences_plugin.moc"
