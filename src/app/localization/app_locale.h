#pragma once
#include "app_export.h"
#include "services/locale_store.h"

#include <QObject>
#include <QStringList>
#include <optional>

// The language the screens show: the stored locale, else the first of the system's preferred
// languages that the app supports, else English. The root view sets it when it builds.
class KIV_APP_EXPORT AppLocale : public QObject {
    Q_OBJECT
public:
    static AppLocale &instance();
    static AppLocaleId resolve(const std::optional<AppLocaleId> &stored, const QStringList &preferredLanguages);
    static QStringList systemPreferredLanguages();
    // Stands in for the system's preferred languages until reset with none.
    static void setSystemLanguagesForTest(std::optional<QStringList> languages);

    const AppLocaleId &current() const { return m_current; }
    void setCurrent(const AppLocaleId &locale);

Q_SIGNALS:
    void changed();

private:
    AppLocaleId m_current{QStringLiteral("en"), QString()};
};
