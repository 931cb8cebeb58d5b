/*
 * Sends one HTTP request as a coroutine and turns its end into an Answer or an exception. Signal
 * handlers watch the reply while send() is suspended: they bound the wait for headers, judge
 * redirects, enforce the body limit and pass pieces to the sink. A handler that gives up records
 * the reason in a local variable and aborts the reply. After the wait those reasons are checked
 * before the reply's own error, which would only report a cancelled operation.
 */
#include "services/webdav_request.h"

#include <QBuffer>
#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <QUrl>
#include <memory>
#include <stdexcept>

namespace {

// The coroutine may resume from within one of the reply's signals, so the manager, which owns the
// reply, must not be destroyed on the spot.
struct DeleteLater {
    void operator()(QObject *object) const { object->deleteLater(); }
};

bool isHttp(const QUrl &url)
{
    return url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
}

// The Authorization header may follow a redirect only where it was meant to go.
bool mayFollow(const QUrl &origin, const QUrl &target)
{
    // send() passes the address first asked for as origin at each hop, so a chain of redirects
    // cannot drift to another host step by step.
    if (!isHttp(target) || target.host().compare(origin.host(), Qt::CaseInsensitive) != 0)
        return false;
    return !(origin.scheme() == QLatin1String("https") && target.scheme() == QLatin1String("http"));
}

// Errors that mean the answer is missing or incomplete, as opposed to an HTTP status that
// Qt also reports as an error (401, 404, 500, ...).
bool isTransportFailure(QNetworkReply::NetworkError error)
{
    // Connection and proxy errors are numbered below ContentAccessDenied (201), so a refused
    // connection (1) counts, while a 404 (203) is an answer. ProtocolFailure (399) lies above that
    // range and is named separately.
    return error != QNetworkReply::NoError
           && (error < QNetworkReply::ContentAccessDenied || error == QNetworkReply::ProtocolFailure);
}

} // namespace

QCoro::Task<WebDAVRequest::Answer> WebDAVRequest::send(QByteArray verb, QString url, Headers headers,
                                                       std::optional<QByteArray> body,
                                                       std::optional<std::chrono::milliseconds> headerTimeout,
                                                       BodySink *sink, std::optional<qint64> bodyLimit)
{
    const QUrl target(url, QUrl::StrictMode);
    if (!target.isValid() || !isHttp(target) || target.host().isEmpty())
        throw std::runtime_error("Invalid drive address.");

    QNetworkRequest request(target);
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);
    // With this policy a redirect waits until redirectAllowed is emitted, which leaves the
    // decision to the handler below.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);

    // A manager of its own, so the connection closes with it and nothing is kept between calls.
    std::unique_ptr<QNetworkAccessManager, DeleteLater> manager(new QNetworkAccessManager);
    QBuffer *upload = nullptr;
    if (body) {
        upload = new QBuffer;
        upload->setData(*body);
        upload->open(QIODevice::ReadOnly);
    }
    QNetworkReply *reply = manager->sendCustomRequest(request, verb, upload);
    // The reply reads from the buffer during the transfer, so the buffer must live as long; as its
    // child it is also freed with it.
    if (upload)
        upload->setParent(reply);

    bool timedOut = false;
    std::optional<int> refusedRedirect;
    QTimer headerTimer;
    headerTimer.setSingleShot(true);
    if (headerTimeout) {
        QObject::connect(&headerTimer, &QTimer::timeout, reply, [&timedOut, reply] {
            timedOut = true;
            reply->abort();
        });
        QObject::connect(reply, &QNetworkReply::metaDataChanged, &headerTimer, &QTimer::stop);
        headerTimer.start(*headerTimeout);
    }
    QObject::connect(reply, &QNetworkReply::redirected, reply, [&, reply](const QUrl &next) {
        if (mayFollow(target, next)) {
            // The next hop gets the full header time again.
            if (headerTimeout)
                headerTimer.start(*headerTimeout);
            Q_EMIT reply->redirectAllowed();
        } else {
            // Kept before the abort, since this status becomes the answer.
            refusedRedirect = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            reply->abort();
        }
    });

    // The announced length is refused as soon as the headers are in; a body without one is
    // stopped once it passes the limit.
    bool tooLarge = false;
    if (bodyLimit) {
        const auto refuseAbove = [&tooLarge, reply, limit = *bodyLimit](qint64 bytes) {
            // A body of exactly the limit passes, and the flag keeps later signals from aborting
            // twice.
            if (!tooLarge && bytes > limit) {
                tooLarge = true;
                reply->abort();
            }
        };
        QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, refuseAbove] {
            // Without a Content-Length this gives 0, so the decision is left to the progress
            // signal.
            refuseAbove(reply->header(QNetworkRequest::ContentLengthHeader).toLongLong());
        });
        // total is -1 while the length is unknown. With a limit of 100, (40, -1) counts as 40 and
        // goes on, while (40, 500) counts as 500 and is refused.
        QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                         [refuseAbove](qint64 received, qint64 total) { refuseAbove(qMax(received, total)); });
    }

    if (sink) {
        QObject::connect(reply, &QNetworkReply::readyRead, reply, [sink, reply] {
            const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            // A body with a status the sink does not accept stays buffered in the reply for the
            // readAll() at the end.
            if (status.isValid() && sink->accepts(status.toInt()))
                sink->feed(reply->readAll());
        });
    }

    co_await reply;
    headerTimer.stop();
    // The reply outlives this coroutine until its deferred deletion, and the handlers refer to
    // locals here, so no later signal may reach them.
    reply->disconnect();

    if (refusedRedirect)
        co_return Answer{*refusedRedirect, {}};
    if (tooLarge) {
        // Whole megabytes only: a limit of 1000 bytes gives 0 and is therefore told in bytes.
        const qint64 megabytes = *bodyLimit / (1024 * 1024);
        throw std::runtime_error(megabytes > 0
                                     ? QStringLiteral("The server's answer is larger than %1 MB.").arg(megabytes).toStdString()
                                     : QStringLiteral("The server's answer is larger than %1 bytes.").arg(*bodyLimit).toStdString());
    }
    if (timedOut) {
        const auto seconds = std::chrono::duration<double>(*headerTimeout).count();
        throw std::runtime_error(QStringLiteral("No answer from the server within %1 s.").arg(seconds).toStdString());
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A connection cut during the body has a valid status such as 200, so the error must be
    // checked as well.
    if (!status.isValid() || isTransportFailure(reply->error()))
        throw std::runtime_error(reply->errorString().toStdString());
    if (sink && sink->accepts(status.toInt())) {
        // Hands over what is still unread since the last readyRead.
        sink->feed(reply->readAll());
        co_return Answer{status.toInt(), {}};
    }
    co_return Answer{status.toInt(), reply->readAll()};
}
