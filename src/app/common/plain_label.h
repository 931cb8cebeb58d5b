#pragma once
#include "app_export.h"

#include <QString>

class QLabel;

// A label that shows its text as plain text, never as markup (texts from servers and users
// pass through it), with the theme's `role` when one is given.
KIV_APP_EXPORT QLabel *plainLabel(const QString &role = QString(), bool wrap = true);

// The same for the site picker's look, whose rules go by the property "kivRole".
KIV_APP_EXPORT QLabel *pickerLabel(const QString &text, const QString &kivRole, bool wrap);
