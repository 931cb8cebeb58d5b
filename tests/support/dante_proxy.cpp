/*
 * Writes a configuration for a dante child process, starts it on a free port and waits until a
 * SOCKS5 handshake with it succeeds. start() checks what the machine offers, writes the user
 * database if a user is required, then runs startOnce(), which writes the configuration for its
 * port and polls answers(). They share m_error: once it is set, the polling ends and the failure
 * does not count as a taken port. stop() keeps the process object and the log file, so that exit
 * code, output and connections can still be read.
 */
#include "support/dante_proxy.h"

#include "support/child_process.h"
#include "support/free_port.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QHostAddress>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTcpSocket>
#include <QUrl>

#include <csignal>
#include <netdb.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

// The PAM service dante asks for, found in the folder mounted over /etc/pam.d for it alone.
const QString kPamService = QStringLiteral("kiv-socks");
// What the child exits with when it cannot give dante its own /etc/pam.d.
constexpr int kNoNamespace = 126;

bool writeFile(const QString &path, const QByteArray &bytes)
{
    // The permissions apply when open() creates the file, so it is private from its first byte. A
    // short write counts as failure.
    QFile file(path);
    return file.open(QIODevice::WriteOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner) && file.write(bytes) == bytes.size();
}

QString dbLoadProgram()
{
    return QStandardPaths::findExecutable(QStringLiteral("db_load"));
}

// The hosts file, each name (lower case) with the addresses it is given.
QHash<QString, QStringList> hostsFile()
{
    QHash<QString, QStringList> names;
    QFile file(QStringLiteral("/etc/hosts"));
    if (!file.open(QIODevice::ReadOnly))
        return names;
    for (QByteArray line : file.readAll().split('\n')) {
        if (const qsizetype comment = line.indexOf('#'); comment >= 0)
            line.truncate(comment);
        const QStringList fields = QString::fromLatin1(line).simplified().split(u' ', Qt::SkipEmptyParts);
        for (qsizetype i = 1; i < fields.size(); ++i)
            names[fields[i].toLower()] << fields[0];
    }
    return names;
}

// Whether the system looks names up in the hosts file before anything else: then a name found
// there is never asked of a DNS server, which would be traffic off this machine.
bool hostsFileFirst()
{
    QFile file(QStringLiteral("/etc/nsswitch.conf"));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        // "hosts: files dns" gives true, "hosts: dns files" false; the first such line decides.
        if (fields.size() >= 2 && fields[0] == "hosts:")
            return fields[1] == "files";
    }
    return false;
}

// Qt's own rule: these never go through a proxy.
bool qtTakesForLoopback(const QString &name)
{
    return name == u"localhost" || name.startsWith(QStringLiteral("localhost.")) || !QHostAddress(name).isNull();
}

// AF_UNSPEC asks for IPv6 addresses too, so a name that also leads to ::1 fails. A lookup error or
// an empty list fails as well.
bool resolvesTo127001Alone(const QString &name)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *list = nullptr;
    if (::getaddrinfo(name.toLatin1().constData(), nullptr, &hints, &list) != 0)
        return false;
    bool alone = list != nullptr;
    for (const addrinfo *entry = list; entry; entry = entry->ai_next)
        alone = alone && entry->ai_family == AF_INET
                && reinterpret_cast<const sockaddr_in *>(entry->ai_addr)->sin_addr.s_addr == htonl(INADDR_LOOPBACK);
    ::freeaddrinfo(list);
    return alone;
}

// dante drops to an unprivileged user when started as root, and keeps root for PAM.
struct Accounts {
    QString privileged;
    QString unprivileged;
};

Accounts accounts()
{
    // Without root a process cannot change user, so both roles then go to the account running the
    // test.
    if (::geteuid() == 0 && ::getpwnam("nobody"))
        return {QStringLiteral("root"), QStringLiteral("nobody")};
    const passwd *self = ::getpwuid(::geteuid());
    const QString name = self ? QString::fromLocal8Bit(self->pw_name) : QString();
    return {name, name};
}

} // namespace

