// Small random images with random metadata through the blank-region detector, compared with a
// plain, slow reading of the same rules (pixel() on an ARGB32 copy, nothing clever).
#include "FuzzSupport.h"

#include "acquisition/BlankRegionDetector.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <vector>

// Coverage feedback should come from the detector, not from painting the input or checking it.
#if defined(__clang__) && __clang_major__ >= 13
#define ZEL_NO_COVERAGE __attribute__((no_sanitize("coverage")))
#else
#define ZEL_NO_COVERAGE
#endif

namespace {

// Doubles pass through as they are and strings are parsed. A missing key, null, bool or array
// gives 0.0, which the callers' "> 0" tests then treat as absent.
double number(const QJsonObject &metadata, const char *key)
{
    const QJsonValue value = metadata.value(QLatin1String(key));
    if (value.isDouble())
        return value.toDouble();
    if (value.isString()) {
        bool ok = false;
        const double parsed = value.toString().toDouble(&ok);
        // "inf" and "nan" parse successfully, so the finite test is what turns them into 0.0.
        return ok && std::isfinite(parsed) ? parsed : 0.0;
    }
    return 0.0;
}

// Blank means nearly transparent or nearly black, with a tolerance of one step. Opaque (1,1,1) is
// blank and opaque (2,0,0) is not, while (200,120,40) with alpha 1 is blank by its alpha alone.
bool blankPixel(QRgb pixel)
{
    return qAlpha(pixel) <= 1 || (qRed(pixel) <= 1 && qGreen(pixel) <= 1 && qBlue(pixel) <= 1);
}

// The detector's rules, step by step, in the most direct form.
ZEL_NO_COVERAGE QString reference(const QImage &image, const QJsonObject &metadata)
{
    if (image.isNull() || image.width() < 256 || image.height() < 256)
        return QString();
    const double w0 = number(metadata, "width");
    const double h0 = number(metadata, "height");
    const double rsun = number(metadata, "rsun");
    // The negated form also refuses NaN, for which every comparison is false.
    if (!(w0 > 0 && h0 > 0 && rsun > 0))
        return QString();
    const int w = image.width();
    const int h = image.height();
    // Scale from metadata pixels to image pixels: a 512 px image of a 4096 px original gives
    // 0.125.
    const double sx = w / w0;
    const double sy = h / h0;
    const double refX = number(metadata, "refPixelX");
    const double refY = number(metadata, "refPixelY");
    // Both coordinates must be positive; with only one of them, the image centre is used for both
    // axes.
    const bool useRef = refX > 0 && refY > 0;
    // FITS reference pixels: 1-based, each covering p - 0.5 .. p + 0.5, rows counted from the bottom.
    const double cx = useRef ? (refX - 0.5) * sx : w * 0.5;
    // The vertical axis is flipped here. With h0 = 4096, refY = 2048.5 and h = 512, this is (4096
    // - 2048.5 + 0.5) * 0.125 = 256, the middle row.
    const double cy = useRef ? (h0 - refY + 0.5) * sy : h * 0.5;
    const double r = rsun * (sx + sy) * 0.5;
    // Extreme metadata can overflow the scale or the product, for example a width of 5e-324, and
    // an infinite centre would make the distance tests below meaningless.
    if (!std::isfinite(cx) || !std::isfinite(cy))
        return QString();
    if (!(r > 32.0) || !std::isfinite(r))
        return QString();
    // Squared, so that the corner test needs no root. For a radius near 1e300 the square overflows
    // to infinity, and then no corner counts as outside.
    const double limit = (0.9 * r) * (0.9 * r);
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    // The block side is a sixteenth of the shorter image side, held between 64 and 256. Images
    // made by this target are at most 520 px a side, and 520 / 16 = 32, so here it is 64.
    const int b = std::clamp(std::min(w, h) / 16, 64, 256);
    // Rounded up, so a partial block at the right or bottom edge gets a cell too: 520 px gives 9
    // columns, the last one 8 px wide.
    const int cols = int(std::ceil(double(w) / b));
    const int rows = int(std::ceil(double(h) / b));
    // Maps a coordinate to its cell, with positions off the image going to the nearest border
    // cell. The range is tested while the value is still a double, because converting a double
    // that does not fit into int is undefined.
    const auto cell = [](double coordinate, int size, int count) {
        const double t = std::trunc(coordinate);
        if (!(t >= 0))
            return 0;
        if (t >= double(size) * count)
            return count - 1;
        return std::clamp(int(t) / size, 0, count - 1);
    };
    const int centreCol = cell(cx, b, cols);
    const int centreRow = cell(cy, b, rows);
    const auto outside = [&](int x, int y) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) > limit; };

    std::vector<std::vector<bool>> flagged(rows, std::vector<bool>(cols, false));
    for (int row = 0; row < rows; ++row) {
        for (int col = 0; col < cols; ++col) {
            const int x0 = col * b, y0 = row * b;
            const int bw = std::min(b, w - x0), bh = std::min(b, h - y0);
            // Edge blocks narrower or lower than half a block stay unflagged. At 300 px the last
            // 44 px are kept, at 520 px the last 8 px are not.
            if (bw < b / 2 || bh < b / 2)
                continue;
            const int right = x0 + bw - 1, bottom = y0 + bh - 1;
            // A circle is convex, so four corners inside it mean that the whole block lies within
            // 90% of the radius.
            if (outside(x0, y0) || outside(right, y0) || outside(x0, bottom) || outside(right, bottom))
                continue;
            if (bw <= 0 || bh <= 0)
                continue;
            // Roughly 32 samples along the shorter side: a full 64 px block is read at every
            // second pixel, 1024 samples in all, and a 44 px wide one at every pixel.
            const int s = std::max(1, std::min(bw, bh) / 32);
            long long samples = 0, blank = 0;
            for (int y = y0; y <= bottom; y += s) {
                for (int x = x0; x <= right; x += s) {
                    ++samples;
                    blank += blankPixel(argb.pixel(x, y)) ? 1 : 0;
                }
            }
            // At least 99.8% must be blank, tested in integers to avoid rounding. Of 1024 samples
            // 1022 are enough (1022000 >= 1021952) and 1021 are not, so two stray samples are
            // tolerated.
            flagged[row][col] = samples > 0 && blank * 1000 >= samples * 998;
        }
    }
    // Flagged cells are now grouped into connected regions by a flood fill. The scan goes row by
    // row, so the region met first is the one reported when several qualify.
    std::vector<std::vector<bool>> visited(rows, std::vector<bool>(cols, false));
    for (int row = 0; row < rows; ++row) {
        for (int col = 0; col < cols; ++col) {
            if (!flagged[row][col] || visited[row][col])
                continue;
            visited[row][col] = true;
            // Pairs on the stack are (column, row), the reverse of the [row][column] order of the
            // grids.
            std::vector<std::pair<int, int>> stack { { col, row } };
            int count = 0, minC = col, maxC = col, minR = row, maxR = row;
            bool centre = false;
            while (!stack.empty()) {
                const auto [c, r2] = stack.back();
                stack.pop_back();
                ++count;
                minC = std::min(minC, c), maxC = std::max(maxC, c), minR = std::min(minR, r2),
                maxR = std::max(maxR, r2);
                centre = centre || (c == centreCol && r2 == centreRow);
                // Only side neighbours connect; blocks that touch at a corner form separate
                // regions.
                const std::pair<int, int> next[] = { { c - 1, r2 }, { c + 1, r2 }, { c, r2 - 1 }, { c, r2 + 1 } };
                for (const auto &[nc, nr] : next) {
                    if (nc < 0 || nc >= cols || nr < 0 || nr >= rows || !flagged[nr][nc] || visited[nr][nc])
                        continue;
                    // Marked when pushed, not when popped, so a cell with several flagged
                    // neighbours enters the stack once and count stays exact.
                    visited[nr][nc] = true;
                    stack.push_back({ nc, nr });
                }
            }
            const long long area = static_cast<long long>(maxC - minC + 1) * (maxR - minR + 1);
            // A region is passed over if it holds the centre cell or fills less than 75% of its
            // bounding box. Three cells in a 2x2 box just pass (300 >= 300), five in a 3x3 box do
            // not (500 < 675). The scan then goes on to the next region.
            if (centre || static_cast<long long>(count) * 100 < area * 75)
                continue;
            // Back from cells to pixels. The reported size is cut at the image edge: a region
            // starting at x = 256 in a 300 px image is 44 px wide, not 64.
            const int x = minC * b, y = minR * b;
            return QStringLiteral("possible blank renderer block at x=%1 y=%2, approx. %3x%4 px")
                .arg(x)
                .arg(y)
                .arg(std::min(w - x, (maxC - minC + 1) * b))
                .arg(std::min(h - y, (maxR - minR + 1) * b));
        }
    }
    return QString();
}

