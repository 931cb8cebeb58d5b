#include "services/http/http_request.h"

#include "services/http/streamed_upload.h"
#include "services/http/upload_file_device.h"

#include <QCoreApplication>
#include <QCoroNetworkReply>
#include <QIODevice>
#include <QNetworkAccessManager>
#include <QScopeGuard>
#include <QThread>
#include <QTimer>
#include <QUrl>

using namespace std::chrono_literals;

namespace {

std::chrono::milliseconds s_inactivityBound = 30s;

// Replies are read as they arrive, so the transfer waits for the reader instead of piling up.
constexpr qint64 kReadBufferSize = 128 * 1024;

bool isHttp(const QUrl &url)
{
    return url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
}

int portOf(const QUrl &url)
{
    return url.port(url.scheme() == QLatin1String("https") ? 443 : 80);
}

// Errors that only say which HTTP status the server answered (401, 404, 500, ...): the answer
// itself arrived. 400 and 407 have codes of their own outside the content and server ranges.
bool isStatusError(QNetworkReply::NetworkError error)
{
    return (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError)
           || (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError)
           || error == QNetworkReply::ProtocolInvalidOperationError
           || error == QNetworkReply::ProxyAuthenticationRequiredError;
}

bool isTransportFailure(QNetworkReply::NetworkError error)
{
    return error != QNetworkReply::NoError && !isStatusError(error);
}

QString secondsText(std::chrono::milliseconds bound)
{
    return QString::number(std::chrono::duration<double>(bound).count());
}

QString tooLargeText(qint64 limit)
{
    const qint64 megabytes = limit / (1024 * 1024);
    return megabytes > 0 ? QStringLiteral("The server's answer is larger than %1 MB.").arg(megabytes)
                         : QStringLiteral("The server's answer is larger than %1 bytes.").arg(limit);
}

// Deletes the thread's manager when a thread other than the main one ends.
struct ThreadManager {
    QNetworkAccessManager *manager = nullptr;
    ~ThreadManager()
    {
        if (manager && QCoreApplication::instance() && QThread::currentThread() != QCoreApplication::instance()->thread())
            delete manager;
    }
};

} // namespace

HttpRequest::Failure::Failure(Kind kind, QNetworkReply::NetworkError error, const QString &message)
    : std::runtime_error(message.toStdString()), m_kind(kind), m_error(error)
{
}

std::chrono::milliseconds HttpRequest::inactivityBound()
{
    return s_inactivityBound;
}

void HttpRequest::setInactivityBound(std::chrono::milliseconds bound)
{
    s_inactivityBound = bound;
}

HttpRequest::Failure HttpRequest::stopFailure(Failure::Kind kind, const Options &options, std::chrono::milliseconds idleBound)
{
    switch (kind) {
    case Failure::Kind::tooLarge:
        return Failure(kind, QNetworkReply::UnknownContentError, tooLargeText(options.bodyLimit.value_or(0)));
    case Failure::Kind::headerTimeout:
        return Failure(kind, QNetworkReply::TimeoutError,
                       QStringLiteral("No answer from the server within %1 s.").arg(secondsText(options.headerTimeout.value_or(0ms))));
    case Failure::Kind::wholeTimeout:
        return Failure(kind, QNetworkReply::TimeoutError,
                       QStringLiteral("No complete answer from the server within %1 s.").arg(secondsText(options.wholeTimeout.value_or(0ms))));
    default:
        return Failure(kind, QNetworkReply::TimeoutError, QStringLiteral("The server sent nothing for %1 s.").arg(secondsText(idleBound)));
    }
}

QNetworkAccessManager *HttpRequest::manager()
{
    thread_local ThreadManager local;
    if (!local.manager)
        local.manager = new QNetworkAccessManager;
    return local.manager;
}

bool HttpRequest::mayFollow(const QByteArray &verb, int status, const QUrl &origin, const QUrl &target)
{
    const bool methodKept = status == 307 || status == 308 || (verb == "GET" && (status == 301 || status == 302));
    return methodKept && isHttp(target) && target.scheme() == origin.scheme()
           && target.host().compare(origin.host(), Qt::CaseInsensitive) == 0 && portOf(target) == portOf(origin);
}

// As the manager treats them.
bool HttpRequest::isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 305 || status == 307 || status == 308;
}

