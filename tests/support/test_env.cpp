/*
 * Gives a test private copies of the process environment and of App's process-wide stores, then
 * puts the environment back. The constructor saves and redirects the variables, builds the engine,
 * connects preferences and secrets, and resets the stores last. The destructor lets pending work
 * finish, resets once more, then drops fakes, engine and redirected variables in that order.
 * Platform calls travel through the engine's messenger to a real plug-in or to a fake held in
 * m_fakes. Environment and stores belong to the whole process, so two of these alive at once would
 * overwrite each other's state.
 */
#include "support/test_env.h"

#include "support/await_task.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>

#include <native/plugins/keychain_plugin.h>
#include <native/plugins/preferences_plugin.h>

#include <common/cancellable_timer.h>
#include <flavors.h>
#include <localization/app_locale.h>
#include <platform/preferences.h>
#include <services/base_api_service.h>
#include <services/desktop_mount_service.h>
#include <services/cart_store.h>
#include <services/industry_service.h>
#include <services/locale_store.h>
#include <services/profile_store.h>
#include <services/theme_store.h>
#include <services/webdav_service.h>

#include <QDir>
#include <QUuid>

namespace {
// A variable the constructor redirects must be listed here too, or the destructor would leave it
// pointing into the temporary folder.
const char *kEnvNames[] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"};
}

TestEnv::TestEnv(Keychain keychain)
    : m_secrets(std::make_shared<QHash<QString, QString>>()),
      m_keychainService(QStringLiteral("Lumeno Kiv test ") + QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    // qgetenv gives a null QByteArray for a variable that is not set; the destructor tells by that
    // whether to unset it or restore it.
    for (const char *name : kEnvNames)
        m_savedEnv.insert(name, qgetenv(name));
    const QDir home(m_home.path());
    qputenv("HOME", m_home.path().toUtf8());
    // The folders are the XDG defaults under HOME, so code that reads a variable and code that
    // falls back to HOME end up in the same place.
    for (const auto &[name, sub] : {std::pair{"XDG_CONFIG_HOME", ".config"}, {"XDG_DATA_HOME", ".local/share"},
                                    {"XDG_CACHE_HOME", ".cache"}, {"XDG_STATE_HOME", ".local/state"}}) {
        home.mkpath(QString::fromLatin1(sub));
        qputenv(name, home.filePath(QString::fromLatin1(sub)).toUtf8());
    }

    m_engine = std::make_unique<Engine>();
    new PreferencesPlugin(messenger(), preferencesFile(), m_engine.get());
    if (keychain == Keychain::system) {
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            qFatal("This test needs the keychain daemon: run the suite through scripts/test.sh, which starts "
                   "a D-Bus session with an unlocked gnome-keyring.");
        new KeychainPlugin(messenger(), m_keychainService, m_engine.get());
    } else {
        // The handler holds its own reference to the hash that secrets() returns, so a test sees
        // each write at once and can plant entries before App reads them.
        auto secrets = m_secrets;
        fakeChannel(QStringLiteral("lumeno_kiv/secure_store"),
                    [secrets](const MethodCall &call, std::unique_ptr<MethodResult> result) {
                        const QString key = call.arguments.toMap().value(QStringLiteral("key")).toString();
                        // A key never stored answers with a null QVariant, which a caller can tell
                        // from a stored empty text.
                        if (call.method == QLatin1String("read"))
                            result->success(secrets->contains(key) ? QVariant(secrets->value(key)) : QVariant());
                        else if (call.method == QLatin1String("write"))
                            secrets->insert(key, call.arguments.toMap().value(QStringLiteral("value")).toString()),
                                result->success();
                        else if (call.method == QLatin1String("delete"))
                            secrets->remove(key), result->success();
                        else
                            result->notImplemented();
                    });
    }
    resetAppState();
}

TestEnv::~TestEnv()
{
    // Messages still on their way (a cache write after a test's last check) reach the plug-ins
    // while they stand, so no caller is left waiting for a reply that never comes.
    for (int turn = 0; turn < 8; ++turn)
        QCoreApplication::sendPostedEvents();
    // A drive's temporary files are removed after the writes that left them; those removals end
    // here (each within its own bound), so none outlives the test that started it.
    QDeadlineTimer removals(30000);
    while (WebDAVService::instance().temporaryFilesInUse() > 0 && !removals.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    resetAppState();
    // Has to follow resetAppState(), which sets the system languages to "en" again.
    AppLocale::setSystemLanguagesForTest(std::nullopt);
    // The fakes were built on the engine's messenger, so they go before the engine.
    m_fakes.clear();
    m_engine.reset();
    for (auto it = m_savedEnv.cbegin(); it != m_savedEnv.cend(); ++it) {
        if (it.value().isNull())
            qunsetenv(it.key().constData());
        else
            qputenv(it.key().constData(), it.value());
    }
}

QString TestEnv::preferencesFile() const
{
    return QDir(m_home.path()).filePath(QStringLiteral(".config/Lumeno Kiv/preferences.json"));
}

void TestEnv::resetAppState()
{
    Preferences::resetInstance();
    ThemeStore::instance().resetForTest();
    LocaleStore::instance().resetForTest();
    IndustryService::instance().resetForTest();
    WebDAVService::instance().resetForTest();
    ProfileStore::instance().resetForTest();
    CartStore::instance().resetForTest();
    BaseApiService::setTimeoutMs(BaseApiService::defaultTimeoutMs);
    AppLocale::setSystemLanguagesForTest(QStringList{QStringLiteral("en")});
    AppLocale::instance().setCurrent({QStringLiteral("en"), QString()});
    DesktopMountService::instance().resetForTest();
    CancellableTimer::setStarter({});
}

void TestEnv::restartApp()
{
    // This also undoes a test's own system languages, timeout and timer starter; a test that needs
    // them after the restart sets them again.
    resetAppState();
}

void TestEnv::fakeChannel(const QString &channel, MethodChannel::Handler handler)
{
    m_fakes.push_back(std::make_unique<MethodChannel>(channel, messenger()));
    m_fakes.back()->setMethodCallHandler(std::move(handler));
}

void TestEnv::seedPreference(const QString &key, const QVariant &value)
{
    QString method;
    QVariant sent = value;
    // The value's type picks the channel method: an int 7 is widened to qint64 and sent with
    // setInt, and a QStringList goes out as a QVariantList. A type without a case is sent
    // unconverted with setString.
    switch (value.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::LongLong: method = QStringLiteral("setInt"); sent = value.toLongLong(); break;
    case QMetaType::Double: method = QStringLiteral("setDouble"); break;
    case QMetaType::Bool: method = QStringLiteral("setBool"); break;
    case QMetaType::QStringList: method = QStringLiteral("setStringList"); sent = QVariant(value.toList()); break;
    default: method = QStringLiteral("setString"); break;
    }
    const QVariantMap args{{QStringLiteral("key"), key}, {QStringLiteral("value"), sent}};
    MethodChannel channel(QStringLiteral("lumeno_kiv/preferences"), messenger());
    awaitTask(channel.invokeMethod(method, args));
    // Drops what Preferences has already loaded, so that its next reader finds the new value.
    Preferences::resetInstance();
}
