#pragma once
#include "app_export.h"

#include <QColor>
#include <QPainterPath>
#include <QWidget>

// The marks of the sign-in providers, painted from outlines so no image files are needed.
// Each is a square box of side `size`; the marks scale with the box's width alone.

class KIV_APP_EXPORT GoogleLogo : public QWidget {
    Q_OBJECT
public:
    explicit GoogleLogo(qreal size, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

class KIV_APP_EXPORT AppleLogo : public QWidget {
    Q_OBJECT
public:
    AppleLogo(qreal size, const QColor &color, QWidget *parent = nullptr);
    QColor color() const { return m_color; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_color;
};

// A bold "f" in the provider's typeface.
class KIV_APP_EXPORT FacebookLogo : public QWidget {
    Q_OBJECT
public:
    FacebookLogo(qreal size, const QColor &color, QWidget *parent = nullptr);
    // The mark is painted from the glyph's outline, taken once from the typeface (safe from any
    // thread): the typeface is seldom installed under its own name, and finding and loading
    // what stands in for it is slow.
    static void prepareOutline();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qreal m_size;
    QColor m_color;
};

namespace social_logos_detail {
// SVG path data (move, line, horizontal, vertical, cubic, smooth cubic, arc, close; upper case
// absolute, lower case relative) as a path in the units of the text.
KIV_APP_EXPORT QPainterPath _parseSvgPath(const QString &text);
}
