#pragma once
#include "app_export.h"

#include <QString>
#include <functional>

class QPushButton;
class QWidget;

// Pieces of the alert dialogs (see AdaptiveAlertDialog).

// An action of an alert dialog: a text button whose press runs `onPressed`. The default action
// is bold and answers the Return key; a destructive one is red.
KIV_APP_EXPORT QPushButton *adaptiveDialogAction(const QString &label, std::function<void()> onPressed,
                                                 bool isDefaultAction = false, bool isDestructiveAction = false);

// Puts a text field on a transparent layer so it sits in an alert dialog like in any form;
// nothing else about the field changes. The layer owns the field.
KIV_APP_EXPORT QWidget *adaptiveDialogContent(QWidget *field);
