/*
 * Searches the inner solar disk for a compact group of empty blocks and describes the first one
 * found. The picture is cut into square blocks, and those lying wholly within 0.9 of the disk's
 * radius are sampled and flagged when nearly all samples are empty. A flood fill then joins
 * flagged neighbours into groups. A group is reported if it fills most of its bounding box and
 * does not contain the disk's centre block.
 */
#include "acquisition/BlankRegionDetector.h"

#include "annotation/SolarDisk.h"

#include <QImage>
#include <QJsonObject>

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

namespace {

inline bool isBlankPixel(quint32 argb)
{
    // Values 0 and 1 count as empty: renderers leave both behind in missing tiles.
    const quint32 alpha = argb >> 24;
    if (alpha <= 1)
        return true;
    // All three channels must be at most 1: 0xff010001 is blank, 0xff020000 is not.
    return ((argb >> 16) & 0xff) <= 1 && ((argb >> 8) & 0xff) <= 1 && (argb & 0xff) <= 1;
}

// trunc(coordinate) integer-divided by the block size, kept inside the grid.
int gridIndex(double coordinate, int blockSize, int count)
{
    // Clamped before the cast, since converting a double beyond the range of int is undefined.
    // With blocks of 64 and 16 columns, 700.9 gives column 10, and 1100 gives 17, held at 15.
    const double truncated = std::trunc(std::clamp(coordinate, double(INT_MIN / 2), double(INT_MAX / 2)));
    return std::clamp(static_cast<int>(truncated) / blockSize, 0, count - 1);
}

// forceOpaque: RGB32 promises 0xffRRGGBB, but not every writer of such images keeps the top byte.
bool isBlankBlock(const QImage &argb, bool forceOpaque, int x0, int y0, int bw, int bh)
{
    // Without the mask, an RGB32 pixel whose top byte is 0 would pass for transparent and count as
    // blank whatever its colour.
    const quint32 alphaMask = forceOpaque ? 0xff000000u : 0u;
    // Full blocks of 64, 128 or 256 px get steps of 2, 4 or 8, so each costs 32 x 32 = 1024
    // samples.
    const int step = std::max(1, std::min(bw, bh) / 32);
    const int right = x0 + bw - 1;
    const int bottom = y0 + bh - 1;
    qint64 samples = 0;
    qint64 blank = 0;
    for (int y = y0; y <= bottom; y += step) {
        const quint32 *line = reinterpret_cast<const quint32 *>(argb.constScanLine(y));
        for (int x = x0; x <= right; x += step) {
            ++samples;
            if (isBlankPixel(line[x] | alphaMask))
                ++blank;
        }
    }
    // Needs 99.8 percent: of 1024 samples at least 1022 must be blank, so two stray pixels are
    // tolerated.
    return samples > 0 && blank * 1000 >= samples * 998;
}

} // namespace

