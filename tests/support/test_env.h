#pragma once
#include <engine/engine.h>
#include <engine/method_channel.h>

#include <QHash>
#include <QString>
#include <QTemporaryDir>
#include <functional>
#include <memory>

// A fresh world for one test: a temporary HOME (and XDG folders), an engine with the real
// preferences plug-in on a file there, a secure store (in memory, or the real keychain), and
// every process-wide store of App reset. The app's language is English whatever the system's,
// unless the test sets another (AppLocale::setSystemLanguagesForTest, or a stored locale).
class TestEnv {
public:
    enum class Keychain { inMemory, system };
    explicit TestEnv(Keychain keychain = Keychain::inMemory);
    ~TestEnv();
    TestEnv(const TestEnv &) = delete;
    TestEnv &operator=(const TestEnv &) = delete;

    QString home() const { return m_home.path(); }
    Engine *engine() const { return m_engine.get(); }
    BinaryMessenger *messenger() const { return m_engine->messenger(); }
    QString preferencesFile() const;

    // The in-memory secure store's contents (empty with the real keychain).
    QHash<QString, QString> &secrets() { return *m_secrets; }

    // Like a new run of the program: App's loaded copies are forgotten, the stores stay.
    void restartApp();

    // Replaces the handler of `channel` (to fake a platform plug-in or make it fail).
    void fakeChannel(const QString &channel, MethodChannel::Handler handler);

    // Writes a preference as the program's own store would, before App reads it.
    void seedPreference(const QString &key, const QVariant &value);

    // A unique service name, so tests on the real keychain never meet each other's items.
    QString keychainService() const { return m_keychainService; }

private:
    void resetAppState();

    QTemporaryDir m_home;
    QHash<QByteArray, QByteArray> m_savedEnv;
    std::unique_ptr<Engine> m_engine;
    std::shared_ptr<QHash<QString, QString>> m_secrets;
    std::vector<std::unique_ptr<MethodChannel>> m_fakes;
    QString m_keychainService;
};
