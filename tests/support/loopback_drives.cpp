/*
 * Starts the installed WebDAV servers and keeps their access data by name. A drive is entered only
 * once its server is up, so start() has to run before unavailable() or drive() is asked.
 */
#include "support/loopback_drives.h"

#include <QUrl>

bool LoopbackDrives::start()
{
    if (!RcloneWebdavServer::rcloneProgram().isEmpty()) {
        RcloneWebdavServer::Options options;
        // Each test lays out its folder on disk; rclone is to see it at once.
        options.extraArgs = {QStringLiteral("--dir-cache-time"), QStringLiteral("0s")};
        m_rclone = std::make_unique<RcloneWebdavServer>(options);
        if (!m_rclone->start()) {
            m_error = m_rclone->errorText();
            return false;
        }
        m_drives.insert(QStringLiteral("rclone"), Drive{m_rclone->user(), m_rclone->password(), m_rclone->rootDir(), m_rclone->port()});
    }
    if (NginxWebdavServer::missing().isEmpty()) {
        m_nginx = std::make_unique<NginxWebdavServer>();
        if (!m_nginx->start()) {
            m_error = m_nginx->errorText();
            return false;
        }
        m_drives.insert(QStringLiteral("nginx"), Drive{m_nginx->user(), m_nginx->password(), m_nginx->rootDir(),
                                                       quint16(QUrl(m_nginx->url()).port())});
    }
    // Also reached when neither server is installed; callers learn that from unavailable().
    return true;
}

QString LoopbackDrives::unavailable(const QString &name) const
{
    if (m_drives.contains(name))
        return {};
    // Any name other than "nginx" gets the rclone text.
    return name == u"nginx" ? NginxWebdavServer::missing() : QStringLiteral("rclone is not installed");
}
