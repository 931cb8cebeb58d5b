/*
 * Keeps the login item as a desktop entry file in the user's autostart folder. The file itself is
 * the only record: status() reads it, registerMainApp() writes it anew and unregisterMainApp()
 * deletes it, all at the path entryPath() builds. A readable file counts as enabled unless one of
 * its lines switches it off.
 */
#include "native/login_item_service.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

// Quoting of an Exec argument by the desktop entry rules.
QString quotedExec(const QString &path)
{
    // Characters that stay special inside double quotes get a backslash, and % is doubled because
    // it starts a field code in Exec: /opt/a$b/50% becomes "/opt/a\$b/50%%".
    QString escaped;
    for (const QChar c : path) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            escaped += u'\\';
        escaped += c;
    }
    escaped.replace(u'%', QStringLiteral("%%"));
    return u'"' + escaped + u'"';
}

} // namespace

std::unique_ptr<LoginItemService> LoginItemService::createForSystem()
{
    return std::make_unique<XdgAutostartService>();
}

bool LoginItemService::systemSupportsLoginItems()
{
    return true;
}

XdgAutostartService::XdgAutostartService(QString autostartDir, QString executable)
    : m_dir(autostartDir.isEmpty() ? defaultAutostartDir() : std::move(autostartDir)),
      m_executable(executable.isEmpty() ? QCoreApplication::applicationFilePath() : std::move(executable))
{
}

QString XdgAutostartService::defaultAutostartDir()
{
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative value is passed over as if unset: "conf" leads to .config/autostart in the home
    // folder.
    if (config.isEmpty() || !QDir::isAbsolutePath(config))
        config = QDir::home().filePath(QStringLiteral(".config"));
    return QDir(config).filePath(QStringLiteral("autostart"));
}

QString XdgAutostartService::entryPath() const
{
    return QDir(m_dir).filePath(QStringLiteral("lumeno-kiv.desktop"));
}

LoginItemStatus XdgAutostartService::status()
{
    QFile file(entryPath());
    if (!file.open(QIODevice::ReadOnly))
        return LoginItemStatus::notRegistered;
    // An entry the user switched off in the desktop's settings is not enabled.
    const QByteArray text = file.readAll();
    for (const QByteArray &line : text.split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (trimmed == "Hidden=true" || trimmed == "X-GNOME-Autostart-enabled=false")
            return LoginItemStatus::notRegistered;
    }
    return LoginItemStatus::enabled;
}

std::optional<QString> XdgAutostartService::registerMainApp()
{
    // The folder must exist first, since QSaveFile puts its temporary file beside the target.
    if (!QDir().mkpath(m_dir))
        return QStringLiteral("The autostart folder %1 cannot be created.").arg(m_dir);
    QSaveFile file(entryPath());
    // Unbuffered, so a full disk shows in write() itself; whatever fails, the old entry stays.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return file.errorString();
    const QString entry = QStringLiteral("[Desktop Entry]\n"
                                         "Type=Application\n"
                                         "Name=Lumeno Kiv\n"
                                         "Exec=%1\n"
                                         "Terminal=false\n"
                                         "X-GNOME-Autostart-enabled=true\n")
                              .arg(quotedExec(m_executable));
    const QByteArray bytes = entry.toUtf8();
    // The size is compared in bytes of UTF-8, so a short write counts as a failure.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        // The text is taken before cancelWriting(), which sets an error of its own.
        const QString error = file.errorString();
        file.cancelWriting();
        return error;
    }
    if (!file.commit())
        return file.errorString();
    return std::nullopt;
}

std::optional<QString> XdgAutostartService::unregisterMainApp()
{
    QFile file(entryPath());
    // No entry to delete is a success, so the call can be repeated.
    if (file.exists() && !file.remove())
        return file.errorString();
    return std::nullopt;
}
