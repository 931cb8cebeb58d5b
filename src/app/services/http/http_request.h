#pragma once
#include "app_export.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QNetworkReply>
#include <QPair>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>

class QIODevice;
class QNetworkAccessManager;

// The one request layer of the drive client and the backend client: time bounds, an inactivity
// bound, the redirect rule and size bounds. Each client keeps its own error texts.
namespace HttpRequest {

using Headers = QList<QPair<QByteArray, QByteArray>>;

struct Answer {
    int status = 0;
    QByteArray body;
    Headers headers;
};

// Takes the body piece by piece as it arrives, for the statuses it accepts; the answer's body
// then stays empty. For any other status the body is collected as usual.
struct BodySink {
    std::function<bool(int status)> accepts;
    std::function<void(const QByteArray &piece)> feed;
};

struct Options {
    // Bounds the wait for the status and headers (the body may take longer).
    std::optional<std::chrono::milliseconds> headerTimeout;
    // Bounds the whole exchange, from sending to the last byte.
    std::optional<std::chrono::milliseconds> wholeTimeout;
    // A body that announces or reaches more bytes ends the transfer at once.
    std::optional<qint64> bodyLimit;
    // Redirects are followed only within the origin and with the method kept; false hands
    // every redirect back as the answer.
    bool followRedirects = true;
    BodySink *sink = nullptr;
    // A request that must not be sent twice (a MOVE, a file's body): with no body or with `body`,
    // it goes out on a connection of its own, which reads an answer that comes before the whole
    // body; a connection lost before the answer is a failure, never a second try. Only
    // where the proxy kept it from the server does the manager send it, which may send it again:
    // a caller takes nothing but an answer of success as proof that it landed.
    bool sendOnce = false;
    // Sent as the body while the exchange runs (a file streams from disk); else `body`.
    QIODevice *bodyDevice = nullptr;
    std::optional<QByteArray> body;
};

class KIV_APP_EXPORT Failure : public std::runtime_error {
public:
    enum class Kind { transport, headerTimeout, wholeTimeout, inactive, tooLarge };
    Failure(Kind kind, QNetworkReply::NetworkError error, const QString &message);
    Kind kind() const { return m_kind; }
    QNetworkReply::NetworkError error() const { return m_error; }
    QString message() const { return QString::fromStdString(what()); }

private:
    Kind m_kind;
    QNetworkReply::NetworkError m_error;
};

// No byte in either direction for this long ends any request. Tests shorten it.
KIV_APP_EXPORT std::chrono::milliseconds inactivityBound();
KIV_APP_EXPORT void setInactivityBound(std::chrono::milliseconds bound);

// The failure of a request stopped for `kind` (a bound passed, too large), in the texts callers
// show; `idleBound` is the inactivity bound the request ran with.
KIV_APP_EXPORT Failure stopFailure(Failure::Kind kind, const Options &options, std::chrono::milliseconds idleBound);

// The manager of the calling thread, kept for the process's life, so connections are reused.
KIV_APP_EXPORT QNetworkAccessManager *manager();

// Whether a redirect of `verb` answered with `status` may go from `origin` to `target`: the
// same scheme, host and port, and a method that stays what it was (307 and 308; 301 and 302
// only for GET, which Qt re-sends unchanged).
KIV_APP_EXPORT bool mayFollow(const QByteArray &verb, int status, const QUrl &origin, const QUrl &target);

// Raises Failure ("A request header is not valid.") for a header whose name is empty or whose
// name or value holds CR, LF or NUL, which would break the request's lines on any path.
KIV_APP_EXPORT void requireValidHeaders(const Headers &headers);

// An answer that a proxy or gateway made itself rather than passed on from the server: one that
// says so (Squid's X-Squid-Error, or a Proxy-Status member with an "error" parameter).
KIV_APP_EXPORT bool isProxyOwnError(const Answer &answer);

// The first header of that name in `headers`; null when there is none.
KIV_APP_EXPORT QByteArray headerValue(const Headers &headers, const char *name);

// The statuses that send a request elsewhere, and how many such hops are followed at most (as
// the manager does by default).
KIV_APP_EXPORT bool isRedirect(int status);
constexpr int maxRedirects = 50;

// Sends `verb` to `url` and gives the status, headers and body of whatever status the server
// answers; a redirect not followed is answered with its own status. Raises Failure when no
// complete answer arrives (refused, reset, a bound passed, cut short, too large).
KIV_APP_EXPORT QCoro::Task<Answer> send(QByteArray verb, QUrl url, Headers headers, Options options);

// As send, always through the shared manager: where a connection of our own cannot reach the
// server through the proxy, the manager, which speaks to every kind of proxy, sends the request.
KIV_APP_EXPORT QCoro::Task<Answer> sendThroughManager(QByteArray verb, QUrl url, Headers headers, Options options);

}
