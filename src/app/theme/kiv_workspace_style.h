#pragma once
#include <QString>

struct ThemeData;

// The style rules of the connect tab and the assistant chat, part of the application style
// sheet. Widgets pick them by dynamic property; colours that carry a meaning (red delete, green
// create, blue edit) are the same in both themes.
QString kivWorkspaceStyleSheet(const ThemeData &theme);
