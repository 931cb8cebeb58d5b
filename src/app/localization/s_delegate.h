#pragma once
#include "app_export.h"
#include "localization/localization.h"

#include <QLocale>

// Hands the root view an S for its language. The table is built into the app, so loading
// never waits and never needs doing again.
class KIV_APP_EXPORT SDelegate {
public:
    static bool isSupported(const QLocale &locale);
    static S load(const QLocale &locale) { return S(locale); }
    static bool shouldReload(const SDelegate &) { return false; }
};
