/*
 * Checks the SVG path parser and the painted sign-in logos by their results. Path strings are
 * parsed, the path's elements are turned into text or bounds, and these are compared with literal
 * values; logos are rendered off screen into transparent images whose pixels are probed at known
 * points. A test with a _data companion runs once for each row of the table that companion fills,
 * and the column names have to match the QFETCH names. The helpers keep no state between calls.
 */
#include <screens/auth/social_logos/social_logos.h>

#include <QImage>
#include <QPainter>
#include <QtTest>
#include <future>

using social_logos_detail::_parseSvgPath;

namespace {

// The path's elements as text: "M x y", "L x y", "C x1 y1 x2 y2 x y".
QStringList describe(const QPainterPath &path)
{
    // Rounds to three decimals so that tiny errors from summing relative steps do not fail a
    // comparison: 2.4999999 becomes 2500, then 2.5. The scaled value passes through an int, so
    // coordinates have to stay below about two million.
    const auto n = [](qreal v) { return QString::number(qRound(v * 1000) / 1000.0); };
    QStringList parts;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        if (e.isMoveTo())
            parts << QStringLiteral("M %1 %2").arg(n(e.x), n(e.y));
        else if (e.isLineTo())
            parts << QStringLiteral("L %1 %2").arg(n(e.x), n(e.y));
        else if (e.isCurveTo()) {
            // QPainterPath keeps a cubic as three elements: the curve element with the first
            // control point, then two data elements with the second control point and the end.
            // Both follow a curve element, so reading ahead stays inside the path.
            const QPainterPath::Element c2 = path.elementAt(i + 1), end = path.elementAt(i + 2);
            parts << QStringLiteral("C %1 %2 %3 %4 %5 %6").arg(n(e.x), n(e.y), n(c2.x), n(c2.y), n(end.x), n(end.y));
            i += 2;
        }
    }
    return parts;
}

// Paints the logo at the size given here, whatever size it was built with, so one logo can be
// drawn in several boxes. Leaving out the window background keeps uncovered pixels at alpha 0,
// which the transparency checks rely on.
QImage render(QWidget &logo, const QSize &box)
{
    logo.setFixedSize(box);
    QImage image(box, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    logo.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// The bounding box of the strongly covered pixels.
QRect ink(const QImage &image)
{
    // A null rectangle united with another gives the other, so the box begins at the first covered
    // pixel and stays null for an image without ink.
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 128)
                box |= QRect(x, y, 1, 1);
    return box;
}

// A channel may be off by at most 19, which absorbs blending at edges: the red of 0xFFEA4335 is
// 234, so 215 to 253 pass.
bool near(QRgb pixel, QRgb expected)
{
    return qAlpha(pixel) > 200 && qAbs(qRed(pixel) - qRed(expected)) < 20 && qAbs(qGreen(pixel) - qGreen(expected)) < 20
        && qAbs(qBlue(pixel) - qBlue(expected)) < 20;
}

} // namespace

