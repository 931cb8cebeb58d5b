/*
 * Keeps one process-wide configuration behind a static pointer, which initialize and the test
 * functions replace and instance reads. initialize has to run before instance, which throws
 * otherwise. The configuration also owns the home widget and deletes it when the application quits
 * or when the configuration itself goes, whichever comes first.
 */
#include "flavors.h"

#include "build_settings.h"

#include <QCoreApplication>

namespace {
std::unique_ptr<FlavorConfig> &current()
{
    static std::unique_ptr<FlavorConfig> config;
    return config;
}
} // namespace

QString toString(AppFlavor flavor)
{
    switch (flavor) {
    case AppFlavor::consumer: return QStringLiteral("AppFlavor.consumer");
    case AppFlavor::pos: return QStringLiteral("AppFlavor.pos");
    case AppFlavor::pay: return QStringLiteral("AppFlavor.pay");
    case AppFlavor::kiv: return QStringLiteral("AppFlavor.kiv");
    }
    return {};
}

const FirebaseConfigs &FirebaseConfigs::kiv()
{
    static const FirebaseConfigs options{
        QStringLiteral(KIV_BUILD_CLOUD_API_KEY),        QStringLiteral(KIV_BUILD_CLOUD_APP_ID),
        QStringLiteral(KIV_BUILD_CLOUD_MESSAGING_SENDER_ID), QStringLiteral(KIV_BUILD_CLOUD_PROJECT_ID),
        QStringLiteral(KIV_BUILD_CLOUD_AUTH_DOMAIN),    QStringLiteral(KIV_BUILD_CLOUD_DATABASE_URL),
        QStringLiteral(KIV_BUILD_CLOUD_STORAGE_BUCKET), QStringLiteral(KIV_BUILD_CLOUD_MEASUREMENT_ID),
        QStringLiteral(KIV_BUILD_CLOUD_BUNDLE_ID),
    };
    return options;
}

FlavorConfig::FlavorConfig(AppFlavor flavor, FlavorValues values) : m_flavor(flavor), m_values(std::move(values))
{
    // The configuration itself lives until the process ends, after the application object:
    // its home view goes when the application quits, while widgets can still be deleted.
    if (QCoreApplication *app = QCoreApplication::instance(); app && m_values.mainContainer)
        QObject::connect(app, &QCoreApplication::aboutToQuit, m_values.mainContainer,
                         [home = m_values.mainContainer] { delete home.data(); });
}

// After a normal quit the guarded pointer is already null and the delete does nothing. Without an
// application object the widget is left alone.
FlavorConfig::~FlavorConfig()
{
    if (QCoreApplication::instance())
        delete m_values.mainContainer.data();
}

void FlavorConfig::initialize(FlavorValues values)
{
    // The new configuration is built before reset destroys the old one together with its home
    // view. Passing the same widget again would therefore leave the new configuration with a null
    // pointer.
    current().reset(new FlavorConfig(AppFlavor::kiv, std::move(values)));
}

FlavorConfig &FlavorConfig::instance()
{
    if (!current())
        throw std::logic_error("FlavorConfig not initialized");
    return *current();
}

bool FlavorConfig::socialLoginAllowed()
{
    // Without a configuration the answer is yes; only the pos flavour refuses.
    return !current() || current()->flavor() != AppFlavor::pos;
}

void FlavorConfig::setForTest(AppFlavor flavor, FlavorValues values)
{
    current().reset(new FlavorConfig(flavor, std::move(values)));
}

void FlavorConfig::resetForTest()
{
    current().reset();
}
