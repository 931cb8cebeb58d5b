#pragma once
#include "app_export.h"

#include <QString>
#include <stdexcept>

// A failure of the drive client. Its text form is the English message alone, shown unchanged.
class KIV_APP_EXPORT WebDAVException : public std::runtime_error {
public:
    explicit WebDAVException(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    QString message() const { return m_message; }

private:
    QString m_message;
};
