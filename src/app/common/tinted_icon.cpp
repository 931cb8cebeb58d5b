#include "common/tinted_icon.h"

#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

QIcon tintedIcon(const QString &name, const QColor &color, int size)
{
    QFile file(QStringLiteral(":/icons/%1.svg").arg(name));
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning("Icon %s is missing from the resources", qPrintable(name));
        return {};
    }
    // The files draw in black; the stroke and its opacity take the colour asked for.
    QByteArray svg = file.readAll();
    svg.replace("stroke=\"#000000\"", QStringLiteral("stroke=\"%1\" stroke-opacity=\"%2\"")
                                          .arg(color.name(QColor::HexRgb))
                                          .arg(color.alphaF())
                                          .toUtf8());
    QSvgRenderer renderer(svg);
    const qreal scale = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    QPixmap pixmap(QSize(size, size) * scale);
    pixmap.fill(Qt::transparent);
    {
        QPainter painter(&pixmap);
        renderer.render(&painter);
    }
    pixmap.setDevicePixelRatio(scale);
    return QIcon(pixmap);
}
