/*
 * Mounts a mounted site again with newly resolved credentials and returns a std::exception as
 * text.
 */
#include "screens/kiv/kiv_site_remount.h"

#include "services/cloud_drive_service.h"
#include "services/desktop_mount_service.h"
#include "utils/diagnostics.h"

QCoro::Task<std::optional<QString>> remountSiteIfMounted(QString pageId)
{
    // A site that is not mounted is no failure: the result is empty, as after success.
    if (!DesktopMountService::instance().isMountedPage(pageId))
        co_return std::nullopt;
    try {
        const DriveCredentials credentials = co_await CloudDriveService::resolve(pageId);
        co_await DesktopMountService::instance().mountSite(credentials);
    } catch (const std::exception &e) {
        co_return Diagnostics::errorText(e);
    }
    co_return std::nullopt;
}
