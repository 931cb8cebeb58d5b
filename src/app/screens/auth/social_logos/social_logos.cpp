/*
 * Paints the three provider marks as vector shapes and turns SVG path text into a QPainterPath.
 * The Google mark is kept as path text: tokensOf splits it into commands and numbers, and
 * _parseSvgPath walks these with a current point, leaving arcs to arcTo. The Apple mark is built
 * from fixed curves, and the Facebook mark is a glyph outline made once and shared by all its
 * widgets. The parser drops a faulty segment and goes on, so a caller gets a path, possibly empty,
 * whatever the text.
 */
#include "screens/auth/social_logos/social_logos.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainterPath>
#include <QPainter>
#include <QtMath>
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <cstring>

namespace {

// The published four-colour "G", in a 48-unit square, in painting order.
struct GoogleOutline {
    QRgb color;
    const char *pathData;
};
const std::array<GoogleOutline, 4> kGoogleOutlines{{
    {0xFF4285F4, "M46.98 24.55c0-1.57-.15-3.09-.38-4.55H24v9.02h12.94c-.58 2.96-2.26 5.48-4.78 7.18l7.73 6"
                 "c4.51-4.18 7.09-10.36 7.09-17.65z"},
    {0xFF34A853, "M24 48c6.48 0 11.93-2.13 15.89-5.81l-7.73-6c-2.15 1.45-4.92 2.3-8.16 2.3-6.26 0-11.57-4.22-13.47-9.91"
                 "l-7.98 6.19C6.51 42.62 14.62 48 24 48z"},
    {0xFFFBBC05, "M10.53 28.59c-.48-1.45-.76-2.99-.76-4.59s.27-3.14.76-4.59l-7.98-6.19C.92 16.46 0 20.12 0 24"
                 "c0 3.88.92 7.54 2.56 10.78l7.97-6.19z"},
    {0xFFEA4335, "M24 9.5c3.54 0 6.71 1.22 9.21 3.6l6.85-6.85C35.9 2.38 30.47 0 24 0 14.62 0 6.51 5.38 2.56 13.22"
                 "l7.98 6.19C12.43 13.72 17.74 9.5 24 9.5z"},
}};

// Saves the canvas and scales both axes so that `units` span the box's width (its height is
// not consulted); outlines are filled, anti-aliased, without a pen.
void beginMark(QPainter &canvas, const QSizeF &box, qreal units)
{
    // Each caller must match this with its own restore() once the mark is drawn.
    canvas.save();
    canvas.setRenderHint(QPainter::Antialiasing);
    canvas.setPen(Qt::NoPen);
    // A 24 pixel wide box with 48 units gives a scale of 0.5, so a point at 46.98 lands at 23.49.
    const qreal scale = box.width() / units;
    canvas.scale(scale, scale);
}

// Fills the four coloured outlines one after the other; their text is parsed again on each paint.
class _GoogleLogoPainter {
public:
    void paint(QPainter &canvas, const QSizeF &size) const
    {
        beginMark(canvas, size, 48);
        for (const GoogleOutline &outline : kGoogleOutlines) {
            canvas.setBrush(QColor::fromRgba(outline.color));
            canvas.drawPath(social_logos_detail::_parseSvgPath(QString::fromLatin1(outline.pathData)));
        }
        canvas.restore();
    }
};

// The Apple mark in a 100-unit square: the body, then the leaf.
class _AppleLogoPainter {
public:
    explicit _AppleLogoPainter(QColor color) : m_color(color) {}

