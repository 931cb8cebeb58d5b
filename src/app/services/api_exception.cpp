/*
 * Keeps the feedback twice: as the standard what() text and as a QString.
 */
#include "services/api_exception.h"

ApiException::ApiException(const QString &feedback)
    : std::runtime_error(feedback.toStdString()), m_feedback(feedback)
{
}
