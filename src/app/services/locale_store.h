#pragma once
#include "app_export.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <optional>

// A language of the app with an optional two-letter region.
struct KIV_APP_EXPORT AppLocaleId {
    QString languageCode;
    QString countryCode; // empty: none
    bool operator==(const AppLocaleId &) const = default;
    QString name() const { return countryCode.isEmpty() ? languageCode : languageCode + u'_' + countryCode; }
};

// The stored locale ("feed_locale", through the feed settings), read once at start.
class KIV_APP_EXPORT LocaleStore : public QObject {
    Q_OBJECT
public:
    static LocaleStore &instance();
    const std::optional<AppLocaleId> &locale() const { return m_locale; }
    QCoro::Task<> init();
    static std::optional<AppLocaleId> _parse(const std::optional<QString> &text);
    static const QStringList &supportedLanguages();
    void resetForTest() { m_locale.reset(); }

Q_SIGNALS:
    void changed();

private:
    std::optional<AppLocaleId> m_locale;
};
