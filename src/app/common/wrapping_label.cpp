/*
 * Breaks, measures and paints plain text with its own text layout in place of the label's. Height,
 * line list and painting all go through layOut, so they agree whenever the inner width is the
 * same. joinWords first adds invisible joiners to the text, and lines takes them out again. Each
 * call builds a fresh layout, so nothing has to be invalidated when the text or font changes.
 */
#include "common/wrapping_label.h"

#include <QPainter>
#include <QStyle>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

namespace {

constexpr QChar kWordJoiner(0x2060);

} // namespace

namespace detail {

// In "a-b c" joiners go around the hyphen but not beside the space, so the hyphen no longer offers
// a break. Stepping by grapheme keeps a joiner from parting a letter from its accents or splitting
// a surrogate pair.
QString joinWords(const QString &text)
{
    QString out;
    out.reserve(text.size() * 2);
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = graphemes.toNextBoundary();
        // A negative result means no further boundary; taking the rest of the text makes sure the
        // loop ends.
        if (end < 0)
            end = text.size();
        const QString cluster = text.mid(start, end - start);
        const bool space = cluster.at(0).isSpace();
        if (!space && !out.isEmpty() && !out.back().isSpace())
            out += kWordJoiner;
        out += cluster;
        start = end;
    }
    return out;
}

} // namespace detail

WrappingLabel::WrappingLabel(QWidget *parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

int WrappingLabel::layOut(QTextLayout &layout, int width) const
{
    QTextOption option(QStyle::visualAlignment(layoutDirection(), alignment()));
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // A text layout breaks lines only at line separators, not at "\n".
    layout.setText(detail::joinWords(text()).replace(QLatin1Char('\n'), QChar::LineSeparator));
    layout.setFont(font());
    layout.setTextOption(option);
    const QFontMetricsF metrics(font());
    qreal y = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // Margins wider than the widget would make the width negative, hence the floor of one
        // pixel.
        line.setLineWidth(std::max(1, width));
        line.setPosition(QPointF(0, y));
        y += std::max(line.height(), metrics.lineSpacing());
    }
    layout.endLayout();
    // Rounded up so that a fractional height does not cut the last line: 33.2 gives 34.
    return int(std::ceil(y));
}

int WrappingLabel::heightForWidth(int width) const
{
    const QMargins margins = contentsMargins();
    QTextLayout layout;
    return layOut(layout, width - margins.left() - margins.right()) + margins.top() + margins.bottom();
}

QStringList WrappingLabel::lines(int width) const
{
    const QMargins margins = contentsMargins();
    QTextLayout layout;
    layOut(layout, width - margins.left() - margins.right());
    QStringList out;
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        // Undoes the changes made for the layout. Joiners that were in the label's own text are
        // dropped as well.
        out << layout.text().mid(line.textStart(), line.textLength()).remove(kWordJoiner).replace(QChar::LineSeparator, QLatin1Char('\n'));
    }
    return out;
}

QSize WrappingLabel::sizeHint() const
{
    // As wide as the text on one line, up to about a paragraph's measure; a layout narrows it.
    const QMargins margins = contentsMargins();
    const int measure = fontMetrics().averageCharWidth() * 60;
    // Rounding up and adding a pixel keeps text that just fits from wrapping. With an average
    // character width of 7, the limit above is 420 pixels.
    const int natural = int(std::ceil(QFontMetricsF(font()).horizontalAdvance(text()))) + 1;
    const int width = std::min(natural, measure) + margins.left() + margins.right();
    return QSize(width, heightForWidth(width));
}

QSize WrappingLabel::minimumSizeHint() const
{
    const QMargins margins = contentsMargins();
    const int width = fontMetrics().averageCharWidth() * 4 + margins.left() + margins.right();
    return QSize(width, text().isEmpty() ? 0 : fontMetrics().lineSpacing() + margins.top() + margins.bottom());
}

void WrappingLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRect area = contentsRect();
    QTextLayout layout;
    layOut(layout, area.width());
    painter.setPen(palette().color(foregroundRole()));
    layout.draw(&painter, area.topLeft());
}
