// Renders the welcome backdrop and the product logo of the sign-in screens.
// Built and run by scripts/render-artwork.sh; its output is committed under resources/images.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QtMath>
#include <cstdio>

namespace {

void glow(QPainter &p, QPointF centre, qreal radius, QColor colour)
{
    QRadialGradient g(centre, radius);
    g.setColorAt(0, colour);
    colour.setAlpha(0);
    g.setColorAt(1, colour);
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawEllipse(centre, radius, radius);
}

QImage backdrop()
{
    const QSize size(1600, 1000);
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);

    QLinearGradient sky(0, 0, size.width(), size.height());
    sky.setColorAt(0.0, QColor(0x0B, 0x10, 0x2A));
    sky.setColorAt(0.5, QColor(0x1B, 0x12, 0x45));
    sky.setColorAt(1.0, QColor(0x2A, 0x0C, 0x3D));
    p.fillRect(image.rect(), sky);

    glow(p, {260, 220}, 520, QColor(62, 171, 223, 150));
    glow(p, {1300, 820}, 620, QColor(124, 58, 237, 170));
    glow(p, {1180, 160}, 360, QColor(192, 38, 211, 90));
    glow(p, {520, 900}, 420, QColor(20, 184, 166, 80));

    // Flowing bands of light across the picture.
    for (int band = 0; band < 14; ++band) {
        QPainterPath wave;
        const qreal base = 300 + band * 34;
        wave.moveTo(-50, base);
        for (int x = -50; x <= size.width() + 50; x += 25)
            wave.lineTo(x, base + 90 * qSin(x / 260.0 + band * 0.35) + 40 * qSin(x / 97.0 + band));
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(QColor(255, 255, 255, 18 + band * 2), 1.6));
        p.drawPath(wave);
    }

    // A fine scatter of points, like distant lights.
    quint32 seed = 12345;
    const auto next = [&seed] { seed = seed * 1664525u + 1013904223u; return seed >> 8; };
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 260; ++i) {
        const QPointF at(next() % size.width(), next() % size.height());
        const qreal r = 0.6 + (next() % 100) / 60.0;
        p.setBrush(QColor(255, 255, 255, 40 + next() % 120));
        p.drawEllipse(at, r, r);
    }
    return image;
}

QImage logo()
{
    QImage image(512, 512, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    // The mark fills the picture, with a small margin.
    p.translate(256, 256);
    p.scale(1.36, 1.36);
    p.translate(-293, -244);

    // An "L" of two rounded strokes ...
    p.drawRoundedRect(QRectF(118, 96, 84, 320), 42, 42);
    p.drawRoundedRect(QRectF(118, 332, 250, 84), 42, 42);

    // ... and a four-pointed spark of light above its foot.
    const QPointF c(350, 190);
    QPainterPath spark;
    const qreal outer = 118, inner = 22;
    for (int i = 0; i < 8; ++i) {
        const qreal a = M_PI / 4 * i - M_PI / 2;
        const qreal r = i % 2 == 0 ? outer : inner;
        const QPointF point(c.x() + r * qCos(a), c.y() + r * qSin(a));
        if (i == 0)
            spark.moveTo(point);
        else
            spark.quadTo(c, point);
    }
    spark.quadTo(c, QPointF(c.x(), c.y() - outer));
    spark.closeSubpath();
    p.drawPath(spark);
    return image;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: render_artwork OUTPUT_FOLDER\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const bool ok = backdrop().save(folder + QStringLiteral("/welcome_background.jpg"), "JPG", 86)
                 && logo().save(folder + QStringLiteral("/lumeno_logo.png"), "PNG");
    return ok ? 0 : 1;
}
