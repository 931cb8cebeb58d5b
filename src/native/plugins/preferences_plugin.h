#pragma once
#include <engine/method_channel.h>
#include <engine/plugin_registry.h>

#include <QHash>
#include <QObject>

// Typed key-value preferences kept in one JSON file of the user's configuration folder.
// Each value carries its type, so integers, reals, booleans, texts and text lists read back
// as they were written. A damaged file is never overwritten: every call then answers an error.
class PreferencesPlugin : public QObject {
    Q_OBJECT
public:
    static void registerWithRegistrar(PluginRegistrar *registrar);
    // `filePath` empty: the default file of the user's configuration folder.
    explicit PreferencesPlugin(BinaryMessenger *messenger, QString filePath = QString(), QObject *parent = nullptr);

    static QString defaultFilePath();

private:
    void handle(const MethodCall &call, std::unique_ptr<MethodResult> result);
    bool load(QString *error);
    bool save(QString *error);

    MethodChannel m_channel;
    QString m_filePath;
    bool m_loaded = false;
    QHash<QString, QVariant> m_values;
};
