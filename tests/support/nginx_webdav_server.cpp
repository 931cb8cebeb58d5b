/*
 * Runs nginx as a child process that serves a private temporary folder over WebDAV with Basic
 * authentication. start() prepares the served folder and the users file once, then hands
 * startOnce() to startOnAFreePort(). An attempt takes a port, writes the configuration, launches
 * nginx and waits until that process listens. A failed attempt leaves its reason in m_error, where
 * start() looks for a port clash.
 */
#include "support/nginx_webdav_server.h"

#include "support/child_process.h"
#include "support/free_port.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

namespace {

// A newly created file is readable by its owner alone, as the users file holds a password. A short
// write counts as failure, and the file is closed on return, before nginx reads it.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner) && file.write(bytes) == bytes.size();
}

} // namespace

NginxWebdavServer::NginxWebdavServer() = default;

NginxWebdavServer::~NginxWebdavServer()
{
    if (m_process)
        stopChild(*m_process);
}

QString NginxWebdavServer::program()
{
    // Given a list of folders, findExecutable() searches those instead of PATH, which often lacks
    // the sbin folders for ordinary users.
    return QStandardPaths::findExecutable(QStringLiteral("nginx"), {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/local/sbin")});
}

QString NginxWebdavServer::davExtModule()
{
    return QStringLiteral("/usr/lib/nginx/modules/ngx_http_dav_ext_module.so");
}

QString NginxWebdavServer::missing()
{
    if (program().isEmpty() || !QFileInfo::exists(davExtModule()))
        return QStringLiteral("nginx with libnginx-mod-http-dav-ext is not installed (scripts/install-deps.sh installs it)");
    return {};
}

QString NginxWebdavServer::url() const
{
    return QStringLiteral("http://127.0.0.1:%1/").arg(m_port);
}

bool NginxWebdavServer::start()
{
    m_error = missing();
    if (!m_error.isEmpty())
        return false;
    const QString temp = m_dir.path();
    // The {PLAIN} mark tells nginx that the password follows in clear text, so no hash has to be
    // made.
    if (!QDir().mkpath(rootDir()) || !writeFile(m_dir.filePath(QStringLiteral("users")), (user() + QStringLiteral(":{PLAIN}") + password() + u'\n').toUtf8())) {
        m_error = QStringLiteral("cannot prepare nginx's folder");
        return false;
    }
    return startOnAFreePort([this] { return startOnce(); },
                            [this] { return m_error.contains(QStringLiteral("Address already in use")); });
}

bool NginxWebdavServer::startOnce()
{
    if (m_process)
        stopChild(*m_process);
    const QString temp = m_dir.path();
    m_port = freePort();
    // The optional %5 block is a regular-expression location, which nginx prefers to the plain
    // prefix "/". With m_refusesDotNames set, /a/.b/c matches it and is denied without reaching
    // the WebDAV rules; otherwise %5 becomes empty.
    const QString config = QStringLiteral(
        "load_module %1;\n"
        "daemon off;\nmaster_process off;\npid %2/nginx.pid;\nerror_log %2/error.log;\n"
        "events { worker_connections 64; }\n"
        "http {\n"
        "  access_log off;\n"
        "  client_body_temp_path %2/body; proxy_temp_path %2/proxy; fastcgi_temp_path %2/fastcgi;\n"
        "  uwsgi_temp_path %2/uwsgi; scgi_temp_path %2/scgi;\n"
        "  client_max_body_size 0;\n"
        "  server {\n"
        "    listen 127.0.0.1:%3;\n"
        "    root %4;\n"
        "%5"
        "    location / {\n"
        "      auth_basic \"drive\";\n"
        "      auth_basic_user_file %2/users;\n"
        "      dav_methods PUT DELETE MKCOL COPY MOVE;\n"
        "      dav_ext_methods PROPFIND OPTIONS;\n"
        "      dav_access user:rw group:r all:r;\n"
        "      create_full_put_path on;\n"
        "    }\n"
        "  }\n"
        "}\n").arg(davExtModule(), temp).arg(m_port).arg(rootDir(), m_refusesDotNames ? QStringLiteral("    location ~ /\\. { deny all; }\n") : QString());
    const QString configPath = m_dir.filePath(QStringLiteral("nginx.conf"));
    if (!writeFile(configPath, config.toUtf8())) {
        m_error = QStringLiteral("cannot write ") + configPath;
        return false;
    }
    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    m_process->start(program(), {QStringLiteral("-p"), temp, QStringLiteral("-c"), configPath, QStringLiteral("-e"),
                                      temp + QStringLiteral("/error.log")});
    if (!m_process->waitForStarted(5000)) {
        m_error = m_process->errorString();
        return false;
    }
    // 200 rounds of 25 ms give nginx about 5 seconds; the loop ends sooner when the process does.
    for (int i = 0; i < 200 && m_process->state() == QProcess::Running; ++i) {
        if (listensOn(m_process->processId(), m_port))
            return true;
        m_process->waitForFinished(25);
    }
    m_process->waitForFinished(100);
    // start() searches this text for the port clash. An nginx that still runs without listening
    // stays in m_process until the next startOnce() or the destructor stops it.
    m_error = QStringLiteral("nginx did not come up: ") + QString::fromLocal8Bit(m_process->readAll());
    return false;
}
