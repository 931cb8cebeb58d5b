/*
 * Checks the method handler that reports and changes whether the application starts at login. Most
 * tests go through call(), which runs LaunchAtLoginChannel::handle() directly on a FakeLoginItems
 * and decodes the reply bytes. The fake holds the status the handler sees and records the changes
 * it asks for, so a test can check both the answer and the side effects. The last test sends the
 * same methods through a messenger and a client instead.
 */
#include "support/await_task.h"

#include <native/launch_at_login_channel.h>

#include <QtTest>

namespace {

class FakeLoginItems : public LoginItemService {
public:
    LoginItemStatus current = LoginItemStatus::notRegistered;
    // When set, both change methods return this text and leave `current` as it was, though the
    // attempt is still recorded in `calls`.
    std::optional<QString> failure;
    QStringList calls;

    LoginItemStatus status() override { return current; }
    std::optional<QString> registerMainApp() override
    {
        calls << QStringLiteral("register");
        if (!failure)
            current = LoginItemStatus::enabled;
        return failure;
    }
    std::optional<QString> unregisterMainApp() override
    {
        calls << QStringLiteral("unregister");
        if (!failure)
            current = LoginItemStatus::notRegistered;
        return failure;
    }
};

struct Answer {
    MethodEnvelope envelope;
};

// The reply arrives as encoded bytes through the callback, so decoding it also checks that the
// handler's answer survives the codec. A handler that returns without answering aborts the run,
// because there would be no reply to decode.
Answer call(LoginItemService &service, bool supported, const QString &method, const QVariant &argument)
{
    QByteArray reply;
    bool answered = false;
    {
        MethodResult result([&](const QByteArray &bytes) {
            reply = bytes;
            answered = true;
        });
        LaunchAtLoginChannel::handle({method, argument}, result, service, supported);
        // The handler answers before it returns.
        if (!result.answered())
            qFatal("handler returned without answering");
    }
    Q_ASSERT(answered);
    return {StandardMethodCodec::decodeEnvelope(reply)};
}

// Wraps the value in the map shape the handler expects. The value is a QVariant so that rows can
// also pass text or a number in place of a boolean.
QVariant enabledArg(const QVariant &value)
{
    return QVariantMap{{QStringLiteral("setEnabledValue"), value}};
}

} // namespace

// Lets QTest hold the enum in a data column and fetch it back by type.
Q_DECLARE_METATYPE(LoginItemStatus)

class TestLaunchAtLoginChannel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void olderSystemRefusesEveryMethod_data();
    void olderSystemRefusesEveryMethod();
    void status_data();
    void status();
    void decisionTable_data();
    void decisionTable();
    void failedChangeCarriesChannelNameAndMessage();
    void unknownMethodNotImplemented();
    void overTheMessenger();
};

void TestLaunchAtLoginChannel::olderSystemRefusesEveryMethod_data()
{
    QTest::addColumn<QString>("method");
    QTest::newRow("query") << QStringLiteral("isLoginItemEnabled");
    QTest::newRow("set") << QStringLiteral("setLoginItemEnabled");
    QTest::newRow("other") << QStringLiteral("somethingElse");
}

void TestLaunchAtLoginChannel::olderSystemRefusesEveryMethod()
{
    QFETCH(QString, method);
    FakeLoginItems items;
    // With the item enabled and an argument asking to disable it, a supported system would call
    // unregister. The empty call list therefore shows that the support check comes before any
    // work, and the "other" row that it also comes before the method name is looked at.
    items.current = LoginItemStatus::enabled;
    const Answer a = call(items, false, method, enabledArg(false));
    QCOMPARE(a.envelope.kind, MethodEnvelope::Kind::error);
    QCOMPARE(a.envelope.errorCode, QStringLiteral("unsupported"));
    QCOMPARE(a.envelope.errorMessage, QStringLiteral("Launch at login richiede macOS 13 o superiore"));
    QVERIFY(!a.envelope.errorDetails.isValid());
    QVERIFY(items.calls.isEmpty());
}

void TestLaunchAtLoginChannel::status_data()
{
    QTest::addColumn<LoginItemStatus>("status");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("enabled") << LoginItemStatus::enabled << true;
    QTest::newRow("not registered") << LoginItemStatus::notRegistered << false;
    // Only the enabled status counts as on. An item still waiting for approval is reported as off.
    QTest::newRow("requires approval") << LoginItemStatus::requiresApproval << false;
    QTest::newRow("not found") << LoginItemStatus::notFound << false;
}

void TestLaunchAtLoginChannel::status()
{
    QFETCH(LoginItemStatus, status);
    QFETCH(bool, enabled);
    FakeLoginItems items;
    items.current = status;
    const Answer a = call(items, true, QStringLiteral("isLoginItemEnabled"), QVariant());
    QCOMPARE(a.envelope.kind, MethodEnvelope::Kind::success);
    QCOMPARE(a.envelope.value, QVariant(enabled));
}

