/*
 * Hands out one-shot timers through a replaceable factory: start() uses the installed starter if
 * there is one, and otherwise wraps a QTimer.
 */
#include "common/cancellable_timer.h"

#include <QTimer>

namespace {

class QtCancellableTimer : public CancellableTimer {
public:
    QtCancellableTimer(std::chrono::milliseconds after, std::function<void()> onFire)
    {
        m_timer.setSingleShot(true);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, std::move(onFire));
        m_timer.start(after);
    }
    void cancel() override { m_timer.stop(); }

private:
    // Held by value, so destroying the wrapper stops the timer and onFire can no longer run.
    QTimer m_timer;
};

CancellableTimer::Starter &starter()
{
    static CancellableTimer::Starter current;
    return current;
}

} // namespace

std::unique_ptr<CancellableTimer> CancellableTimer::start(std::chrono::milliseconds after, std::function<void()> onFire)
{
    // An empty std::function tests false, which selects the real timer.
    if (starter())
        return starter()(after, std::move(onFire));
    return std::make_unique<QtCancellableTimer>(after, std::move(onFire));
}

void CancellableTimer::setStarter(Starter replacement)
{
    starter() = std::move(replacement);
}
