/*
 * Supplies the fixed colours of the sign-in screens and builds the style rules for them. The
 * colour functions return constants, so only the gradient and primary buttons follow the theme,
 * through its primary colour. styleSheet() appends one group of rules after another and turns its
 * QColor values into text with LumenoTheme::cssColor(); ThemeData::styleSheet() puts the result at
 * its own end. The order matters: where two selectors are equally specific, the later rule wins.
 * Qt matches the authRole property when a widget is polished, so a role changed afterwards needs a
 * fresh polish.
 */
#include "theme/auth_look.h"

#include "theme/lumeno_theme.h"

namespace {

QString css(const QColor &c)
{
    return LumenoTheme::cssColor(c);
}

// Alpha is a fraction from 0 to 1; outside that range QColor::fromRgbF gives an invalid colour.
QColor white(qreal alpha)
{
    return QColor::fromRgbF(1, 1, 1, float(alpha));
}

// Opaque, and used in two strengths: as it stands on the wide provider button, and as a faint tint
// on the square one.
const QColor kFacebookBlue(0xFF1877F2);

} // namespace

QColor AuthLook::onImage() { return Qt::white; }
QColor AuthLook::dimOnImage() { return white(0.72); }
QColor AuthLook::hintOnImage() { return white(0.5); }
QColor AuthLook::glassFill() { return white(0.10); }
QColor AuthLook::glassBorder() { return white(0.18); }
QColor AuthLook::topShade() { return QColor::fromRgbF(0, 0, 0, 0.35f); }
// The alpha 0xCC is 204 of 255, or 0.8. It needs the four-argument constructor, because QColor
// built from a single QRgb value ignores the alpha byte and is opaque.
QColor AuthLook::bottomShade() { return QColor(0x2E, 0x10, 0x65, 0xCC); }
QColor AuthLook::veil() { return QColor::fromRgbF(0, 0, 0, 0.45f); }
QColor AuthLook::iconOnLight() { return QColor(0xFF6B7280); }
QColor AuthLook::onLightButton() { return QColor(0xFF1F1F1F); }
QColor AuthLook::darkGround() { return QColor(0xFF0E0E16); }
QColor AuthLook::violetGlow() { return QColor(0xFF7C3AED); }

