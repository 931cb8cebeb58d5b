#include "localization/localization.h"

#include "common/global_keys.h"
#include "localization/app_locale.h"
#include "localization/localization_table.h"
#include "localization/s_delegate.h"

S::S(const QLocale &locale)
    // QLocale names the language by its current ISO code (he for iw, id for in); region and
    // script play no part in the lookup.
    : m_locale(locale), m_languageCode(QLocale::languageToCode(locale.language()))
{
}

S S::of(const QWidget *)
{
    // Every screen of the app lives under the root view, whose language is the app's.
    if (!GlobalKeys::scaffoldMessengerKey())
        return S(QLocale(QLocale::English));
    return SDelegate::load(QLocale(AppLocale::instance().current().name()));
}

QString S::get(const QString &key) const
{
    const LocalizationTable &table = LocalizationTable::instance();
    if (auto text = table.text(m_languageCode, key))
        return *text;
    return table.text(QStringLiteral("en"), key).value_or(QString());
}
