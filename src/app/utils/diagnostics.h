#pragma once
#include "app_export.h"

#include <QString>
#include <exception>

namespace Diagnostics {
// The text form of an error: the exception's own message.
KIV_APP_EXPORT QString errorText(const std::exception &error);
KIV_APP_EXPORT QString errorText(std::exception_ptr error);
// The call stack at this point, one frame a line (empty where the platform gives none).
KIV_APP_EXPORT QString stackTrace();
// Prints "<tag><error text>\n<stack trace>" on the debug console.
KIV_APP_EXPORT void printError(const char *tag, std::exception_ptr error);
}
