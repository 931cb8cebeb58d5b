#pragma once
#include "app_export.h"

// Loads the bundled typefaces (Outfit) into the application's font database, once, from
// whichever thread asks first (the others wait for it).
// Where they cannot be loaded the toolkit's default typeface serves.
namespace FontLoader {
KIV_APP_EXPORT void ensureLoaded();
// Reads the system's font configuration ahead of the toolkit's first use of it, from any
// thread; where the toolkit's fonts do not come from fontconfig, does nothing.
KIV_APP_EXPORT void prepareSystemFonts();
}
