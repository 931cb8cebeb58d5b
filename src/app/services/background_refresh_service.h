#pragma once
#include "app_export.h"

#include <QCoroTask>
#include <QString>
#include <QVariantMap>
#include <functional>

// Runs tasks while the application is in the background, for an edition that registers them.
// This edition has no runner and registers nothing.
class KIV_APP_EXPORT BackgroundTaskRunner {
public:
    // Gets the task's name and input data; answers whether the task succeeded.
    using TaskFunction = std::function<QCoro::Task<bool>(QString taskName, QVariantMap inputData)>;

    virtual ~BackgroundTaskRunner() = default;
    virtual void executeTask(TaskFunction task) = 0;
};

// The entry point a runner starts: hands it the feed-refresh task, which always reports
// success (a failure is printed, and the next run tries again).
KIV_APP_EXPORT void backgroundRefreshDispatcher(BackgroundTaskRunner &runner);

class KIV_APP_EXPORT BackgroundRefreshService {
public:
    // Fetches the first page of every home-feed tab the user can see, all at once, so the
    // replies land in the feed cache. Raises when the settings, the cached location or the
    // session cannot be read; the fetches themselves never fail.
    static QCoro::Task<> warmFeedCache();
};
