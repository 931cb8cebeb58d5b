/*
 * Checks blurredImage on pictures made in memory: flat colours, random noise and a single opaque
 * point, plus a zero radius and a null image. There are no reference pictures; the results are
 * compared with the input, with each other or with a rule that must hold for each pixel.
 */
#include "common/blur.h"

#include <QRandomGenerator>
#include <QtTest>

// The soft blur of the sign-in screens' pictures: it keeps flat areas flat, keeps every pixel a
// valid premultiplied colour, and spreads a point evenly around it, whatever the radius.
class TestBlur : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void flatAreaStaysFlat_data();
    void flatAreaStaysFlat();
    void staysPremultiplied();
    void pointSpreadsEvenly_data();
    void pointSpreadsEvenly();
    void noRadiusLeavesThePictureAlone();
};

void TestBlur::flatAreaStaysFlat_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("radius");
    QTest::addColumn<QRgb>("colour");
    QTest::newRow("white, light blur") << QSize(40, 30) << 3 << qRgba(255, 255, 255, 255);
    QTest::newRow("violet, strong blur") << QSize(40, 30) << 12 << qRgba(58, 20, 110, 255);
    QTest::newRow("half-transparent black") << QSize(17, 9) << 6 << qRgba(0, 0, 0, 110);
    // The blur reaches past every edge here, so the colour survives only if the area outside the
    // picture is not counted as transparent.
    QTest::newRow("one pixel, radius wider than the picture") << QSize(1, 1) << 30 << qRgba(10, 200, 30, 255);
    QTest::newRow("one row") << QSize(25, 1) << 9 << qRgba(1, 2, 3, 255);
}

void TestBlur::flatAreaStaysFlat()
{
    QFETCH(QSize, size);
    QFETCH(int, radius);
    QFETCH(QRgb, colour);
    QImage flat(size, QImage::Format_ARGB32_Premultiplied);
    // fill() stores the raw value unconverted, so the colour must be premultiplied first to be
    // valid in this format.
    flat.fill(qPremultiply(colour));
    const QImage blurred = blurredImage(flat, radius);
    QCOMPARE(blurred.size(), size);
    QCOMPARE(blurred.format(), QImage::Format_ARGB32_Premultiplied);
    // Both images have the same format, so pixel() treats them alike and the match must be exact,
    // with no rounding loss.
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            QCOMPARE(blurred.pixel(x, y), flat.pixel(x, y));
}

void TestBlur::staysPremultiplied()
{
    // Plain ARGB32, so a random colour channel may exceed its alpha; the result passes only if the
    // picture is converted to premultiplied form.
    QImage noise(64, 48, QImage::Format_ARGB32);
    // The fixed seed gives the same noise on every run.
    QRandomGenerator random(7);
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x)
            noise.setPixel(x, y, random.generate());
    const QImage blurred = blurredImage(noise, 9);
    for (int y = 0; y < blurred.height(); ++y) {
        // Reads the stored values directly, because pixel() would convert them back to
        // unpremultiplied colours and hide a bad channel.
        const QRgb *line = reinterpret_cast<const QRgb *>(blurred.constScanLine(y));
        for (int x = 0; x < blurred.width(); ++x) {
            const QRgb p = line[x];
            QVERIFY2(qRed(p) <= qAlpha(p) && qGreen(p) <= qAlpha(p) && qBlue(p) <= qAlpha(p),
                     qPrintable(QStringLiteral("(%1, %2) = %3").arg(x).arg(y).arg(p, 8, 16)));
        }
    }
}

void TestBlur::pointSpreadsEvenly_data()
{
    QTest::addColumn<int>("radius");
    QTest::newRow("3") << 3;
    QTest::newRow("9") << 9;
    QTest::newRow("12") << 12;
}

void TestBlur::pointSpreadsEvenly()
{
    QFETCH(int, radius);
    // The side is odd, so there is an exact centre with 2 * radius + 10 pixels on every side of
    // it: radius 3 gives side 33 and centre 16.
    const int side = 4 * radius + 21;
    const int c = side / 2;
    QImage point(side, side, QImage::Format_ARGB32_Premultiplied);
    point.fill(Qt::transparent);
    point.setPixel(c, c, qRgba(255, 255, 255, 255));
    const QImage blurred = blurredImage(point, radius);
    const auto alpha = [&](int x, int y) { return qAlpha(blurred.pixel(x, y)); };
    QVERIFY(alpha(c, c) > 0);
    // The centre must have passed some of its opacity on to its neighbours.
    QVERIFY(alpha(c, c) < 255);
    for (int d = 1; d <= radius; ++d) {
        QCOMPARE(alpha(c - d, c), alpha(c + d, c));
        QCOMPARE(alpha(c, c - d), alpha(c, c + d));
        // Each pass rounds to whole values, so the two directions may differ by a little.
        QVERIFY2(qAbs(alpha(c + d, c) - alpha(c, c + d)) <= 1, qPrintable(QStringLiteral("%1 %2").arg(alpha(c + d, c)).arg(alpha(c, c + d))));
        // Opacity may stay level but must not rise on the way outwards; at d = 1 this compares the
        // centre with its neighbour.
        QVERIFY(alpha(c + d - 1, c) >= alpha(c + d, c));
    }
    // The corner lies 2 * radius + 10 pixels away on both axes, and the blur must not reach that
    // far.
    QCOMPARE(alpha(0, 0), 0);
}

void TestBlur::noRadiusLeavesThePictureAlone()
{
    QImage picture(5, 5, QImage::Format_RGB32);
    picture.fill(Qt::red);
    picture.setPixel(2, 2, qRgb(0, 0, 255));
    // QImage's comparison also covers the format, so the RGB32 picture must come back as RGB32 and
    // not premultiplied.
    QCOMPARE(blurredImage(picture, 0), picture);
    QVERIFY(blurredImage(QImage(), 5).isNull());
}

QTEST_GUILESS_MAIN(TestBlur)
#include "test_blur.moc"