    void paint(QPainter &canvas, const QSizeF &size) const
    {
        beginMark(canvas, size, 100);
        canvas.setBrush(m_color);

        // The last curve ends at the starting point (88.11, 34.09), so closing the subpath adds no
        // visible edge; the leaf is built the same way. When changing the start point, change the
        // last end point with it.
        QPainterPath body;
        body.moveTo(88.11, 34.09);
        body.cubicTo(87.53, 34.54, 77.29, 40.31, 77.29, 53.14);
        body.cubicTo(77.29, 67.98, 90.32, 73.23, 90.71, 73.36);
        body.cubicTo(90.65, 73.68, 88.64, 80.55, 83.84, 87.55);
        body.cubicTo(79.56, 93.71, 75.09, 99.86, 68.29, 99.86);
        body.cubicTo(61.49, 99.86, 59.74, 95.91, 51.89, 95.91);
        body.cubicTo(44.24, 95.91, 41.52, 99.99, 35.30, 99.99);
        body.cubicTo(29.08, 99.99, 24.74, 94.29, 19.75, 87.29);
        body.cubicTo(13.97, 79.07, 9.30, 66.30, 9.30, 54.18);
        body.cubicTo(9.30, 34.74, 21.94, 24.43, 34.38, 24.43);
        body.cubicTo(40.99, 24.43, 46.50, 28.77, 50.65, 28.77);
        body.cubicTo(54.60, 28.77, 60.76, 24.17, 68.28, 24.17);
        body.cubicTo(71.13, 24.17, 81.37, 24.43, 88.11, 34.09);
        body.closeSubpath();

        QPainterPath leaf;
        leaf.moveTo(64.71, 15.94);
        leaf.cubicTo(67.82, 12.25, 70.10, 6.00, 69.83, 0.00);
        leaf.cubicTo(64.77, 0.19, 58.75, 3.37, 55.12, 7.58);
        leaf.cubicTo(52.27, 10.82, 49.40, 17.00, 50.20, 23.00);
        leaf.cubicTo(55.70, 23.08, 61.41, 20.04, 64.71, 15.94);
        leaf.closeSubpath();

        canvas.drawPath(body);
        canvas.drawPath(leaf);
        canvas.restore();
    }

private:
    QColor m_color;
};

// --- path data ---

struct Token {
    QChar command; // null for a number
    qreal number = 0;
};

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

bool isCommand(QChar c)
{
    // strchr also matches the terminating null, so a null character is ruled out first. Codes from
    // 128 up are ruled out because narrowing could turn them into a letter: U+014D would become
    // "M". Q and T are not listed, so tokensOf passes over them like separators.
    return c.unicode() != 0 && c.unicode() < 128 && std::strchr("MmLlHhVvCcSsAaZz", char(c.unicode()));
}

// How long the number starting at `at` is (an optional "-", digits with an optional fraction,
// at least one digit, an optional exponent "e"), or 0 where none starts.
qsizetype numberLength(QStringView text, qsizetype at)
{
    const qsizetype end = text.size();
    qsizetype i = at;
    if (i < end && text[i] == u'-')
        ++i;
    const qsizetype digitsFrom = i;
    while (i < end && isDigit(text[i]))
        ++i;
    // A point counts only with a digit after it, so "-.15" is one number of length 4, while "5."
    // has length 1 and its point is then skipped as a separator. A second point starts a new
    // number: "1.2.3" reads as 1.2 and .3.
    if (i + 1 < end && text[i] == u'.' && isDigit(text[i + 1])) {
        i += 2;
        while (i < end && isDigit(text[i]))
            ++i;
    } else if (i == digitsFrom) {
        return 0;
    }
    // The exponent is taken only when digits follow; for "2e" the length stays 1 and the "e" is
    // skipped later.
    if (i < end && text[i] == u'e') {
        qsizetype e = i + 1;
        if (e < end && (text[e] == u'+' || text[e] == u'-'))
            ++e;
        if (e < end && isDigit(text[e])) {
            while (e < end && isDigit(text[e]))
                ++e;
            i = e;
        }
    }
    return i - at;
}

// Commands and numbers in order; anything else (spaces, commas) only separates them.
QList<Token> tokensOf(const QString &text)
{
    QList<Token> tokens;
    // Every branch moves `i` forward, so the loop ends on any text. Numbers need no separator
    // between them: "c0-1.57-.15" gives the command c and then 0, -1.57 and -.15.
    for (qsizetype i = 0; i < text.size();) {
        if (isCommand(text[i])) {
            tokens.append({text[i], 0});
            ++i;
        } else if (const qsizetype length = numberLength(text, i)) {
            // A number too large for a double becomes an infinity here, which _parseSvgPath later
            // rejects.
            tokens.append({QChar(), QStringView(text).mid(i, length).toDouble()});
            i += length;
        } else {
            ++i;
        }
    }
    return tokens;
}

// How many numbers one segment of the command takes, in either case. Z gives 0 and must be handled
// before this is used, since a segment without numbers would not move the parser on.
int numbersNeeded(QChar command)
{
    switch (command.toUpper().unicode()) {
    case 'M': case 'L': return 2;
    case 'H': case 'V': return 1;
    case 'C': return 6;
    case 'S': return 4;
    case 'A': return 7;
    default: return 0;
    }
}

bool isFinitePoint(QPointF p)
{
    return std::isfinite(p.x()) && std::isfinite(p.y());
}

// One elliptical arc as cubic segments (endpoint to centre form, as SVG defines it). False,
// with nothing added, when the numbers are too large to give a finite arc.
bool arcTo(QPainterPath &path, QPointF from, qreal rx, qreal ry, qreal rotationDegrees, bool largeArc, bool sweep,
           QPointF to)
{
    // An arc between equal points draws nothing, and one with a zero radius becomes a straight
    // line; both count as success. The early return also keeps the divisions by the radii below
    // from dividing by zero.
    if (from == to)
        return true;
    rx = qAbs(rx);
    ry = qAbs(ry);
    if (rx == 0 || ry == 0) {
        path.lineTo(to);
        return true;
    }
    const qreal phi = qDegreesToRadians(rotationDegrees);
    const qreal cosPhi = qCos(phi), sinPhi = qSin(phi);
    const qreal dx = (from.x() - to.x()) / 2, dy = (from.y() - to.y()) / 2;
    // Half the chord, turned into the ellipse's own axes, so that the rest can ignore the rotation
    // until the centre is turned back.
    const qreal x1 = cosPhi * dx + sinPhi * dy;
    const qreal y1 = -sinPhi * dx + cosPhi * dy;
    const qreal lambda = (x1 * x1) / (rx * rx) + (y1 * y1) / (ry * ry);
    // The radii are too short to span the two points, so both grow by the same factor until they
    // just do. From (0,0) to (10,0) with radii of 3, lambda is 25/9 and the radii become 5, with
    // the centre midway at (5,0).
    if (lambda > 1) {
        rx *= qSqrt(lambda);
        ry *= qSqrt(lambda);
    }
    const qreal numerator = rx * rx * ry * ry - rx * rx * y1 * y1 - ry * ry * x1 * x1;
    const qreal denominator = rx * rx * y1 * y1 + ry * ry * x1 * x1;
    // Rounding can push the numerator slightly below zero just after the radii were enlarged; the
    // clamp keeps the root from giving NaN.
    qreal factor = denominator == 0 ? 0 : qSqrt(qMax<qreal>(0, numerator / denominator));
    // Two ellipses of this size pass through both points; the flags choose between their centres
    // by the sign.
    if (largeArc == sweep)
        factor = -factor;
    const qreal cx1 = factor * rx * y1 / ry;
    const qreal cy1 = -factor * ry * x1 / rx;
    const QPointF centre(cosPhi * cx1 - sinPhi * cy1 + (from.x() + to.x()) / 2,
                         sinPhi * cx1 + cosPhi * cy1 + (from.y() + to.y()) / 2);

    // Signed angle from vector u to vector v, between -π and π; the vectors need not have length
    // 1.
    const auto angle = [](qreal ux, qreal uy, qreal vx, qreal vy) {
        return qAtan2(ux * vy - uy * vx, ux * vx + uy * vy);
    };
    const qreal theta = angle(1, 0, (x1 - cx1) / rx, (y1 - cy1) / ry);
    qreal delta = angle((x1 - cx1) / rx, (y1 - cy1) / ry, (-x1 - cx1) / rx, (-y1 - cy1) / ry);
    // Squares of huge numbers overflow into infinities and NaN; the count of pieces below must
    // come from a finite angle.
    if (!std::isfinite(theta) || !std::isfinite(delta) || !std::isfinite(rx) || !std::isfinite(ry)
        || !isFinitePoint(centre))
        return false;
    // The angle found above is the shorter way round. When it runs against the wanted direction, a
    // full turn is added or taken off: a quarter turn of π/2 without `sweep` becomes -3π/2.
    if (!sweep && delta > 0)
        delta -= 2 * M_PI;
    else if (sweep && delta < 0)
        delta += 2 * M_PI;

    const auto pointAt = [&](qreal t) {
        const qreal x = rx * qCos(t), y = ry * qSin(t);
        return QPointF(centre.x() + cosPhi * x - sinPhi * y, centre.y() + sinPhi * x + cosPhi * y);
    };
    const auto derivativeAt = [&](qreal t) {
        const qreal x = -rx * qSin(t), y = ry * qCos(t);
        return QPointF(cosPhi * x - sinPhi * y, sinPhi * x + cosPhi * y);
    };
    // One cubic covers at most a quarter turn. The small subtraction keeps rounding from adding a
    // piece, so 3π/2 gives 3 and not 4. A full turn needs 4 pieces with 3 points each, which is
    // the size of the array below.
    const int pieces = qMax(1, int(qCeil(qAbs(delta) / (M_PI / 2) - 1e-9))); // at most 4
    const qreal step = delta / pieces;
    // Length of the control arms relative to the derivative; for a quarter turn it is about
    // 0.5523. It is negative when the step is, so both directions use the same formula.
    const qreal k = 4.0 / 3.0 * qTan(step / 4);
    std::array<QPointF, 12> points;
    qreal t = theta;
    for (int i = 0; i < pieces; ++i, t += step) {
        points[3 * i] = pointAt(t) + k * derivativeAt(t);
        points[3 * i + 1] = pointAt(t + step) - k * derivativeAt(t + step);
        // The last piece ends exactly on `to` and not on a computed point, so the next segment
        // joins without a gap.
        points[3 * i + 2] = i == pieces - 1 ? to : pointAt(t + step);
    }
    // All the points are checked before any is added, so a failure leaves the path as it was.
    if (!std::all_of(points.cbegin(), points.cbegin() + 3 * pieces, isFinitePoint))
        return false;
    for (int i = 0; i < pieces; ++i)
        path.cubicTo(points[3 * i], points[3 * i + 1], points[3 * i + 2]);
    return true;
}

// The Facebook mark's outline, taken once from the typeface at one size, and the box of its
// line of text (advance by line height) that centres it like a drawn text.
constexpr int kFacebookOutlineSize = 26;

struct FacebookOutline {
    QPainterPath glyph;
    QSizeF box;
};

// The static is built by the first call, and C++ makes other threads wait until it is ready; later
// calls only return the reference.
const FacebookOutline &facebookOutline()
{
    static const FacebookOutline outline = [] {
        QFont font(QStringLiteral("Helvetica"));
        font.setWeight(QFont::Black);
        font.setPixelSize(kFacebookOutlineSize);
        const QFontMetricsF metrics(font);
        const QString text = QStringLiteral("f");
        FacebookOutline made;
        // With the baseline at the ascent, the top of the text line lies at y = 0, so the box of
        // advance by height starts at the origin.
        made.glyph.addText(0, metrics.ascent(), font, text);
        made.box = QSizeF(metrics.horizontalAdvance(text), metrics.height());
        return made;
    }();
    return outline;
}

} // namespace

