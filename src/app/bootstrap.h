#pragma once
#include "app_export.h"

#include <QCoroTask>

// Loads what the root view needs, decides once whether a session is stored, and shows the
// root view (or the critical start-up error view).
KIV_APP_EXPORT QCoro::Task<> bootstrap();
