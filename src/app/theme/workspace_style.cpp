#include "theme/workspace_style.h"

#include "theme/lumeno_theme.h"
#include "theme/workspace_colors.h"

namespace {

QString css(const QColor &c)
{
    return LumenoTheme::cssColor(c);
}

} // namespace

QString workspaceStyleSheet(const ThemeData &theme)
{
    using namespace WorkspaceColors;
    const ColorScheme &c = theme.colors;
    const QString ink = css(onBackdrop());
    const QString pale = css(onBackdropPale());
    QString s;

    // On the backdrop.
    // By role, never by ancestry: dialogs opened over the backdrop keep their own colours.
    s += QStringLiteral("QLabel[kivRole=\"pickerTitle\"] { font-size: 30px; font-weight: 800; color: %1; }\n"
                        "QLabel[kivRole=\"pickerSubtitle\"] { font-size: 15px; color: %2; }\n"
                        "QLabel[kivRole=\"blockTitle\"] { font-size: 18px; font-weight: 700; color: %1; }\n"
                        "QLabel[kivRole=\"blockBody\"] { font-size: 13px; color: %2; }\n"
                        "QLabel[kivRole=\"accountEmail\"] { color: %1; }\n")
             .arg(ink, pale);
    s += QStringLiteral("QFrame[kivRole=\"accountChip\"] { background: %1; border-radius: 15px; }\n"
                        "QFrame[kivRole=\"accountChip\"] QLabel { font-size: 13px; background: transparent; }\n")
             .arg(css(tinted(onBackdrop(), 26)));
    s += QStringLiteral("QToolButton[kivRole=\"headerAction\"] { border: none; border-radius: 18px; padding: 6px; background: transparent; }\n"
                        "QToolButton[kivRole=\"headerAction\"]:hover { background: %1; }\n"
                        "QToolButton[kivRole=\"headerAction\"]:focus { background: %1; }\n")
             .arg(css(tinted(onBackdrop(), 30)));
    s += QStringLiteral("QPushButton[kivRole=\"outlinedOnBackdrop\"] { background: transparent; color: %1; border: 1px solid %2;"
                        " border-radius: 18px; padding: 8px 22px; }\n"
                        "QPushButton[kivRole=\"outlinedOnBackdrop\"]:hover { background: %3; }\n")
             .arg(ink, pale, css(tinted(onBackdrop(), 26)));
    s += QStringLiteral("QScrollArea[kivRole=\"siteList\"], QScrollArea[kivRole=\"siteList\"] > QWidget > QWidget"
                        " { background: transparent; border: none; }\n");

    // Site cards: white whatever the theme; the focus ring takes a border that is always there,
    // so the contents do not move when a card takes the focus.
    s += QStringLiteral("QFrame[kivRole=\"siteCard\"] { background: #FFFFFF; border: 2px solid #FFFFFF; border-radius: 14px; }\n"
                        "QFrame[kivRole=\"siteCard\"]:focus { border: 2px solid %1; }\n"
                        "QFrame[kivRole=\"siteCard\"] QLabel { background: transparent; }\n"
                        "QFrame[kivRole=\"siteCard\"] QLabel[kivRole=\"siteTitle\"] { color: %2; font-size: 15px; font-weight: 700; }\n"
                        "QFrame[kivRole=\"siteCard\"] QLabel[kivRole=\"siteDomain\"] { color: %3; font-size: 13px; }\n"
                        "QFrame[kivRole=\"siteCard\"] QLabel[kivRole=\"siteDomain\"][missing=\"true\"] { color: %4; }\n")
             .arg(css(accent()), css(cardInk()), css(cardInkPale()), css(warning()));
    s += QStringLiteral("QPushButton[kivRole=\"mountButton\"] { background: transparent; border: none; border-radius: 10px;"
                        " padding: 6px 10px; color: %1; font-weight: 600; }\n"
                        "QPushButton[kivRole=\"mountButton\"]:hover, QPushButton[kivRole=\"mountButton\"]:focus { background: %2; }\n"
                        "QPushButton[kivRole=\"mountButton\"]:disabled { color: #9CA3AF; }\n"
                        "QToolButton[kivRole=\"mountedButton\"] { border: none; border-radius: 14px; padding: 4px; }\n"
                        "QToolButton[kivRole=\"mountedButton\"]:hover, QToolButton[kivRole=\"mountedButton\"]:focus { background: %3; }\n")
             .arg(css(accent().darker(120)), css(tinted(accent(), 30)), css(tinted(success(), 30)));

    // The mounted-site sheet, in the theme's colours.
    s += QStringLiteral("QFrame[kivRole=\"sheet\"] { background: %1; border-top-left-radius: 20px; border-top-right-radius: 20px; }\n"
                        "QFrame[kivRole=\"sheet\"] QLabel { background: transparent; color: %2; }\n"
                        "QFrame[kivRole=\"sheetHandle\"] { background: %3; border-radius: 2px; }\n"
                        "QLabel[kivRole=\"sheetTitle\"] { font-size: 18px; font-weight: 700; }\n"
                        "QFrame[kivRole=\"sheet\"] QLabel[kivRole=\"sheetDomain\"] { font-size: 13px; color: %4; }\n"
                        "QFrame[kivRole=\"mountedChip\"] { background: %5; border-radius: 12px; }\n"
                        "QFrame[kivRole=\"mountedChip\"] QLabel { color: %6; font-size: 12px; font-weight: 600; }\n"
                        "QPushButton[kivRole=\"sheetAction\"] { padding: 10px 14px; }\n"
                        // A focus ring for the keyboard, its width taken from the padding so nothing moves.
                        "QPushButton[kivRole=\"sheetAction\"]:focus { border: 2px solid %8; padding: 9px 13px; }\n"
                        "QPushButton[kivRole=\"sheetAction\"][variant=\"primary\"]:focus { padding: 8px 12px; }\n"
                        "QPushButton[kivRole=\"sheetAction\"][danger=\"true\"] { color: %7; }\n")
             .arg(css(theme.cardColor), css(c.onSurface), css(c.outlineVariant), css(c.onSurfaceVariant),
                  css(tinted(success(), 36)), css(c.dark ? success().lighter(140) : success()),
                  css(c.dark ? c.destructive : danger()), css(accent()));
    s += QStringLiteral("QWidget[kivRole=\"scrim\"] { background: rgba(0,0,0,0.45); }\n");

    // The mount-error dialog's text.
    s += QStringLiteral("QPlainTextEdit[kivRole=\"errorText\"] { font-size: 12px; font-family: \"%1\"; }\n")
             .arg(LumenoTheme::monoFont());
    return s;
}
