#pragma once
#include "app_export.h"

#include <QString>
#include <stdexcept>

// The backend refused a request. Its text form is the feedback alone, so a screen that shows
// the exception shows the backend's words unchanged.
class KIV_APP_EXPORT ApiException : public std::runtime_error {
public:
    explicit ApiException(const QString &feedback);
    QString feedback() const { return m_feedback; }

private:
    QString m_feedback;
};
