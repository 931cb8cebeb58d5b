#pragma once
#include "app_export.h"

#include <QString>

// How the user signs in: user name and password, or an identity from a provider.
enum class LoginProvider { custom, facebook, google, apple };

// "LoginProvider." followed by the value's name.
KIV_APP_EXPORT QString toString(LoginProvider provider);