QPainterPath social_logos_detail::_parseSvgPath(const QString &text)
{
    const QList<Token> tokens = tokensOf(text);
    QPainterPath path;
    QPointF current(0, 0), subpathStart(0, 0);
    QChar command;
    std::optional<QPointF> lastCubicControl; // set only right after a C or S segment
    qsizetype i = 0;
    while (i < tokens.size()) {
        // Without a new letter the previous command stays in force, so "C" followed by twelve
        // numbers gives two curves, as in the red Google outline.
        if (!tokens[i].command.isNull()) {
            command = tokens[i].command;
            ++i;
        }
        const QChar kind = command.toUpper();
        // The command stays Z after a close and takes no numbers, so the numbers behind it must be
        // skipped here or the loop would stand still.
        if (kind == u'Z') {
            path.closeSubpath();
            current = subpathStart;
            lastCubicControl.reset();
            // Numbers after a close belong to no command.
            while (i < tokens.size() && tokens[i].command.isNull())
                ++i;
            continue;
        }
        if (command.isNull()) { // numbers before the first command
            ++i;
            continue;
        }
        const int needed = numbersNeeded(command);
        qsizetype available = 0;
        while (available < needed && i + available < tokens.size() && tokens[i + available].command.isNull())
            ++available;
        if (available < needed) { // an incomplete segment is dropped
            // Moves to the next command or the end. `available` can be 0 only when a letter was
            // just read, which has already moved `i`, so the loop still advances.
            i += available;
            continue;
        }
        // Seven is the largest need, that of an arc.
        std::array<qreal, 7> n{};
        for (int k = 0; k < needed; ++k)
            n[k] = tokens[i + k].number;
        i += needed;
        // A number beyond the range of a real ends its segment like a missing one.
        if (!std::all_of(n.cbegin(), n.cbegin() + needed, [](qreal v) { return std::isfinite(v); }))
            continue;

        const bool relative = command.isLower();
        // From (10, 20), "h5" leads to (15, 20) and "H5" to (5, 20): H and V take the coordinate
        // they do not name from the current point.
        const QPointF origin = relative ? current : QPointF(0, 0);
        std::optional<QPointF> cubicControl;
        QPointF end;
        // The segment's points; one that sums to an infinity drops the segment.
        std::array<QPointF, 3> points;
        int count = 1;
        switch (kind.unicode()) {
        case 'M':
        case 'L':
            end = origin + QPointF(n[0], n[1]);
            break;
        case 'H':
            end = QPointF(origin.x() + n[0], current.y());
            break;
        case 'V':
            end = QPointF(current.x(), origin.y() + n[0]);
            break;
        case 'C':
            end = origin + QPointF(n[4], n[5]);
            points = {origin + QPointF(n[0], n[1]), origin + QPointF(n[2], n[3]), end};
            count = 3;
            break;
        case 'S':
            end = origin + QPointF(n[2], n[3]);
            // The first control point mirrors the previous curve's second one about the current
            // point: (8, 7) seen from (10, 10) gives (12, 13). Without a curve just before, it is
            // the current point itself.
            points = {lastCubicControl ? 2 * current - *lastCubicControl : current, origin + QPointF(n[0], n[1]), end};
            count = 3;
            break;
        case 'A':
            end = origin + QPointF(n[5], n[6]);
            break;
        }
        if (count == 1)
            points[0] = end;
        if (!std::all_of(points.cbegin(), points.cbegin() + count, isFinitePoint))
            continue;
        switch (kind.unicode()) {
        case 'M':
            current = subpathStart = end;
            path.moveTo(current);
            // Further pairs after a move are lines, relative or absolute like the move was.
            command = relative ? u'l' : u'L';
            break;
        case 'L':
        case 'H':
        case 'V':
            current = end;
            path.lineTo(current);
            break;
        case 'C':
        case 'S':
            cubicControl = points[1];
            path.cubicTo(points[0], points[1], end);
            current = end;
            break;
        case 'A':
            // A rejected arc is dropped whole: the current point stays, and the next segment
            // starts from there.
            if (!arcTo(path, current, n[0], n[1], n[2], n[3] != 0, n[4] != 0, end))
                continue;
            current = end;
            break;
        }
        // Empty after anything but a curve, so a later S does not mirror an outdated control
        // point.
        lastCubicControl = cubicControl;
    }
    return path;
}

