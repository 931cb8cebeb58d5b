#pragma once
#include "app_export.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QPair>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>

// One HTTP request to a drive, made afresh (its own connection, closed afterwards).
namespace WebDAVRequest {

struct Answer {
    int status = 0;
    QByteArray body;
};

using Headers = QList<QPair<QByteArray, QByteArray>>;

// Takes the body piece by piece as it arrives, for the statuses it accepts; the answer's body
// then stays empty. For any other status the body is collected as usual.
struct BodySink {
    std::function<bool(int status)> accepts;
    std::function<void(const QByteArray &piece)> feed;
};

// Sends `verb` to `url` and gives the status and body of whatever status the server answers.
// `headerTimeout` bounds the wait for the status and headers (the body may take longer).
// Redirects are followed only on the same host and never from https to http, so the
// credentials never travel elsewhere; a redirect not followed is answered with its own status.
// Raises std::runtime_error with the client's text when no complete answer arrives (refused,
// reset, timed out, cut short). With `bodyLimit`, a body that announces or reaches more bytes
// ends the transfer at once and raises as well, so a huge answer never fills the memory.
KIV_APP_EXPORT QCoro::Task<Answer> send(QByteArray verb, QString url, Headers headers, std::optional<QByteArray> body,
                                        std::optional<std::chrono::milliseconds> headerTimeout,
                                        BodySink *sink = nullptr, std::optional<qint64> bodyLimit = std::nullopt);

}
