#pragma once
#include "app_export.h"

// Loads the bundled typefaces (Outfit) into the application's font database, once.
// Where they cannot be loaded the toolkit's default typeface serves.
namespace FontLoader {
KIV_APP_EXPORT void ensureLoaded();
}
