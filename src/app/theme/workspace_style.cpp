/*
 * Builds one long Qt style sheet from a ThemeData: four builders each return a block of rules, and
 * workspaceStyleSheet joins them in a fixed order. Colours reach the text through css(), which
 * fills the numbered places of each rule template. Widgets opt in through dynamic properties or
 * object names, so the strings here must match the ones the screens set. Qt does not look at these
 * selectors again when a property changes on a widget already styled; such a widget has to be
 * polished anew. Nothing is kept between calls, so a new theme needs a new string.
 */
#include "theme/workspace_style.h"

#include "theme/lumeno_theme.h"
#include "theme/workspace_colors.h"

namespace {

// Keeps the rule templates short. A translucent colour comes out as rgba(), so the tints made
// below keep their alpha in the text.
QString css(const QColor &c)
{
    return LumenoTheme::cssColor(c);
}

// `c` at `opacity` (0 to 1) of its strength.
QColor withAlpha(const QColor &c, qreal opacity)
{
    // The new alpha replaces the one `c` had, it does not multiply it. Rounding goes to the
    // nearest step: 0.06 gives 15.3 and so 15, 0.54 gives 137.7 and so 138.
    return WorkspaceColors::tinted(c, qRound(opacity * 255));
}

// The backdrop and the cards use fixed colours, while the sheet follows the theme apart from its
// status colours. A focused sheet button must keep its total size: a 2px ring plus 9px of padding
// makes 11px, the same as a 1px border plus 10px, and the primary variant's 2px plus 8px equals
// 10px with no border. Change the border and the padding together.
QString pickerRules(const ThemeData &theme)
{
    using namespace WorkspaceColors;
    const ColorScheme &c = theme.colors;
    // The backdrop is dark under both themes, so its text is a fixed white: full strength for
    // titles, alpha 178 (about 70%) for secondary text.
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
    // White at alpha 26 (about 10%) lightens the backdrop instead of hiding it. The labels inside
    // are transparent so they do not paint a box over the chip, and their rule sets no colour,
    // which leaves the accountEmail colour in effect.
    s += QStringLiteral("QFrame[kivRole=\"accountChip\"] { background: %1; border-radius: 15px; }\n"
                        "QFrame[kivRole=\"accountChip\"] QLabel { font-size: 13px; background: transparent; }\n")
             .arg(css(tinted(onBackdrop(), 26)));
    // Focus gets the same fill as hover, so a keyboard user can see which header button is active
    // although it has no border.
    s += QStringLiteral("QToolButton[kivRole=\"headerAction\"] { border: none; border-radius: 18px; padding: 6px; background: transparent; }\n"
                        "QToolButton[kivRole=\"headerAction\"]:hover { background: %1; }\n"
                        "QToolButton[kivRole=\"headerAction\"]:focus { background: %1; }\n")
             .arg(css(tinted(onBackdrop(), 30)));
    // The border is there at rest and hover changes the fill alone, so the button does not shift
    // under the pointer.
    s += QStringLiteral("QPushButton[kivRole=\"outlinedOnBackdrop\"] { background: transparent; color: %1; border: 1px solid %2;"
                        " border-radius: 18px; padding: 8px 22px; }\n"
                        "QPushButton[kivRole=\"outlinedOnBackdrop\"]:hover { background: %3; }\n")
             .arg(ink, pale, css(tinted(onBackdrop(), 26)));
    // The child chain runs from the scroll area through its viewport to the content widget.
    // QScrollArea turns on background filling for its content, so without this rule the list would
    // cover the backdrop.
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
    // The text is the accent darkened by 120: its HSV value is divided by 1.2, from 223 to about
    // 186. Hover and focus share a thin tint, accent for a mount button and green for a mounted
    // one, so the state can be read from the colour.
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
    // Black at 45% dims what lies beneath in either theme, so nothing is filled in from the theme
    // here.
    s += QStringLiteral("QWidget[kivRole=\"scrim\"] { background: rgba(0,0,0,0.45); }\n");

    // The mount-error dialog's text.
    s += QStringLiteral("QPlainTextEdit[kivRole=\"errorText\"] { font-size: 12px; font-family: \"%1\"; }\n")
             .arg(LumenoTheme::monoFont());
    return s;
}

// These rules match on "role", not on the picker's "kivRole", so a widget must carry the right
// property name as well as the right value. Most colours come from the theme; the token warning
// keeps the fixed amber.
QString connectTabRules(const ThemeData &t)
{
    const ColorScheme &c = t.colors;
    QString s;
    // A placeholder may appear more than once: %1 colours both muted texts and %2 sets both
    // monospaced ones. The family stays in quotes because a font name may contain spaces.
    s += QStringLiteral("QLabel[role=\"connectTitle\"] { font-size: 22px; font-weight: 700; }\n"
                        "QLabel[role=\"cardTitle\"] { font-size: 16px; font-weight: 700; }\n"
                        "QLabel[role=\"body\"] { font-size: 13px; color: %1; }\n"
                        "QLabel[role=\"fieldLabel\"] { font-size: 11px; font-weight: 700; letter-spacing: 1px; color: %1; }\n"
                        "QLabel[role=\"address\"] { font-family: \"%2\"; font-size: 15px; }\n"
                        "QLabel[role=\"fieldValue\"] { font-family: \"%2\"; font-size: 13px; }\n")
             .arg(css(c.onSurfaceVariant), LumenoTheme::monoFont());
    // On the dark theme the box is white at alpha 15, which lifts it slightly off the surface
    // below and follows that surface's colour. The light theme has an opaque grey instead.
    s += QStringLiteral("QFrame[role=\"fieldBox\"] { background: %1; border: none; border-radius: 10px; }\n")
             .arg(css(c.dark ? withAlpha(Qt::white, 0.06) : QColor(0xFFF3F4F6)));
    s += QStringLiteral("QLabel[role=\"tokenWarning\"] { font-size: 12px; color: %1; }\n")
             .arg(css(WorkspaceColors::warning()));
    s += QStringLiteral("QLabel[role=\"ruleTitle\"] { font-size: 14px; font-weight: 600; }\n");
    // Checked swaps the border's colour and keeps its 1px width. The last rule leaves out checked
    // chips, so a chip that is both disabled and selected still shows its selected colours.
    s += QStringLiteral("QPushButton[chip=\"true\"] { background: transparent; color: %1; border: 1px solid %2;"
                        " border-radius: 14px; padding: 4px 12px; min-height: 18px; font-size: 12px; font-weight: 500; }\n"
                        "QPushButton[chip=\"true\"]:hover { background: %3; }\n"
                        "QPushButton[chip=\"true\"]:checked { background: %4; color: %5; border-color: %6; font-weight: 700; }\n"
                        "QPushButton[chip=\"true\"]:disabled:!checked { color: %7; }\n")
             .arg(css(c.onSurface), css(c.outlineVariant), css(c.surfaceVariant), css(c.primaryContainer),
                  css(c.onPrimaryContainer), css(c.primary), css(c.outline));
    // The entry is a button with labels inside it. They are transparent so that the hover fill of
    // the button shows behind the text instead of stopping around each label.
    s += QStringLiteral("QPushButton[variant=\"entry\"] { background: %1; border: 1px solid %2; border-radius: 16px;"
                        " padding: 0; }\n"
                        "QPushButton[variant=\"entry\"]:hover { background: %3; }\n"
                        "QPushButton[variant=\"entry\"] QLabel { background: transparent; font-size: 15px; font-weight: 600; }\n")
             .arg(css(t.cardColor), css(c.outlineVariant), css(c.surfaceVariant));
    // Tall enough for the theme's button radius, which Qt drops on a lower button.
    s += QStringLiteral("QWidget#kivConnectTab QPushButton[variant=\"primary\"],"
                        " QWidget#kivConnectTab QPushButton[variant=\"outlined\"] { min-height: 24px; }\n");
    // Unlike the height rule above, this one is not tied to the connect tab: it styles every
    // outlined button the application sheet reaches. Its text takes the primary colour on the dark
    // theme and the ordinary text colour on the light one.
    s += QStringLiteral("QPushButton[variant=\"outlined\"] { background: transparent; border: 1px solid %1; color: %2; }\n")
             .arg(css(c.outline), css(c.dark ? c.primary : c.onSurface));
    // Equal minimum and maximum heights pin the bar to 3px whatever the layout offers.
    s += QStringLiteral("QProgressBar[role=\"thin\"] { border: none; background: %1; max-height: 3px; min-height: 3px; }\n"
                        "QProgressBar[role=\"thin\"]::chunk { background: %2; }\n")
             .arg(css(c.surfaceVariant), css(c.primary));
    return s;
}

// Besides "role", the chat uses the properties "bubble", "proposal" and "badge", whose values
// choose a colour set. Greys differ between the themes, while the colours for delete, create and
// warnings do not.
QString chatRules(const ThemeData &t)
{
    const ColorScheme &c = t.colors;
    QString s;
    s += QStringLiteral("QLabel[role=\"chatTitle\"] { font-size: 18px; font-weight: 700; }\n"
                        "QLabel[role=\"chatUsage\"] { font-size: 11px; color: %1; }\n")
             .arg(css(c.onSurfaceVariant));
    // The note reads as dark grey on the light theme; on the dark one it keeps the same contrast.
    s += QStringLiteral("QLabel[role=\"phase1Note\"] { font-size: 11.5px; color: %1; background: %2; padding: 8px 16px; }\n")
             .arg(css(c.dark ? withAlpha(Qt::white, 0.70) : withAlpha(Qt::black, 0.54)), css(withAlpha(WorkspaceColors::accent(), 0.08)));
    s += QStringLiteral("QLabel[role=\"emptyTitle\"] { font-size: 17px; font-weight: 700; }\n"
                        "QLabel[role=\"emptySub\"], QLabel[role=\"thinking\"] { font-size: 13px; color: %1; }\n")
             .arg(css(c.onSurfaceVariant));
    // The text colour for the user's bubble uses a child selector, so the label must sit directly
    // in the frame, not in a nested widget. The other bubble sets no text colour and keeps the one
    // the rest of the sheet gives it.
    s += QStringLiteral("QFrame[bubble=\"user\"] { background: %1; border-radius: 16px; }\n"
                        "QFrame[bubble=\"user\"] > QLabel[role=\"bubbleText\"] { color: %2; }\n"
                        "QFrame[bubble=\"other\"] { background: %3; border-radius: 16px; }\n"
                        "QLabel[role=\"bubbleText\"] { font-size: 14px; background: transparent; }\n")
             .arg(css(c.primary), css(c.onPrimary), css(c.dark ? withAlpha(Qt::white, 0.10) : QColor(0xFFF5F5F5)));
    // Each word is the value a card puts in "proposal" and its label in "badge". A widget with
    // another value matches none of the rules made below.
    const std::pair<const char *, QColor> actions[] = {
        {"delete", WorkspaceColors::danger()}, {"create", WorkspaceColors::success()}, {"other", WorkspaceColors::accent()}};
    for (const auto &[action, colour] : actions) {
        // One base colour gives three strengths: full for the badge text, 0.4 (alpha 102) for the
        // card's border and 0.15 (alpha 38) for the badge's fill. A new action needs just another
        // pair in the table.
        s += QStringLiteral("QFrame[proposal=\"%1\"] { background: %2; border: 1px solid %3; border-radius: 12px; }\n"
                            "QLabel[badge=\"%1\"] { color: %4; background: %5; border-radius: 6px; padding: 2px 6px;"
                            " font-size: 10px; font-weight: 700; }\n")
                 .arg(QLatin1String(action), css(t.cardColor), css(withAlpha(colour, 0.4)), css(colour),
                      css(withAlpha(colour, 0.15)));
    }
    // The hover tint is the text colour at alpha 10, so it darkens a light card and lightens a
    // dark one without a test for the theme. The path falls back to the mono font where the first
    // family is not installed.
    s += QStringLiteral("QPushButton[role=\"proposalHeader\"] { background: transparent; border: none; border-radius: 12px;"
                        " padding: 0; text-align: left; }\n"
                        "QPushButton[role=\"proposalHeader\"]:hover { background: %1; }\n"
                        "QLabel[role=\"proposalPath\"] { font-family: \"Fira Code\", \"%2\"; font-size: 12px; background: transparent; }\n"
                        "QLabel[role=\"proposalReason\"] { font-size: 12px; background: transparent; }\n")
             .arg(css(withAlpha(c.onSurface, 0.04)), LumenoTheme::monoFont());
    // The Apply button waits disabled; on the dark theme in the theme's own muted colours.
    s += QStringLiteral("QFrame[proposal] QPushButton[variant=\"primary\"]:disabled { background: %1; color: %2; }\n")
             .arg(css(c.dark ? c.surfaceVariant : QColor(0xFFE5E7EB)), css(c.dark ? c.onSurfaceVariant : QColor(0xFF9CA3AF)));
    // The scroll area alone paints the block. Its content widget and the code label stay
    // transparent, otherwise their square backgrounds would cover the rounded corners.
    s += QStringLiteral("QLabel[role=\"codeLabel\"] { font-size: 10px; font-weight: 700; color: %1; background: transparent; }\n"
                        "QScrollArea[role=\"codeBlock\"] { background: %2; border: none; border-radius: 8px; }\n"
                        "QScrollArea[role=\"codeBlock\"] > QWidget > QWidget { background: transparent; }\n"
                        "QLabel[role=\"code\"] { font-family: \"Fira Code\", \"%3\"; font-size: 11px; background: transparent;"
                        " padding: 8px; }\n")
             .arg(css(c.onSurfaceVariant), css(c.dark ? withAlpha(Qt::white, 0.06) : withAlpha(Qt::black, 0.05)),
                  LumenoTheme::monoFont());
    s += QStringLiteral("QLabel[role=\"chatWarning\"] { font-size: 11.5px; color: %1; background: transparent; }\n")
             .arg(css(WorkspaceColors::assistantWarning()));
    // Qt drops a radius larger than half the side, so the send button needs at least 40px each way
    // to keep its radius of 20 and is a full circle at exactly that size.
    s += QStringLiteral("QPlainTextEdit[role=\"chatInput\"] { border-radius: 20px; padding: 6px 12px; }\n"
                        "QToolButton[role=\"sendButton\"] { background: %1; border: none; border-radius: 20px; }\n"
                        "QToolButton[role=\"sendButton\"]:hover { background: %2; }\n"
                        "QToolButton[role=\"sendButton\"]:disabled { background: %3; }\n")
             .arg(css(c.primary), css(c.primary.lighter(125)), css(c.outlineVariant));
    s += QStringLiteral("QWidget[role=\"chatList\"] { background: transparent; }\n");
    // Tied to the appBar property rather than to the chat, so this reaches tool buttons in every
    // widget that sets it, at any depth.
    s += QStringLiteral("QWidget[appBar=\"true\"] QToolButton { background: transparent; }\n"
                        "QWidget[appBar=\"true\"] QToolButton:hover { background: %1; }\n")
             .arg(css(c.surfaceVariant));
    return s;
}

// Covers the file dashboard and also shared pieces: every QMenu, the dialog panel and the add
// sheet. The add sheet reuses the picker's "sheet" and "sheetHandle" roles; the extra surface
// property makes these selectors more specific, so they win over the picker's colours. Dropping it
// would recolour the mounted-site sheet too.
QString dashboardRules(const ThemeData &t)
{
    const ColorScheme &c = t.colors;
    QString s;
    // App bar mark, bottom tab bar, floating add button, drive rows' header.
    const QColor red = WorkspaceColors::danger();
    // A copy is changed because the scheme is const. The tint, 18% on dark and 12% on light, marks
    // the selected tab and fills the circle of the empty state.
    QColor faintPrimary = c.primary;
    faintPrimary.setAlphaF(c.dark ? 0.18f : 0.12f);
    s += QStringLiteral("QLabel#appMark { background: %1; border-radius: 10px; }\n"
                        "QLabel[role=\"appBarTitle\"] { font-size: 17px; font-weight: 700; }\n")
             .arg(css(c.primary));
    // The selected look hangs on :checked, so the tab buttons must be checkable. Their fill is the
    // faint tint, which lets the bar's own background through.
    s += QStringLiteral("QWidget#tabBar { background: %1; border-top: 1px solid %2; }\n"
                        "QToolButton[role=\"navTab\"] { color: %3; font-size: 12px; padding: 6px; border-radius: 12px; }\n"
                        "QToolButton[role=\"navTab\"]:checked { color: %4; font-weight: 600; background: %5; }\n")
             .arg(css(t.appBarBackground), css(c.outlineVariant), css(c.onSurfaceVariant), css(c.primary), css(faintPrimary));
    // A radius of 28 needs a button of at least 56px each way; on a smaller one Qt would draw
    // square corners.
    s += QStringLiteral("QToolButton[variant=\"fab\"] { background: %1; border: none; border-radius: 28px; }\n"
                        "QToolButton[variant=\"fab\"]:hover { background: %2; }\n")
             .arg(css(c.primary), css(c.primary.lighter(115)));
    // The badge is primary by default. With warn set to true the longer selector wins and turns it
    // red, while the size and spacing still come from the first rule.
    s += QStringLiteral("QLabel[role=\"siteName\"] { font-size: 15px; font-weight: 600; }\n"
                        "QLabel[role=\"planBadge\"] { font-size: 12px; font-weight: 800; letter-spacing: 1px; color: %1; }\n"
                        "QLabel[role=\"planBadge\"][warn=\"true\"] { color: %2; }\n"
                        "QPushButton[compact=\"true\"] { padding: 2px 8px; }\n")
             .arg(css(c.primary), css(red));
    // The current crumb is named a second time with :disabled, so that it keeps its strong text
    // colour when it cannot be clicked and does not take on a general disabled style.
    s += QStringLiteral("QPushButton[role=\"crumb\"] { background: transparent; border: none; padding: 4px 6px;"
                        " font-weight: 500; color: %1; border-radius: 6px; }\n"
                        "QPushButton[role=\"crumb\"]:hover { background: %2; }\n"
                        "QPushButton[role=\"crumb\"][current=\"true\"], QPushButton[role=\"crumb\"][current=\"true\"]:disabled"
                        " { color: %3; font-weight: 700; }\n"
                        "QScrollArea#breadcrumb, QWidget#crumbRow { background: transparent; }\n")
             .arg(css(c.primary), css(c.surfaceVariant), css(c.onSurface));
    // The radius of 44 makes a full circle when the label is 88px square.
    s += QStringLiteral("QListView#driveList { background: transparent; }\n"
                        "QLabel#emptyCircle { background: %1; border-radius: 44px; }\n")
             .arg(css(faintPrimary));
    // Red and white are fixed for both themes. The hover colour raises the red's HSV value by 12%,
    // from 220 to about 246.
    s += QStringLiteral("QPushButton[variant=\"alert\"] { background: %1; color: white; border: none; padding: 12px 18px; }\n"
                        "QPushButton[variant=\"alert\"]:hover { background: %2; }\n")
             .arg(css(red), css(red.lighter(112)));
    // Menu texts take the palette's colour, so an entry may carry its own (a red Delete).
    s += QStringLiteral("QMenu { background: %1; border: 1px solid %2; border-radius: 8px; padding: 4px; }\n"
                        "QMenu::item { padding: 7px 24px 7px 10px; border-radius: 6px; }\n"
                        "QMenu::item:selected { background: %3; }\n")
             .arg(css(t.cardColor), css(c.outlineVariant), css(c.surfaceVariant));

    // Panels over a dimmed window: centred dialogs, and the add sheet in the surface colour.
    s += QStringLiteral("QWidget#dialogPanel { background: %1; border-radius: 16px; }\n"
                        "QFrame[kivRole=\"sheet\"][surface=\"true\"] { background: %2; }\n"
                        "QFrame[kivRole=\"sheet\"][surface=\"true\"] QFrame[kivRole=\"sheetHandle\"] { background: %3; }\n"
                        "QPushButton[role=\"sheetEntry\"] { text-align: left; background: transparent; border: none;"
                        " padding: 14px 12px; font-weight: 500; color: %4; border-radius: 10px; }\n"
                        "QPushButton[role=\"sheetEntry\"]:hover, QPushButton[role=\"sheetEntry\"]:focus { background: %5; }\n")
             .arg(css(t.cardColor), css(c.surface), css(c.outline), css(c.onSurface), css(c.surfaceVariant));
    // Arguments go in by placeholder number, not by place in the text: %3 stands first here yet
    // takes the third argument, the font. The size is in points, so it follows the screen's
    // resolution, unlike the pixel sizes elsewhere.
    s += QStringLiteral("QPlainTextEdit[role=\"editor\"] { font-family: \"%3\"; font-size: 13pt; background: %1;"
                        " border: 1px solid rgba(128,128,128,0.25); border-radius: 12px; padding: 10px; }\n"
                        "QLabel#pictureTile { background: %2; border-radius: 20px; }\n")
             .arg(c.dark ? QStringLiteral("#242424") : QStringLiteral("#FAFAFA"),
                  c.dark ? QStringLiteral("#242424") : QStringLiteral("#F8F9FA"), LumenoTheme::monoFont());
    return s;
}

} // namespace

// The order counts: where two selectors are equally specific, Qt takes the later rule, so the
// dashboard block can override the three before it.
QString workspaceStyleSheet(const ThemeData &theme)
{
    return pickerRules(theme) + connectTabRules(theme) + chatRules(theme) + dashboardRules(theme);
}