class TestSocialLogos : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void parsesPathData_data()
    {
        QTest::addColumn<QString>("data");
        QTest::addColumn<QStringList>("elements"); // a close shows as the line back to the start
        QTest::newRow("absolute pair after M draws a line") << "M 1 2 3 4" << QStringList{"M 1 2", "L 3 4"};
        QTest::newRow("relative line and close") << "m1 2l3 4z" << QStringList{"M 1 2", "L 4 6", "L 1 2"};
        QTest::newRow("square by H and V") << "M0 0H5V5h-5z" << QStringList{"M 0 0", "L 5 0", "L 5 5", "L 0 5", "L 0 0"};
        // The reflected control point is 2 * 3 - 2 = 4 on both axes; the second control point is 3
        // + 4 = 7 and the end 3 + 5 = 8.
        QTest::newRow("S reflects the last C")
            << "M0 0c1 1 2 2 3 3s4 4 5 5" << QStringList{"M 0 0", "C 1 1 2 2 3 3", "C 4 4 7 7 8 8"};
        QTest::newRow("S after a line starts at the current point")
            << "M0 0L3 3S4 4 5 5" << QStringList{"M 0 0", "L 3 3", "C 3 3 4 4 5 5"};
        QTest::newRow("minus and second point start numbers")
            << "M0 0L1-2.5.5 1" << QStringList{"M 0 0", "L 1 -2.5", "L 0.5 1"};
        QTest::newRow("1.5.5 is two numbers") << "M1.5.5" << QStringList{"M 1.5 0.5"};
        QTest::newRow("exponent") << "M1e1 2e-1" << QStringList{"M 10 0.2"};
        QTest::newRow("upper-case E is no exponent; the lone 2 is dropped") << "M1E1 2" << QStringList{"M 1 1"};
        QTest::newRow("no leading plus") << "M+1 +2" << QStringList{"M 1 2"};
        QTest::newRow("a dot without digits ends the number") << "M12. 3" << QStringList{"M 12 3"};
        QTest::newRow("a lone minus is skipped") << "M- 1,2" << QStringList{"M 1 2"};
        QTest::newRow("an exponent without digits is no exponent") << "M1e 2" << QStringList{"M 1 2"};
        QTest::newRow("numbers before the first command skipped") << "7 8 M1 2" << QStringList{"M 1 2"};
        // Q does not replace M as the current command, so 1 1 counts as a further pair after M and
        // draws a line.
        QTest::newRow("unknown letter ignored") << "M0 0Q1 1L2 2" << QStringList{"M 0 0", "L 1 1", "L 2 2"};
        QTest::newRow("relative M after close starts at the sub-path start")
            << "M5 5l1 0zm1 1" << QStringList{"M 5 5", "L 6 5", "L 5 5", "M 6 6"};
    }

    void parsesPathData()
    {
        QFETCH(QString, data);
        QFETCH(QStringList, elements);
        QCOMPARE(describe(_parseSvgPath(data)), elements);
    }

    // Numbers beyond a real's range, or sums and arcs that overflow into one, drop their
    // segment like missing numbers do; the parse goes on with the next one.
    void dropsSegmentsThatAreNotFinite_data()
    {
        // The rows leave the range in different ways: 1e999 is past the largest double (about
        // 1.8e308) by itself, 1e308 fits but its square does not, and 1.7e308 added to itself
        // gives 3.4e308.
        QTest::addColumn<QString>("data");
        QTest::addColumn<QStringList>("elements");
        QTest::newRow("arc to a huge point, no current point") << "A1 1 0 0 0 1e308 1e308" << QStringList{};
        QTest::newRow("arc to a huge point") << "M0 0A1 1 0 0 0 1e308 1e308L2 2" << QStringList{"M 0 0", "L 2 2"};
        QTest::newRow("arc with an infinite radius") << "M0 0A1e999 1 0 0 1 10 0L2 2" << QStringList{"M 0 0", "L 2 2"};
        QTest::newRow("arc with an infinite rotation") << "M0 0A1 1 1e999 0 1 10 0L2 2" << QStringList{"M 0 0", "L 2 2"};
        QTest::newRow("infinite coordinate") << "M0 0L1e999 0 3 3" << QStringList{"M 0 0", "L 3 3"};
        QTest::newRow("minus infinite coordinate") << "M0 0H-1e999V4" << QStringList{"M 0 0", "L 0 4"};
        // The dropped pair does not use up the move: 1 2 still starts the sub-path, and only 3 4
        // becomes a line.
        QTest::newRow("infinite move keeps M") << "M1e999 0 1 2 3 4" << QStringList{"M 1 2", "L 3 4"};
        // (The path itself leaves out points as large as the first line's end.)
        QTest::newRow("relative line that sums to an infinity keeps the current point")
            << "M0 0l1.7e308 0 1.7e308 0 -1.7e308 1" << QStringList{"M 0 0", "L 0 1"};
        // The relative curve proves that the dropped one left the current point at the origin;
        // from (3, 3) its points would be 4, 5 and 6.
        QTest::newRow("curve whose control point is infinite")
            << "M0 0C1 1 1e999 2 3 3c1 1 2 2 3 3" << QStringList{"M 0 0", "C 1 1", "C 2 2", "C 3 3"};
    }

    void dropsSegmentsThatAreNotFinite()
    {
        QFETCH(QString, data);
        QFETCH(QStringList, elements);
        // describe() is no help here, as its rounding goes through an int. A curve's data elements
        // are neither move nor line, so they also print as C.
        const QPainterPath path = _parseSvgPath(data);
        // Every element as "kind x y"; a curve is its three points.
        QStringList got;
        for (int i = 0; i < path.elementCount(); ++i) {
            const QPainterPath::Element e = path.elementAt(i);
            QVERIFY(std::isfinite(e.x) && std::isfinite(e.y));
            got << QStringLiteral("%1 %2 %3").arg(QChar(e.isMoveTo() ? u'M' : e.isLineTo() ? u'L' : u'C')).arg(QString::number(e.x), QString::number(e.y));
        }
        QCOMPARE(got, elements);
    }

    void arcsFollowTheSweepFlag_data()
    {
        QTest::addColumn<QString>("data");
        QTest::addColumn<QRectF>("bounds");
        // With y growing downwards, a chord of 10 and a radius of 5 make a half circle around (5,
        // 0), whose top is at y = -5.
        QTest::newRow("clockwise over the top") << "M0 0A5 5 0 0 1 10 0" << QRectF(0, -5, 10, 5);
        QTest::newRow("anticlockwise under") << "M0 0A5 5 0 0 0 10 0" << QRectF(0, 0, 10, 5);
        QTest::newRow("radii too small grow to fit") << "M0 0A1 1 0 0 1 10 0" << QRectF(0, -5, 10, 5);
    }

    void arcsFollowTheSweepFlag()
    {
        QFETCH(QString, data);
        QFETCH(QRectF, bounds);
        const QPainterPath path = _parseSvgPath(data);
        const QRectF got = path.boundingRect();
        QVERIFY2(qAbs(got.left() - bounds.left()) < 0.05 && qAbs(got.top() - bounds.top()) < 0.05
                     && qAbs(got.width() - bounds.width()) < 0.05 && qAbs(got.height() - bounds.height()) < 0.05,
                 qPrintable(QStringLiteral("%1 %2 %3 %4").arg(got.left()).arg(got.top()).arg(got.width()).arg(got.height())));
        QCOMPARE(path.currentPosition(), QPointF(10, 0));
    }

    // The marks scale by the box's width alone.
    void googleMarkScalesByWidth()
    {
        GoogleLogo logo(24);
        QImage square = render(logo, QSize(24, 24));
        QVERIFY(near(square.pixel(12, 1), 0xFFEA4335));  // upper arc, red
        QVERIFY(near(square.pixel(20, 12), 0xFF4285F4)); // bar, blue
        QVERIFY(near(square.pixel(12, 22), 0xFF34A853)); // lower arc, green
        QVERIFY(near(square.pixel(1, 12), 0xFFFBBC05));  // left arc, yellow

        // At 24 wide the scale is 0.5, so (12, 1) there and (24, 2) here are the same point of the
        // mark. The lower half falls outside the box.
        const QImage wide = render(logo, QSize(48, 24)); // scale 1: the upper half of the mark
        QVERIFY(near(wide.pixel(24, 2), 0xFFEA4335));
        QVERIFY(near(wide.pixel(40, 22), 0xFF4285F4));
        QVERIFY(near(wide.pixel(2, 22), 0xFFFBBC05));
    }

    void appleMarkScalesByWidth()
    {
        AppleLogo logo(24, Qt::white);
        const QImage square = render(logo, QSize(24, 24)); // scale 0.24
        QVERIFY(near(square.pixel(12, 12), 0xFFFFFFFF));
        QVERIFY(qAlpha(square.pixel(2, 2)) == 0);

        const QImage wide = render(logo, QSize(48, 24)); // scale 0.48: body top and leaf
        QVERIFY(near(wide.pixel(24, 20), 0xFFFFFFFF)); // (50, 42) of the body
        QVERIFY(near(wide.pixel(29, 4), 0xFFFFFFFF));  // (60, 8) of the leaf
        QVERIFY(qAlpha(wide.pixel(21, 9)) == 0);       // (45, 20): between leaf and body
    }

    // The Facebook mark is painted from the glyph's outline (made once, here on another thread
    // as at start-up), where the letter drawn as text in the same typeface would stand.
    void facebookMarkStandsWhereTheLetterWould_data()
    {
        QTest::addColumn<int>("size");
        QTest::newRow("welcome screen") << 26;
        QTest::newRow("larger") << 48;
        QTest::newRow("smaller") << 14;
    }

    void facebookMarkStandsWhereTheLetterWould()
    {
        QFETCH(int, size);
        // Waiting with get() makes sure the outline exists before the logo is built and painted on
        // this thread.
        std::async(std::launch::async, [] { FacebookLogo::prepareOutline(); }).get();
        FacebookLogo logo(size, Qt::white);
        const QImage mark = render(logo, QSize(size, size));

        QImage letter(QSize(size, size), QImage::Format_ARGB32);
        letter.fill(Qt::transparent);
        QPainter painter(&letter);
        QFont font(QStringLiteral("Helvetica"));
        font.setWeight(QFont::Black);
        font.setPixelSize(size);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(letter.rect(), Qt::AlignCenter, QStringLiteral("f"));
        painter.end();

        const QRect got = ink(mark), expected = ink(letter);
        // Without this check a font that draws nothing would let two empty boxes agree.
        QVERIFY(!expected.isEmpty());
        const auto describeBox = [](const QRect &r) {
            return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
        };
        QVERIFY2(qAbs(got.left() - expected.left()) <= 1 && qAbs(got.top() - expected.top()) <= 1
                     && qAbs(got.right() - expected.right()) <= 1 && qAbs(got.bottom() - expected.bottom()) <= 1,
                 qPrintable(describeBox(got) + QStringLiteral(" against ") + describeBox(expected)));
    }
};

QTEST_MAIN(TestSocialLogos)
#include "test_social_logos.moc"
