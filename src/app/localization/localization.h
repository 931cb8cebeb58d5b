#pragma once
#include "app_export.h"

#include <QLocale>
#include <QString>

class QWidget;

// The texts of the app in one language. Screens take theirs with S::of(this) when they build
// or act, so they follow the language of the root view.
class KIV_APP_EXPORT S {
public:
    explicit S(const QLocale &locale);

    // The S of the root view's language; English while there is no root view.
    static S of(const QWidget *context);

    // The key's text in this language, else its English text, else an empty text.
    QString get(const QString &key) const;

    const QLocale &locale() const { return m_locale; }
    // The table language this S reads: the locale's language code alone.
    const QString &languageCode() const { return m_languageCode; }

private:
    QLocale m_locale;
    QString m_languageCode;
};
