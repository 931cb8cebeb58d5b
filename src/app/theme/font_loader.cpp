#include "theme/font_loader.h"

#include <QDir>
#include <QFontDatabase>
#include <mutex>

namespace FontLoader {

void ensureLoaded()
{
    // The engine may run this on its loading thread while the UI thread starts up.
    static std::once_flag loaded;
    std::call_once(loaded, [] {
        const QStringList files = QDir(QStringLiteral(":/fonts")).entryList({QStringLiteral("*.woff")}, QDir::Files);
        for (const QString &file : files) {
            if (QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/") + file) < 0)
                qWarning("Could not load the bundled typeface %s", qUtf8Printable(file));
        }
        // Listing the system's fonts is most of the cost of the first text laid out: done here,
        // once, after the last typeface was added (each addition starts the list afresh).
        QFontDatabase::families();
    });
}

} // namespace FontLoader
