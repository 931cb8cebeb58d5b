#include "common/blur.h"

#include <QtGlobal>
#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// The four channels of a pixel side by side, so that one vector operation adds a whole pixel.
typedef quint32 Channels __attribute__((vector_size(16)));
typedef quint8 PixelBytes __attribute__((vector_size(4)));

Channels channels(const QRgb &pixel)
{
    PixelBytes bytes;
    std::memcpy(&bytes, &pixel, sizeof bytes);
    return __builtin_convertvector(bytes, Channels);
}

// Box sums are divided by multiplying with a 16-bit reciprocal, rounded up so that a flat area
// stays flat; the result is capped.
struct BoxDivider {
    explicit BoxDivider(int window) : factor((65536u + unsigned(window) - 1) / unsigned(window)) {}
    quint32 factor;

    QRgb pixel(Channels sum) const
    {
        Channels value = (sum * factor) >> 16;
        value = value > 255 ? 255 : value;
        const PixelBytes bytes = __builtin_convertvector(value, PixelBytes);
        QRgb pixel;
        std::memcpy(&pixel, &bytes, sizeof pixel);
        return pixel;
    }
    quint8 byte(quint32 sum) const { return quint8(std::min<quint32>((sum * factor) >> 16, 255)); }
};

// One box pass along a row of `count` pixels, `in` into `out`; pixels beyond the ends repeat
// the end pixels.
void boxRow(const QRgb *in, QRgb *out, int count, int radius, const BoxDivider &divide)
{
    Channels sum = {0, 0, 0, 0};
    for (int x = -radius; x <= radius; ++x)
        sum += channels(in[std::clamp(x, 0, count - 1)]);
    for (int x = 0; x < count; ++x) {
        out[x] = divide.pixel(sum);
        sum += channels(in[std::min(x + radius + 1, count - 1)]);
        sum -= channels(in[std::max(x - radius, 0)]);
    }
}

// One box pass down the columns, `from` into `to`: a running sum for every byte of a row,
// walked row by row so that memory is read in order (and the loops vectorise).
void boxColumns(const QImage &from, QImage &to, int radius, const BoxDivider &divide)
{
    const int height = from.height();
    const size_t bytes = size_t(from.width()) * 4;
    const auto row = [&](int y) { return from.constScanLine(std::clamp(y, 0, height - 1)); };
    std::vector<quint32> sums(bytes, 0);
    for (int y = -radius; y <= radius; ++y) {
        const uchar *in = row(y);
        for (size_t i = 0; i < bytes; ++i)
            sums[i] += in[i];
    }
    for (int y = 0; y < height; ++y) {
        uchar *out = to.scanLine(y);
        const uchar *entering = row(y + radius + 1);
        const uchar *leaving = row(y - radius);
        for (size_t i = 0; i < bytes; ++i) {
            out[i] = divide.byte(sums[i]);
            sums[i] += entering[i];
            sums[i] -= leaving[i];
        }
    }
}

} // namespace

QImage blurredImage(const QImage &source, int radius)
{
    if (radius < 1 || source.isNull())
        return source;
    // Three box passes of a third of the radius each way.
    const int pass = qMax(1, radius / 3);
    const BoxDivider divide(2 * pass + 1);
    QImage a = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage b(a.size(), a.format());
    std::vector<QRgb> scratch(size_t(a.width()));
    for (int y = 0; y < a.height(); ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(a.scanLine(y));
        boxRow(line, scratch.data(), a.width(), pass, divide);
        boxRow(scratch.data(), line, a.width(), pass, divide);
        boxRow(line, scratch.data(), a.width(), pass, divide);
        std::copy(scratch.begin(), scratch.end(), line);
    }
    boxColumns(a, b, pass, divide);
    boxColumns(b, a, pass, divide);
    boxColumns(a, b, pass, divide);
    return b;
}
