#pragma once
// The drives that tests behind a proxy write to: rclone's and nginx's WebDAV servers on loopback,
// each where it is installed.
#include "support/nginx_webdav_server.h"
#include "support/rclone_webdav_server.h"

#include <QHash>
#include <QString>
#include <memory>

class LoopbackDrives {
public:
    struct Drive {
        QString user;
        QString password;
        QString root;
        quint16 port = 0;
    };

    // Starts each server that is installed; false, with errorText(), when one does not come up.
    bool start();
    QString errorText() const { return m_error; }
    // Why the drive of that name ("rclone" or "nginx") cannot run here; empty when it can.
    QString unavailable(const QString &name) const;
    Drive drive(const QString &name) const { return m_drives.value(name); }

private:
    std::unique_ptr<RcloneWebdavServer> m_rclone;
    std::unique_ptr<NginxWebdavServer> m_nginx;
    QHash<QString, Drive> m_drives;
    QString m_error;
};
