/*
 * Answers "getAll" with the program's name, package name, version and build number. The values are
 * fixed at build time, partly by macros, so each request gets the same map.
 */
#include "native/plugins/package_info_plugin.h"

#include "build_settings.h"

#include <QCoreApplication>

void PackageInfoPlugin::registerWithRegistrar(PluginRegistrar *registrar)
{
    registrar->adopt(new PackageInfoPlugin(registrar->messenger()));
}

PackageInfoPlugin::PackageInfoPlugin(BinaryMessenger *messenger, QObject *parent)
    : QObject(parent), m_channel(QStringLiteral("lumeno_kiv/package_info"), messenger)
{
    m_channel.setMethodCallHandler([](const MethodCall &call, std::unique_ptr<MethodResult> result) {
        if (call.method != "getAll") {
            result->notImplemented();
            return;
        }
        // QStringLiteral takes only literals, so both macros must expand to string literals; the
        // version also serves as the build number.
        result->success(QVariantMap{
            {QStringLiteral("appName"), QStringLiteral("Lumeno Kiv")},
            {QStringLiteral("packageName"), QStringLiteral(KIV_BUILD_CLOUD_BUNDLE_ID)},
            {QStringLiteral("version"), QStringLiteral(KIV_BUILD_APP_VERSION)},
            {QStringLiteral("buildNumber"), QStringLiteral(KIV_BUILD_APP_VERSION)},
        });
    });
}
