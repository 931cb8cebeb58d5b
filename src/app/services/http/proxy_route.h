#pragma once
#include "app_export.h"

#include <QList>
#include <QNetworkProxy>
#include <QUrl>

namespace StreamedUpload::detail {

// How a connection of our own reaches a URL's server: the proxy the shared manager would take
// for the same URL, spoken to as the manager speaks to it.
struct Route {
    enum class Kind {
        // A socket to the server, through `proxy` when it is not NoProxy: a SOCKS proxy, or an
        // HTTP proxy's CONNECT tunnel (https only).
        socket,
        // http:// through an HTTP proxy: the request goes to the proxy in absolute form.
        forward,
        // No proxy of the list is one the manager would take for this URL.
        none,
    };
    Kind kind = Kind::socket;
    QNetworkProxy proxy{QNetworkProxy::NoProxy};

    bool throughProxy() const { return kind == Kind::forward || proxy.type() != QNetworkProxy::NoProxy; }
};

// The first of `proxies` that suits `url`, by the manager's rule: for http:// an HTTP proxy
// that forwards requests, else any proxy that tunnels (NoProxy among them).
KIV_APP_EXPORT Route chooseRoute(const QUrl &url, const QList<QNetworkProxy> &proxies);

// The route for `url` from the calling thread's manager's proxy settings (its proxy or factory,
// else the application's: the desktop's settings or http_proxy, https_proxy and no_proxy).
KIV_APP_EXPORT Route routeFor(const QUrl &url);

}
