#pragma once
#include "app_export.h"

#include <QNetworkReply>
#include <QString>
#include <stdexcept>

// A backend request that got no response: the HTTP client's own error (no network, refused
// connection, TLS failure), or no complete response within the time bound.
class KIV_APP_EXPORT NetworkException : public std::runtime_error {
public:
    NetworkException(QNetworkReply::NetworkError error, const QString &message);
    static NetworkException timeout(int boundMs);

    QNetworkReply::NetworkError error() const { return m_error; }
    bool isTimeout() const { return m_error == QNetworkReply::TimeoutError; }
    QString message() const { return QString::fromStdString(what()); }

private:
    QNetworkReply::NetworkError m_error;
};
