#include "main_kiv.h"

#include "bootstrap.h"
#include "flavors.h"
#include "platform/launch_at_login_service.h"

#include <engine/engine.h>

#include <QLabel>
#include <QVBoxLayout>

// Stands in for the site workspace until it arrives.
KivMainContainer::KivMainContainer(QWidget *parent) : QWidget(parent)
{
    setProperty("keepAlive", true);
    setObjectName(QStringLiteral("screen"));
    setAttribute(Qt::WA_StyledBackground);
    auto *layout = new QVBoxLayout(this);
    auto *label = new QLabel(QStringLiteral("Your sites"), this);
    label->setProperty("role", "title");
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
}

namespace kiv {

QCoro::Task<> main()
{
    EngineBinding::ensureInitialized();
    FlavorValues values;
    values.appName = QStringLiteral("Lumeno Kiv");
    values.cloudOptions = FirebaseConfigs::kiv();
    values.mainContainer = new KivMainContainer();
    FlavorConfig::initialize(std::move(values));
    LaunchAtLoginService::setup();
    co_await bootstrap();
}

} // namespace kiv

void kiv_app_entry()
{
    // Runs on: the task lives on in its coroutine frame after this returns.
    kiv::main();
}
