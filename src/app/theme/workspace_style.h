#pragma once
#include "app_export.h"

#include <QString>

struct ThemeData;

// The part of the application style sheet for the site workspace: the site picker on its own
// dark backdrop, its cards, and the sheet and blocks it shows. Widgets pick these rules by the
// dynamic property "kivRole".
KIV_APP_EXPORT QString workspaceStyleSheet(const ThemeData &theme);
