#pragma once
#include "app_export.h"

#include <QCoroTask>
#include <QString>
#include <optional>
#include <stdexcept>

// The system's secure credential store failed or is not there.
class KIV_APP_EXPORT SecureStoreException : public std::runtime_error {
public:
    explicit SecureStoreException(const QString &message);
    QString message() const { return QString::fromUtf8(what()); }
};

// Credentials in the system's secure credential store, by key name. Values never leave
// this store except to their caller.
class KIV_APP_EXPORT SecureStore {
public:
    static QCoro::Task<std::optional<QString>> read(const QString &key);
    static QCoro::Task<> write(const QString &key, const QString &value);
    // Removing a key that is not stored succeeds.
    static QCoro::Task<> remove(const QString &key);
};
