/*
 * Fills the settings from the build's compile-time macros; current() copies them once into a
 * single mutable instance that callers share.
 */
#include "build_settings_values.h"

#include "build_settings.h"

BuildSettings BuildSettings::compiled()
{
    return {QStringLiteral(KIV_BUILD_API_HOST), QStringLiteral(KIV_BUILD_LEGACY_API_HOST),
            QStringLiteral(KIV_BUILD_DEFAULT_WEBDAV_ENDPOINT), QStringList{KIV_BUILD_FREE_DOMAIN_SUFFIXES}};
}

BuildSettings &BuildSettings::current()
{
    static BuildSettings settings = compiled();
    return settings;
}
