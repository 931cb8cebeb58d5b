/*
 * Both functions read the current theme on each call and ignore the widget.
 */
#include "utils/extensions.h"

#include "theme/lumeno_theme.h"

namespace ThemeExt {

QColor primary(const QWidget *)
{
    return LumenoTheme::current().colors.primary;
}

QColor surface(const QWidget *)
{
    return LumenoTheme::current().colors.surface;
}

} // namespace ThemeExt