QByteArray HttpRequest::headerValue(const Headers &headers, const char *name)
{
    for (const auto &[key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

void HttpRequest::requireValidHeaders(const Headers &headers)
{
    const auto breaksLines = [](const QByteArray &text) {
        return text.contains('\r') || text.contains('\n') || text.contains('\0');
    };
    for (const auto &[name, value] : headers)
        if (name.isEmpty() || breaksLines(name) || breaksLines(value))
            throw Failure(Failure::Kind::transport, QNetworkReply::ProtocolFailure, QStringLiteral("A request header is not valid."));
}

namespace {

// Whether a Proxy-Status value (members split by commas, each a name and ";"-parameters) holds a
// parameter named "error"; quoted strings are skipped whole. One pass over the value.
bool namesAnError(const QByteArray &proxyStatus)
{
    enum class At { member, paramName, paramValue } at = At::member;
    QByteArray name;
    bool quoted = false;
    for (qsizetype i = 0; i < proxyStatus.size(); ++i) {
        const char c = proxyStatus.at(i);
        if (quoted) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                quoted = false;
            continue;
        }
        if (c == '"') {
            quoted = true;
        } else if (c == ';') {
            at = At::paramName;
            name.clear();
        } else if (c == ',') {
            at = At::member;
        } else if (at == At::paramName) {
            if (c == '=') {
                if (name.trimmed().compare("error", Qt::CaseInsensitive) == 0)
                    return true;
                at = At::paramValue;
            } else if (name.size() < 16) {
                name.append(c);
            }
        }
    }
    return at == At::paramName && name.trimmed().compare("error", Qt::CaseInsensitive) == 0;
}

} // namespace

bool HttpRequest::isProxyOwnError(const Answer &answer)
{
    if (answer.status < 400)
        return false;
    for (const auto &[name, value] : answer.headers) {
        if (name.compare("x-squid-error", Qt::CaseInsensitive) == 0)
            return true;
        if (name.compare("proxy-status", Qt::CaseInsensitive) == 0 && namesAnError(value))
            return true;
    }
    return false;
}

namespace {

QCoro::Task<HttpRequest::Answer> sendFollowingRedirects(QByteArray verb, QUrl url, HttpRequest::Headers headers,
                                                        HttpRequest::Options options)
{
    using HttpRequest::Failure;
    const HttpRequest::Options asked = options;
    options.followRedirects = false;
    // The body of a redirect is never the sink's: it is read whole, as the answer when the
    // redirect is not followed.
    std::optional<HttpRequest::BodySink> sink;
    if (asked.sink) {
        sink = HttpRequest::BodySink{[accepts = asked.sink->accepts](int status) { return !HttpRequest::isRedirect(status) && accepts(status); },
                                     asked.sink->feed};
        options.sink = &*sink;
    }
    // The whole bound spans every hop, as the header bound starts again with each.
    const auto deadline = asked.wholeTimeout ? std::optional(std::chrono::steady_clock::now() + *asked.wholeTimeout) : std::nullopt;
    QUrl current = url;
    for (int hops = 0;; ++hops) {
        if (deadline) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
            if (left <= std::chrono::milliseconds::zero())
                throw HttpRequest::stopFailure(Failure::Kind::wholeTimeout, asked, HttpRequest::inactivityBound());
            options.wholeTimeout = left;
        }
        HttpRequest::Answer answer;
        try {
            answer = co_await HttpRequest::sendThroughManager(verb, current, headers, options);
        } catch (const Failure &failure) {
            if (failure.kind() == Failure::Kind::wholeTimeout)
                throw HttpRequest::stopFailure(Failure::Kind::wholeTimeout, asked, HttpRequest::inactivityBound());
            throw;
        }
        if (!HttpRequest::isRedirect(answer.status))
            co_return answer;
        const QByteArray location = HttpRequest::headerValue(answer.headers, "Location");
        const QUrl next = current.resolved(QUrl::fromEncoded(location));
        // A redirect not followed is the answer, its head and body whole.
        if (location.isEmpty() || !HttpRequest::mayFollow(verb, answer.status, url, next))
            co_return answer;
        if (hops >= HttpRequest::maxRedirects)
            throw Failure(Failure::Kind::transport, QNetworkReply::TooManyRedirectsError, QStringLiteral("Too many redirects"));
        if (options.bodyDevice && !options.bodyDevice->reset())
            throw Failure(Failure::Kind::transport, QNetworkReply::UnknownNetworkError, options.bodyDevice->errorString());
        current = next;
    }
}

} // namespace

QCoro::Task<HttpRequest::Answer> HttpRequest::send(QByteArray verb, QUrl url, Headers headers, Options options)
{
    // A file body goes out on a connection of its own, far faster than through the manager.
    if (const auto *file = qobject_cast<const UploadFileDevice *>(options.bodyDevice); file && file->isOpen())
        co_return co_await StreamedUpload::send(std::move(verb), std::move(url), std::move(headers), std::move(options), *file);
    // The shared manager sends a request again when its connection ends before the answer.
    if (options.sendOnce && !options.bodyDevice)
        co_return co_await StreamedUpload::sendOnce(std::move(verb), std::move(url), std::move(headers), std::move(options));
    co_return co_await sendThroughManager(std::move(verb), std::move(url), std::move(headers), std::move(options));
}

QCoro::Task<HttpRequest::Answer> HttpRequest::sendThroughManager(QByteArray verb, QUrl url, Headers headers, Options options)
{
    requireValidHeaders(headers);
    // Each hop of a redirect is a request of its own, sent with the manager's redirects off: a
    // redirect that is not followed then comes back whole, and the manager never sends a body
    // again on the connection that brought the redirect (which fails at times, "Unknown error",
    // when that connection closes).
    if (options.followRedirects)
        co_return co_await sendFollowingRedirects(std::move(verb), std::move(url), std::move(headers), std::move(options));

    QNetworkRequest request(url);
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);
    // The manager lives for the whole run: a cookie kept from one answer would stand in for
    // the credentials of later requests (another token, after a logout).
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (options.bodyDevice)
        request.setHeader(QNetworkRequest::ContentLengthHeader, options.bodyDevice->size() - options.bodyDevice->pos());

    QNetworkReply *reply = options.bodyDevice ? manager()->sendCustomRequest(request, verb, options.bodyDevice)
                           : options.body     ? manager()->sendCustomRequest(request, verb, *options.body)
                                              : manager()->sendCustomRequest(request, verb);
    // This frame's handlers hang on `handlers` and go with it. The reply's own wiring to Qt's network
    // thread stays: it carries the abort, from abort() and from the reply's destructor, without
    // which a stopped answer would go on arriving, unread, on a connection Qt keeps for later.
    QObject handlers;
    const auto cleanup = qScopeGuard([reply, &handlers] {
        QObject::disconnect(reply, nullptr, &handlers, nullptr);
        reply->deleteLater();
    });
    // A body that is collected whole gains nothing from a bounded buffer; one that is handed on
    // piece by piece keeps the transfer waiting for its reader.
    reply->setReadBufferSize(options.sink ? kReadBufferSize : 0);

    // Aborting finishes the reply and may resume this coroutine at once, so it is never done
    // from inside one of the reply's own signals or one of this frame's timers.
    const auto abortSoon = [reply] { QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection); };
    std::optional<Failure::Kind> stopped;
    const auto stop = [&stopped, abortSoon](Failure::Kind why) {
        if (!stopped) {
            stopped = why;
            abortSoon();
        }
    };

    QTimer headerTimer;
    headerTimer.setSingleShot(true);
    QObject::connect(&headerTimer, &QTimer::timeout, &handlers, [&stop] { stop(Failure::Kind::headerTimeout); });
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &headerTimer, &QTimer::stop);
    if (options.headerTimeout)
        headerTimer.start(*options.headerTimeout);

    QTimer wholeTimer;
    wholeTimer.setSingleShot(true);
    QObject::connect(&wholeTimer, &QTimer::timeout, &handlers, [&stop] { stop(Failure::Kind::wholeTimeout); });
    if (options.wholeTimeout)
        wholeTimer.start(*options.wholeTimeout);

    // Any byte in either direction shows the exchange is alive.
    QTimer idleTimer;
    idleTimer.setSingleShot(true);
    const std::chrono::milliseconds idleBound = s_inactivityBound;
    QObject::connect(&idleTimer, &QTimer::timeout, &handlers, [&stop] { stop(Failure::Kind::inactive); });
    const auto alive = [&idleTimer, idleBound] { idleTimer.start(idleBound); };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &idleTimer, alive);
    QObject::connect(reply, &QNetworkReply::uploadProgress, &idleTimer, alive);
    QObject::connect(reply, &QNetworkReply::downloadProgress, &idleTimer, alive);
    QObject::connect(reply, &QNetworkReply::readyRead, &idleTimer, alive);
    alive();

    // The announced length is refused as soon as the headers are in; a body without one is
    // stopped once it passes the limit.
    qint64 received = 0;
    const auto refuseAbove = [&](qint64 bytes) {
        if (options.bodyLimit && bytes > *options.bodyLimit)
            stop(Failure::Kind::tooLarge);
    };
    QByteArray body;
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &handlers, [&, reply] {
        const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        refuseAbove(announced);
        if (!stopped && options.bodyLimit && announced > 0 && !options.sink)
            body.reserve(announced);
    });

    std::optional<bool> toSink;
    const auto take = [&, reply] {
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid() || stopped)
            return;
        if (!toSink)
            toSink = options.sink && options.sink->accepts(status.toInt());
        const qint64 available = reply->bytesAvailable();
        received += available;
        refuseAbove(received);
        if (stopped || available <= 0)
            return;
        if (*toSink) {
            options.sink->feed(reply->readAll());  // the reply's own piece when it holds one
        } else {
            // Straight into the body: no piece of its own to allocate and copy again.
            const qsizetype at = body.size();
            body.resize(at + available);
            body.resize(at + qMax<qint64>(0, reply->read(body.data() + at, available)));
        }
    };
    QObject::connect(reply, &QNetworkReply::readyRead, &handlers, take);

    co_await reply;
    take();

    if (stopped)
        throw stopFailure(*stopped, options, idleBound);
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid() || isTransportFailure(reply->error()))
        throw Failure(Failure::Kind::transport, reply->error(), reply->errorString());

    Answer answer{status.toInt(), std::move(body), {}};
    for (const auto &[name, value] : reply->rawHeaderPairs())
        answer.headers.append({name, value});
    co_return answer;
}