// Weighted towards colours on either side of the blankPixel limits, since purely random ones would
// rarely be blank. Once the input is used up the range calls return their minimum, so the result
// is opaque black.
QRgb pickColour(FuzzedDataProvider &input)
{
    switch (input.ConsumeIntegralInRange(0, 5)) {
    case 0:
        return qRgba(0, 0, 0, 255);
    case 1:
        return qRgba(1, 1, 1, 255);
    case 2:
        return qRgba(200, 120, 40, input.ConsumeIntegralInRange(0, 1));
    case 3:
        return qRgba(input.ConsumeIntegralInRange(0, 2), input.ConsumeIntegralInRange(0, 2),
            input.ConsumeIntegralInRange(0, 2), input.ConsumeIntegral<uint8_t>());
    case 4:
        return qRgba(230, 160, 60, 255);
    default:
        return input.ConsumeIntegral<uint32_t>();
    }
}

// Mixes plausible numbers, the same as text, extreme doubles, random strings and wrong JSON types,
// so that each way through number() is reached. Undefined tells the caller to leave the key out.
QJsonValue pickValue(FuzzedDataProvider &input, int imageSide)
{
    static const double specials[] = { 0.0, -1.0, 1e-300, 5e-324, 1e300, 1.7976931348623157e308, 0.5, 32.0, 4096.0 };
    switch (input.ConsumeIntegralInRange(0, 7)) {
    case 0:
        return QJsonValue(QJsonValue::Undefined);
    case 1:
        // Tied to the image side, so that the scale and radius often land where the detector gets
        // past its early returns.
        return double(imageSide) * input.ConsumeFloatingPointInRange(0.1, 8.0);
    case 2:
        return QString::number(imageSide * input.ConsumeIntegralInRange(1, 8));
    case 3:
        return specials[input.ConsumeIntegralInRange<size_t>(0, std::size(specials) - 1)];
    case 4:
        return input.ConsumeFloatingPoint<double>();
    case 5:
        return QString::fromStdString(input.ConsumeRandomLengthString(12));
    case 6:
        return input.ConsumeBool() ? QJsonValue(true) : QJsonValue(QJsonArray { 1, 2 });
    default:
        return QJsonValue(QJsonValue::Null);
    }
}

