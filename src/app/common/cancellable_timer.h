#pragma once
#include "app_export.h"

#include <chrono>
#include <functional>
#include <memory>

// A one-shot timer that can be cancelled. Destroying it cancels it too. How timers start can
// be replaced, so tests fire them by hand instead of waiting.
class KIV_APP_EXPORT CancellableTimer {
public:
    using Starter =
        std::function<std::unique_ptr<CancellableTimer>(std::chrono::milliseconds after, std::function<void()> onFire)>;

    virtual ~CancellableTimer() = default;
    virtual void cancel() = 0;

    static std::unique_ptr<CancellableTimer> start(std::chrono::milliseconds after, std::function<void()> onFire);
    // An empty starter puts back the real timer.
    static void setStarter(Starter starter);
};
