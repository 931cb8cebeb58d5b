/*
 * Checks that writing and reading a credential fail with a message naming the secure credential
 * store when no keychain can be reached. The write's message must not repeat the secret.
 * Afterwards the files under the environment's home are searched for it, which is why the failed
 * write has to come first.
 */
#include "support/await_task.h"
#include "support/test_env.h"

#include <platform/secure_store.h>

#include <QtTest>

// Runs with a D-Bus address where nothing listens: no keychain at all.
class TestKeychainUnavailable : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void everyCallIsAClearErrorAndNothingIsStoredElsewhere();
};

void TestKeychainUnavailable::everyCallIsAClearErrorAndNothingIsStoredElsewhere()
{
    TestEnv env(TestEnv::Keychain::system);
    const QString write = awaitError(SecureStore::write(QStringLiteral("login_key"), QStringLiteral("k-123")));
    QVERIFY2(write.contains(QStringLiteral("secure credential store")), qPrintable(write));
    QVERIFY(!write.contains(QStringLiteral("k-123")));
    const QString read = awaitError(SecureStore::read(QStringLiteral("login_key")));
    QVERIFY2(read.contains(QStringLiteral("secure credential store")), qPrintable(read));

    // No plaintext fallback: the secret is in no file under HOME.
    QDirIterator it(env.home(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    // Hidden files are listed as well, since settings are often kept in dot files.
    while (it.hasNext()) {
        QFile f(it.next());
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY2(!f.readAll().contains("k-123"), qPrintable(f.fileName()));
    }
}

QTEST_GUILESS_MAIN(TestKeychainUnavailable)
#include "test_keychain_unavailable.moc"