// Reads nothing from the theme but colors.primary, so the rest of the text is the same in the
// light and the dark theme.
QString AuthLook::styleSheet(const ThemeData &theme)
{
    // Both branches work on the HSV value. The dark navy 1A1A2E has lightness 0.14, so its value
    // of 46 is raised by 2.2 to about 101; the orange FDA401 has 0.50, so its 253 is divided by
    // 1.25 to about 202.
    const QColor primary = theme.colors.primary;
    // A gradient that stays visible on dark primaries as well as on light ones.
    const QColor gradientEnd = primary.lightnessF() < 0.3 ? primary.lighter(220) : primary.darker(125);
    // setAlphaF() changes the colour in place, so the tint is made on a copy and the shared
    // constant stays opaque.
    QColor facebookTint = kFacebookBlue;
    facebookTint.setAlphaF(0.12f);
    QString s;
    s += QStringLiteral("QWidget[authRole=\"darkGround\"] { background: %1; }\n").arg(css(AuthLook::darkGround()));
    // Scroll areas over the backdrop or the dark ground show what lies beneath them.
    s += QStringLiteral("QScrollArea[authRole=\"clear\"], QScrollArea[authRole=\"clear\"] > QWidget,"
                        " QScrollArea[authRole=\"clear\"] > QWidget > QWidget { background: transparent; border: none; }\n");
    // Each placeholder may occur several times: the arguments go in by number, so %2 is the same
    // dimmed white for the taglines, the dim text and the divider's label.
    s += QStringLiteral("QLabel[authRole=\"title\"] { color: %1; font-size: 32px; font-weight: 800; }\n"
                        "QLabel[authRole=\"titleSmall\"] { color: %1; font-size: 26px; font-weight: 800; }\n"
                        "QLabel[authRole=\"heading\"] { color: %1; font-size: 22px; font-weight: 700; }\n"
                        "QLabel[authRole=\"tagline\"] { color: %2; font-size: 14px; }\n"
                        "QLabel[authRole=\"taglineSmall\"] { color: %2; font-size: 13px; }\n"
                        "QLabel[authRole=\"dim\"] { color: %2; font-size: 14px; }\n"
                        "QLabel[authRole=\"divider\"] { color: %2; font-size: 13px; font-weight: 600; }\n"
                        "QFrame[authRole=\"dividerLine\"] { background: %3; border: none; }\n")
             .arg(css(AuthLook::onImage()), css(AuthLook::dimOnImage()), css(white(0.22)));
    // The hover disc of the close button comes from its 20px radius, so a button of another size
    // than 40px needs that number changed here and in the focus rule at the end.
    s += QStringLiteral("QPushButton[authRole=\"link\"] { background: transparent; border: none; padding: 0;"
                        " color: %1; font-size: 14px; font-weight: 700; text-decoration: underline; }\n"
                        "QPushButton[authRole=\"textDim\"] { background: transparent; border: none; color: %2;"
                        " font-size: 14px; font-weight: 500; }\n"
                        "QPushButton[authRole=\"textDim\"]:hover { color: %1; background: transparent; }\n"
                        "QPushButton[authRole=\"textDim\"]:disabled { color: %3; }\n"
                        "QToolButton[authRole=\"close\"] { color: %1; background: transparent; font-size: 22px;"
                        " border-radius: 20px; }\n"
                        "QToolButton[authRole=\"close\"]:hover { background: %4; }\n")
             .arg(css(AuthLook::onImage()), css(AuthLook::dimOnImage()), css(white(0.35)), css(white(0.12)));
    // Hover uses the same two colours with the stops exchanged, so the gradient runs the other
    // way. The label is white whatever the primary colour is; the theme's onPrimary is not
    // consulted.
    s += QStringLiteral("QPushButton[authRole=\"gradient\"] { border: none; border-radius: 16px; color: white;"
                        " font-size: 18px; font-weight: 700;"
                        " background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 %1, stop:1 %2); }\n"
                        "QPushButton[authRole=\"gradient\"]:hover { background: qlineargradient(x1:0, y1:0, x2:1,"
                        " y2:0, stop:0 %2, stop:1 %1); }\n"
                        "QPushButton[authRole=\"gradient\"]:disabled { color: %3; }\n")
             .arg(css(primary), css(gradientEnd), css(white(0.6)));
    // The flat button hovers to the gradient's end colour, so a dark primary gets lighter and a
    // lighter one gets darker. When disabled it keeps its fill and only the label fades.
    s += QStringLiteral("QPushButton[authRole=\"primary\"] { border: none; border-radius: 14px; color: white;"
                        " background: %1; font-size: 18px; font-weight: 700; }\n"
                        "QPushButton[authRole=\"primary\"]:hover { background: %2; }\n"
                        "QPushButton[authRole=\"primary\"]:disabled { background: %1; color: %3; }\n")
             .arg(css(primary), css(gradientEnd), css(white(0.6)));
    // The facebook rule has two attributes, the hover rule one attribute and one state, which
    // weighs the same. Standing last, the facebook rule wins, and that square keeps its tint under
    // the pointer.
    s += QStringLiteral("QPushButton[authRole=\"providerSquare\"] { border: 1px solid %1; border-radius: 16px;"
                        " background: %2; padding: 0; }\n"
                        "QPushButton[authRole=\"providerSquare\"]:hover { background: %3; }\n"
                        "QPushButton[authRole=\"providerSquare\"][provider=\"facebook\"] { background: %4; }\n")
             .arg(css(white(0.14)), css(white(0.10)), css(white(0.18)), css(facebookTint));
    // The first rule gives the shared shape, the provider rules only colours. The disabled rule
    // weighs as much as a provider rule, so it has to stay after them; otherwise the provider's
    // label colour would replace the grey.
    s += QStringLiteral("QPushButton[authRole=\"social\"] { border: none; border-radius: 14px; padding: 0 18px;"
                        " font-size: 15px; font-weight: 600; text-align: center; }\n"
                        "QPushButton[authRole=\"social\"][provider=\"google\"] { background: white; color: %4; }\n"
                        "QPushButton[authRole=\"social\"][provider=\"facebook\"] { background: %1; color: white; }\n"
                        "QPushButton[authRole=\"social\"][provider=\"apple\"] { background: black; color: white;"
                        " border: 1px solid %2; }\n"
                        "QPushButton[authRole=\"social\"]:disabled { color: %3; }\n")
             .arg(css(kFacebookBlue), css(white(0.25)), css(QColor(0xFF9CA3AF)), css(AuthLook::onLightButton()));
    // The sign-in screen's white fields and the sign-up screen's dark rows.
    s += QStringLiteral("QFrame[authRole=\"fieldBox\"] { background: white; border: none; border-radius: 14px; }\n"
                        "QFrame[authRole=\"fieldBox\"] QLineEdit { background: transparent; border: none; padding: 0;"
                        " color: #111827; font-size: 16px; }\n"
                        "QFrame[authRole=\"rowBlock\"] { background: %2; border: none; border-radius: 14px; }\n"
                        "QFrame[authRole=\"row\"] { background: transparent; border: none; border-bottom: 1px solid %1; }\n"
                        "QFrame[authRole=\"row\"][last=\"true\"] { border-bottom: none; }\n"
                        "QFrame[authRole=\"iconCell\"] { background: %3; border: none; border-radius: 10px; }\n"
                        "QFrame[authRole=\"row\"] QLineEdit { background: transparent; border: none; padding: 0;"
                        " color: white; font-size: 16px; }\n")
             .arg(css(white(0.08)), css(QColor::fromRgbF(0, 0, 0, 0.38f)), css(white(0.14)));
    // Qt takes the mask character as a decimal Unicode number; 8226 is U+2022, the bullet. The
    // property is separate from authRole, so a field inside any of the boxes can carry it.
    s += QStringLiteral("QLineEdit[authPassword=\"true\"] { lineedit-password-character: 8226; }\n");
    // The welcome screen's busy mark sits on a light disc: the primary colour may be as dark as
    // the backdrop.
    s += QStringLiteral("QFrame[authRole=\"spinnerDisc\"] { background: %1; border: none; border-radius: 32px; }\n")
             .arg(css(white(0.92)));
    // Where Tab has put the focus (last, so it wins over the providers' own borders).
    s += QStringLiteral("QPushButton[authRole=\"gradient\"]:focus, QPushButton[authRole=\"primary\"]:focus,"
                        " QPushButton[authRole=\"providerSquare\"]:focus, QPushButton[authRole=\"social\"]:focus"
                        " { border: 2px solid %1; }\n"
                        "QPushButton[authRole=\"social\"][provider=\"google\"]:focus { border: 2px solid %2; }\n"
                        "QPushButton[authRole=\"link\"]:focus, QPushButton[authRole=\"textDim\"]:focus,"
                        " QToolButton[authRole=\"close\"]:focus { background: %3; border-radius: 6px; }\n"
                        "QToolButton[authRole=\"close\"]:focus { border-radius: 20px; }\n")
             .arg(css(white(0.9)), css(AuthLook::onLightButton()), css(white(0.16)));
    // Each group ends in a newline, so the caller can join this text to other rules as it is.
    return s;
}
