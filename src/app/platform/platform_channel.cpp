/*
 * Builds a new MethodChannel for each call, on the engine binding's messenger.
 */
#include "platform/platform_channel.h"

#include <engine/engine.h>

MethodChannel platformChannel(const char *name)
{
    return MethodChannel(QString::fromUtf8(name), EngineBinding::ensureInitialized().messenger());
}
