/*
 * Keeps typed preferences in memory and in one JSON file. handle() loads the file on the first
 * call, and later calls work on m_values. A new value is checked by fromChannel(), put into
 * m_values and written out with the whole store by save(); if that fails, the old values come
 * back, so memory and file agree. encode() and decode() store each value with its type name, and
 * they must be changed together.
 */
#include "native/plugins/preferences_plugin.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>
#include <cmath>

namespace {

const char *kChannel = "lumeno_kiv/preferences";

// JSON alone cannot tell 1.0 from 1, so the type is stored beside the value. Integers go out as
// text to keep all 64 bits: 9007199254740993 has no exact double.
QJsonObject encode(const QVariant &value)
{
    switch (value.metaType().id()) {
    case QMetaType::LongLong:
        return {{"type", "int"}, {"value", QString::number(value.toLongLong())}};
    case QMetaType::Double:
        return {{"type", "double"}, {"value", value.toDouble()}};
    case QMetaType::Bool:
        return {{"type", "bool"}, {"value", value.toBool()}};
    case QMetaType::QStringList:
        return {{"type", "stringList"}, {"value", QJsonArray::fromStringList(value.toStringList())}};
    // Plain texts land here, and so would a type without a case of its own, as text.
    default:
        return {{"type", "string"}, {"value", value.toString()}};
    }
}

// Type name and JSON kind must both fit, else the answer is false. `out` may be written even then,
// as with an "int" whose text is no number, so the caller must not use it after false.
bool decode(const QJsonObject &entry, QVariant *out)
{
    const QString type = entry.value("type").toString();
    const QJsonValue value = entry.value("value");
    if (type == "int" && value.isString()) {
        bool ok = false;
        const qlonglong n = value.toString().toLongLong(&ok);
        *out = QVariant::fromValue(n);
        return ok;
    }
    if (type == "double" && value.isDouble()) {
        *out = value.toDouble();
        return true;
    }
    if (type == "bool" && value.isBool()) {
        *out = value.toBool();
        return true;
    }
    if (type == "string" && value.isString()) {
        *out = value.toString();
        return true;
    }
    if (type == "stringList" && value.isArray()) {
        // One item that is not a text refuses the whole list.
        QStringList list;
        for (const QJsonValue &item : value.toArray()) {
            if (!item.isString())
                return false;
            list.append(item.toString());
        }
        *out = list;
        return true;
    }
    return false;
}

// Values the channel carries: 32-bit integers widen to 64 bits, lists become text lists.
bool fromChannel(const QString &method, const QVariant &value, QVariant *out)
{
    // Types are narrowed to those encode() has cases for. An Int 5 becomes a LongLong 5; left as
    // Int it would be saved as a string. An integer for "setDouble" is refused, not converted.
    const int id = value.metaType().id();
    if (method == "setString" && id == QMetaType::QString)
        *out = value;
    else if (method == "setInt" && (id == QMetaType::Int || id == QMetaType::LongLong))
        *out = QVariant::fromValue(value.toLongLong());
    else if (method == "setDouble" && id == QMetaType::Double && std::isfinite(value.toDouble()))
        *out = value;
    else if (method == "setBool" && id == QMetaType::Bool)
        *out = value;
    else if (method == "setStringList" && id == QMetaType::QVariantList) {
        QStringList list;
        for (const QVariant &item : value.toList()) {
            if (item.metaType().id() != QMetaType::QString)
                return false;
            list.append(item.toString());
        }
        *out = list;
    } else
        return false;
    return true;
}

// Read and write for the owner alone, 0600 in octal; the folder adds the execute bit, 0700,
// without which it cannot be entered.
const QFileDevice::Permissions kOwnerOnlyFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
const QFileDevice::Permissions kOwnerOnlyFolder = kOwnerOnlyFile | QFileDevice::ExeOwner;
const QFileDevice::Permissions kGroupAndOthers = QFileDevice::ReadGroup | QFileDevice::WriteGroup
    | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;

// The file holds the e-mail, the user id and the drive's address and user name: only the
// owner may enter its folder.
bool ensurePrivateFolder(const QString &folder, QString *error)
{
    const QFileInfo info(folder);
    if (!info.isDir()) {
        // mkpath() makes the parents with ordinary rights; the last folder is made separately so
        // that it has owner-only rights from the start.
        if (!QDir().mkpath(info.path()) || !QDir().mkdir(folder, kOwnerOnlyFolder)) {
            *error = QStringLiteral("Cannot create the preferences folder %1").arg(folder);
            return false;
        }
    } else if (info.permissions() & kGroupAndOthers) {
        // A folder an older run made open to all; the file itself is owner-only whatever happens here.
        QFile::setPermissions(folder, kOwnerOnlyFolder);
    }
    return true;
}

// Replaces the file at `path` with `bytes`, owner-only. Whatever fails, the old file stays and
// `error` names the cause.
bool replaceFile(const QString &path, const QByteArray &bytes, QString *error)
{
    // QSaveFile writes a temporary file and puts it in place of the old one at commit().
    QSaveFile file(path);
    // The message is built before cancelWriting(), which sets an error of its own.
    const auto fail = [&file, error] {
        *error = QStringLiteral("Cannot write the preferences file: %1").arg(file.errorString());
        file.cancelWriting();
        return false;
    };
    // Unbuffered, so a full disk shows in write() itself: a failure that only shows when
    // buffered data is flushed can slip past commit().
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return fail();
    // Rights are narrowed before the first byte goes in, so the contents are never open to others.
    if (!file.setPermissions(kOwnerOnlyFile))
        return fail();
    if (file.write(bytes) != bytes.size() || !file.flush())
        return fail();
    // commit() has already closed the file, so there is nothing to cancel as in fail().
    if (!file.commit()) {
        *error = QStringLiteral("Cannot write the preferences file: %1").arg(file.errorString());
        return false;
    }
    return true;
}

} // namespace

