/*
 * Maps each LoginProvider value to a fixed text, so google gives "LoginProvider.google"; a value
 * outside the four enumerators yields a null QString.
 */
#include "services/login_provider.h"

QString toString(LoginProvider provider)
{
    switch (provider) {
    case LoginProvider::custom: return QStringLiteral("LoginProvider.custom");
    case LoginProvider::facebook: return QStringLiteral("LoginProvider.facebook");
    case LoginProvider::google: return QStringLiteral("LoginProvider.google");
    case LoginProvider::apple: return QStringLiteral("LoginProvider.apple");
    }
    return QString();
}
