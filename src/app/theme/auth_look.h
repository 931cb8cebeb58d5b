#pragma once
#include "app_export.h"

#include <QColor>
#include <QString>

struct ThemeData;

// The look of the sign-in screens: white type over a photograph or a dark ground, frosted
// cards, the providers' own colours. Screens name the parts through the property "authRole"
// (and "provider" on provider buttons); painted parts take their colours from here.
namespace AuthLook {
KIV_APP_EXPORT QColor onImage();       // text and marks over the backdrop
KIV_APP_EXPORT QColor dimOnImage();    // taglines, secondary text
KIV_APP_EXPORT QColor hintOnImage();   // hints of the fields on dark rows
KIV_APP_EXPORT QColor glassFill();     // the frosted card's faint white
KIV_APP_EXPORT QColor glassBorder();
KIV_APP_EXPORT QColor topShade();      // the welcome backdrop's gradient, top
KIV_APP_EXPORT QColor bottomShade();   // ... and bottom (deep violet)
KIV_APP_EXPORT QColor veil();          // the sign-up backdrop's black veil
KIV_APP_EXPORT QColor iconOnLight();   // icons in the sign-in screen's white fields
KIV_APP_EXPORT QColor onLightButton(); // the label of the white provider button
KIV_APP_EXPORT QColor darkGround();    // the sign-in screen, the consumer welcome backdrop
KIV_APP_EXPORT QColor violetGlow();    // the consumer welcome backdrop's second circle

// The rules for the parts above, appended to the application style sheet.
QString styleSheet(const ThemeData &theme);
}
