#pragma once
#include "app_export.h"

#include "services/http_request.h"

class UploadFileDevice;

// Sends a request whose body is a local file over a connection of its own, run by a thread of its
// own: the file goes out in large pieces with few system calls, where the shared manager moves
// 16 KiB at a time between two threads. The same bounds, redirect rule, answers and failures as
// HttpRequest::send, which hands such requests here.
namespace StreamedUpload {

// Sends the rest of `file` from its current position; the device itself is neither read nor
// moved (the worker reads the file through a descriptor of its own).
KIV_APP_EXPORT QCoro::Task<HttpRequest::Answer> send(QByteArray verb, QUrl url, HttpRequest::Headers headers,
                                                    HttpRequest::Options options, const UploadFileDevice &file);

}
