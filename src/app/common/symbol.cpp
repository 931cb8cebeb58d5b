/*
 * Draws small icons as vector strokes on a 24 by 24 grid and offers them as direct painting,
 * cached pixmaps, icons or labels. The helpers in the unnamed namespace build shapes in grid
 * units, and drawSymbol picks the strokes for one symbol. paint maps the grid onto a target
 * rectangle before calling it, so no drawing code needs the real size. pixmap runs paint through
 * the shared cache, and icon and label are built on pixmap.
 */
#include "common/symbol.h"

#include "common/icon_pixmap_cache.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

namespace {

QPainterPath roundedRect(qreal x, qreal y, qreal w, qreal h, qreal r)
{
    QPainterPath p;
    p.addRoundedRect(QRectF(x, y, w, h), r, r);
    return p;
}

// Runs clockwise from the upper left. Each quadTo takes the square corner as its control point and
// so rounds it by 1.5 units: the first goes from (3, 6.5) round (3, 5) to (4.5, 5).
QPainterPath folderPath()
{
    QPainterPath p;
    p.moveTo(3, 6.5);
    p.quadTo(3, 5, 4.5, 5);
    p.lineTo(9.5, 5);
    p.lineTo(11.5, 7);
    p.lineTo(19.5, 7);
    p.quadTo(21, 7, 21, 8.5);
    p.lineTo(21, 17.5);
    p.quadTo(21, 19, 19.5, 19);
    p.lineTo(4.5, 19);
    p.quadTo(3, 19, 3, 17.5);
    p.closeSubpath();
    return p;
}

QPainterPath documentPath()
{
    QPainterPath p;
    p.moveTo(6.5, 3);
    p.lineTo(14, 3);
    p.lineTo(19, 8);
    p.lineTo(19, 19.5);
    p.quadTo(19, 21, 17.5, 21);
    p.lineTo(6.5, 21);
    p.quadTo(5, 21, 5, 19.5);
    p.lineTo(5, 4.5);
    p.quadTo(5, 3, 6.5, 3);
    p.closeSubpath();
    // The folded corner is a second, open subpath lying inside the page. Under the path's default
    // odd-even rule a fill leaves its triangle empty, so the fold still shows in the filled form.
    p.moveTo(14, 3);
    p.lineTo(14, 8);
    p.lineTo(19, 8);
    return p;
}

QPainterPath cloudPath()
{
    QPainterPath p;
    p.moveTo(7, 18.5);
    p.cubicTo(4.2, 18.5, 2.5, 16.6, 2.5, 14.3);
    p.cubicTo(2.5, 12.1, 4.1, 10.4, 6.3, 10.2);
    p.cubicTo(7.1, 7.3, 9.4, 5.5, 12.3, 5.5);
    p.cubicTo(15.7, 5.5, 18.2, 7.9, 18.5, 11.1);
    p.cubicTo(20.4, 11.4, 21.5, 12.9, 21.5, 14.8);
    p.cubicTo(21.5, 16.9, 19.9, 18.5, 17.8, 18.5);
    // The last curve ends at (17.8, 18.5), so closing the subpath draws the flat base back to (7,
    // 18.5).
    p.closeSubpath();
    return p;
}

// Walks the rim in 16 steps of 22.5 degrees, with radius 9.5 for a tooth and 7.5 for a gap. Step i
// reaches half a step to either side of its angle, so step 0 covers -11.25 to 11.25 degrees.
// Neighbouring steps share their boundary angle, which makes the line between them a radial tooth
// flank.
QPainterPath gearPath()
{
    QPainterPath p;
    const QPointF c(12, 12);
    const int teeth = 8;
    for (int i = 0; i < teeth * 2; ++i) {
        const qreal a0 = (i - 0.5) * M_PI / teeth;
        const qreal a1 = (i + 0.5) * M_PI / teeth;
        const qreal r = i % 2 == 0 ? 9.5 : 7.5;
        const QPointF p0 = c + QPointF(qCos(a0) * r, qSin(a0) * r);
        const QPointF p1 = c + QPointF(qCos(a1) * r, qSin(a1) * r);
        if (i == 0)
            p.moveTo(p0);
        else
            p.lineTo(p0);
        p.lineTo(p1);
    }
    p.closeSubpath();
    return p;
}

// Expects a painter already scaled to the grid; the pen width of 1.8 is in grid units and grows
// with the symbol. Pen, brush and font are left changed, so the caller must save and restore the
// painter. The filled flag matters only to cases that use outline or read it themselves; globe,
// for one, looks the same either way.
void drawSymbol(QPainter &g, Symbol symbol, const QColor &color, bool filled)
{
    QPen pen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    g.setPen(pen);
    g.setBrush(Qt::NoBrush);
    const QBrush fill(color);
    // The stroke follows the fill in the same colour, so the filled form reaches just as far out
    // as the line form.
    auto outline = [&](const QPainterPath &path) {
        if (filled)
            g.fillPath(path, fill);
        g.drawPath(path);
    };
    switch (symbol) {
    case Symbol::folder:
        outline(folderPath());
        break;
    case Symbol::picture:
        g.drawRoundedRect(QRectF(3.5, 4.5, 17, 15), 2, 2);
        g.drawEllipse(QPointF(9, 9.5), 1.6, 1.6);
        g.drawPolyline(QPolygonF({QPointF(4, 17.5), QPointF(9.5, 12.5), QPointF(13, 15.5), QPointF(15.5, 13),
                                  QPointF(20, 17)}));
        break;
    case Symbol::film:
        g.drawRoundedRect(QRectF(4, 3.5, 16, 17), 2, 2);
        g.drawLine(QPointF(8, 3.5), QPointF(8, 20.5));
        g.drawLine(QPointF(16, 3.5), QPointF(16, 20.5));
        // Bars at y 8, 12 and 16 cut each side strip, which runs from 3.5 to 20.5, into four
        // perforation cells.
        for (qreal y : {8.0, 12.0, 16.0}) {
            g.drawLine(QPointF(4, y), QPointF(8, y));
            g.drawLine(QPointF(16, y), QPointF(20, y));
        }
        break;
    case Symbol::globe:
        g.drawEllipse(QPointF(12, 12), 9, 9);
        // With the outer circle's height but less width, this ellipse touches the circle at top
        // and bottom, as a meridian would.
        g.drawEllipse(QPointF(12, 12), 4, 9);
        g.drawLine(QPointF(3, 12), QPointF(21, 12));
        // At 4.5 units from the centre the circle's half chord is sqrt(81 - 20.25), about 7.8, so
        // a line reaching 7.5 out stops just inside it.
        g.drawLine(QPointF(4.5, 7.5), QPointF(19.5, 7.5));
        g.drawLine(QPointF(4.5, 16.5), QPointF(19.5, 16.5));
        break;
    case Symbol::palette: {
        QPainterPath p;
        p.moveTo(12, 3);
        p.cubicTo(17, 3, 21, 6.6, 21, 11);
        p.cubicTo(21, 14, 18.8, 15.5, 16.5, 15.5);
        p.lineTo(14.8, 15.5);
        p.cubicTo(13.6, 15.5, 13, 16.7, 13.6, 17.7);
        p.cubicTo(14.3, 18.9, 13.6, 21, 12, 21);
        p.cubicTo(7, 21, 3, 17, 3, 12);
        p.cubicTo(3, 7, 7, 3, 12, 3);
        g.drawPath(p);
        // The brush is set only after the body is drawn; set earlier, it would fill the body and
        // swallow the dots.
        g.setBrush(fill);
        for (const QPointF &dot : {QPointF(7.5, 11.5), QPointF(10, 7.5), QPointF(14.5, 7.5), QPointF(17, 11)})
            g.drawEllipse(dot, 0.9, 0.9);
        break;
    }
    case Symbol::braces: {
        QPainterPath left;
        left.moveTo(9, 4);
        left.cubicTo(6.5, 4, 7, 6.5, 7, 9);
        left.cubicTo(7, 11, 5.5, 12, 4.5, 12);
        left.cubicTo(5.5, 12, 7, 13, 7, 15);
        left.cubicTo(7, 17.5, 6.5, 20, 9, 20);
        g.drawPath(left);
        // Maps x to 24 - x and keeps y, so the right brace mirrors the left one: the tip at (4.5,
        // 12) lands at (19.5, 12).
        g.drawPath(QTransform(-1, 0, 0, 1, 24, 0).map(left));
        break;
    }
    case Symbol::textDocument:
        outline(documentPath());
        for (qreal y : {12.0, 15.0, 18.0})
            g.drawLine(QPointF(8.5, y), QPointF(15.5, y));
        break;
    case Symbol::pdf:
        outline(documentPath());
        g.setFont(QFont(g.font().family(), 1));
        {
            QFont font = g.font();
            // The painter is scaled, so this size is in grid units: 5 becomes 10 pixels on a
            // symbol 48 pixels wide.
            font.setPixelSize(5);
            font.setBold(true);
            g.setFont(font);
            g.drawText(QRectF(5, 11, 14, 8), Qt::AlignCenter, QStringLiteral("PDF"));
        }
        break;
    case Symbol::zip:
        outline(folderPath());
        for (qreal y : {9.0, 12.0, 15.0})
            g.drawLine(QPointF(13, y), QPointF(15, y));
        break;
    case Symbol::typeface:
        g.drawRoundedRect(QRectF(3.5, 3.5, 17, 17), 2.5, 2.5);
        g.drawLine(QPointF(8, 8), QPointF(16, 8));
        g.drawLine(QPointF(12, 8), QPointF(12, 17));
        break;
    case Symbol::file:
        outline(documentPath());
        break;
    case Symbol::cloud:
        outline(cloudPath());
        break;
    case Symbol::cloudDone:
        outline(cloudPath());
        // The tick lies on top of the cloud, so it turns white on the filled form, where the
        // symbol's own colour would vanish.
        g.setPen(QPen(filled ? QColor(Qt::white) : color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        g.drawPolyline(QPolygonF({QPointF(9, 13), QPointF(11.3, 15.3), QPointF(15.5, 11)}));
        break;
    case Symbol::lock:
        g.setBrush(fill);
        g.drawRoundedRect(QRectF(5, 10.5, 14, 10), 2, 2);
        g.setBrush(Qt::NoBrush);
        // Qt counts arc angles in sixteenths of a degree from three o'clock, so this is the upper
        // half of the ellipse. It ends at y = 4 + 12 / 2 = 10, and the two short lines carry the
        // shackle on to the body at 10.5.
        g.drawArc(QRectF(8, 4, 8, 12), 0, 180 * 16);
        g.drawLine(QPointF(8, 10), QPointF(8, 10.5));
        g.drawLine(QPointF(16, 10), QPointF(16, 10.5));
        break;
    case Symbol::chevronRight:
        g.drawPolyline(QPolygonF({QPointF(9.5, 6), QPointF(15.5, 12), QPointF(9.5, 18)}));
        break;
    case Symbol::more:
        g.setBrush(fill);
        // The pen stays on and adds half its width, so each dot shows a radius of 1.3 + 0.9 = 2.2.
        for (qreal y : {5.5, 12.0, 18.5})
            g.drawEllipse(QPointF(12, y), 1.3, 1.3);
        break;
    case Symbol::eye: {
        QPainterPath p;
        p.moveTo(2.5, 12);
        p.cubicTo(5, 7, 8.5, 5, 12, 5);
        p.cubicTo(15.5, 5, 19, 7, 21.5, 12);
        p.cubicTo(19, 17, 15.5, 19, 12, 19);
        p.cubicTo(8.5, 19, 5, 17, 2.5, 12);
        g.drawPath(p);
        g.drawEllipse(QPointF(12, 12), 3, 3);
        break;
    }
    case Symbol::trash:
        g.drawLine(QPointF(4, 6.5), QPointF(20, 6.5));
        g.drawPolyline(QPolygonF({QPointF(9.5, 6.5), QPointF(9.5, 4), QPointF(14.5, 4), QPointF(14.5, 6.5)}));
        g.drawPolyline(QPolygonF({QPointF(6, 6.5), QPointF(7, 20), QPointF(17, 20), QPointF(18, 6.5)}));
        g.drawLine(QPointF(10, 10), QPointF(10, 16.5));
        g.drawLine(QPointF(14, 10), QPointF(14, 16.5));
        break;
    case Symbol::robot:
        outline(roundedRect(4.5, 7.5, 15, 12, 3));
        g.drawLine(QPointF(12, 7.5), QPointF(12, 4.5));
        g.drawEllipse(QPointF(12, 3.8), 0.9, 0.9);
        g.drawLine(QPointF(2.5, 12), QPointF(2.5, 15));
        g.drawLine(QPointF(21.5, 12), QPointF(21.5, 15));
        // Eyes and mouth lie on the body, so they go white once it is filled. The eyes are drawn
        // without a pen to keep their radius at 1.4.
        g.setBrush(filled ? QBrush(Qt::white) : fill);
        g.setPen(Qt::NoPen);
        g.drawEllipse(QPointF(9, 12.5), 1.4, 1.4);
        g.drawEllipse(QPointF(15, 12.5), 1.4, 1.4);
        g.setPen(QPen(filled ? QColor(Qt::white) : color, 1.5, Qt::SolidLine, Qt::RoundCap));
        g.drawLine(QPointF(9.5, 16.2), QPointF(14.5, 16.2));
        break;
    case Symbol::gear: {
        QPainterPath p = gearPath();
        QPainterPath hole;
        hole.addEllipse(QPointF(12, 12), 3, 3);
        if (filled) {
            // Cutting the hole out, rather than painting over it, lets the background show through
            // the middle. Its edge is not stroked here, so the opening keeps its full radius of 3.
            g.fillPath(p.subtracted(hole), fill);
            g.drawPath(p);
        } else {
            g.drawPath(p);
            g.drawPath(hole);
        }
        break;
    }
    case Symbol::swap:
        g.drawLine(QPointF(4, 8), QPointF(19, 8));
        g.drawPolyline(QPolygonF({QPointF(15, 4), QPointF(19, 8), QPointF(15, 12)}));
        // The lower arrow is the upper one turned half a circle about (12, 12): each point (x, y)
        // becomes (24 - x, 24 - y). Changes to one need the same mapping in the other.
        g.drawLine(QPointF(20, 16), QPointF(5, 16));
        g.drawPolyline(QPolygonF({QPointF(9, 12), QPointF(5, 16), QPointF(9, 20)}));
        break;
    case Symbol::refresh:
        // Sweeps 290 degrees anticlockwise from 60 to 350, leaving a gap of 70 degrees at the
        // right; the arrowhead sits at the starting end.
        g.drawArc(QRectF(4.5, 4.5, 15, 15), 60 * 16, 290 * 16);
        g.drawPolyline(QPolygonF({QPointF(15.5, 3), QPointF(16.2, 6.3), QPointF(12.8, 7)}));
        break;
    case Symbol::plus:
        g.drawLine(QPointF(12, 5), QPointF(12, 19));
        g.drawLine(QPointF(5, 12), QPointF(19, 12));
        break;
    case Symbol::save:
        g.drawPolygon(QPolygonF({QPointF(4, 4), QPointF(17, 4), QPointF(20, 7), QPointF(20, 20), QPointF(4, 20)}));
        g.drawRect(QRectF(8, 4, 7, 5));
        g.drawRect(QRectF(7.5, 13, 9, 7));
        break;
    case Symbol::badge:
        outline(roundedRect(4, 3, 16, 18, 2.5));
        g.drawEllipse(QPointF(12, 10), 2.5, 2.5);
        g.drawLine(QPointF(8, 17), QPointF(16, 17));
        break;
    case Symbol::logout:
        g.drawPolyline(QPolygonF({QPointF(10, 4), QPointF(4.5, 4), QPointF(4.5, 20), QPointF(10, 20)}));
        g.drawLine(QPointF(9, 12), QPointF(20, 12));
        g.drawPolyline(QPolygonF({QPointF(16, 8), QPointF(20, 12), QPointF(16, 16)}));
        break;
    case Symbol::close:
        g.drawLine(QPointF(6, 6), QPointF(18, 18));
        g.drawLine(QPointF(18, 6), QPointF(6, 18));
        break;
    }
}

} // namespace

namespace Symbols {

void paint(QPainter &painter, const QRectF &rect, Symbol symbol, const QColor &color, bool filled)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Moving before scaling keeps the offset in the caller's units: in a 48 by 48 rectangle at
    // (10, 10), the grid point (12, 12) lands at 10 + 12 * 2 = 34. Width and height scale
    // separately, so a rectangle that is not square stretches the symbol.
    painter.translate(rect.topLeft());
    painter.scale(rect.width() / 24.0, rect.height() / 24.0);
    drawSymbol(painter, symbol, color, filled);
    painter.restore();
}

QPixmap pixmap(Symbol symbol, const QColor &color, int size, qreal devicePixelRatio, bool filled)
{
    // The key must name everything that alters the picture besides size and ratio, which are
    // passed separately. The colour goes in with its alpha. A new option of paint has to join the
    // key, or one variant would be served for another.
    const QString key = QStringLiteral("symbol/%1/%2/%3").arg(int(symbol)).arg(color.rgba()).arg(filled);
    return cachedIconPixmap(key, size, devicePixelRatio, [&](QPainter &painter, const QRectF &area) {
        paint(painter, area, symbol, color, filled);
    });
}

// The parent owns the label; without one, the caller does. The pixmap is made for the label's
// pixel ratio at this moment, and nothing here renews it if the ratio changes.
QLabel *label(Symbol symbol, const QColor &color, int size, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setPixmap(pixmap(symbol, color, size, label->devicePixelRatioF()));
    label->setFixedSize(size, size);
    return label;
}

QIcon icon(Symbol symbol, const QColor &color, int size, bool filled)
{
    // Renderings for ratios 1 and 2 let QIcon choose the one that suits the screen.
    QIcon out;
    out.addPixmap(pixmap(symbol, color, size, 1.0, filled));
    out.addPixmap(pixmap(symbol, color, size, 2.0, filled));
    return out;
}

} // namespace Symbols