QString detectBlankRegion(const QImage &image, const QJsonObject &metadata)
{
    // An empty string also stands for a picture that cannot be judged, so callers cannot tell it
    // from one without a finding.
    if (image.isNull() || image.width() < 256 || image.height() < 256)
        return QString();

    const int w = image.width();
    const int h = image.height();
    // The reference pixels count rows from the bottom edge; the shared helper turns them into picture rows.
    const SolarDisk disk = solarDiskInPicture(metadata, image.size());
    if (!disk.valid)
        return QString();
    const double cx = disk.centre.x();
    const double cy = disk.centre.y();
    const double radius = disk.radius;
    // Written as a negation so that NaN is refused too; infinity passes the comparison and needs
    // the second test.
    if (!(radius > 32.0) || !std::isfinite(radius))
        return QString();
    // Squared once here, so the corner test needs no root.
    const double limit = (0.9 * radius) * (0.9 * radius);

    // RGB32 already reads as 0xffRRGGBB, so only other formats pay for a converted copy.
    const bool direct = image.format() == QImage::Format_ARGB32 || image.format() == QImage::Format_RGB32;
    const QImage argb = direct ? image : image.convertToFormat(QImage::Format_ARGB32);
    // A conversion that cannot get its memory yields a null image.
    if (argb.isNull())
        return QString();
    const bool forceOpaque = argb.format() == QImage::Format_RGB32;

    // A shorter side of 1024 gives blocks of 64, 2048 gives 128, and from 4096 on they stay at
    // 256.
    const int b = std::clamp(std::min(w, h) / 16, 64, 256);
    // Rounded up, so a partial block at the edge counts: 1000 px in blocks of 64 make 16 columns,
    // the last 40 px wide.
    const int cols = (w + b - 1) / b;
    const int rows = (h + b - 1) / b;
    const int centreCol = gridIndex(cx, b, cols);
    const int centreRow = gridIndex(cy, b, rows);

    const auto outsideLimit = [&](int x, int y) {
        const double dx = x - cx;
        const double dy = y - cy;
        return dx * dx + dy * dy > limit;
    };

    std::vector<unsigned char> flagged(size_t(rows) * size_t(cols), 0);
    for (int row = 0; row < rows; ++row) {
        for (int col = 0; col < cols; ++col) {
            const int x0 = col * b;
            const int y0 = row * b;
            const int bw = std::min(b, w - x0);
            const int bh = std::min(b, h - y0);
            // Remnants under half a block are skipped; the 40 px column above stays, as 40 is not
            // below 32.
            if (bw < b / 2 || bh < b / 2 || bw <= 0 || bh <= 0)
                continue;
            const int right = x0 + bw - 1;
            const int bottom = y0 + bh - 1;
            // A disk is convex, so four corners inside it mean the whole block is inside.
            if (outsideLimit(x0, y0) || outsideLimit(right, y0) || outsideLimit(x0, bottom)
                || outsideLimit(right, bottom))
                continue;
            if (isBlankBlock(argb, forceOpaque, x0, y0, bw, bh))
                flagged[size_t(row) * cols + col] = 1;
        }
    }

    std::vector<unsigned char> visited(flagged.size(), 0);
    std::vector<int> stack;
    for (int startRow = 0; startRow < rows; ++startRow) {
        for (int startCol = 0; startCol < cols; ++startCol) {
            const int start = startRow * cols + startCol;
            if (!flagged[start] || visited[start])
                continue;
            // Marked when pushed, not when popped, so that a block reachable from two neighbours
            // is counted once.
            visited[start] = 1;
            stack.assign(1, start);
            int count = 0;
            int minCol = startCol, maxCol = startCol, minRow = startRow, maxRow = startRow;
            bool holdsCentre = false;
            while (!stack.empty()) {
                const int cell = stack.back();
                stack.pop_back();
                const int row = cell / cols;
                const int col = cell % cols;
                ++count;
                minCol = std::min(minCol, col);
                maxCol = std::max(maxCol, col);
                minRow = std::min(minRow, row);
                maxRow = std::max(maxRow, row);
                if (row == centreRow && col == centreCol)
                    holdsCentre = true;
                const int neighbours[4][2] = { { col - 1, row }, { col + 1, row }, { col, row - 1 }, { col, row + 1 } };
                for (const auto &n : neighbours) {
                    // Needed before the index is formed: column -1 would otherwise land on the
                    // last block of the row above.
                    if (n[0] < 0 || n[0] >= cols || n[1] < 0 || n[1] >= rows)
                        continue;
                    const int next = n[1] * cols + n[0];
                    if (flagged[next] && !visited[next]) {
                        visited[next] = 1;
                        stack.push_back(next);
                    }
                }
            }
            // Measured in blocks: 3 flagged in a 2 x 2 box just reach 75 percent, 5 in a 3 x 3 box
            // do not.
            const qint64 area = qint64(maxCol - minCol + 1) * (maxRow - minRow + 1);
            // The centre block is left out: a wholly black frame is a dark frame, not a missing tile.
            if (holdsCentre || qint64(count) * 100 < area * 75)
                continue;
            const int x = minCol * b;
            const int y = minRow * b;
            // Cut at the picture's edge: a group in column 15 of the 1000 px example is 40 px
            // wide, not 64.
            const int width = std::min(w - x, (maxCol - minCol + 1) * b);
            const int height = std::min(h - y, (maxRow - minRow + 1) * b);
            return QStringLiteral("possible blank renderer block at x=%1 y=%2, approx. %3x%4 px")
                .arg(x)
                .arg(y)
                .arg(width)
                .arg(height);
        }
    }
    return QString();
}
