/*
 * Hands out one registrar per key, creating it on the first request and noting the key then, so
 * repeated requests leave the order unchanged.
 */
#include "engine/plugin_registry.h"

PluginRegistrar::PluginRegistrar(QString key, BinaryMessenger *messenger, QObject *owner)
    : m_key(std::move(key)), m_messenger(messenger), m_owner(owner)
{
}

void PluginRegistrar::adopt(QObject *object)
{
    if (m_owner)
        object->setParent(m_owner);
}

MessengerPluginRegistry::MessengerPluginRegistry(BinaryMessenger *messenger, QObject *owner)
    : m_messenger(messenger), m_owner(owner)
{
}

MessengerPluginRegistry::~MessengerPluginRegistry() = default;

PluginRegistrar *MessengerPluginRegistry::registrarForPlugin(const QString &key)
{
    for (const auto &registrar : m_registrars)
        if (registrar->key() == key)
            return registrar.get();
    // Held by pointer, so registrars handed out stay valid when the vector grows.
    m_registrars.push_back(std::make_unique<PluginRegistrar>(key, m_messenger, m_owner));
    m_order.append(key);
    return m_registrars.back().get();
}