DanteProxy::DanteProxy() = default;

DanteProxy::~DanteProxy()
{
    stop();
}

QString DanteProxy::program()
{
    return QStandardPaths::findExecutable(QStringLiteral("danted"), {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/local/sbin")});
}

QString DanteProxy::missing()
{
    if (program().isEmpty())
        return QStringLiteral("dante is not installed (dante-server; scripts/install-deps.sh installs it)");
    if (driveHost().isEmpty())
        return QStringLiteral("no name in /etc/hosts leads to 127.0.0.1 alone but localhost, which Qt keeps from proxies: "
                              "a drive behind dante has no name to be reached by");
    return {};
}

QString DanteProxy::missingForUser()
{
    if (const QString why = missing(); !why.isEmpty())
        return why;
    if (::geteuid() != 0)
        return QStringLiteral("a SOCKS user needs root here: dante is given its own PAM configuration in a mount namespace");
    if (dbLoadProgram().isEmpty())
        return QStringLiteral("db_load is not installed (db-util; scripts/install-deps.sh installs it)");
    return {};
}

QString DanteProxy::driveHost()
{
    // Worked out once per process; later changes to the hosts file go unnoticed. The machine's own
    // name is tried first, and the rest are sorted because QHash has no fixed order, so that the
    // choice does not vary between runs.
    static const QString host = [] {
        if (!hostsFileFirst())
            return QString();
        const QHash<QString, QStringList> hosts = hostsFile();
        QStringList names{QSysInfo::machineHostName().toLower()};
        QStringList others = hosts.keys();
        others.sort();
        names += others;
        for (const QString &name : std::as_const(names)) {
            const QStringList addresses = hosts.value(name);
            if (addresses.isEmpty() || addresses.count(QStringLiteral("127.0.0.1")) != addresses.size() || qtTakesForLoopback(name)
                || QUrl(QStringLiteral("http://%1/").arg(name)).host() != name)
                continue;
            if (resolvesTo127001Alone(name))
                return name;
        }
        return QString();
    }();
    return host;
}

void DanteProxy::requireUser(const QString &user, const QString &password)
{
    m_user = user;
    m_password = password;
}

QString DanteProxy::proxyUrl() const
{
    QUrl url;
    url.setScheme(QStringLiteral("socks5"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(m_port);
    url.setUserName(m_user);
    url.setPassword(m_password);
    // Full encoding keeps characters such as @ in a password from being read as URL delimiters:
    // a@b becomes a%40b.
    return url.toString(QUrl::FullyEncoded);
}

bool DanteProxy::start()
{
    stop();
    m_error = m_user.isEmpty() ? missing() : missingForUser();
    if (!m_error.isEmpty())
        return false;
    if (!m_user.isEmpty() && !writeUsers())
        return false;
    QString output;
    // The second lambda is true only when no definite error was recorded and dante's output names
    // a taken port, which can happen because the port is chosen before dante binds it.
    if (startOnAFreePort([&] { return startOnce(output); },
                         [&] { return m_error.isEmpty() && output.contains(QStringLiteral("Address already in use")); }))
        return true;
    if (m_error.isEmpty())
        m_error = QStringLiteral("dante did not come up: ") + output;
    return false;
}

bool DanteProxy::startOnce(QString &output)
{
    m_port = freePort();
    // Lines of an earlier run would otherwise show up in output and in portsTowards().
    QFile::remove(logPath());
    if (!writeConfig())
        return false;
    const bool ownPam = !m_user.isEmpty();
    const QByteArray pam = QFile::encodeName(pamFolder());
    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    m_process->setChildProcessModifier([ownPam, pam] {
        // A proxy must not outlive the test that started it, even one that was killed.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The order matters: a new mount namespace, then private propagation for the whole tree,
        // then the bind mount. Without the second step the mount could spread back to the
        // machine's own /etc/pam.d. _exit() skips the exit handlers the child inherited from the
        // test.
        if (ownPam && (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
                       || ::mount(pam.constData(), "/etc/pam.d", nullptr, MS_BIND, nullptr) != 0))
            ::_exit(kNoNamespace);
    });
    m_process->start(program(), {QStringLiteral("-f"), m_dir.filePath(QStringLiteral("danted.conf")), QStringLiteral("-p"),
                                 m_dir.filePath(QStringLiteral("danted.pid"))});
    if (!m_process->waitForStarted(5000)) {
        m_error = m_process->errorString();
        return false;
    }
    const QDeadlineTimer deadline(20000);
    // Ends early when dante exits or when answers() records a refused user, so neither waits out
    // the 20 seconds.
    while (!deadline.hasExpired() && m_process->state() == QProcess::Running && m_error.isEmpty()) {
        // Our dante, not another test's that took the port first.
        if (listensOn(m_process->processId(), m_port) && answers(500))
            return true;
        // Also notices that dante has ended.
        m_process->waitForFinished(50);
    }
    // Ending the process first makes its exit status final and its output complete before they are
    // read below.
    stop();
    if (m_process->exitStatus() == QProcess::NormalExit && m_process->exitCode() == kNoNamespace)
        m_error = QStringLiteral("dante cannot be given a PAM configuration of its own: no mount namespace here");
    output = QString::fromLocal8Bit(m_process->readAll()) + log().join(u'\n');
    return false;
}

bool DanteProxy::writeConfig()
{
    const Accounts users = accounts();
    const QString method = m_user.isEmpty() ? QStringLiteral("none") : QStringLiteral("pam.username");
    const QString pamService = m_user.isEmpty() ? QString() : QStringLiteral("  pam.servicename: %1\n").arg(kPamService);
    // The last arg() call fills the four remaining markers in one pass: %3 the method, %4 and %5
    // the accounts, %6 the PAM line, which is empty without a user.
    const QString config = QStringLiteral(
        "logoutput: %1\n"
        "internal: 127.0.0.1 port = %2\n"
        "external: 127.0.0.1\n"
        "socksmethod: %3\n"
        "user.privileged: %4\n"
        "user.unprivileged: %5\n"
        "user.libwrap: %5\n"
        "client pass {\n"
        "  from: 127.0.0.0/8 to: 127.0.0.0/8\n"
        "  log: error\n"
        "}\n"
        // Connections only, and only to loopback.
        "socks pass {\n"
        "  from: 127.0.0.0/8 to: 127.0.0.0/8\n"
        "  command: connect\n"
        "  socksmethod: %3\n"
        "%6"
        "  log: connect error\n"
        "}\n"
        "socks block {\n"
        "  from: 0.0.0.0/0 to: 0.0.0.0/0\n"
        "  log: connect error\n"
        "}\n").arg(logPath()).arg(m_port).arg(method, users.privileged, users.unprivileged, pamService);
    if (!writeFile(m_dir.filePath(QStringLiteral("danted.conf")), config.toUtf8())) {
        m_error = QStringLiteral("cannot prepare dante's folder ") + m_dir.path();
        return false;
    }
    return true;
}

// The user database (Berkeley DB, as pam_userdb reads it) and the PAM service that checks it.
bool DanteProxy::writeUsers()
{
    // db= takes the path without its suffix: pam_userdb adds .db itself and so finds the users.db
    // written below.
    if (!QDir().mkpath(pamFolder())
        || !writeFile(pamFolder() + u'/' + kPamService,
                      QStringLiteral("auth required pam_userdb.so db=%1\naccount required pam_permit.so\n")
                          .arg(m_dir.filePath(QStringLiteral("users")))
                          .toUtf8())) {
        m_error = QStringLiteral("cannot write dante's PAM configuration in ") + m_dir.path();
        return false;
    }
    const QString database = m_dir.filePath(QStringLiteral("users.db"));
    // db_load adds to an existing database, so a user from an earlier start() would still be
    // accepted.
    QFile::remove(database);
    QProcess load;
    load.setProcessChannelMode(QProcess::MergedChannels);
    load.start(dbLoadProgram(), {QStringLiteral("-T"), QStringLiteral("-t"), QStringLiteral("hash"), database});
    // The password goes in on standard input, never on a command line.
    load.write((m_user + u'\n' + m_password + u'\n').toUtf8());
    // db_load reads pairs of lines, key then value, until end of input; without this it would wait
    // until the timeout.
    load.closeWriteChannel();
    if (!load.waitForFinished(10000) || load.exitStatus() != QProcess::NormalExit || load.exitCode() != 0) {
        load.kill();
        load.waitForFinished(2000);
        m_error = QStringLiteral("db_load could not write dante's user database: ") + QString::fromLocal8Bit(load.readAll());
        return false;
    }
    QFile::setPermissions(database, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return true;
}

// Opens a SOCKS5 session, with the user's credentials when it asks for them: true once dante
// has accepted it. A refused user ends the wait with errorText().
bool DanteProxy::answers(int timeoutMs)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, m_port);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    const QDeadlineTimer deadline(timeoutMs);
    // Both replies are two bytes long and share one deadline. On a timeout or a closed connection
    // this returns fewer bytes, which match none of the expected values.
    const auto reply = [&] {
        while (socket.bytesAvailable() < 2 && socket.waitForReadyRead(int(deadline.remainingTime())))
            ;
        return socket.read(2);
    };
    const bool withUser = !m_user.isEmpty();
    // Version 5, one method offered: 2 for user name and password, 0 for none. The explicit
    // lengths keep the zero byte, where a plain C string would end.
    socket.write(withUser ? QByteArray("\x05\x01\x02", 3) : QByteArray("\x05\x01\x00", 3));
    if (reply() != (withUser ? QByteArray("\x05\x02", 2) : QByteArray("\x05\x00", 2)))
        return false;
    if (!withUser)
        return true;
    const QByteArray user = m_user.toUtf8();
    const QByteArray password = m_password.toUtf8();
    // For bob and pw this sends 01 03 bob 02 pw, eight bytes. Each length has one byte, so name
    // and password may take at most 255 bytes of UTF-8 each.
    socket.write(QByteArray(1, '\x01') + char(user.size()) + user + char(password.size()) + password);
    const QByteArray status = reply();
    // Only a complete reply with another status is a refusal; a short one leaves m_error empty, so
    // startOnce() tries again.
    if (status.size() == 2 && status != QByteArray("\x01\x00", 2))
        m_error = QStringLiteral("dante refused its own user: ") + log().join(u'\n');
    return status == QByteArray("\x01\x00", 2);
}

void DanteProxy::stop()
{
    if (m_process)
        stopChild(*m_process);
}

QStringList DanteProxy::log() const
{
    QFile file(logPath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

QSet<quint16> DanteProxy::portsTowards(quint16 port) const
{
    // The first group is the port dante connects from, the second the target's. A line ending in
    // "-> 127.0.0.1.51417 127.0.0.1.8080" gives 51417 for port 8080. The $ leaves out lines where
    // anything follows the target.
    static const QRegularExpression connected(
        QStringLiteral("tcp/connect \\[: \\S+ \\S+ -> 127\\.0\\.0\\.1\\.(\\d+) 127\\.0\\.0\\.1\\.(\\d+)$"));
    QSet<quint16> ports;
    for (const QString &line : log()) {
        const QRegularExpressionMatch match = connected.match(line);
        if (match.hasMatch() && match.captured(2).toUShort() == port)
            ports.insert(match.captured(1).toUShort());
    }
    return ports;
}