void TestLaunchAtLoginChannel::decisionTable_data()
{
    QTest::addColumn<LoginItemStatus>("status");
    QTest::addColumn<QVariant>("argument");
    QTest::addColumn<QStringList>("calls");

    const QVariant enable = enabledArg(true);
    const QVariant disable = enabledArg(false);
    const QStringList none;
    const QStringList reg{QStringLiteral("register")};
    const QStringList unreg{QStringLiteral("unregister")};

    // A change is requested only when it is needed: enabling registers unless the status is
    // already enabled, and disabling unregisters only if it is.
    QTest::newRow("enable, enabled") << LoginItemStatus::enabled << enable << none;
    QTest::newRow("enable, not registered") << LoginItemStatus::notRegistered << enable << reg;
    QTest::newRow("enable, requires approval") << LoginItemStatus::requiresApproval << enable << reg;
    QTest::newRow("enable, not found") << LoginItemStatus::notFound << enable << reg;
    QTest::newRow("disable, enabled") << LoginItemStatus::enabled << disable << unreg;
    QTest::newRow("disable, not registered") << LoginItemStatus::notRegistered << disable << none;
    QTest::newRow("disable, requires approval") << LoginItemStatus::requiresApproval << disable << none;
    QTest::newRow("disable, not found") << LoginItemStatus::notFound << disable << none;
    // Anything but a map holding the boolean true means disable.
    QTest::newRow("no argument") << LoginItemStatus::enabled << QVariant() << unreg;
    // These rows start from enabled so that a disable shows up as an unregister call. From another
    // status the list would be empty and would look like an ignored argument.
    QTest::newRow("text true") << LoginItemStatus::enabled << enabledArg(QStringLiteral("true")) << unreg;
    QTest::newRow("number 1") << LoginItemStatus::enabled << enabledArg(1) << unreg;
    QTest::newRow("empty map") << LoginItemStatus::enabled << QVariant(QVariantMap()) << unreg;
    QTest::newRow("missing key") << LoginItemStatus::enabled << QVariant(QVariantMap{{QStringLiteral("other"), true}}) << unreg;
    QTest::newRow("list") << LoginItemStatus::enabled << QVariant(QVariantList{true}) << unreg;
    QTest::newRow("bare boolean") << LoginItemStatus::enabled << QVariant(true) << unreg;
    EncodableMap nonTextKeys;
    // EncodableMap carries entries whose keys need not be text, which a QVariantMap cannot hold.
    // Such a map has no usable setEnabledValue, so it too means disable.
    nonTextKeys.entries = {{QVariant(1), true}};
    QTest::newRow("non-text keys") << LoginItemStatus::enabled << QVariant::fromValue(nonTextKeys) << unreg;
}

void TestLaunchAtLoginChannel::decisionTable()
{
    QFETCH(LoginItemStatus, status);
    QFETCH(QVariant, argument);
    QFETCH(QStringList, calls);
    FakeLoginItems items;
    items.current = status;
    const Answer a = call(items, true, QStringLiteral("setLoginItemEnabled"), argument);
    QCOMPARE(a.envelope.kind, MethodEnvelope::Kind::success);
    // A change answers with success and no value, including the rows where nothing had to be
    // called.
    QVERIFY(!a.envelope.value.isValid());
    QCOMPARE(items.calls, calls);
}

void TestLaunchAtLoginChannel::failedChangeCarriesChannelNameAndMessage()
{
    FakeLoginItems items;
    // The fake starts as not registered, so enabling does reach registerMainApp() and meets this
    // failure.
    items.failure = QStringLiteral("Operation not permitted");
    const Answer a = call(items, true, QStringLiteral("setLoginItemEnabled"), enabledArg(true));
    QCOMPARE(a.envelope.kind, MethodEnvelope::Kind::error);
    // The error code is the channel's own name, and the service's text is passed on unchanged as
    // the message.
    QCOMPARE(a.envelope.errorCode, QString::fromLatin1(LaunchAtLoginChannel::name));
    QCOMPARE(a.envelope.errorMessage, QStringLiteral("Operation not permitted"));
    QVERIFY(!a.envelope.errorDetails.isValid());
}

void TestLaunchAtLoginChannel::unknownMethodNotImplemented()
{
    FakeLoginItems items;
    // The system counts as supported here. On an unsupported one the same unknown method would be
    // answered with the "unsupported" error instead.
    QCOMPARE(call(items, true, QStringLiteral("toggle"), QVariant()).envelope.kind,
             MethodEnvelope::Kind::notImplemented);
}

void TestLaunchAtLoginChannel::overTheMessenger()
{
    BinaryMessenger messenger;
    auto items = std::make_shared<FakeLoginItems>();
    // Here support is given as a function, where handle() takes a plain bool.
    auto channel = LaunchAtLoginChannel::open(&messenger, items, [] { return true; });
    MethodChannel client(QString::fromLatin1(LaunchAtLoginChannel::name), &messenger);
    QCOMPARE(awaitTask(client.invokeMethod(QStringLiteral("isLoginItemEnabled"))), QVariant(false));
    // The fake's register call sets its status to enabled, so the query after this one must answer
    // true where the first answered false.
    awaitTask(client.invokeMethod(QStringLiteral("setLoginItemEnabled"), enabledArg(true)));
    QCOMPARE(awaitTask(client.invokeMethod(QStringLiteral("isLoginItemEnabled"))), QVariant(true));
}

QTEST_GUILESS_MAIN(TestLaunchAtLoginChannel)
#include "test_launch_at_login_channel.moc"
