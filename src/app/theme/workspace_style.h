#pragma once
#include "app_export.h"

#include <QString>

struct ThemeData;

// The part of the application style sheet for the site workspace: the site picker on its own
// dark backdrop, its cards, sheet and blocks (by the dynamic property "kivRole"), and the
// connect tab, the assistant chat and the file dashboard (by "role", object names and the
// properties their widgets carry). Colours that carry a meaning (red delete, green create,
// blue edit) are the same in both themes.
KIV_APP_EXPORT QString workspaceStyleSheet(const ThemeData &theme);
