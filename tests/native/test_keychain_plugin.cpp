/*
 * Stores, replaces and removes one credential through SecureStore against a real keychain, waiting
 * for each step before the next. The steps build on each other and expect the key to be absent at
 * the start. Without a session bus address the test is skipped, not failed.
 */
#include "support/await_task.h"
#include "support/test_env.h"

#include <platform/secure_store.h>

#include <QtTest>

// Against the real keychain daemon (gnome-keyring over the session's D-Bus).
class TestKeychainPlugin : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void writeReadDelete();
};

void TestKeychainPlugin::writeReadDelete()
{
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        QSKIP("No D-Bus session: run the suite through scripts/test.sh");
    TestEnv env(TestEnv::Keychain::system);
    const QString key = QStringLiteral("login_key");
    QCOMPARE(awaitTask(SecureStore::read(key)), std::optional<QString>());
    awaitTask(SecureStore::write(key, QStringLiteral("s3cr3t ✓")));
    QCOMPARE(awaitTask(SecureStore::read(key)), std::optional<QString>(QStringLiteral("s3cr3t ✓")));
    // Writing to an existing key replaces its value, so the next read must give the new text.
    awaitTask(SecureStore::write(key, QStringLiteral("second")));
    QCOMPARE(awaitTask(SecureStore::read(key)), std::optional<QString>(QStringLiteral("second")));
    awaitTask(SecureStore::remove(key));
    QCOMPARE(awaitTask(SecureStore::read(key)), std::optional<QString>());
    // Removing what is gone is no failure.
    awaitTask(SecureStore::remove(key));
}

QTEST_GUILESS_MAIN(TestKeychainPlugin)
#include "test_keychain_plugin.moc"
