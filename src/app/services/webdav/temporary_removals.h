#pragma once
#include "app_export.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>
#include <chrono>

// The removals of our temporary files that run in the background, by request URL. Some drives
// fail a listing during which a file of the folder vanishes, so a listing waits a little for the
// removals in its folder first.
class KIV_APP_EXPORT TemporaryRemovals : public QObject {
    Q_OBJECT
public:
    void begin(const QString &url);
    void end(const QString &url);

    // Waits until no removal runs in the folder of `folderUrl` (which ends with "/"), for at most
    // `bound`.
    QCoro::Task<> settle(QString folderUrl, std::chrono::milliseconds bound);

Q_SIGNALS:
    void ended();

private:
    bool runsIn(const QString &folderUrl) const;

    QHash<QString, int> m_running;
};
