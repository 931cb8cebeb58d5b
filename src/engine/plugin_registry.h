#pragma once
#include "engine/binary_messenger.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <memory>
#include <vector>

// What a plug-in gets to register its channels: the engine's messenger, and a place to
// keep objects that must live as long as the engine.
class KIV_ENGINE_EXPORT PluginRegistrar {
public:
    PluginRegistrar(QString key, BinaryMessenger *messenger, QObject *owner);
    const QString &key() const { return m_key; }
    BinaryMessenger *messenger() const { return m_messenger; }
    // Keeps `object` alive for the engine's life.
    void adopt(QObject *object);

private:
    QString m_key;
    BinaryMessenger *m_messenger;
    QPointer<QObject> m_owner;
};

class KIV_ENGINE_EXPORT PluginRegistry {
public:
    virtual ~PluginRegistry() = default;
    // One registrar per registration key; asking twice for a key hands out the same one.
    virtual PluginRegistrar *registrarForPlugin(const QString &key) = 0;
};

// A registry over a messenger that remembers the order in which keys were asked for.
class KIV_ENGINE_EXPORT MessengerPluginRegistry : public PluginRegistry {
public:
    MessengerPluginRegistry(BinaryMessenger *messenger, QObject *owner);
    ~MessengerPluginRegistry() override;
    PluginRegistrar *registrarForPlugin(const QString &key) override;
    QStringList registrationOrder() const { return m_order; }

private:
    BinaryMessenger *m_messenger;
    QObject *m_owner;
    std::vector<std::unique_ptr<PluginRegistrar>> m_registrars;
    QStringList m_order;
};
