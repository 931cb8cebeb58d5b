#pragma once
#include "app_export.h"

#include <QColor>
#include <QPalette>
#include <QString>

class QWidget;

struct KIV_APP_EXPORT ColorScheme {
    bool dark = false;
    QColor primary, onPrimary, primaryContainer, onPrimaryContainer;
    QColor secondary, onSecondary;
    QColor surface, onSurface, surfaceVariant, onSurfaceVariant;
    QColor background, onBackground;
    QColor error, onError;
    QColor outline, outlineVariant;
    QColor surfaceTint;
    QColor inverseSurface, onInverseSurface; // snack bars
    QColor destructive;                      // actions that delete or sign out

    // A scheme generated from a seed colour, before the theme's own overrides.
    static ColorScheme fromSeed(const QColor &seed, bool dark);
};

// The whole look of the application, produced once per theme: a palette and one application
// style sheet. Screens pick variants by dynamic property ("variant": primary, danger, text,
// tonal; "card"; "role": title, subtitle, caption, mono), never by inline colours.
struct KIV_APP_EXPORT ThemeData {
    ColorScheme colors;
    QColor appBarBackground;
    QColor appBarForeground;
    QColor scaffoldBackground;
    QColor cardColor;
    bool brandedButtons = false;
    QString fontFamily;

    QPalette palette() const;
    QString styleSheet() const;
};

class KIV_APP_EXPORT LumenoTheme {
public:
    static ThemeData light(const QColor &primary, const QColor &secondary, bool brandedButtons = false);
    static ThemeData dark();

    // The theme the root view applied last (the light theme of this build before that).
    static const ThemeData &current();
    static void apply(const ThemeData &theme);

    // A colour as the style sheets write it (#rrggbb, or rgba() with its alpha).
    static QString cssColor(const QColor &color);

    static QString bodyFont();
    static QString monoFont();
};
