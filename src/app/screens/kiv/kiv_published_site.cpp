/*
 * Turns a drive's user name into the https address of its site and opens that in the browser.
 */
#include "screens/kiv/kiv_published_site.h"

#include "platform/url_opener.h"

namespace KivPublishedSite {

QUrl address(const QString &username)
{
    QUrl uri;
    uri.setScheme(QStringLiteral("https"));
    uri.setHost(username, QUrl::StrictMode);
    // An empty name is no error to setHost, so the host is checked besides the validity.
    return uri.isValid() && !uri.host().isEmpty() ? uri : QUrl();
}

QString addressText(const QString &username)
{
    const QUrl uri = address(username);
    return uri.isValid() ? uri.toString() : QStringLiteral("https://") + username;
}

QCoro::Task<bool> open(QString username)
{
    const QUrl uri = address(username);
    if (!uri.isValid())
        co_return false;
    try {
        co_return co_await UrlOpener::openUrl(uri.toString());
    } catch (...) {
        co_return false;
    }
}

} // namespace KivPublishedSite
