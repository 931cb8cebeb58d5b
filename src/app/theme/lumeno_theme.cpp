/*
 * Derives a full colour scheme from one seed colour, completes it into the light or the dark
 * theme, and installs that theme in the running application. tone() feeds ColorScheme::fromSeed();
 * light() and dark() then replace chosen colours by exact ones. apply() stores the theme in one
 * process-wide object, which current() reads, and hands Qt the palette and style sheet made from
 * it. The themes look up their typeface while being built, so the bundled fonts should be loaded
 * before that. apply() changes the application's look and so belongs on the UI thread.
 */
#include "theme/lumeno_theme.h"

#include "theme/auth_look.h"
#include "theme/workspace_style.h"

#include <QApplication>
#include <QFontDatabase>
#include <QWidget>

namespace {

// Keeps the seed's hue, sets the lightness outright and scales the saturation. For the seed
// 1A1A2E, whose saturation is 20/72 or about 0.28, a scale of 0.35 leaves about 0.10, a nearly
// grey tone.
QColor tone(const QColor &seed, double lightness, double saturationScale = 1.0)
{
    const QColor hsl = seed.toHsl();
    // The clamp keeps a scale above 1 from pushing the saturation out of the range fromHslF()
    // accepts.
    const double saturation = qBound(0.0, hsl.hslSaturationF() * saturationScale, 1.0);
    // A grey seed has no hue and hslHueF() reports -1. Hue 0 takes its place, which shows no
    // colour because the saturation is 0 as well.
    return QColor::fromHslF(hsl.hslHueF() < 0 ? 0 : hsl.hslHueF(), saturation, lightness);
}

QColor readableOn(const QColor &background)
{
    // This is HSL lightness, the mean of the largest and smallest channel, not perceived
    // brightness. 3EABDF gives (223 + 62) / 2 / 255, about 0.56, and so gets white text; exactly
    // 0.6 gets white too.
    return background.lightnessF() > 0.6 ? QColor(Qt::black) : QColor(Qt::white);
}

QString css(const QColor &c)
{
    // HexRgb drops the alpha, so it serves opaque colours only. Others are written as rgba() with
    // the alpha as a fraction: Qt::transparent becomes rgba(0,0,0,0).
    return c.alpha() == 255 ? c.name(QColor::HexRgb)
                            : QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF());
}

ThemeData &currentTheme()
{
    // Built on the first call, even when that call comes from apply(), which then overwrites it.
    // Building it asks the font database, so the application object must exist by then.
    static ThemeData theme = LumenoTheme::light(QColor(0xFF1A1A2E), QColor(0xFF3EABDF));
    return theme;
}

} // namespace

// Fills every role from the seed's hue at a set lightness, mirrored for dark: strong colours go
// light and surfaces go nearly black. The text colours are read from finished fills, so each fill
// must be set before its readableOn() call.
ColorScheme ColorScheme::fromSeed(const QColor &seed, bool dark)
{
    ColorScheme s;
    s.dark = dark;
    // At 0.80 the dark theme's primary gets black text from readableOn(), at 0.40 the light
    // theme's gets white.
    s.primary = dark ? tone(seed, 0.80) : tone(seed, 0.40);
    s.onPrimary = readableOn(s.primary);
    s.primaryContainer = dark ? tone(seed, 0.30) : tone(seed, 0.90);
    s.onPrimaryContainer = dark ? tone(seed, 0.90) : tone(seed, 0.10);
    s.secondary = dark ? tone(seed, 0.80, 0.35) : tone(seed, 0.40, 0.35);
    s.onSecondary = readableOn(s.secondary);
    // A tenth of the seed's saturation leaves the surfaces almost neutral, with a trace of its
    // hue.
    s.surface = dark ? tone(seed, 0.07, 0.1) : tone(seed, 0.98, 0.1);
    s.onSurface = dark ? tone(seed, 0.90, 0.1) : tone(seed, 0.10, 0.1);
    s.surfaceVariant = dark ? tone(seed, 0.25, 0.15) : tone(seed, 0.92, 0.15);
    s.onSurfaceVariant = dark ? tone(seed, 0.80, 0.15) : tone(seed, 0.30, 0.15);
    // A copy, not a link: changing surface later leaves background as it was, which is why light()
    // and dark() set both.
    s.background = s.surface;
    s.onBackground = s.onSurface;
    // The error colours, like destructive below, are fixed, so that a warning stays red under any
    // seed.
    s.error = dark ? QColor(0xFFFFB4AB) : QColor(0xFFBA1A1A);
    s.onError = dark ? QColor(0xFF690005) : QColor(Qt::white);
    s.outline = dark ? tone(seed, 0.55, 0.1) : tone(seed, 0.50, 0.1);
    s.outlineVariant = dark ? tone(seed, 0.30, 0.1) : tone(seed, 0.82, 0.1);
    s.surfaceTint = s.primary;
    s.inverseSurface = dark ? tone(seed, 0.90, 0.1) : tone(seed, 0.20, 0.1);
    s.onInverseSurface = dark ? tone(seed, 0.15, 0.1) : tone(seed, 0.95, 0.1);
    s.destructive = dark ? QColor(0xFFF87171) : QColor(0xFFDC2626);
    return s;
}

