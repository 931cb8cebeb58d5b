/*
 * Runs Squid as a child process on loopback for tests. start() chooses a service name and hands
 * startOnce() to startOnAFreePort(); an attempt takes a port, writes its files into the private
 * folder, launches Squid under the account from runAs() and waits until that process both listens
 * and answers a probe. Probes are numbered by m_probes and go to kProbeHost, so accessLog() can
 * leave them out and settleLog() can use one as a marker in the log. Settings such as
 * requireBasicAuth() are read by writeConfig(), so they have to be made before start().
 */
#include "support/squid_proxy.h"

#include "support/child_process.h"
#include "support/free_port.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QUrl>

#include <csignal>
#include <optional>
#include <grp.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

// Requests of the fixture's own go to a port the rules refuse: Squid answers them at once, with
// no lookup and no server behind.
const QString kProbeHost = QStringLiteral("kiv-probe.invalid:22");

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Squid refuses to run as root. Started as root, it runs as Debian's "proxy" user from the start
// rather than switching itself, so the parent-death signal set for it holds.
struct Account {
    // While this is false, uid and gid are not used and Squid runs as the test's own user.
    bool switchUser = false;
    uid_t uid = 0;
    gid_t gid = 0;
};

// An empty result means root without a "proxy" user. missing() reports that case, and start()
// returns on it before the code that dereferences runAs() without a check.
std::optional<Account> runAs()
{
    if (::geteuid() != 0)
        return Account{};
    const passwd *user = ::getpwnam("proxy");
    if (!user)
        return std::nullopt;
    return Account{true, user->pw_uid, user->pw_gid};
}

// Changes the owner of the folder and of the files directly in it, hidden ones included, but does
// not descend into subfolders. In the loop chown() stands before "&& ok", so one failure is
// remembered without skipping the remaining files.
bool giveTo(const QString &folder, const Account &account)
{
    if (!account.switchUser)
        return true;
    bool ok = ::chown(QFile::encodeName(folder).constData(), account.uid, account.gid) == 0;
    QDirIterator files(folder, QDir::Files | QDir::Hidden);
    while (files.hasNext())
        ok = ::chown(QFile::encodeName(files.next()).constData(), account.uid, account.gid) == 0 && ok;
    return ok;
}

// Squid's shared memory outlives it, named after its service.
void removeSharedMemory(const QString &service)
{
    QDir shm(QStringLiteral("/dev/shm"));
    // The hyphen ends the service name in the pattern, so cleaning up kiv12n1 leaves the segments
    // of kiv12n10 alone.
    for (const QString &name : shm.entryList({service + QStringLiteral("-*")}, QDir::Files))
        shm.remove(name);
}

} // namespace

SquidProxy::SquidProxy() = default;

SquidProxy::~SquidProxy()
{
    stop();
}

