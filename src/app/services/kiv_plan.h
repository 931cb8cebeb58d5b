#pragma once
#include "app_export.h"

#include <QCborMap>
#include <QString>

// The storage plan of the signed-in account, as the plan-status reply gives it.
struct KIV_APP_EXPORT KivPlan {
    static constexpr qint64 defaultStorageBytes = 104857600; // 100 MiB

    QString plan = QStringLiteral("free");
    qint64 storageBytes = defaultStorageBytes;

    static KivPlan fromJson(const QCborMap &json);
    bool operator==(const KivPlan &) const = default;
};