ThemeData LumenoTheme::light(const QColor &primary, const QColor &secondary, bool brandedButtons)
{
    ThemeData t;
    t.colors = ColorScheme::fromSeed(primary, false);
    // The caller's exact colour replaces the derived tone, and its text colour is worked out again
    // to match. Containers, outlines and variants keep the tones fromSeed() made.
    t.colors.primary = primary;
    t.colors.onPrimary = readableOn(primary);
    t.colors.secondary = secondary;
    t.colors.onSecondary = readableOn(secondary);
    t.colors.surface = Qt::white;
    t.colors.onSurface = Qt::black;
    t.colors.background = QColor(0xFFF8F9FA);
    t.colors.onBackground = Qt::black;
    t.colors.surfaceTint = Qt::transparent;
    t.appBarBackground = QColor(0xFFF8F9FA);
    t.appBarForeground = QColor::fromRgbF(0, 0, 0, 0.87f);
    t.scaffoldBackground = QColor(0xFFF8F9FA);
    // Taken after surface was replaced, so cards are pure white on the slightly grey background.
    t.cardColor = t.colors.surface;
    t.brandedButtons = brandedButtons;
    t.fontFamily = bodyFont();
    return t;
}

// Takes no colours from the caller: seed, primary and secondary are fixed. brandedButtons is not
// set here and keeps the default of ThemeData.
ThemeData LumenoTheme::dark()
{
    ThemeData t;
    t.colors = ColorScheme::fromSeed(QColor(0xFFFDA401), true);
    t.colors.primary = QColor(0xFFFDA401);
    // Set by hand, because readableOn() would choose white: the orange has a lightness of only
    // about 0.50.
    t.colors.onPrimary = Qt::black;
    t.colors.secondary = QColor(0xFF333249);
    t.colors.onSecondary = Qt::white;
    t.colors.surface = QColor(0xFF121212);
    t.colors.onSurface = QColor(0xFFE7E7EA);
    t.colors.background = QColor(0xFF121212);
    t.colors.onBackground = QColor(0xFFE7E7EA);
    t.colors.surfaceTint = Qt::transparent;
    t.appBarBackground = QColor(0xFF121212);
    t.appBarForeground = QColor(0xFFE7E7EA);
    t.scaffoldBackground = QColor(0xFF121212);
    // Lighter than the 121212 surface, so cards and plain buttons stand out from the ground.
    t.cardColor = QColor(0xFF242424);
    t.fontFamily = bodyFont();
    return t;
}

QString LumenoTheme::cssColor(const QColor &color)
{
    return css(color);
}

// An empty result means Outfit is not in the font database, and the style sheet then names no
// family. The answer is stored in the theme, so a font loaded later counts only once a theme is
// built again.
QString LumenoTheme::bodyFont()
{
    return QFontDatabase::families().contains(QStringLiteral("Outfit")) ? QStringLiteral("Outfit") : QString();
}

QString LumenoTheme::monoFont()
{
    return QFontDatabase::families().contains(QStringLiteral("Fira Code")) ? QStringLiteral("Fira Code")
                                                                           : QStringLiteral("monospace");
}

// The reference stays valid, but apply() overwrites what it refers to; copy the theme to keep an
// earlier state.
const ThemeData &LumenoTheme::current()
{
    return currentTheme();
}

void LumenoTheme::apply(const ThemeData &theme)
{
    // Stored first, so code that runs in response to the palette or style change already reads the
    // new theme through current().
    currentTheme() = theme;
    // Without a QApplication the cast gives null and the theme is only stored.
    if (auto *app = qobject_cast<QApplication *>(QCoreApplication::instance())) {
        app->setPalette(theme.palette());
        app->setStyleSheet(theme.styleSheet());
    }
}

