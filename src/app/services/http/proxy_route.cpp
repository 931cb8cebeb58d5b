/*
 * Turns the shared manager's proxy settings into one route for a connection of our own: routeFor
 * gathers the candidates, and chooseRoute takes the first usable one in list order.
 */
#include "services/http/proxy_route.h"

#include "services/http/http_request.h"

#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>

using StreamedUpload::detail::Route;

Route StreamedUpload::detail::chooseRoute(const QUrl &url, const QList<QNetworkProxy> &proxies)
{
    const bool secure = url.scheme() == QLatin1String("https");
    for (const QNetworkProxy &proxy : proxies) {
        const bool http = proxy.type() == QNetworkProxy::HttpProxy || proxy.type() == QNetworkProxy::HttpCachingProxy;
        if (!secure && http && (proxy.capabilities() & QNetworkProxy::CachingCapability))
            return Route{Route::Kind::forward, proxy};
        if (proxy.isTransparentProxy())
            return Route{Route::Kind::socket, proxy};
    }
    // An https URL whose only proxy is an HttpCachingProxy with default capabilities, so no
    // tunnelling, ends here.
    return Route{Route::Kind::none, QNetworkProxy(QNetworkProxy::NoProxy)};
}

Route StreamedUpload::detail::routeFor(const QUrl &url)
{
    const QNetworkProxyQuery query(url);
    // This manager is the calling thread's own, so an upload picks its route before its worker
    // starts.
    QNetworkAccessManager *manager = HttpRequest::manager();
    QList<QNetworkProxy> proxies;
    if (QNetworkProxyFactory *factory = manager->proxyFactory())
        proxies = factory->queryProxy(query);
    else if (manager->proxy().type() == QNetworkProxy::DefaultProxy)
        proxies = QNetworkProxyFactory::proxyForQuery(query);
    else
        proxies << manager->proxy();
    // As the manager reads an empty answer of a factory.
    if (proxies.isEmpty())
        proxies << QNetworkProxy(QNetworkProxy::NoProxy);
    return chooseRoute(url, proxies);
}
