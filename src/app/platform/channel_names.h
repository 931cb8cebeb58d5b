/*
 * Keeps the channel names in one place as inline constants, which several source files can include
 * without duplicate definitions. Each text must match the program's registration exactly: changing
 * it on one side only leaves calls on that channel without a plug-in to answer them.
 */
#pragma once
// Names of the method channels App calls. The program registers its plug-ins under the
// same texts.
namespace ChannelNames {
inline constexpr const char *preferences = "lumeno_kiv/preferences";
inline constexpr const char *secureStore = "lumeno_kiv/secure_store";
inline constexpr const char *launchAtLogin = "lumeno_kiv/launch_at_login";
inline constexpr const char *packageInfo = "lumeno_kiv/package_info";
inline constexpr const char *urlOpener = "lumeno_kiv/url_opener";
inline constexpr const char *filePicker = "lumeno_kiv/file_picker";
inline constexpr const char *appleSignIn = "lumeno_kiv/apple_sign_in";
inline constexpr const char *googleSignIn = "lumeno_kiv/google_sign_in";
inline constexpr const char *facebookLogin = "lumeno_kiv/facebook_login";
inline constexpr const char *cloudIdentity = "lumeno_kiv/cloud_identity";
inline constexpr const char *pushMessaging = "lumeno_kiv/push_messaging";
}