GoogleLogo::GoogleLogo(qreal size, QWidget *parent) : QWidget(parent)
{
    // Widgets have whole pixel sizes, so 24.5 becomes 25, and the mark is scaled to that width.
    setFixedSize(qCeil(size), qCeil(size));
    setAttribute(Qt::WA_TranslucentBackground);
}

void GoogleLogo::paintEvent(QPaintEvent *)
{
    QPainter canvas(this);
    _GoogleLogoPainter().paint(canvas, size());
}

AppleLogo::AppleLogo(qreal size, const QColor &color, QWidget *parent) : QWidget(parent), m_color(color)
{
    setFixedSize(qCeil(size), qCeil(size));
    setAttribute(Qt::WA_TranslucentBackground);
}

void AppleLogo::paintEvent(QPaintEvent *)
{
    QPainter canvas(this);
    _AppleLogoPainter(m_color).paint(canvas, size());
}

FacebookLogo::FacebookLogo(qreal size, const QColor &color, QWidget *parent)
    : QWidget(parent), m_size(size), m_color(color)
{
    setFixedSize(qCeil(size), qCeil(size));
    setAttribute(Qt::WA_TranslucentBackground);
}

void FacebookLogo::prepareOutline()
{
    // Calling this ahead of time moves the slow font work out of the first paint.
    facebookOutline();
}

void FacebookLogo::paintEvent(QPaintEvent *)
{
    const FacebookOutline &outline = facebookOutline();
    // Uses the requested size, rounded and at least 1, and not the widget's width: a size of 13
    // gives 13/26 = 0.5.
    const qreal scale = qMax(1, qRound(m_size)) / qreal(kFacebookOutlineSize);
    QPainter canvas(this);
    canvas.setRenderHint(QPainter::Antialiasing);
    // The shift is in widget pixels, so it must come before the scaling, and the box is scaled by
    // hand: at 0.5 a box of 16 by 30 starts 4 left of and 7.5 above the centre. QRectF keeps the
    // half pixel that QRect::center() would drop.
    canvas.translate(QRectF(rect()).center() - QPointF(outline.box.width(), outline.box.height()) * scale / 2);
    canvas.scale(scale, scale);
    canvas.fillPath(outline.glyph, m_color);
}
