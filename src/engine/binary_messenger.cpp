/*
 * Keeps one handler per channel and hands a sent message to it from a zero-delay timer, not inside
 * send.
 */
#include "engine/binary_messenger.h"

#include <QPointer>
#include <QTimer>

void BinaryMessenger::setMessageHandler(const QString &channel, Handler handler)
{
    if (handler)
        m_handlers.insert(channel, std::move(handler));
    else
        m_handlers.remove(channel);
}

void BinaryMessenger::send(const QString &channel, const QByteArray &message, Reply reply)
{
    QPointer<BinaryMessenger> self(this);
    QTimer::singleShot(0, this, [self, channel, message, reply = std::move(reply)]() mutable {
        if (!self)
            return;
        // Looked up at delivery, so a handler set or removed after send still counts; without one
        // the reply gets empty bytes.
        const auto it = self->m_handlers.constFind(channel);
        if (it == self->m_handlers.cend()) {
            if (reply)
                reply({});
            return;
        }
        const Handler handler = it.value(); // a copy: the handler may replace itself
        handler(message, std::move(reply));
    });
}
