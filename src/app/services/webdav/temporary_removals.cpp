/*
 * Counts the running removals per URL and lets a coroutine wait until none is left directly in a
 * folder. Each begin() needs its own end(), whose signal wakes the waiting coroutines to look at
 * the counts again.
 */
#include "services/webdav/temporary_removals.h"

#include <QCoroSignal>
#include <QDeadlineTimer>

void TemporaryRemovals::begin(const QString &url)
{
    ++m_running[url];
}

void TemporaryRemovals::end(const QString &url)
{
    const auto it = m_running.find(url);
    if (it == m_running.end())
        return;
    if (--it.value() == 0)
        m_running.erase(it);
    Q_EMIT ended();
}

bool TemporaryRemovals::runsIn(const QString &folderUrl) const
{
    for (auto it = m_running.cbegin(); it != m_running.cend(); ++it) {
        const QString &url = it.key();
        // A further "/" after the folder means that the URL lies deeper, so "/a/b/c" does not hold
        // up "/a/".
        if (url.startsWith(folderUrl) && url.indexOf(QLatin1Char('/'), folderUrl.size()) < 0)
            return true;
    }
    return false;
}

QCoro::Task<> TemporaryRemovals::settle(QString folderUrl, std::chrono::milliseconds bound)
{
    // Fixed once, so that wake-ups for removals in other folders do not extend the wait.
    const QDeadlineTimer deadline(bound);
    while (runsIn(folderUrl) && !deadline.hasExpired())
        co_await qCoro(this, &TemporaryRemovals::ended, std::chrono::milliseconds(qMax<qint64>(1, deadline.remainingTime())));
}
