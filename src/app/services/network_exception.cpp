/*
 * Builds the exception for requests without a response.
 */
#include "services/network_exception.h"

NetworkException::NetworkException(QNetworkReply::NetworkError error, const QString &message)
    : std::runtime_error(message.toStdString()), m_error(error)
{
}

NetworkException NetworkException::timeout(int boundMs)
{
    // Only whole seconds are divided, so no remainder is lost: 30000 gives "30 seconds", 1500
    // gives "1500 ms".
    const QString bound = boundMs % 1000 == 0 ? QStringLiteral("%1 seconds").arg(boundMs / 1000)
                                              : QStringLiteral("%1 ms").arg(boundMs);
    return NetworkException(QNetworkReply::TimeoutError,
                            QStringLiteral("The server did not answer within %1.").arg(bound));
}