QPalette ThemeData::palette() const
{
    const ColorScheme &c = colors;
    QPalette p;
    p.setColor(QPalette::Window, scaffoldBackground);
    p.setColor(QPalette::WindowText, c.onBackground);
    p.setColor(QPalette::Base, c.surface);
    p.setColor(QPalette::AlternateBase, c.surfaceVariant);
    p.setColor(QPalette::Text, c.onSurface);
    p.setColor(QPalette::PlaceholderText, c.onSurfaceVariant);
    p.setColor(QPalette::Button, cardColor);
    p.setColor(QPalette::ButtonText, c.onSurface);
    p.setColor(QPalette::Highlight, c.primary);
    p.setColor(QPalette::HighlightedText, c.onPrimary);
    // Tooltips swap the surface pair, so they contrast with the page in both themes.
    p.setColor(QPalette::ToolTipBase, c.onSurface);
    p.setColor(QPalette::ToolTipText, c.surface);
    p.setColor(QPalette::Link, c.dark ? c.primary : QColor(0xFF3EABDF));
    // setColor() without a group writes all groups, so the disabled colours must come after the
    // general ones or they would be overwritten.
    p.setColor(QPalette::Disabled, QPalette::Text, c.outline);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, c.outline);
    p.setColor(QPalette::Disabled, QPalette::WindowText, c.outline);
    return p;
}

