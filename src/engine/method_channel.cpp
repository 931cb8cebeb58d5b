/*
 * Carries method calls both ways over a messenger. An incoming message is decoded and passed to
 * the handler with a MethodResult, whose first answer is encoded and sent through the reply
 * callback. An outgoing call is sent, then a coroutine waits on a ReplyState shared with the
 * callback, and the decoded envelope becomes a return value or an exception.
 */
#include "engine/method_channel.h"

#include <QDebug>
#include <QPointer>
#include <coroutine>

// m_what must be initialised last, because toString() reads m_code and m_message; it keeps the
// bytes that what() points into.
PlatformException::PlatformException(QString code, QString message, EncodableValue details)
    : m_code(std::move(code)), m_message(std::move(message)), m_details(std::move(details)),
      m_what(toString().toUtf8())
{
}

QString PlatformException::toString() const
{
    return QStringLiteral("PlatformException(%1, %2)").arg(m_code, m_message);
}

MissingPluginException::MissingPluginException(const QString &channel, const QString &method)
    : m_what(QStringLiteral("MissingPluginException(No implementation found for method %1 on channel %2)")
                 .arg(method, channel)
                 .toUtf8())
{
}

MethodResult::MethodResult(BinaryMessenger::Reply reply) : m_reply(std::move(reply)) {}

MethodResult::~MethodResult()
{
    if (!m_answered)
        error(QStringLiteral("no_answer"), QStringLiteral("The handler did not answer the call"));
}

bool MethodResult::take()
{
    if (m_answered) {
        qWarning("A method call was answered more than once; the later answer is ignored");
        return false;
    }
    m_answered = true;
    return true;
}

void MethodResult::success(const EncodableValue &value)
{
    // An empty reply function still uses up the one answer, but nothing is sent.
    if (take() && m_reply)
        m_reply(StandardMethodCodec::encodeSuccessEnvelope(value));
}

void MethodResult::error(const QString &code, const QString &message, const EncodableValue &details)
{
    if (take() && m_reply)
        m_reply(StandardMethodCodec::encodeErrorEnvelope(code, message, details));
}

void MethodResult::notImplemented()
{
    if (take() && m_reply)
        m_reply(StandardMethodCodec::notImplementedEnvelope());
}

MethodChannel::MethodChannel(QString name, BinaryMessenger *messenger)
    : m_name(std::move(name)), m_messenger(messenger)
{
}

void MethodChannel::setMethodCallHandler(Handler handler)
{
    // An empty handler is passed on as null, since a wrapped one would throw when called.
    if (!handler) {
        m_messenger->setMessageHandler(m_name, nullptr);
        return;
    }
    // The lambda holds the handler and nothing of the channel, so the registration does not depend
    // on this object staying alive.
    m_messenger->setMessageHandler(
        m_name, [handler = std::move(handler)](const QByteArray &message, BinaryMessenger::Reply reply) {
            MethodCall call;
            try {
                call = StandardMethodCodec::decodeMethodCall(message);
            } catch (const CodecError &e) {
                // An undecodable call is answered with an error here and does not reach the
                // handler.
                reply(StandardMethodCodec::encodeErrorEnvelope(QStringLiteral("bad_call"),
                                                               QString::fromUtf8(e.what())));
                return;
            }
            handler(call, std::make_unique<MethodResult>(std::move(reply)));
        });
}

namespace {

struct ReplyState {
    bool done = false;
    QByteArray reply;
    std::coroutine_handle<> waiter;
};

struct ReplyAwaiter {
    std::shared_ptr<ReplyState> state;
    // A reply that came during send() is already stored, so the coroutine goes on without
    // suspending.
    bool await_ready() const noexcept { return state->done; }
    void await_suspend(std::coroutine_handle<> h) noexcept { state->waiter = h; }
    QByteArray await_resume() const { return state->reply; }
};

// The reply resumes the waiting call at most once.
BinaryMessenger::Reply replyInto(std::shared_ptr<ReplyState> state)
{
    return [state](const QByteArray &reply) {
        if (state->done)
            return;
        state->done = true;
        state->reply = reply;
        // The handle is cleared before resuming, as the coroutine may run to its end and free its
        // frame within resume().
        if (state->waiter)
            std::exchange(state->waiter, nullptr).resume();
    };
}

} // namespace

QCoro::Task<EncodableValue> MethodChannel::invokeMethod(QString method, EncodableValue arguments) const
{
    // Copied into the coroutine frame: the channel may be gone by the time the reply resumes it.
    const QString channel = m_name;
    QPointer<BinaryMessenger> messenger(m_messenger);
    if (!messenger)
        throw MissingPluginException(channel, method);
    auto state = std::make_shared<ReplyState>();
    const MethodCall call{method, arguments};
    messenger->send(channel, StandardMethodCodec::encodeMethodCall(call), replyInto(state));
    const QByteArray reply = co_await ReplyAwaiter{state};
    // A malformed reply raises CodecError to the caller.
    const MethodEnvelope envelope = StandardMethodCodec::decodeEnvelope(reply);
    switch (envelope.kind) {
    case MethodEnvelope::Kind::success:
        co_return envelope.value;
    case MethodEnvelope::Kind::error:
        throw PlatformException(envelope.errorCode, envelope.errorMessage, envelope.errorDetails);
    case MethodEnvelope::Kind::notImplemented:
        break;
    }
    throw MissingPluginException(channel, method);
}
