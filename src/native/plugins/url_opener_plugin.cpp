/*
 * Answers `openUrl` calls by handing an accepted address to an opener program. A call runs through
 * handle(), where isWebAddress() decides whether the program is started at all.
 */
#include "native/plugins/url_opener_plugin.h"

#include <QProcess>
#include <QUrl>

void UrlOpenerPlugin::registerWithRegistrar(PluginRegistrar *registrar)
{
    registrar->adopt(new UrlOpenerPlugin(registrar->messenger()));
}

UrlOpenerPlugin::UrlOpenerPlugin(BinaryMessenger *messenger, QString program, QObject *parent)
    : QObject(parent), m_channel(QStringLiteral("lumeno_kiv/url_opener"), messenger), m_program(std::move(program))
{
    m_channel.setMethodCallHandler(
        [this](const MethodCall &call, std::unique_ptr<MethodResult> result) { handle(call, *result); });
}

QString UrlOpenerPlugin::defaultProgram()
{
#ifdef Q_OS_MACOS
    return QStringLiteral("/usr/bin/open");
#else
    return QStringLiteral("xdg-open");
#endif
}

bool UrlOpenerPlugin::isWebAddress(const QString &url)
{
    // QUrl lowers the scheme's case, so `HTTP` counts as `http`. An address without a host is
    // refused, and so is one with blanks around it, since it differs from its trimmed copy.
    const QUrl parsed(url, QUrl::StrictMode);
    const QString scheme = parsed.scheme();
    return parsed.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
           && !parsed.host().isEmpty() && url == url.trimmed();
}

void UrlOpenerPlugin::handle(const MethodCall &call, MethodResult &result)
{
    if (call.method != QLatin1String("openUrl")) {
        result.notImplemented();
        return;
    }
    const QVariant url = call.arguments.toMap().value(QStringLiteral("url"));
    // The type is checked before toString(), which would turn a number into text. A missing `url`
    // gives an invalid variant and ends here too.
    if (url.metaType().id() != QMetaType::QString || !isWebAddress(url.toString())) {
        result.error(QStringLiteral("invalid_url"), QStringLiteral("Only http and https addresses are opened"));
        return;
    }
    const QStringList arguments{url.toString()};
    // True means that the program started, not that the page opened.
    result.success(QProcess::startDetached(m_program, arguments));
}