// Goes from general to special rules. An attribute such as variant weighs as much as a state such
// as :hover, so between equals the later rule decides; moving a block can change which one
// applies.
QString ThemeData::styleSheet() const
{
    const ColorScheme &c = colors;
    QString s;
    // With no family the declaration is left out, and the widgets keep the application's own
    // typeface at 14px.
    const QString font = fontFamily.isEmpty() ? QString() : QStringLiteral("font-family: \"%1\";").arg(fontFamily);
    s += QStringLiteral("QWidget { %1 font-size: 14px; }\n").arg(font);
    s += QStringLiteral("QWidget#screen, QWidget[screen=\"true\"] { background: %1; color: %2; }\n")
             .arg(css(scaffoldBackground), css(c.onBackground));
    s += QStringLiteral("QFrame[card=\"true\"] { background: %1; border: 1px solid %2; border-radius: 16px; }\n")
             .arg(css(cardColor), css(c.outlineVariant));
    s += QStringLiteral("QWidget[appBar=\"true\"] { background: %1; color: %2; }\n")
             .arg(css(appBarBackground), css(appBarForeground));
    s += QStringLiteral("QLabel[role=\"title\"] { font-size: 24px; font-weight: 700; }\n"
                        "QLabel[role=\"subtitle\"] { font-size: 16px; font-weight: 600; }\n");
    s += QStringLiteral("QLabel[role=\"caption\"] { font-size: 12px; color: %1; }\n").arg(css(c.onSurfaceVariant));
    s += QStringLiteral("QLabel[role=\"mono\"], QPlainTextEdit[role=\"mono\"] { font-family: \"%1\"; }\n")
             .arg(LumenoTheme::monoFont());
    s += QStringLiteral("QLabel[role=\"error\"] { color: %1; }\n").arg(css(c.error));

    // Buttons: the toolkit's look unless the edition brands them.
    const QString buttonRadius = brandedButtons ? QStringLiteral("12px") : QStringLiteral("20px");
    // The label takes the primary colour unless the theme is dark and that colour is darker than
    // 0.25, where it would sink into the card; then onSurface is used. The orange of dark() is at
    // 0.50 and stays.
    s += QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3; border-radius: %4;"
                        " padding: 8px 18px; font-weight: 600; }\n"
                        "QPushButton:hover { background: %5; }\n"
                        "QPushButton:disabled { color: %6; border-color: %7; }\n")
             .arg(css(cardColor), css(c.primary.lightnessF() < 0.25 && c.dark ? c.onSurface : c.primary),
                  css(c.outlineVariant), buttonRadius, css(c.surfaceVariant), css(c.outline), css(c.outlineVariant));
    // These rules must follow the plain button's, whose hover and disabled rules weigh the same as
    // the variant selector. The disabled greys are the same in both themes.
    s += QStringLiteral("QPushButton[variant=\"primary\"] { background: %1; color: %2; border: none; }\n"
                        "QPushButton[variant=\"primary\"]:hover { background: %3; }\n"
                        "QPushButton[variant=\"primary\"]:disabled { background: #E5E7EB; color: #9CA3AF; }\n")
             .arg(css(c.primary), css(c.onPrimary), css(c.primary.lighter(125)));
    // Same selector as above, so it adds to that rule: padding and type change, the colours stay.
    if (brandedButtons)
        s += QStringLiteral("QPushButton[variant=\"primary\"] { padding: 14px 20px; font-weight: 700; font-size: 15px; }\n");
    // Has no hover rule of its own; coming later than the plain hover rule, it keeps its fill
    // under the pointer. The danger variant works the same way.
    s += QStringLiteral("QPushButton[variant=\"tonal\"] { background: %1; color: %2; border: none; }\n")
             .arg(css(c.primaryContainer), css(c.onPrimaryContainer));
    s += QStringLiteral("QPushButton[variant=\"danger\"] { background: %1; color: %2; border: none; }\n")
             .arg(css(c.error), css(c.onError));
    s += QStringLiteral("QPushButton[variant=\"text\"] { background: transparent; border: none; color: %1; padding: 6px 10px; }\n"
                        "QPushButton[variant=\"text\"]:hover { background: %2; }\n")
             .arg(css(c.dark ? c.primary : c.primary), css(c.surfaceVariant));
    s += QStringLiteral("QToolButton { border: none; border-radius: 8px; padding: 4px; }\n"
                        "QToolButton:hover { background: %1; }\n")
             .arg(css(c.surfaceVariant));

    s += QStringLiteral("QLineEdit, QPlainTextEdit, QTextEdit, QComboBox { background: %1; color: %2;"
                        " border: 1px solid %3; border-radius: 10px; padding: 8px 10px;"
                        " selection-background-color: %4; selection-color: %5; }\n"
                        "QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus { border: 2px solid %4; }\n")
             .arg(css(c.surface), css(c.onSurface), css(c.outline), css(c.primary), css(c.onPrimary));
    s += QStringLiteral("QListView, QTreeView, QTableView { background: %1; color: %2; border: none; }\n")
             .arg(css(c.surface), css(c.onSurface));
    s += QStringLiteral("QTabBar::tab { padding: 8px 16px; color: %1; border: none; }\n"
                        "QTabBar::tab:selected { color: %2; border-bottom: 2px solid %2; }\n")
             .arg(css(c.onSurfaceVariant), css(c.primary));
    s += QStringLiteral("QDialog { background: %1; color: %2; }\n").arg(css(c.surface), css(c.onSurface));

    // Snack bar: a floating bar in the inverse colours; a caller's own colour overrides it.
    s += QStringLiteral("QFrame#snackBar { background: %1; border: none; border-radius: 6px; }\n"
                        "QFrame#snackBar QLabel { color: %2; background: transparent; font-size: 14px; }\n")
             .arg(css(c.inverseSurface), css(c.onInverseSurface));

    // Alert dialog: centred title and text over a row of text actions split by hairlines.
    s += QStringLiteral("QDialog#alertDialog { background: %1; }\n").arg(css(cardColor));
    s += QStringLiteral("QLabel[role=\"alertTitle\"] { font-size: 17px; font-weight: 700; }\n"
                        "QLabel[role=\"alertMessage\"] { font-size: 14px; color: %1; }\n"
                        "QFrame[role=\"hairline\"] { background: %2; border: none; }\n"
                        "QScrollArea[role=\"clearScroll\"], QScrollArea[role=\"clearScroll\"] > QWidget > QWidget"
                        " { background: transparent; border: none; }\n")
             .arg(css(c.onSurface), css(c.outlineVariant));
    // The default and destructive marks change different properties, so an action carrying both is
    // bold and red. In the light theme the other labels use a darkened secondary: 3EABDF drops
    // from value 223 to about 178.
    s += QStringLiteral("QPushButton[alertAction=\"true\"] { background: transparent; border: none; border-radius: 0;"
                        " padding: 12px 16px; font-size: 15px; font-weight: 400; color: %1; }\n"
                        "QPushButton[alertAction=\"true\"]:hover { background: %2; }\n"
                        "QPushButton[alertAction=\"true\"][defaultAction=\"true\"] { font-weight: 700; }\n"
                        "QPushButton[alertAction=\"true\"][destructive=\"true\"] { color: %3; }\n")
             .arg(css(c.dark ? c.primary : c.secondary.darker(125)), css(c.surfaceVariant), css(c.destructive));
    s += workspaceStyleSheet(*this);
    // Has to come after the general button rules: a selector like QPushButton[authRole="link"]
    // only ties with QPushButton:hover, and would otherwise get the general hover fill.
    s += AuthLook::styleSheet(*this);
    return s;
}
