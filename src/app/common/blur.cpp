#include "common/blur.h"

#include <QtGlobal>
#include <vector>

namespace {

// One horizontal box pass over rows of premultiplied ARGB, `from` into `to`.
void boxPass(const QImage &from, QImage &to, int radius)
{
    const int width = from.width();
    const int window = 2 * radius + 1;
    for (int y = 0; y < from.height(); ++y) {
        const QRgb *in = reinterpret_cast<const QRgb *>(from.constScanLine(y));
        QRgb *out = reinterpret_cast<QRgb *>(to.scanLine(y));
        int sum[4] = {0, 0, 0, 0};
        const auto add = [&](int x, int sign) {
            const QRgb p = in[qBound(0, x, width - 1)];
            sum[0] += sign * qAlpha(p);
            sum[1] += sign * qRed(p);
            sum[2] += sign * qGreen(p);
            sum[3] += sign * qBlue(p);
        };
        for (int x = -radius; x <= radius; ++x)
            add(x, 1);
        for (int x = 0; x < width; ++x) {
            out[x] = qRgba(sum[1] / window, sum[2] / window, sum[3] / window, sum[0] / window);
            add(x + radius + 1, 1);
            add(x - radius, -1);
        }
    }
}

QImage transposed(const QImage &image)
{
    return image.transformed(QTransform(0, 1, 1, 0, 0, 0));
}

} // namespace

QImage blurredImage(const QImage &source, int radius)
{
    if (radius < 1 || source.isNull())
        return source;
    QImage a = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage b(a.size(), a.format());
    // Three passes of a third of the radius each way.
    const int pass = qMax(1, radius / 3);
    for (int direction = 0; direction < 2; ++direction) {
        for (int i = 0; i < 3; ++i) {
            boxPass(a, b, pass);
            std::swap(a, b);
        }
        a = transposed(a);
        b = QImage(a.size(), a.format());
    }
    return a;
}