void PreferencesPlugin::registerWithRegistrar(PluginRegistrar *registrar)
{
    registrar->adopt(new PreferencesPlugin(registrar->messenger()));
}

PreferencesPlugin::PreferencesPlugin(BinaryMessenger *messenger, QString filePath, QObject *parent)
    : QObject(parent), m_channel(QString::fromLatin1(kChannel), messenger),
      m_filePath(filePath.isEmpty() ? defaultFilePath() : std::move(filePath))
{
    m_channel.setMethodCallHandler([this](const MethodCall &call, std::unique_ptr<MethodResult> result) {
        handle(call, std::move(result));
    });
}

QString PreferencesPlugin::defaultFilePath()
{
    // The generic location adds no organisation or application name, so the path does not change
    // with those set on the application.
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return QDir(base).filePath(QStringLiteral("Lumeno Kiv/preferences.json"));
}

// Reads the file once. A failure leaves m_loaded false and m_values as it was, so the next call
// tries again.
bool PreferencesPlugin::load(QString *error)
{
    if (m_loaded)
        return true;
    QFile file(m_filePath);
    // No file yet is an empty store, not a failure.
    if (!file.exists()) {
        m_loaded = true;
        return true;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("Cannot read the preferences file: %1").arg(file.errorString());
        return false;
    }
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject()) {
        *error = QStringLiteral("The preferences file is damaged");
        return false;
    }
    // A file whose values are not an object is one this plug-in does not understand.
    const QJsonValue valuesMember = doc.object().value("values");
    if (!valuesMember.isObject()) {
        *error = QStringLiteral("The preferences file is damaged");
        return false;
    }
    const QJsonObject values = valuesMember.toObject();
    // Entries gather here first, so one bad entry cannot leave m_values half filled.
    QHash<QString, QVariant> loaded;
    for (auto it = values.begin(); it != values.end(); ++it) {
        QVariant value;
        // An entry that is no object becomes an empty one, which has no type and fails in
        // decode().
        if (!decode(it.value().toObject(), &value)) {
            *error = QStringLiteral("The preferences file is damaged");
            return false;
        }
        loaded.insert(it.key(), value);
    }
    m_values = std::move(loaded);
    m_loaded = true;
    return true;
}

bool PreferencesPlugin::save(QString *error)
{
    if (!ensurePrivateFolder(QFileInfo(m_filePath).absolutePath(), error))
        return false;
    QJsonObject values;
    for (auto it = m_values.cbegin(); it != m_values.cend(); ++it)
        values.insert(it.key(), encode(it.value()));
    return replaceFile(m_filePath,
                       QJsonDocument(QJsonObject{{"version", 1}, {"values", values}}).toJson(QJsonDocument::Indented),
                       error);
}

void PreferencesPlugin::handle(const MethodCall &call, std::unique_ptr<MethodResult> result)
{
    QString error;
    // A file that cannot be read or understood stops the call here, so a write never replaces it
    // with an empty store.
    if (!load(&error)) {
        result->error(QStringLiteral("preferences_unavailable"), error);
        return;
    }
    const QVariantMap args = call.arguments.toMap();
    const QString key = args.value(QStringLiteral("key")).toString();
    if (call.method == "getAll") {
        QVariantMap all;
        for (auto it = m_values.cbegin(); it != m_values.cend(); ++it)
            all.insert(it.key(), it.value());
        result->success(all);
        return;
    }
    // Any name starting with "set" comes in; with a key given, one such as "setList" fails in
    // fromChannel() and ends as not-implemented below.
    if (call.method == "remove" || call.method.startsWith(QLatin1String("set"))) {
        if (key.isEmpty()) {
            result->error(QStringLiteral("bad_arguments"), QStringLiteral("A preference needs a key"));
            return;
        }
        // A QHash copy shares its data until one side changes, so this costs little when the value
        // is refused.
        const QHash<QString, QVariant> before = m_values;
        if (call.method == "remove") {
            m_values.remove(key);
        } else {
            QVariant value;
            if (!fromChannel(call.method, args.value(QStringLiteral("value")), &value)) {
                const QVariant given = args.value(QStringLiteral("value"));
                // fromChannel() refuses a Double here only when it is not finite, so the message
                // can say so.
                if (call.method == "setDouble" && given.metaType().id() == QMetaType::Double)
                    result->error(QStringLiteral("bad_arguments"),
                                  QStringLiteral("A preference cannot hold NaN or an infinity (%1)").arg(key));
                else if (call.method == "setString" || call.method == "setInt" || call.method == "setDouble"
                    || call.method == "setBool" || call.method == "setStringList")
                    result->error(QStringLiteral("bad_arguments"), QStringLiteral("Wrong value for %1").arg(call.method));
                else
                    result->notImplemented();
                return;
            }
            m_values.insert(key, value);
        }
        if (!save(&error)) {
            // Without this, later reads would show a value the file does not have.
            m_values = before;
            result->error(QStringLiteral("preferences_unavailable"), error);
            return;
        }
        result->success(true);
        return;
    }
    result->notImplemented();
}
