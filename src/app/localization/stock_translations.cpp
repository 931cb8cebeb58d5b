/*
 * Installs Qt's translations of its own standard texts and swaps them when the app's language
 * changes, keeping at most one translator of its own installed.
 */
#include "localization/stock_translations.h"

#include "localization/app_locale.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QPointer>
#include <QTranslator>

namespace {

// The application object owns the translator and may delete it first; the guarded pointer then
// reads null, which prevents a second delete.
QPointer<QTranslator> &installed()
{
    static QPointer<QTranslator> translator;
    return translator;
}

void loadForAppLocale()
{
    StockTranslations::load(QLocale(AppLocale::instance().current().name()));
}

} // namespace

QString StockTranslations::folder()
{
    return QLibraryInfo::path(QLibraryInfo::TranslationsPath);
}

bool StockTranslations::load(const QLocale &locale)
{
    if (installed()) {
        QCoreApplication::removeTranslator(installed());
        delete installed().data();
    }
    // Qt's built-in texts are English, and the old translator is gone by now, so switching to
    // English needs no file and still returns false.
    if (locale.language() == QLocale::English || !QCoreApplication::instance())
        return false;

    auto translator = new QTranslator(QCoreApplication::instance());
    // The full locale first (zh_TW, pt_BR), then the language alone, whose default region
    // Qt picks (pt gives pt_BR, the one Portuguese file Qt ships).
    const bool found = translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"), folder())
        || translator->load(QLocale(locale.language()), QStringLiteral("qtbase"), QStringLiteral("_"), folder());
    if (!found) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    installed() = translator;
    return true;
}

void StockTranslations::followAppLocale()
{
    static bool following = false;
    // Repeated calls must not connect again, or each change would load the files several times.
    if (!following) {
        following = true;
        QObject::connect(&AppLocale::instance(), &AppLocale::changed, &AppLocale::instance(), &loadForAppLocale);
    }
    loadForAppLocale();
}
