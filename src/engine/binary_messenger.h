#pragma once
#include "engine/engine_export.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <functional>

// Named channels carrying binary messages between App and the program's plug-ins.
// Messages are delivered on the next turn of the event loop, never re-entrantly.
class KIV_ENGINE_EXPORT BinaryMessenger : public QObject {
    Q_OBJECT
public:
    // An empty reply means "not implemented" (or no handler on that channel).
    using Reply = std::function<void(const QByteArray &reply)>;
    using Handler = std::function<void(const QByteArray &message, Reply reply)>;

    using QObject::QObject;

    void setMessageHandler(const QString &channel, Handler handler);
    bool hasHandler(const QString &channel) const { return m_handlers.contains(channel); }
    void send(const QString &channel, const QByteArray &message, Reply reply);

private:
    QHash<QString, Handler> m_handlers;
};
