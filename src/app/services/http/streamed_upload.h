#pragma once
#include "app_export.h"

#include "services/http/http_request.h"

#include <QFuture>
#include <memory>

class QThread;
class UploadFileDevice;

// Sends a request whose body is a local file over a connection of its own, run by a thread of its
// own: the file goes out in large pieces with few system calls, where the shared manager moves
// 16 KiB at a time between two threads. The same bounds, redirect rule, proxy, answers and
// failures as HttpRequest::send, which hands such requests here; where the proxy stands in the
// way of our connection before the request could reach the server, the request goes through the
// shared manager after all. No byte is written anywhere but to this connection's own socket.
namespace StreamedUpload {

// Sends the rest of `file` from its current position; the device itself is neither read nor
// moved (the worker reads the file through a descriptor of its own).
KIV_APP_EXPORT QCoro::Task<HttpRequest::Answer> send(QByteArray verb, QUrl url, HttpRequest::Headers headers,
                                                    HttpRequest::Options options, const UploadFileDevice &file);

// Sends a request once, with its body from `options.body` if any: a connection that ends before
// the answer ends the request, where the shared manager would send it again (a MOVE must not be
// repeated; a body a proxy refused early must not go out again and again).
KIV_APP_EXPORT QCoro::Task<HttpRequest::Answer> sendOnce(QByteArray verb, QUrl url, HttpRequest::Headers headers,
                                                        HttpRequest::Options options);

}

namespace StreamedUpload::detail {

struct Shared;

// One upload running in a worker thread of its own. Destroying it before the end stops the
// worker and waits for it, as when the caller's frame goes away mid-upload.
class KIV_APP_EXPORT Run {
public:
    // Raises HttpRequest::Failure when the request cannot start (a header that would break its
    // lines, a file that is not open). Without a file the body is `options.body`, if any.
    Run(const QByteArray &verb, const QUrl &url, const HttpRequest::Headers &headers,
        const HttpRequest::Options &options, const UploadFileDevice *file);
    ~Run();
    Run(const Run &) = delete;
    Run &operator=(const Run &) = delete;

    // Once finished: the proxy stood in the way of our connection before the request could reach
    // the server (refused the tunnel or the connection before a byte of the request was written,
    // asked for credentials in a scheme only the manager answers, is of a kind we do not speak).
    // take() then raises what it said.
    bool proxyRefused() const;
    // Finishes once the worker has the answer or the failure.
    QFuture<void> finished() const;
    // Once finished: the answer, or raises the failure.
    HttpRequest::Answer take();

private:
    std::shared_ptr<Shared> m_shared;
    std::unique_ptr<QThread> m_thread;
};

}
