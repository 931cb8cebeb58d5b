#include "theme/font_loader.h"

#include <QDir>
#include <QFontDatabase>
#include <mutex>

namespace FontLoader {

void ensureLoaded()
{
    // The library's loading thread may be loading them while the UI thread asks.
    static std::once_flag loaded;
    std::call_once(loaded, [] {
        // Filtered by hand: a name filter would compile a pattern (and load its engine) for this.
        const QStringList files = QDir(QStringLiteral(":/fonts")).entryList(QDir::Files);
        for (const QString &file : files) {
            if (file.endsWith(QLatin1String(".woff")) && QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/") + file) < 0)
                qWarning("Could not load the bundled typeface %s", qUtf8Printable(file));
        }
    });
}

} // namespace FontLoader
