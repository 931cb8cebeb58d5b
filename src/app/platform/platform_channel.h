#pragma once
#include "app_export.h"

#include <engine/method_channel.h>

// A method channel of App on the running engine's message endpoint.
KIV_APP_EXPORT MethodChannel platformChannel(const char *name);
