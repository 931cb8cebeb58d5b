#pragma once
#include <QDir>
#include <QPixmap>
#include <QString>
#include <QWidget>
#include <QtDebug>

// Pictures of screens for a human eye: saved under $KIV_SCREENSHOT_DIR (default: a folder in
// the system's temporary folder) and named in the test's output.
inline QString screenshotDir()
{
    QString dir = qEnvironmentVariable("KIV_SCREENSHOT_DIR");
    if (dir.isEmpty())
        dir = QDir::temp().filePath(QStringLiteral("kiv-screenshots"));
    QDir().mkpath(dir);
    return dir;
}

inline bool saveScreenshot(QWidget *widget, const QString &name)
{
    const QString path = QDir(screenshotDir()).filePath(name + QStringLiteral(".png"));
    const bool saved = widget->grab().save(path);
    qInfo().noquote() << "screenshot:" << path;
    return saved;
}
