#include "theme/font_loader.h"

#include <QDir>
#include <QFontDatabase>
#include <mutex>

#ifdef Q_OS_LINUX
#include <dlfcn.h>
#endif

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

void prepareSystemFonts()
{
#ifdef Q_OS_LINUX
    // Reading fontconfig's configuration is most of the font database's first use. The toolkit
    // has fontconfig loaded already, so it is found at run time and the build needs nothing
    // of it. fontconfig keeps one set-up for the process (a thread that asks while another is
    // still making it makes its own and throws it away).
    using Init = int (*)();
    if (auto init = reinterpret_cast<Init>(dlsym(RTLD_DEFAULT, "FcInit")))
        init();
#endif
}

} // namespace FontLoader
