#pragma once
#include <engine/plugin_registry.h>

#include <QStringList>

// Registers the native sides of the platform plug-ins with the engine, in a fixed order.
void RegisterGeneratedPlugins(PluginRegistry *registry);

// The registration keys in the order RegisterGeneratedPlugins asks for them.
QStringList generatedPluginKeys();
