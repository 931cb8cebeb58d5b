#pragma once
#include "app_export.h"

// Loads the bundled typefaces (Outfit) into the application's font database, once, from
// whichever thread asks first (the others wait for it).
// Where they cannot be loaded the toolkit's default typeface serves.
namespace FontLoader {
KIV_APP_EXPORT void ensureLoaded();
}
