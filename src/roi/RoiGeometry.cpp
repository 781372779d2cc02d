#include "roi/RoiGeometry.h"

#include <QtGlobal>

#include <algorithm>

namespace Roi {

QRect pixelRect(const QRectF &normalized, const QSize &frameSize)
{
    if (frameSize.isEmpty())
        return QRect();
    const int frameWidth = frameSize.width();
    const int frameHeight = frameSize.height();
    // qRound overflows int far outside the frame; every value beyond one pixel past an edge
    // ends up at the same clamp anyway, and NaN goes to the left or top edge.
    const auto pixels = [](double value, int side) {
        if (!(value > -1.0))
            return -1;
        return value > side + 1.0 ? side + 1 : qRound(value);
    };
    int x = pixels(normalized.x() * frameWidth, frameWidth);
    int y = pixels(normalized.y() * frameHeight, frameHeight);
    int w = pixels(normalized.width() * frameWidth, frameWidth);
    int h = pixels(normalized.height() * frameHeight, frameHeight);
    x = std::clamp(x, 0, std::max(0, frameWidth - 2));
    y = std::clamp(y, 0, std::max(0, frameHeight - 2));
    w = std::max(2, std::min(w, frameWidth - x));
    h = std::max(2, std::min(h, frameHeight - y));
    if (w % 2 != 0)
        --w;
    if (h % 2 != 0)
        --h;
    return QRect(x, y, std::max(2, w), std::max(2, h));
}

int rotationComboIndex(int rotation)
{
    int turned = rotation % 360;
    if (turned < 0)
        turned += 360;
    switch (turned) {
    case 90:
        return 1;
    case 180:
        return 3;
    case 270:
        return 2;
    default:
        return 0;
    }
}

int rotationForComboIndex(int index)
{
    switch (index) {
    case 1:
        return 90;
    case 2:
        return -90;
    case 3:
        return 180;
    default:
        return 0;
    }
}

} // namespace Roi
