#pragma once
#include <QDateTime>
#include <QString>

// One entry of a folder listing. `path` is the server's href, percent-decoded (and relative to
// the drive's root); callers hand it back unchanged to the other drive operations.
struct WebDAVItem {
    QString name;
    QString path;
    bool isDirectory = false;
    qint64 size = 0;
    QDateTime modified;
};

// The drive's usage.
struct WebDAVQuota {
    qint64 usedBytes = 0;
};
