#pragma once
#include "fake_peers/rclone_webdav_server.h"

#include <QString>
#include <memory>

// One site's drive in the sandbox: a folder filled with a small demo site, served by
// `rclone serve webdav` on a loopback port the system chooses. The one user it accepts (the
// site's domain) and its token live in an htpasswd file, which rclone reads again when it
// changes: replacing the credentials ends the old ones at once, as a new token does.
class SandboxDrive {
public:
    // `folder` is created and filled; the htpasswd file sits beside it.
    SandboxDrive(QString folder, QString siteTitle);

    // False, with `error`, when the folder cannot be written or rclone does not come up.
    bool start(const QString &user, const QString &token, QString *error);
    // Replaces the accepted user and token (a new token, or a site moved to another domain).
    bool setCredentials(const QString &user, const QString &token);

    QString url() const { return m_server ? m_server->url() : QString(); }
    QString folder() const { return m_folder; }

private:
    QString m_folder;
    QString m_siteTitle;
    QString m_htpasswd;
    std::unique_ptr<RcloneWebdavServer> m_server;
};

// Writes the demo site into `folder`: index.html, a style sheet, a script, a Markdown file, an
// image, and the platform's read-only "lumeno" folder with its document.
bool writeDemoSite(const QString &folder, const QString &siteTitle);