QString SquidProxy::program()
{
    return QStandardPaths::findExecutable(QStringLiteral("squid"), {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/local/sbin")});
}

QString SquidProxy::missing()
{
    if (program().isEmpty())
        return QStringLiteral("squid is not installed (scripts/install-deps.sh installs it)");
    if (!runAs())
        return QStringLiteral("squid will not run as root, and there is no user \"proxy\" to run it as");
    return {};
}

QString SquidProxy::proxyUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

QString SquidProxy::proxyUrl(const QString &user, const QString &password) const
{
    // QUrl escapes characters that would break the address apart: a password a@b appears as a%40b.
    QUrl url(proxyUrl());
    url.setUserName(user);
    url.setPassword(password);
    return url.toString(QUrl::FullyEncoded);
}

QString SquidProxy::authHelper()
{
    // Distributions install the helper in different folders; the first executable one is taken,
    // and an empty result means none was found.
    for (const char *folder : {"/usr/lib/squid", "/usr/lib64/squid", "/usr/libexec/squid"})
        if (const QString helper = QString::fromLatin1(folder) + QStringLiteral("/basic_ncsa_auth"); QFileInfo(helper).isExecutable())
            return helper;
    return {};
}

QString SquidProxy::authMissing()
{
    if (authHelper().isEmpty())
        return QStringLiteral("squid's basic_ncsa_auth helper is not installed (the squid package ships it)");
    if (QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty())
        return QStringLiteral("openssl is not installed (scripts/install-deps.sh installs it)");
    return {};
}

void SquidProxy::requireBasicAuth(const QString &user, const QString &password)
{
    // An empty user name leaves authentication off, since writeConfig() decides by m_authUser.
    m_authUser = user;
    m_authPassword = password;
}

// The helper's file, "<user>:<hash>": openssl makes the hash, the password reaching it on its
// standard input.
bool SquidProxy::writePasswordFile()
{
    if (const QString missing = authMissing(); !missing.isEmpty()) {
        m_error = missing;
        return false;
    }
    QProcess openssl;
    openssl.start(QStandardPaths::findExecutable(QStringLiteral("openssl")),
                  {QStringLiteral("passwd"), QStringLiteral("-apr1"), QStringLiteral("-stdin")});
    if (!openssl.waitForStarted(5000)) {
        m_error = QStringLiteral("openssl did not start: ") + openssl.errorString();
        return false;
    }
    // The newline ends the password, and closing the channel gives openssl the end of its input so
    // that it can finish.
    openssl.write(m_authPassword.toUtf8() + '\n');
    openssl.closeWriteChannel();
    if (!openssl.waitForFinished(10000)) {
        openssl.kill();
        openssl.waitForFinished(2000);
        m_error = QStringLiteral("openssl passwd did not finish");
        return false;
    }
    // Without trimming, the newline openssl prints would add a blank line to the password file.
    // The prefix check below keeps other output from being stored as a hash.
    const QByteArray hash = openssl.readAllStandardOutput().trimmed();
    if (openssl.exitStatus() != QProcess::NormalExit || openssl.exitCode() != 0 || !hash.startsWith("$apr1$")) {
        m_error = QStringLiteral("openssl passwd failed: ") + QString::fromLocal8Bit(openssl.readAllStandardError());
        return false;
    }
    if (!writeFile(m_dir.filePath(QStringLiteral("passwd")), m_authUser.toUtf8() + ':' + hash + '\n')) {
        m_error = QStringLiteral("cannot write squid's password file");
        return false;
    }
    return true;
}

bool SquidProxy::start()
{
    // Has to come before m_service changes, because stop() removes shared memory by the name of
    // the previous run.
    stop();
    m_error = missing();
    if (!m_error.isEmpty())
        return false;
    // Tells apart the starts within one process: the second start in process 4711 gets the service
    // name kiv4711n2.
    static int instances = 0;
    // Letters and digits only, unique among parallel tests.
    m_service = QStringLiteral("kiv%1n%2").arg(QCoreApplication::applicationPid()).arg(++instances);
    QString output;
    if (startOnAFreePort([&] { return startOnce(output); }, [&] { return output.contains(QStringLiteral("Cannot bind socket")); }))
        return true;
    // m_error is still empty if Squid was launched but did not answer, and then its output gives
    // the reason. Failures in writing the files or launching Squid have set m_error themselves.
    m_error = QStringLiteral("squid did not come up: ") + (m_error.isEmpty() ? output : m_error);
    return false;
}

bool SquidProxy::startOnce(QString &output)
{
    // Chosen before writeConfig(), which writes the port into squid.conf.
    m_port = freePort();
    if (!writeConfig())
        return false;
    const Account account = *runAs();
    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    // Runs in the child between fork and exec. The groups go first, since after setuid() the
    // process no longer has the right to change them. The parent-death signal comes last because
    // Linux clears it when the effective user or group changes. A failed switch ends the child
    // with code 126, so Squid does not go on as root.
    m_process->setChildProcessModifier([account] {
        if (account.switchUser && (::setgroups(0, nullptr) != 0 || ::setgid(account.gid) != 0 || ::setuid(account.uid) != 0))
            ::_exit(126);
        // A proxy must not outlive the test that started it, even one that was killed.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    });
    // -N keeps Squid in the foreground as the process QProcess holds, -d 1 copies its messages to
    // standard error, where start() looks for a bind failure, and -n sets the service name that
    // removeSharedMemory() relies on.
    m_process->start(program(), {QStringLiteral("-N"), QStringLiteral("-d"), QStringLiteral("1"), QStringLiteral("-n"), m_service,
                                 QStringLiteral("-f"), m_dir.filePath(QStringLiteral("squid.conf"))});
    if (!m_process->waitForStarted(5000)) {
        m_error = m_process->errorString();
        return false;
    }
    const QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired() && m_process->state() == QProcess::Running) {
        // Our Squid, not another test's that took the port first.
        if (listensOn(m_process->processId(), m_port) && answers(500))
            return true;
        // Also notices that Squid has ended.
        m_process->waitForFinished(50);
    }
    // Stopping first means the output is complete when read. stop() keeps the QProcess object, so
    // its buffered output and exit status are still there afterwards.
    stop();
    output = QString::fromLocal8Bit(m_process->readAll());
    if (m_process->exitStatus() == QProcess::NormalExit)
        output += QStringLiteral(" (exit code %1)").arg(m_process->exitCode());
    return false;
}

bool SquidProxy::writeConfig()
{
    const QString dir = m_dir.path();
    // Squid may refuse to start when a pid file from an earlier run makes it believe it is already
    // running.
    QFile::remove(m_dir.filePath(QStringLiteral("squid.pid")));
    QString tunnelPorts;
    // Lines with the same acl name add up, so a port 8443 here joins 443 in SSL_ports and CONNECT
    // to it passes the deny rule below.
    for (const quint16 port : std::as_const(m_tunnelPorts))
        tunnelPorts += QStringLiteral("acl SSL_ports port %1\n").arg(port);
    QString auth;
    QString allowAuthenticated;
    if (!m_authUser.isEmpty()) {
        if (!writePasswordFile())
            return false;
        auth = QStringLiteral("auth_param basic program %1 %2/passwd\n"
                              "auth_param basic children 5 startup=1 idle=1\n"
                              "auth_param basic realm kiv-proxy\n"
                              "acl authenticated proxy_auth REQUIRED\n")
                   .arg(authHelper(), dir);
        // Ahead of the allow for 127.0.0.1: the proxy_auth check answers a request without
        // valid credentials with 407 before any later rule is looked at.
        allowAuthenticated = QStringLiteral("http_access allow authenticated\n");
    }
    const QString bodyMaxSize = m_bodyMaxSize ? QStringLiteral("request_body_max_size %1 bytes\n").arg(*m_bodyMaxSize) : QString();
    // Squid takes the first http_access rule that matches. A probe to port 22 fails at "deny
    // !Safe_ports", ahead of the authentication rule, so answers() needs no credentials. The two
    // arg() calls apply to the last literal and replace % followed by a digit, which leaves %rm
    // and the other logformat codes intact.
    const QString config = tunnelPorts + auth + QStringLiteral(
        // Debian's default rules.
        "acl localnet src 0.0.0.1-0.255.255.255\n"
        "acl localnet src 10.0.0.0/8\n"
        "acl localnet src 100.64.0.0/10\n"
        "acl localnet src 169.254.0.0/16\n"
        "acl localnet src 172.16.0.0/12\n"
        "acl localnet src 192.168.0.0/16\n"
        "acl localnet src fc00::/7\n"
        "acl localnet src fe80::/10\n"
        "acl SSL_ports port 443\n"
        "acl Safe_ports port 80\n"
        "acl Safe_ports port 21\n"
        "acl Safe_ports port 443\n"
        "acl Safe_ports port 70\n"
        "acl Safe_ports port 210\n"
        "acl Safe_ports port 1025-65535\n"
        "acl Safe_ports port 280\n"
        "acl Safe_ports port 488\n"
        "acl Safe_ports port 591\n"
        "acl Safe_ports port 777\n"
        "acl CONNECT method CONNECT\n"
        "http_access deny !Safe_ports\n"
        "http_access deny CONNECT !SSL_ports\n"
        "http_access allow localhost manager\n"
        "http_access deny manager\n")
        + allowAuthenticated + QStringLiteral(
        "http_access allow localhost\n"
        "http_access deny all\n"
        // Everything else in the private folder, nothing stored, no lookup beyond the hosts file.
        "http_port 127.0.0.1:%1\n"
        "visible_hostname kiv-proxy.test\n"
        "pid_filename %2/squid.pid\n"
        "logformat kiv %rm %ru %Ss/%>Hs\n"
        "access_log stdio:%2/access.log kiv\n"
        "cache_log %2/cache.log\n"
        "cache_store_log none\n"
        "netdb_filename none\n"
        "logfile_rotate 0\n"
        "coredump_dir %2\n"
        "cache deny all\n"
        "cache_mem 8 MB\n"
        "hosts_file %2/hosts\n"
        "dns_nameservers 127.0.0.1\n"
        "pinger_enable off\n"
        // With its default buffer (512 KB) Squid 5.7 cuts large uploads to rclone's server at
        // random, curl's as often as ours.
        "client_request_buffer_max_size 64 MB\n"
        "shutdown_lifetime 0 seconds\n").arg(m_port).arg(dir) + bodyMaxSize;
    const QByteArray hosts = "127.0.0.1 " + m_hosts.join(u' ').toUtf8() + '\n';
    // giveTo() comes last, when the password file, squid.conf and hosts exist, so that the account
    // Squid runs as owns them too.
    if (!writeFile(m_dir.filePath(QStringLiteral("squid.conf")), config.toUtf8())
        || !writeFile(m_dir.filePath(QStringLiteral("hosts")), hosts) || !giveTo(dir, *runAs())) {
        m_error = QStringLiteral("cannot prepare squid's folder ") + dir;
        return false;
    }
    return true;
}

// Sends a probe to Squid and reads its answer's head: true when Squid gave it.
bool SquidProxy::answers(int timeoutMs)
{
    // A new number per probe lets settleLog() look for the line of exactly the probe it sent.
    const QByteArray target = "http://" + kProbeHost.toLatin1() + "/probe-" + QByteArray::number(++m_probes);
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, m_port);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write("GET " + target + " HTTP/1.1\r\nHost: " + kProbeHost.toLatin1() + "\r\nConnection: close\r\n\r\n");
    QByteArray head;
    // Starts after the connection is made, so connecting and reading together can take up to twice
    // timeoutMs.
    const QDeadlineTimer deadline(timeoutMs);
    while (!head.contains("\r\n\r\n") && !deadline.hasExpired() && socket.waitForReadyRead(int(deadline.remainingTime())))
        head += socket.readAll();
    // The status does not matter, as the probe is meant to be refused; the Server header shows
    // that the answer is Squid's.
    return head.startsWith("HTTP/1.1 ") && head.contains("\r\nServer: squid");
}

void SquidProxy::stop()
{
    if (!m_process)
        return;
    // The process ends before its shared memory is removed, while it can no longer be using it.
    stopChild(*m_process);
    removeSharedMemory(m_service);
}

QStringList SquidProxy::accessLog() const
{
    QFile file(accessLogPath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines;
    for (const QByteArray &line : file.readAll().split('\n'))
        if (!line.isEmpty() && !line.contains(kProbeHost.toLatin1()))
            lines << QString::fromUtf8(line);
    return lines;
}

bool SquidProxy::waitForLogLine(const QRegularExpression &pattern, int timeoutMs) const
{
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        // The log is read before the deadline is checked, so a timeout of 0 still looks once.
        for (const QString &line : accessLog())
            if (pattern.match(line).hasMatch())
                return true;
        if (deadline.hasExpired())
            return false;
        // qWait() keeps the event loop running, so servers and clients living in the test's thread
        // can go on working meanwhile.
        QTest::qWait(25);
    }
}

bool SquidProxy::settleLog(int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    // The probe is a marker: requests that ended before it were logged ahead of it, so once its
    // line is in the file, theirs are too.
    if (!answers(timeoutMs))
        return false;
    // answers() has already raised m_probes, so this is the number just sent. The trailing space
    // keeps probe-1 from matching probe-12.
    const QByteArray line = "GET http://" + kProbeHost.toLatin1() + "/probe-" + QByteArray::number(m_probes) + ' ';
    for (;;) {
        // Reads the file itself because accessLog() drops the probe lines sought here.
        QFile file(accessLogPath());
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(line))
            return true;
        if (deadline.hasExpired())
            return false;
        QTest::qWait(25);
    }
}
