#pragma once
#include "app_export.h"

#include <QCoroTask>
#include <QHash>
#include <QStringList>
#include <QVariant>
#include <optional>
#include <stdexcept>

// A stored value read as a type it does not have.
class KIV_APP_EXPORT PreferenceTypeError : public std::runtime_error {
public:
    PreferenceTypeError(const QString &key, const char *wanted, const char *found);
};

// The typed key-value preferences store. Loaded once per process from the platform's store;
// reads are served from that copy, writes go through to the platform and then update it.
// Integers, reals, booleans, texts and text lists keep their types; reading a key as another
// type raises PreferenceTypeError.
class KIV_APP_EXPORT Preferences {
public:
    // The loaded store. A failing platform store raises (and the next call tries again).
    static QCoro::Task<Preferences *> instance();
    // Forgets the loaded copy, so the next instance() reads the platform again (tests, restarts).
    static void resetInstance();

    bool containsKey(const QString &key) const { return m_values.contains(key); }
    QStringList keys() const { return m_values.keys(); }

    std::optional<QString> getString(const QString &key) const;
    std::optional<qint64> getInt(const QString &key) const;
    std::optional<double> getDouble(const QString &key) const;
    std::optional<bool> getBool(const QString &key) const;
    std::optional<QStringList> getStringList(const QString &key) const;

    QCoro::Task<> setString(const QString &key, const QString &value);
    QCoro::Task<> setInt(const QString &key, qint64 value);
    QCoro::Task<> setDouble(const QString &key, double value);
    QCoro::Task<> setBool(const QString &key, bool value);
    QCoro::Task<> setStringList(const QString &key, const QStringList &value);
    QCoro::Task<> remove(const QString &key);

private:
    explicit Preferences(QHash<QString, QVariant> values) : m_values(std::move(values)) {}
    QCoro::Task<> write(const char *method, QString key, QVariant value, QVariant cached);

    QHash<QString, QVariant> m_values;
};
