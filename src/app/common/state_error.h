#pragma once
#include "app_export.h"

#include <QString>
#include <stdexcept>

// An operation that cannot go on in the service's present state. Its text form is
// "Bad state: " followed by the message, which is what the screens show.
class KIV_APP_EXPORT StateError : public std::runtime_error {
public:
    explicit StateError(const QString &message);
    QString message() const { return m_message; }

private:
    QString m_message;
};
