#pragma once
#include <QProcess>

// Ends a program a test started: asked first, killed when it has not ended within 5 s.
inline void stopChild(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(2000);
    }
}
