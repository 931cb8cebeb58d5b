#pragma once
// What tests behind a real proxy share: curl's answer through the same proxy to compare the
// client with, the proxy's log, and the proxy variables kept out of their way.
#include "support/scoped_env.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <initializer_list>
#include <memory>
#include <optional>
#include <vector>

namespace ProxyChecks {

struct Account {
    QString user;
    QString password;
};

// curl's configuration lines for the drive's account and, when given, the proxy's.
inline QString accountsConfig(const Account &drive, const std::optional<Account> &proxyAccount = std::nullopt)
{
    QString config = QStringLiteral("user = \"%1:%2\"\n").arg(drive.user, drive.password);
    if (proxyAccount)
        config += QStringLiteral("proxy-user = \"%1:%2\"\n").arg(proxyAccount->user, proxyAccount->password);
    return config;
}

// The status curl gets for `url` with `options` ahead of `args` and `config` read from standard
// input, so that no credential is on the command line; the body goes to `output`.
inline QString curlStatusWith(const QStringList &options, const QString &config, const QString &url, const QStringList &args,
                              const QString &output,
                              const QProcessEnvironment &environment = QProcessEnvironment(QProcessEnvironment::InheritFromParent))
{
    QProcess curl;
    curl.setProcessEnvironment(environment);
    curl.start(QStringLiteral("curl"), QStringList{QStringLiteral("-s")} + options
                                           + QStringList{QStringLiteral("-o"), output, QStringLiteral("-w"), QStringLiteral("%{http_code}"),
                                                         QStringLiteral("-K"), QStringLiteral("-")}
                                           + args + QStringList{url});
    curl.write(config.toUtf8());
    curl.closeWriteChannel();
    if (!curl.waitForFinished(30000)) {
        curl.kill();
        curl.waitForFinished(2000);
        return QStringLiteral("(curl did not finish)");
    }
    return QString::fromLatin1(curl.readAllStandardOutput());
}

// The status curl gets for `url` through `proxy` (curl -x) with the drive's account and, when
// given, the proxy's; the body goes to `output`.
inline QString curlStatus(const QString &proxy, const Account &drive, const QString &url, const QStringList &args,
                          const QString &output = QStringLiteral("/dev/null"), const std::optional<Account> &proxyAccount = std::nullopt)
{
    return curlStatusWith({QStringLiteral("-x"), proxy}, accountsConfig(drive, proxyAccount), url, args, output);
}

// Environment variables unset for as long as it lives, each put back afterwards: the proxy
// settings a test keeps from sending its requests elsewhere.
class UnsetVariables {
public:
    explicit UnsetVariables(std::initializer_list<const char *> names)
    {
        for (const char *name : names) {
            m_saved.push_back(std::make_unique<ScopedEnv>(name));
            m_saved.back()->unset();
        }
    }

private:
    std::vector<std::unique_ptr<ScopedEnv>> m_saved;
};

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
