/*
 * Two MethodChannels with the same name on one BinaryMessenger play server and client, so a call
 * travels through the messenger and back within the process. The tests fix how each way of
 * answering, or of not answering, reaches the awaiting caller. Each test has its own messenger,
 * declared before the channels that are given its address so that it is destroyed after them.
 */
#include "support/await_task.h"

#include <engine/method_channel.h>

#include <QtTest>

class TestMethodChannel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void successErrorAndNotImplemented();
    void noHandlerIsMissingPlugin();
    void droppedResultStillAnswers();
    void secondAnswerIgnored();
};

// A success comes back as the awaited value, an error as a PlatformException carrying code and
// message, and notImplemented as the same MissingPluginException that a channel without a handler
// gives.
void TestMethodChannel::successErrorAndNotImplemented()
{
    BinaryMessenger messenger;
    MethodChannel server(QStringLiteral("test/channel"), &messenger);
    server.setMethodCallHandler([](const MethodCall &call, std::unique_ptr<MethodResult> result) {
        if (call.method == "echo")
            result->success(call.arguments);
        else if (call.method == "fail")
            result->error(QStringLiteral("E1"), QStringLiteral("it failed"));
        else
            result->notImplemented();
    });
    MethodChannel client(QStringLiteral("test/channel"), &messenger);

    QCOMPARE(awaitTask(client.invokeMethod(QStringLiteral("echo"), QVariant(42))), QVariant(42));
    // Caught by hand because the code and message are inspected; QFAIL covers the case where
    // nothing is thrown.
    try {
        awaitTask(client.invokeMethod(QStringLiteral("fail")));
        QFAIL("expected an error");
    } catch (const PlatformException &e) {
        QCOMPARE(e.code(), QStringLiteral("E1"));
        QCOMPARE(e.message(), QStringLiteral("it failed"));
    }
    QVERIFY_THROWS_EXCEPTION(MissingPluginException, awaitTask(client.invokeMethod(QStringLiteral("other"))));
}

// The call has to end with an exception instead of staying pending when nobody listens on the
// name.
void TestMethodChannel::noHandlerIsMissingPlugin()
{
    BinaryMessenger messenger;
    MethodChannel client(QStringLiteral("nobody/home"), &messenger);
    QVERIFY_THROWS_EXCEPTION(MissingPluginException, awaitTask(client.invokeMethod(QStringLiteral("x"))));
}

void TestMethodChannel::droppedResultStillAnswers()
{
    BinaryMessenger messenger;
    MethodChannel server(QStringLiteral("test/drop"), &messenger);
    // The handler takes the result by value and returns without answering, which destroys it. The
    // caller must still be resumed, here with a PlatformException.
    server.setMethodCallHandler([](const MethodCall &, std::unique_ptr<MethodResult>) {});
    MethodChannel client(QStringLiteral("test/drop"), &messenger);
    QVERIFY_THROWS_EXCEPTION(PlatformException, awaitTask(client.invokeMethod(QStringLiteral("x"))));
}

void TestMethodChannel::secondAnswerIgnored()
{
    BinaryMessenger messenger;
    MethodChannel server(QStringLiteral("test/twice"), &messenger);
    int replies = 0;
    // Clears the name before the channel sets its handler; in the opposite order the null handler
    // would be the last one set.
    messenger.setMessageHandler(QStringLiteral("test/twice"), nullptr);
    server.setMethodCallHandler([](const MethodCall &, std::unique_ptr<MethodResult> result) {
        result->success(1);
        result->success(2);
        result->error(QStringLiteral("late"));
    });
    // Sends on the messenger directly, because its callback can count every reply, whereas an
    // awaited call resumes just once.
    messenger.send(QStringLiteral("test/twice"),
                   StandardMethodCodec::encodeMethodCall({QStringLiteral("x"), {}}),
                   [&replies](const QByteArray &reply) {
                       ++replies;
                       QCOMPARE(StandardMethodCodec::decodeEnvelope(reply).value, QVariant(1));
                   });
    QTRY_COMPARE(replies, 1);
    // QTRY_COMPARE stops at the first reply, so the event loop runs a little longer to let a
    // wrongly sent second one be counted.
    QTest::qWait(20);
    QCOMPARE(replies, 1);
}

QTEST_GUILESS_MAIN(TestMethodChannel)
#include "test_method_channel.moc"
