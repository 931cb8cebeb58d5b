/*
 * Puts the prefix into what() only; message() returns the bare text.
 */
#include "common/state_error.h"

StateError::StateError(const QString &message)
    : std::runtime_error((QStringLiteral("Bad state: ") + message).toStdString()), m_message(message)
{
}
