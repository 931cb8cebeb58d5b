/*
 * Runs through one constant table both to register the plug-ins and to list their keys, so the two
 * orders cannot drift apart. An entry pairs a key with a function that receives the registrar the
 * registry returns for that key. That function is either a plug-in's own registration or a lambda
 * that leads to notCalled().
 */
#include "native/register_generated_plugins.h"

#include "native/plugins/apple_sign_in_plugin.h"
#include "native/plugins/cloud_identity_plugin.h"
#include "native/plugins/facebook_login_plugin.h"
#include "native/plugins/file_picker_plugin.h"
#include "native/plugins/keychain_plugin.h"
#include "native/plugins/not_implemented_plugin.h"
#include "native/plugins/package_info_plugin.h"
#include "native/plugins/preferences_plugin.h"
#include "native/plugins/url_opener_plugin.h"

namespace {

// Kinds this edition registers but never calls answer not-implemented on their channel.
void notCalled(const char *channel, PluginRegistrar *registrar)
{
    NotImplementedPlugin::registerChannel(registrar, QString::fromLatin1(channel));
}

// The in-app web view takes its registrar when it is created, not in a registration call.
class InAppWebViewPlugin {
public:
    // The object lives only for the lambda call that creates it, so whatever must last has to be
    // held outside it. The `(void)` cast in the table keeps that statement an expression: without
    // it, `InAppWebViewPlugin(r);` would declare a variable named `r`.
    explicit InAppWebViewPlugin(PluginRegistrar *registrar) { notCalled("lumeno_kiv/in_app_web_view", registrar); }
};

// `registerWith` is a plain function pointer: the table's lambdas convert to it only as long as
// they capture nothing.
struct Registration {
    const char *key;
    void (*registerWith)(PluginRegistrar *);
};

const Registration kPlugins[] = {
    {"DeepLinksPlugin", [](PluginRegistrar *r) { notCalled("lumeno_kiv/deep_links", r); }},
    {"FacebookLoginPlugin", &FacebookLoginPlugin::registerWithRegistrar},
    {"FilePickerPlugin", &FilePickerPlugin::registerWithRegistrar},
    {"OpenSavePanelPlugin", [](PluginRegistrar *r) { notCalled("lumeno_kiv/open_save_panel", r); }},
    {"CloudIdentityPlugin", &CloudIdentityPlugin::registerWithRegistrar},
    {"CloudCorePlugin", [](PluginRegistrar *r) { notCalled("lumeno_kiv/cloud_core", r); }},
    {"PushMessagingPlugin", [](PluginRegistrar *r) { notCalled("lumeno_kiv/push_messaging", r); }},
    {"InAppWebViewPlugin", [](PluginRegistrar *r) { (void)InAppWebViewPlugin(r); }},
    {"KeychainPlugin", &KeychainPlugin::registerWithRegistrar},
    {"LocationPlugin", [](PluginRegistrar *r) { notCalled("lumeno_kiv/location", r); }},
    {"GoogleSignInPlugin", [](PluginRegistrar *r) { notCalled("lumeno_kiv/google_sign_in", r); }},
    {"PackageInfoPlugin", &PackageInfoPlugin::registerWithRegistrar},
    {"ShareSheetPlugin", [](PluginRegistrar *r) { notCalled("lumeno_kiv/share_sheet", r); }},
    {"PreferencesPlugin", &PreferencesPlugin::registerWithRegistrar},
    {"AppleSignInPlugin", &AppleSignInPlugin::registerWithRegistrar},
    {"SqlitePlugin", [](PluginRegistrar *r) { notCalled("lumeno_kiv/sqlite", r); }},
    {"UrlOpenerPlugin", &UrlOpenerPlugin::registerWithRegistrar},
    {"VideoPlayerPlugin", [](PluginRegistrar *r) { notCalled("lumeno_kiv/video_player", r); }},
};

} // namespace

void RegisterGeneratedPlugins(PluginRegistry *registry)
{
    // Goes in table order, `DeepLinksPlugin` first and `VideoPlayerPlugin` last. A registrar is
    // asked for just before its plug-in registers.
    for (const Registration &plugin : kPlugins)
        plugin.registerWith(registry->registrarForPlugin(QString::fromLatin1(plugin.key)));
}

// Needs no registry and registers nothing, so it can be called before or after the registration.
QStringList generatedPluginKeys()
{
    QStringList keys;
    for (const Registration &plugin : kPlugins)
        keys.append(QString::fromLatin1(plugin.key));
    return keys;
}
