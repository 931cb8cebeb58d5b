#pragma once
#include <QColor>

// The workspace screens' fixed colours: they keep their look whatever the app's theme.
namespace WorkspaceColors {
inline QColor success() { return QColor(0xFF16A34A); }
inline QColor accent() { return QColor(0xFF3EABDF); }
inline QColor warning() { return QColor(0xFFD97706); }
inline QColor danger() { return QColor(0xFFDC2626); }
// The assistant's warnings: orange, brighter than the amber warning.
inline QColor assistantWarning() { return QColor(0xFFFF9800); }
inline QColor backdropTop() { return QColor(0xFF1A1A2E); }
inline QColor backdropBottom() { return QColor(0xFF2D2B55); }
// Icons and text on the dark backdrop.
inline QColor onBackdrop() { return QColor(255, 255, 255); }
inline QColor onBackdropPale() { return QColor(255, 255, 255, 178); }
inline QColor cardInk() { return QColor(0xFF111827); }
inline QColor cardInkPale() { return QColor(0xFF6B7280); }
// The colour laid thinly over a background (badges, chips, hover).
inline QColor tinted(QColor color, int alpha)
{
    color.setAlpha(alpha);
    return color;
}
}
