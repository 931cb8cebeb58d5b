#pragma once
#include "app_export.h"

#include <QColor>
#include <QString>
#include <chrono>
#include <optional>

class QWidget;
class SnackBar;

// How a screen reports an outcome: a floating snack bar that replaces the one on screen.
// Without a duration it stays 4 seconds for an error and 3 seconds otherwise; `isError` changes
// nothing else (callers pass their own red). Each gives the bar it showed, or null when there
// was no host to show it on.

// Shows on the host that encloses `context`: the root view, or the dialog or window the context
// sits in; anywhere else through the app-wide host.
KIV_APP_EXPORT SnackBar *showAppSnack(const QWidget *context, const QString &message,
                                      std::optional<QColor> background = std::nullopt,
                                      std::optional<std::chrono::milliseconds> duration = std::nullopt,
                                      bool isError = false);

// Shows on the app-wide host (the root view); nothing happens while there is no root view.
KIV_APP_EXPORT SnackBar *showGlobalSnack(const QString &message, std::optional<QColor> background = std::nullopt,
                                         std::optional<std::chrono::milliseconds> duration = std::nullopt,
                                         bool isError = false);

// Shows on the same host as showAppSnack but never hides a bar that is on screen: the new one
// follows it (and any queued before it), each for its own duration.
KIV_APP_EXPORT void queueAppSnack(const QWidget *context, const QString &message, std::chrono::milliseconds duration);
