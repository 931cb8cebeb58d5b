#pragma once
#include "app_export.h"

#include <QString>
#include <QStringList>

// The build's settings (backend hosts, default drive endpoint, free sub-domain suffixes).
// Tests may point them elsewhere in-process.
struct KIV_APP_EXPORT BuildSettings {
    QString apiHost;            // scheme and host, no trailing slash
    QString legacyApiHost;      // scheme and host of the older API, no trailing slash
    QString defaultWebdavEndpoint;
    QStringList freeDomainSuffixes;

    static BuildSettings &current();
    static BuildSettings compiled();
};
