#pragma once
// What tests behind a real proxy compare the client with: curl's answer through the same proxy,
// and the proxy's log.
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <optional>

namespace ProxyChecks {

struct Account {
    QString user;
    QString password;
};

// The status curl gets for `url` through `proxy` (curl -x) with the drive's account and, when
// given, the proxy's; the body goes to `output`. The credentials go in on standard input, never
// on the command line.
inline QString curlStatus(const QString &proxy, const Account &drive, const QString &url, const QStringList &args,
                          const QString &output = QStringLiteral("/dev/null"), const std::optional<Account> &proxyAccount = std::nullopt)
{
    QProcess curl;
    curl.start(QStringLiteral("curl"), QStringList{QStringLiteral("-s"), QStringLiteral("-x"), proxy, QStringLiteral("-o"), output,
                                                   QStringLiteral("-w"), QStringLiteral("%{http_code}"), QStringLiteral("-K"),
                                                   QStringLiteral("-")}
                                           + args + QStringList{url});
    QString config = QStringLiteral("user = \"%1:%2\"\n").arg(drive.user, drive.password);
    if (proxyAccount)
        config += QStringLiteral("proxy-user = \"%1:%2\"\n").arg(proxyAccount->user, proxyAccount->password);
    curl.write(config.toUtf8());
    curl.closeWriteChannel();
    if (!curl.waitForFinished(30000)) {
        curl.kill();
        curl.waitForFinished(2000);
        return QStringLiteral("(curl did not finish)");
    }
    return QString::fromLatin1(curl.readAllStandardOutput());
}

inline QString shown(const QStringList &log)
{
    return QStringLiteral("\nSquid's log of this test:\n  ") + log.join(QStringLiteral("\n  "));
}

inline qsizetype countMatches(const QStringList &lines, const QRegularExpression &pattern)
{
    return std::count_if(lines.begin(), lines.end(), [&](const QString &line) { return pattern.match(line).hasMatch(); });
}

inline bool anyMatches(const QStringList &lines, const QRegularExpression &pattern)
{
    return countMatches(lines, pattern) > 0;
}

}
