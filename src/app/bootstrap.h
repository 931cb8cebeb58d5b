#pragma once
#include "app_export.h"

#include <QCoroTask>

// Loads what the root view needs, decides once whether a session is stored, and shows the
// root view (or the critical start-up error view).
KIV_APP_EXPORT QCoro::Task<> bootstrap();

// Run by the engine on its loading thread, before the entry point: the typefaces, whose
// loading (with the system's font list) needs no UI thread.
extern "C" KIV_APP_EXPORT void kiv_app_preload();
