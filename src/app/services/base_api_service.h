#pragma once
#include "app_export.h"

#include "services/api_response.h"

#include <QCoroTask>
#include <QUrl>

// The one client of the backend's JSON API. Every request carries the default headers and,
// while a session is stored, the user's "UID" and "LKEY"; every request is bounded in time as
// a whole; a 200 reply whose "result" is "ko" raises ApiException. Other statuses are handed
// back to the caller, who reads them. No request, header or reply is ever printed.
//
// Failures: ApiException (the "ko" rule), NetworkException (no response: the client's own
// error, or the time bound), and whatever reading the session raises.
class KIV_APP_EXPORT BaseApiService {
public:
    static constexpr int defaultTimeoutMs = 30000;

    // "X-Requested-With", "Referer" (scheme and host of `url` followed by "/") and
    // "Content-Type", in this order.
    static TextPairs getDefaultHeaders(const QUrl &url);

    // A form-encoded POST of `fields` in their order; a caller's header replaces a default
    // one of the same name.
    static QCoro::Task<ApiResponse> postRequest(QUrl url, TextPairs fields, TextPairs headers = {});
    // A GET; the URL carries any query itself. The body is not examined.
    static QCoro::Task<ApiResponse> getRequest(QUrl url);

    // The bound on a whole request, from sending to the last byte of the response. Tests
    // shorten it.
    static void setTimeoutMs(int ms);
    static int timeoutMs();

private:
    static QCoro::Task<TextPairs> headersFor(QUrl url, TextPairs callerHeaders);
    static QCoro::Task<ApiResponse> send(QByteArray verb, QUrl url, TextPairs headers, QByteArray body);
};
