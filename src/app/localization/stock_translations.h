#pragma once
#include "app_export.h"

#include <QLocale>
#include <QString>

// Qt's own translations of its stock controls (the buttons of standard dialogs and the like),
// taken from the system's Qt translations folder when it has them.
class KIV_APP_EXPORT StockTranslations {
public:
    // Loads them for the app's language now and again whenever it changes. Calling it again
    // changes nothing.
    static void followAppLocale();

    // Replaces the installed translation with the one for `locale`; false when there is none
    // (English needs none).
    static bool load(const QLocale &locale);

    static QString folder();
};