// Painted in ARGB32 as tiles of a chosen size, then a few single pixels, then converted.
ZEL_NO_COVERAGE QImage paintImage(FuzzedDataProvider &input, int w, int h, QImage::Format format)
{
    QImage canvas(w, h, QImage::Format_ARGB32);
    canvas.fill(pickColour(input));
    // Tile sides run from 8 to 256 px, so tiles can be smaller than, equal to or larger than the
    // 64 px detector block.
    const int tile = 8 << input.ConsumeIntegralInRange(0, 5);
    // Painting stops when the input runs out, and the rest keeps the fill colour.
    for (int y = 0; y < h && input.remaining_bytes() > 0; y += tile) {
        for (int x = 0; x < w && input.remaining_bytes() > 0; x += tile) {
            const QRgb colour = pickColour(input);
            for (int yy = y; yy < std::min(h, y + tile); ++yy) {
                QRgb *line = reinterpret_cast<QRgb *>(canvas.scanLine(yy));
                std::fill(line + x, line + std::min(w, x + tile), colour);
            }
        }
    }
    // Drawn over the tiles, since a few odd pixels are what moves a block across the 99.8% limit.
    const int speckles = input.ConsumeIntegralInRange(0, 64);
    for (int i = 0; i < speckles && input.remaining_bytes() > 0; ++i)
        canvas.setPixel(
            input.ConsumeIntegralInRange(0, w - 1), input.ConsumeIntegralInRange(0, h - 1), pickColour(input));
    // The conversion may lose colour, but that does not upset the comparison: detector and
    // reference both get the converted image.
    return format == QImage::Format_ARGB32 ? canvas : canvas.convertToFormat(format);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider input(data, size);
    // One range reaches sizes below the 256 px minimum, the other stays at or above it, so the
    // early return does not swallow most inputs.
    const int w = input.ConsumeBool() ? input.ConsumeIntegralInRange(1, 300) : input.ConsumeIntegralInRange(256, 520);
    const int h = input.ConsumeBool() ? input.ConsumeIntegralInRange(1, 300) : input.ConsumeIntegralInRange(256, 520);
    static const QImage::Format formats[] = { QImage::Format_ARGB32, QImage::Format_RGB32,
        QImage::Format_ARGB32_Premultiplied, QImage::Format_RGB888, QImage::Format_Grayscale8, QImage::Format_RGBA8888,
        QImage::Format_RGB16, QImage::Format_Indexed8, QImage::Format_Mono };
    const QImage::Format format = formats[input.ConsumeIntegralInRange<size_t>(0, std::size(formats) - 1)];

    const QImage image = paintImage(input, w, h, format);

    QJsonObject metadata;
    for (const char *key : { "width", "height", "rsun", "refPixelX", "refPixelY" }) {
        // If painting used up the input, pickValue returns Undefined for each key and the metadata
        // stays empty.
        const QJsonValue value = pickValue(input, std::max(w, h));
        if (!value.isUndefined())
            metadata.insert(QLatin1String(key), value);
    }

    const QString found = detectBlankRegion(image, metadata);
    const QString expected = reference(image, metadata);
    // ZEL_FUZZ_VERBOSE=1 when replaying a corpus shows how many inputs reach a report.
    static const bool verbose = qEnvironmentVariableIsSet("ZEL_FUZZ_VERBOSE");
    if (verbose && !found.isEmpty())
        std::fprintf(stderr, "%dx%d format %d: %s\n", w, h, int(format), qPrintable(found));
    // The whole text is compared, so position and size must match as well as the verdict. Two
    // empty strings agree that there is nothing to report.
    FUZZ_CHECK(found == expected, QStringLiteral("detector \"%1\", rules \"%2\"").arg(found, expected));
    return 0;
}
