/*
 * Checks a locale's language code alone against the supported list.
 */
#include "localization/s_delegate.h"

#include "services/locale_store.h"

bool SDelegate::isSupported(const QLocale &locale)
{
    return LocaleStore::supportedLanguages().contains(QLocale::languageToCode(locale.language()));
}
