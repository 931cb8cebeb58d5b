/*
 * Loads the platform's preferences with one getAll call into a hash, from which the typed getters
 * answer without waiting. The setters and remove all go through write, which changes the hash only
 * after the platform call has succeeded. Values are normalised while loading, so the getters can
 * compare exact type ids. A caller must await instance() first, and the pointer it gets is valid
 * only until resetInstance().
 */
#include "platform/preferences.h"

#include "platform/channel_names.h"
#include "platform/platform_channel.h"

#include <memory>

namespace {

// The single owner of the loaded store; an empty pointer means not loaded yet.
std::unique_ptr<Preferences> &loaded()
{
    static std::unique_ptr<Preferences> instance;
    return instance;
}

const char *typeName(const QVariant &value)
{
    switch (value.metaType().id()) {
    case QMetaType::QString: return "String";
    case QMetaType::LongLong: return "int";
    case QMetaType::Double: return "double";
    case QMetaType::Bool: return "bool";
    case QMetaType::QStringList: return "List<String>";
    default: return "unknown";
    }
}

// Brings platform values to the types the getters check for. An Int 5 becomes a LongLong, without
// which getInt would throw, and a list becomes a QStringList with each item turned into text.
QVariant normalised(const QVariant &value)
{
    switch (value.metaType().id()) {
    case QMetaType::Int:
        return QVariant::fromValue(qlonglong(value.toInt()));
    case QMetaType::QVariantList: {
        QStringList texts;
        for (const QVariant &item : value.toList())
            texts.append(item.toString());
        return texts;
    }
    default:
        return value;
    }
}

// Only a missing key gives nullopt. Nothing is converted: a Double 3.0 read through getInt throws.
template<typename T>
std::optional<T> typed(const QHash<QString, QVariant> &values, const QString &key, int typeId, const char *wanted)
{
    const auto it = values.constFind(key);
    if (it == values.cend())
        return std::nullopt;
    if (it->metaType().id() != typeId)
        throw PreferenceTypeError(key, wanted, typeName(*it));
    return it->value<T>();
}

} // namespace

// Reading an integer stored under "age" as text gives: type 'int' is not a subtype of type
// 'String?' (preference "age").
PreferenceTypeError::PreferenceTypeError(const QString &key, const char *wanted, const char *found)
    : std::runtime_error(QStringLiteral("type '%1' is not a subtype of type '%2' (preference \"%3\")")
                             .arg(QString::fromLatin1(found), QString::fromLatin1(wanted), key)
                             .toStdString())
{
}

QCoro::Task<Preferences *> Preferences::instance()
{
    if (loaded())
        co_return loaded().get();
    const QVariant all = co_await platformChannel(ChannelNames::preferences).invokeMethod(QStringLiteral("getAll"));
    if (loaded()) // another caller finished loading while this one waited
        co_return loaded().get();
    QHash<QString, QVariant> values;
    const QVariantMap map = all.toMap();
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        values.insert(it.key(), normalised(it.value()));
    // Nothing suspends between the second check and this line, so a store whose pointer another
    // caller already holds is not replaced.
    loaded().reset(new Preferences(std::move(values)));
    co_return loaded().get();
}

void Preferences::resetInstance()
{
    loaded().reset();
}

std::optional<QString> Preferences::getString(const QString &key) const
{
    return typed<QString>(m_values, key, QMetaType::QString, "String?");
}

std::optional<qint64> Preferences::getInt(const QString &key) const
{
    return typed<qlonglong>(m_values, key, QMetaType::LongLong, "int?");
}

std::optional<double> Preferences::getDouble(const QString &key) const
{
    return typed<double>(m_values, key, QMetaType::Double, "double?");
}

std::optional<bool> Preferences::getBool(const QString &key) const
{
    return typed<bool>(m_values, key, QMetaType::Bool, "bool?");
}

std::optional<QStringList> Preferences::getStringList(const QString &key) const
{
    return typed<QStringList>(m_values, key, QMetaType::QStringList, "List<String>?");
}

// `value` goes to the platform and `cached` into the hash; they differ for text lists. The
// parameters are copies because the setters return the task without awaiting it, so their own
// reference arguments may be gone when it resumes.
QCoro::Task<> Preferences::write(const char *method, QString key, QVariant value, QVariant cached)
{
    QVariantMap args{{QStringLiteral("key"), key}};
    if (value.isValid())
        args.insert(QStringLiteral("value"), value);
    // If this throws, the hash keeps the old value and still agrees with the last successful
    // write.
    co_await platformChannel(ChannelNames::preferences).invokeMethod(QString::fromLatin1(method), args);
    if (cached.isValid())
        m_values.insert(key, cached);
    else
        m_values.remove(key);
}

QCoro::Task<> Preferences::setString(const QString &key, const QString &value)
{
    return write("setString", key, value, value);
}

QCoro::Task<> Preferences::setInt(const QString &key, qint64 value)
{
    // qlonglong gives the variant the LongLong id that getInt expects.
    const QVariant v = QVariant::fromValue(qlonglong(value));
    return write("setInt", key, v, v);
}

QCoro::Task<> Preferences::setDouble(const QString &key, double value)
{
    return write("setDouble", key, value, value);
}

QCoro::Task<> Preferences::setBool(const QString &key, bool value)
{
    return write("setBool", key, value, value);
}

QCoro::Task<> Preferences::setStringList(const QString &key, const QStringList &value)
{
    // The platform gets a QVariantList, while the hash gets the QStringList that getStringList
    // checks for. An empty list is still a valid variant, so the key stays.
    return write("setStringList", key, QVariant(QVariantList(value.cbegin(), value.cend())), value);
}

QCoro::Task<> Preferences::remove(const QString &key)
{
    // Two invalid variants: no "value" argument is sent, and the key leaves the hash.
    return write("remove", key, {}, {});
}
