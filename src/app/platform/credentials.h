#pragma once
#include "app_export.h"

#include <QCoroTask>
#include <QString>
#include <optional>

// Credentials (login key, access token, drive tokens) by their key names. They live in the
// secure credential store; a copy that an older run left in the preferences store is still
// read, then moved into the credential store and removed from the preferences.
class KIV_APP_EXPORT Credentials {
public:
    static QCoro::Task<std::optional<QString>> read(QString key);
    // Writes to the credential store, then removes any older copy from the preferences.
    static QCoro::Task<> write(QString key, QString value);
    // Removes the key from both stores.
    static QCoro::Task<> remove(QString key);
};
