#pragma once
#include "app_export.h"

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QRectF>

class QLabel;
class QPainter;
class QWidget;

// The app's own small line symbols, drawn on a 24x24 grid and scaled; filled forms mark the
// selected state of a tab.
enum class Symbol {
    folder, picture, film, globe, palette, braces, textDocument, pdf, zip, typeface, file,
    cloud, cloudDone, lock, chevronRight, more, eye, trash, robot, gear, swap, refresh, plus,
    save, badge, logout, close,
};

namespace Symbols {
KIV_APP_EXPORT void paint(QPainter &painter, const QRectF &rect, Symbol symbol, const QColor &color,
                          bool filled = false);
// A cached picture of the symbol at `size` logical pixels.
KIV_APP_EXPORT QPixmap pixmap(Symbol symbol, const QColor &color, int size, qreal devicePixelRatio = 1.0,
                              bool filled = false);
KIV_APP_EXPORT QIcon icon(Symbol symbol, const QColor &color, int size = 24, bool filled = false);
// A label of `size` square showing the symbol.
KIV_APP_EXPORT QLabel *label(Symbol symbol, const QColor &color, int size, QWidget *parent = nullptr);
}
