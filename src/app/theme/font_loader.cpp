#include "theme/font_loader.h"

#include <QDir>
#include <QFontDatabase>

namespace FontLoader {

void ensureLoaded()
{
    static bool loaded = false;
    if (loaded)
        return;
    loaded = true;
    const QStringList files = QDir(QStringLiteral(":/fonts")).entryList({QStringLiteral("*.woff")}, QDir::Files);
    for (const QString &file : files) {
        if (QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/") + file) < 0)
            qWarning("Could not load the bundled typeface %s", qUtf8Printable(file));
    }
}

} // namespace FontLoader
