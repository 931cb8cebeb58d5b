#include "native/login_item_service.h"

#import <Foundation/Foundation.h>
#import <ServiceManagement/ServiceManagement.h>

namespace {

class MainAppLoginItem : public LoginItemService {
public:
    LoginItemStatus status() override
    {
        if (@available(macOS 13.0, *)) {
            switch (SMAppService.mainAppService.status) {
            case SMAppServiceStatusEnabled: return LoginItemStatus::enabled;
            case SMAppServiceStatusRequiresApproval: return LoginItemStatus::requiresApproval;
            case SMAppServiceStatusNotFound: return LoginItemStatus::notFound;
            default: return LoginItemStatus::notRegistered;
            }
        }
        return LoginItemStatus::notRegistered;
    }

    std::optional<QString> registerMainApp() override
    {
        if (@available(macOS 13.0, *)) {
            NSError *error = nil;
            if ([SMAppService.mainAppService registerAndReturnError:&error])
                return std::nullopt;
            return QString::fromNSString(error.localizedDescription);
        }
        return QStringLiteral("unsupported");
    }

    std::optional<QString> unregisterMainApp() override
    {
        if (@available(macOS 13.0, *)) {
            NSError *error = nil;
            if ([SMAppService.mainAppService unregisterAndReturnError:&error])
                return std::nullopt;
            return QString::fromNSString(error.localizedDescription);
        }
        return QStringLiteral("unsupported");
    }
};

} // namespace

std::unique_ptr<LoginItemService> LoginItemService::createForSystem()
{
    return std::make_unique<MainAppLoginItem>();
}

bool LoginItemService::systemSupportsLoginItems()
{
    if (@available(macOS 13.0, *))
        return true;
    return false;
}
