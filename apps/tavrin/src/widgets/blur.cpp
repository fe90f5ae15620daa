/*
 * Blurs an image with three successive box blurs, each run horizontally and then vertically, which
 * together approximate a Gaussian. boxSizes turns sigma into three odd box widths. boxLine slides
 * a running sum along one row or column, so each pass costs the same whatever the radius. The
 * horizontal pass writes into a scratch image and the vertical pass writes back, so the result is
 * in the working image again after every box.
 */
#include "tavrin/widgets/blur.h"

#include <QList>

#include <algorithm>
#include <array>
#include <cmath>

namespace tavrin {

namespace {

// The widths of n boxes whose succession approximates a Gaussian of sigma.
std::array<int, 3> boxSizes(double sigma) {
    constexpr int n = 3;
    // The ideal width of three equal boxes is rounded down to an odd width, with the next odd
    // width above it, and m of the three boxes take the smaller one. For sigma 18 the ideal is
    // about 36.01, so lower is 35 and upper is 37; mIdeal is 1.5, which rounds to 2, giving widths
    // 35, 35 and 37 (radii 17, 17 and 18).
    const double ideal = std::sqrt(12.0 * sigma * sigma / n + 1.0);
    int lower = int(std::floor(ideal));
    if (lower % 2 == 0) {
        --lower;
    }
    const int upper = lower + 2;
    const double mIdeal = (12.0 * sigma * sigma - n * lower * lower - 4.0 * n * lower - 3.0 * n) / (-4.0 * lower - 4.0);
    const int m = int(std::lround(mIdeal));
    std::array<int, 3> sizes{};
    for (int i = 0; i < n; ++i) {
        sizes[size_t(i)] = std::max(1, i < m ? lower : upper);
    }
    return sizes;
}

// One box blur of radius r over `count` pixels from `src` to `dst`, `stride` apart (in QRgb units).
void boxLine(const QRgb* src, QRgb* dst, int count, qsizetype stride, int r) {
    if (r <= 0 || count <= 0) {
        for (int i = 0; i < count; ++i) {
            dst[i * stride] = src[i * stride];
        }
        return;
    }
    const int window = 2 * r + 1;
    // Indices outside the line are clamped, so the border pixel repeats instead of transparent
    // black being averaged in.
    auto at = [&](int i) { return src[qsizetype(std::clamp(i, 0, count - 1)) * stride]; };
    qint64 a = 0, rr = 0, g = 0, b = 0;
    for (int i = -r; i <= r; ++i) {
        const QRgb p = at(i);
        a += qAlpha(p);
        rr += qRed(p);
        g += qGreen(p);
        b += qBlue(p);
    }
    // Each output is the window's sum divided by its width, truncated. The sum then drops the
    // pixel leaving on the left and adds the one entering on the right.
    for (int i = 0; i < count; ++i) {
        dst[qsizetype(i) * stride] = qRgba(int(rr / window), int(g / window), int(b / window), int(a / window));
        const QRgb out = at(i - r);
        const QRgb in = at(i + r + 1);
        a += qAlpha(in) - qAlpha(out);
        rr += qRed(in) - qRed(out);
        g += qGreen(in) - qGreen(out);
        b += qBlue(in) - qBlue(out);
    }
}

} // namespace

QImage gaussianBlur(const QImage& input, double sigma) {
    if (input.isNull() || sigma <= 0.0) {
        return input;
    }
    // Premultiplied pixels make the colour averages weighted by alpha, so transparent pixels bring
    // in no colour.
    QImage image = input.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int w = image.width();
    const int h = image.height();
    QImage scratch(w, h, QImage::Format_ARGB32_Premultiplied);
    const qsizetype rowA = image.bytesPerLine() / qsizetype(sizeof(QRgb));
    const qsizetype rowB = scratch.bytesPerLine() / qsizetype(sizeof(QRgb));
    for (int size : boxSizes(sigma)) {
        const int r = (size - 1) / 2;
        auto* a = reinterpret_cast<QRgb*>(image.bits());
        auto* b = reinterpret_cast<QRgb*>(scratch.bits());
        for (int y = 0; y < h; ++y) {
            boxLine(a + y * rowA, b + y * rowB, w, 1, r);
        }
        for (int x = 0; x < w; ++x) {
            boxLine(b + x, a + x, h, rowB, r);
        }
        Q_ASSERT(rowA == rowB);
    }
    return image;
}

} // namespace tavrin
