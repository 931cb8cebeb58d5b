/*
 * Watches the whole application's events to time two moments of the start, printing a mark for
 * each at most once. The application object must exist before installIfAsked() is called with
 * tracing on, as the filter is installed on it and the Tracer becomes its child. The Tracer takes
 * itself off when the drawn mark finds the mapped one already out.
 */
#include "startup_trace.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <cstdio>
#include <ctime>

namespace {

void printMark(const char *name)
{
    // The clock is read before printing, so the output's own cost stays out of the mark. 2 s and 5
    // ns print as 2000000005.
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    std::printf("kiv-startup %s %lld\n", name, static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
    // Output into a pipe is otherwise held back in a buffer.
    std::fflush(stdout);
}

class Tracer : public QObject {
public:
    explicit Tracer(std::function<bool(const QWidget *)> isFirstScreen)
        : QObject(QCoreApplication::instance()), m_isFirstScreen(std::move(isFirstScreen))
    {
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!m_mapped && event->type() == QEvent::Expose) {
            // An expose event also comes when a window stops being exposed, so isExposed()
            // decides.
            auto *window = qobject_cast<QWindow *>(watched);
            if (window && window->isExposed()) {
                m_mapped = true;
                printMark("mapped");
            }
        } else if (!m_painted && event->type() == QEvent::Paint && watched->isWidgetType()
                   && m_isFirstScreen(static_cast<QWidget *>(watched))) {
            // Set before the timer fires, so another paint in between starts no second timer.
            m_painted = true;
            // The paint reaches the screen when the whole window's repaint has been flushed,
            // which is done before the event loop's next turn.
            QTimer::singleShot(0, this, [this] {
                printMark("drawn");
                if (m_mapped)
                    QCoreApplication::instance()->removeEventFilter(this);
            });
        }
        return false;
    }

private:
    std::function<bool(const QWidget *)> m_isFirstScreen;
    bool m_mapped = false;
    bool m_painted = false;
};

} // namespace

void StartupTrace::installIfAsked(std::function<bool(const QWidget *)> isFirstScreen)
{
    if (qEnvironmentVariableIsEmpty("KIV_STARTUP_TRACE"))
        return;
    QCoreApplication::instance()->installEventFilter(new Tracer(std::move(isFirstScreen)));
}
