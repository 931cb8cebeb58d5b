/*
 * Checks how the app registers itself to start at login on a desktop that follows the XDG
 * autostart convention. The tests point XdgAutostartService at a temporary folder, register or
 * unregister, and then read the folder itself, so the status the service reports and the file on
 * disk are compared independently. Register and unregister answer with an optional error text, so
 * a negated call reads as success. The full-disk test runs on a small mounted disk and is skipped
 * where none can be mounted.
 */
#include "support/scoped_env.h"
#include "support/small_disk.h"

#include <native/login_item_service.h>

#include <QtTest>

class TestXdgAutostart : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void registerWritesEntryAndUnregisterRemovesIt();
    void executableWithSpacesAndQuotesIsQuoted();
    void entrySwitchedOffCountsAsNotRegistered();
    void defaultFolderFollowsXdgConfigHome();
    void fullDiskKeepsTheOldEntry();
};

void TestXdgAutostart::registerWritesEntryAndUnregisterRemovesIt()
{
    QTemporaryDir dir;
    // Neither "nested" nor "autostart" exists yet, so registering has to create the whole path.
    // The status check before it also shows that a missing folder counts as not registered, not as
    // an error.
    const QString autostart = dir.filePath(QStringLiteral("nested/autostart"));
    XdgAutostartService service(autostart, QStringLiteral("/opt/kiv/Lumeno_Kiv"));
    QCOMPARE(service.status(), LoginItemStatus::notRegistered);

    QVERIFY(!service.registerMainApp());
    QCOMPARE(service.status(), LoginItemStatus::enabled);
    QFile entry(service.entryPath());
    QVERIFY(entry.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(entry.readAll());
    QVERIFY(text.startsWith(QStringLiteral("[Desktop Entry]\n")));
    // The line breaks on both sides pin the match to a whole line, so a longer path or extra
    // arguments after the closing quote would fail.
    QVERIFY(text.contains(QStringLiteral("\nExec=\"/opt/kiv/Lumeno_Kiv\"\n")));
    QVERIFY(text.contains(QStringLiteral("\nType=Application\n")));
    // Written in one step: no temporary file is left beside it.
    QCOMPARE(QDir(autostart).entryList(QDir::Files), QStringList{QStringLiteral("lumeno-kiv.desktop")});

    QVERIFY(!service.unregisterMainApp());
    QCOMPARE(service.status(), LoginItemStatus::notRegistered);
    QVERIFY(!QFile::exists(service.entryPath()));
    // Unregistering what is not registered is no failure.
    QVERIFY(!service.unregisterMainApp());
}

void TestXdgAutostart::executableWithSpacesAndQuotesIsQuoted()
{
    QTemporaryDir dir;
    // One path holds the characters the Exec line treats specially: a space, double quotes, a
    // dollar sign and a percent sign.
    XdgAutostartService service(dir.path(), QStringLiteral("/home/a b/\"x\"/$HOME/100%/Kiv"));
    QVERIFY(!service.registerMainApp());
    QFile entry(service.entryPath());
    QVERIFY(entry.open(QIODevice::ReadOnly));
    // Inside the quoted value the space stays as it is, each double quote and the dollar sign gain
    // a backslash, and 100% becomes 100%%, since a single percent sign starts a field code in a
    // desktop entry.
    QVERIFY(QString::fromUtf8(entry.readAll())
                .contains(QStringLiteral("Exec=\"/home/a b/\\\"x\\\"/\\$HOME/100%%/Kiv\"\n")));
}

void TestXdgAutostart::entrySwitchedOffCountsAsNotRegistered()
{
    QTemporaryDir dir;
    XdgAutostartService service(dir.path(), QStringLiteral("/bin/true"));
    QFile entry(service.entryPath());
    QVERIFY(entry.open(QIODevice::WriteOnly));
    entry.write("[Desktop Entry]\nType=Application\nExec=/bin/true\nHidden=true\n");
    // Closing flushes the buffered text, so the service reads the complete entry in the next line.
    entry.close();
    QCOMPARE(service.status(), LoginItemStatus::notRegistered);
    // Enabling writes a fresh entry that is on.
    QVERIFY(!service.registerMainApp());
    QCOMPARE(service.status(), LoginItemStatus::enabled);
}

void TestXdgAutostart::defaultFolderFollowsXdgConfigHome()
{
    const ScopedEnv config("XDG_CONFIG_HOME", "/tmp/kiv-config");
    const ScopedEnv home("HOME");
    QCOMPARE(XdgAutostartService::defaultAutostartDir(), QStringLiteral("/tmp/kiv-config/autostart"));
    // With XDG_CONFIG_HOME gone, the folder falls back to .config below HOME, which is why HOME is
    // under the test's control too.
    config.unset();
    home.set("/tmp/kiv-home");
    QCOMPARE(XdgAutostartService::defaultAutostartDir(), QStringLiteral("/tmp/kiv-home/.config/autostart"));
}

void TestXdgAutostart::fullDiskKeepsTheOldEntry()
{
    QTemporaryDir dir;
    // Mounted on the temporary folder before anything is created there, because a mount hides what
    // the folder held before.
    SmallDisk disk(dir.path());
    if (!disk.isMounted())
        QSKIP("No tmpfs can be mounted here (mounting needs root); the full-disk case is not tried.");
    const QString autostart = dir.filePath(QStringLiteral("autostart"));
    XdgAutostartService first(autostart, QStringLiteral("/opt/kiv/Lumeno_Kiv"));
    QVERIFY(!first.registerMainApp());
    QFile entry(first.entryPath());
    QVERIFY(entry.open(QIODevice::ReadOnly));
    const QByteArray before = entry.readAll();
    // The same QFile is opened again further down, and opening a file that is already open fails.
    entry.close();

    QVERIFY(disk.fill(dir.filePath(QStringLiteral("filler"))));
    // The new path has 5 + 400 + 11 = 416 characters, so the entry differs clearly from the old
    // one and a partial or completed overwrite would show in the comparison.
    XdgAutostartService moved(autostart, QStringLiteral("/srv/") + QString(400, QLatin1Char('k')) + QStringLiteral("/Lumeno_Kiv"));
    const std::optional<QString> error = moved.registerMainApp();
    QVERIFY(error);
    QVERIFY2(error->contains(QStringLiteral("No space left on device")), qPrintable(*error));
    QVERIFY(entry.open(QIODevice::ReadOnly));
    QCOMPARE(entry.readAll(), before);
    // Hidden files are listed as well, so a temporary file with a leading dot left by the failed
    // write would be noticed.
    QCOMPARE(QDir(autostart).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("lumeno-kiv.desktop")});
}

QTEST_GUILESS_MAIN(TestXdgAutostart)
#include "test_xdg_autostart.moc"
