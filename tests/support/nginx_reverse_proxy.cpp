/*
 * Runs nginx as a child process that relays loopback requests to one upstream port. start() checks
 * that nginx exists and hands startOnce() to startOnAFreePort(), with a second function that
 * recognises a port clash. An attempt takes a port, writes its configuration into the private
 * temporary folder, launches nginx and waits until that very process listens. m_error carries the
 * reason for a failure from startOnce() back to start() and the caller.
 */
#include "support/nginx_reverse_proxy.h"

#include "support/child_process.h"
#include "support/free_port.h"
#include "support/nginx_webdav_server.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QTcpSocket>
#include <QThread>

#include <csignal>
#include <sys/prctl.h>

NginxReverseProxy::NginxReverseProxy(quint16 upstreamPort) : m_upstreamPort(upstreamPort) {}

NginxReverseProxy::~NginxReverseProxy()
{
    stop();
}

QString NginxReverseProxy::missing()
{
    if (NginxWebdavServer::program().isEmpty())
        return QStringLiteral("nginx is not installed (scripts/install-deps.sh installs it)");
    return {};
}

QString NginxReverseProxy::url() const
{
    return QStringLiteral("http://127.0.0.1:%1/").arg(m_port);
}

bool NginxReverseProxy::start()
{
    m_error = missing();
    if (!m_error.isEmpty())
        return false;
    // The clash test reads the text startOnce() left in m_error, so nginx's own messages have to
    // be part of it.
    return startOnAFreePort([this] { return startOnce(); },
                            [this] { return m_error.contains(QStringLiteral("Address already in use")); });
}

bool NginxReverseProxy::startOnce()
{
    stop();
    const QString dir = m_dir.path();
    m_port = freePort();
    // With daemon and master_process off, nginx stays the one process QProcess started, so its
    // process id is the one that holds the listening socket. The temporary paths keep nginx out of
    // system folders it may not be able to write to, and a body size of 0 lifts its upload limit.
    const QString config = QStringLiteral(
        "daemon off;\nmaster_process off;\npid %1/nginx.pid;\nerror_log %1/error.log;\n"
        "events { worker_connections 64; }\n"
        "http {\n"
        "  log_format gateway '$request_method $request_uri $status';\n"
        "  access_log %1/access.log gateway;\n"
        "  client_body_temp_path %1/body; proxy_temp_path %1/proxy; fastcgi_temp_path %1/fastcgi;\n"
        "  uwsgi_temp_path %1/uwsgi; scgi_temp_path %1/scgi;\n"
        "  client_max_body_size 0;\n"
        "  server {\n"
        "    listen 127.0.0.1:%2;\n"
        "    location / {\n"
        "      proxy_pass http://127.0.0.1:%3;\n"
        "      proxy_set_header Host $http_host;\n"
        "      proxy_next_upstream off;\n"
        "    }\n"
        "  }\n"
        "}\n").arg(dir).arg(m_port).arg(m_upstreamPort);
    const QString configPath = m_dir.filePath(QStringLiteral("nginx.conf"));
    QFile file(configPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(config.toUtf8()) != config.toUtf8().size()) {
        m_error = QStringLiteral("cannot write ") + configPath;
        return false;
    }
    // Flushes the buffered text, so nginx reads a complete configuration.
    file.close();
    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    // A gateway must not outlive the test that started it, even one that was killed.
    m_process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    m_process->start(NginxWebdavServer::program(), {QStringLiteral("-p"), dir, QStringLiteral("-c"), configPath, QStringLiteral("-e"),
                                                    dir + QStringLiteral("/error.log")});
    if (!m_process->waitForStarted(5000)) {
        m_error = m_process->errorString();
        return false;
    }
    const QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired() && m_process->state() == QProcess::Running) {
        // Our nginx, not another test's that took the port first.
        if (listensOn(m_process->processId(), m_port))
            return true;
        // Pauses for up to 25 ms, but returns early when nginx ends and updates state() for the
        // loop condition.
        m_process->waitForFinished(25);
    }
    m_process->waitForFinished(100);
    QFile log(m_dir.filePath(QStringLiteral("error.log")));
    m_error = QStringLiteral("nginx did not come up: ") + QString::fromLocal8Bit(m_process->readAll())
              + (log.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(log.readAll()) : QString());
    stop();
    return false;
}

void NginxReverseProxy::stop()
{
    // startOnce() comes through here first, so an earlier attempt's nginx has been stopped before
    // m_process is replaced.
    if (m_process)
        stopChild(*m_process);
}

QStringList NginxReverseProxy::accessLog() const
{
    QFile file(m_dir.filePath(QStringLiteral("access.log")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines;
    // The newline after the last entry leaves an empty piece: "a\nb\n" splits into "a", "b" and
    // "", and the last is dropped.
    for (const QByteArray &line : file.readAll().split('\n'))
        if (!line.isEmpty())
            lines << QString::fromUtf8(line);
    return lines;
}
