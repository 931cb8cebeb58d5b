#include "support/await_task.h"

#include <native/plugins/preferences_plugin.h>

#include <QtTest>

namespace {

QVariant call(BinaryMessenger &messenger, const QString &method, const QVariant &args = {})
{
    MethodChannel channel(QStringLiteral("lumeno_kiv/preferences"), &messenger);
    return awaitTask(channel.invokeMethod(method, args));
}

QVariantMap kv(const QString &key, const QVariant &value)
{
    return {{QStringLiteral("key"), key}, {QStringLiteral("value"), value}};
}

} // namespace

class TestPreferencesPlugin : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void typesSurviveARestart();
    void damagedFileIsNeverOverwritten();
    void wrongValueTypeIsRefused();
};

void TestPreferencesPlugin::typesSurviveARestart()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("sub/prefs.json"));
    {
        BinaryMessenger messenger;
        PreferencesPlugin plugin(&messenger, file);
        call(messenger, QStringLiteral("setInt"), kv(QStringLiteral("i"), QVariant::fromValue(qlonglong(9007199254740993LL))));
        call(messenger, QStringLiteral("setDouble"), kv(QStringLiteral("d"), 4.0));
        call(messenger, QStringLiteral("setBool"), kv(QStringLiteral("b"), false));
        call(messenger, QStringLiteral("setString"), kv(QStringLiteral("s"), QStringLiteral("42")));
        call(messenger, QStringLiteral("setStringList"), kv(QStringLiteral("l"), QVariantList{QStringLiteral("a"), QString()}));
        call(messenger, QStringLiteral("setString"), kv(QStringLiteral("gone"), QStringLiteral("x")));
        call(messenger, QStringLiteral("remove"), QVariantMap{{QStringLiteral("key"), QStringLiteral("gone")}});
    }
    BinaryMessenger messenger;
    PreferencesPlugin plugin(&messenger, file);
    const QVariantMap all = call(messenger, QStringLiteral("getAll")).toMap();
    QCOMPARE(all.size(), 5);
    QCOMPARE(all.value(QStringLiteral("i")).metaType().id(), QMetaType::LongLong);
    QCOMPARE(all.value(QStringLiteral("i")).toLongLong(), 9007199254740993LL);
    QCOMPARE(all.value(QStringLiteral("d")).metaType().id(), QMetaType::Double);
    QCOMPARE(all.value(QStringLiteral("b")), QVariant(false));
    QCOMPARE(all.value(QStringLiteral("s")).metaType().id(), QMetaType::QString);
    QCOMPARE(all.value(QStringLiteral("l")).toStringList(), (QStringList{QStringLiteral("a"), QString()}));
}

void TestPreferencesPlugin::damagedFileIsNeverOverwritten()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("prefs.json"));
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("{ not json");
    f.close();

    BinaryMessenger messenger;
    PreferencesPlugin plugin(&messenger, file);
    QVERIFY_THROWS_EXCEPTION(PlatformException, call(messenger, QStringLiteral("getAll")));
    QVERIFY_THROWS_EXCEPTION(PlatformException,
                             call(messenger, QStringLiteral("setString"), kv(QStringLiteral("k"), QStringLiteral("v"))));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("{ not json"));
}

void TestPreferencesPlugin::wrongValueTypeIsRefused()
{
    QTemporaryDir dir;
    BinaryMessenger messenger;
    PreferencesPlugin plugin(&messenger, dir.filePath(QStringLiteral("p.json")));
    QVERIFY_THROWS_EXCEPTION(PlatformException,
                             call(messenger, QStringLiteral("setInt"), kv(QStringLiteral("k"), QStringLiteral("7"))));
    QVERIFY(call(messenger, QStringLiteral("getAll")).toMap().isEmpty());
}

QTEST_GUILESS_MAIN(TestPreferencesPlugin)
#include "test_preferences_plugin.moc"
