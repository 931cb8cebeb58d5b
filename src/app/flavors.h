#pragma once
#include "app_export.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>
#include <stdexcept>

enum class AppFlavor { consumer, pos, pay, kiv };
KIV_APP_EXPORT QString toString(AppFlavor flavor);

// The cloud project's options. This edition never initialises the cloud project with them;
// they only travel inside FlavorValues.
struct KIV_APP_EXPORT FirebaseConfigs {
    QString apiKey;
    QString appId;
    QString messagingSenderId;
    QString projectId;
    QString authDomain;
    QString databaseUrl;
    QString storageBucket;
    QString measurementId;
    QString bundleId;

    static const FirebaseConfigs &kiv();
};

struct KIV_APP_EXPORT FlavorValues {
    QString appName;
    FirebaseConfigs cloudOptions;
    // The one home view of the signed-in user; the root view and every sign-in show it. The
    // configuration that holds it owns it: it goes with the configuration, or when the
    // application quits, whether it was ever shown or not.
    QPointer<QWidget> mainContainer;
};

class KIV_APP_EXPORT FlavorConfig {
public:
    ~FlavorConfig();
    FlavorConfig(const FlavorConfig &) = delete;
    FlavorConfig &operator=(const FlavorConfig &) = delete;

    static void initialize(FlavorValues values);
    // Raises "FlavorConfig not initialized" before initialize().
    static FlavorConfig &instance();
    static bool socialLoginAllowed();
    // For tests: a configuration of another edition, or none.
    static void setForTest(AppFlavor flavor, FlavorValues values);
    static void resetForTest();

    AppFlavor flavor() const { return m_flavor; }
    const FlavorValues &values() const { return m_values; }

private:
    FlavorConfig(AppFlavor flavor, FlavorValues values);
    AppFlavor m_flavor;
    FlavorValues m_values;
};
