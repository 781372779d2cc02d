#pragma once

#include <QRect>
#include <QRectF>
#include <QSize>

namespace Roi {

// The region in frame pixels: at least 2 x 2, even in both sizes (H.264 4:2:0)
// and inside the frame. A null rectangle for an empty frame size.
QRect pixelRect(const QRectF &normalized, const QSize &frameSize);

// Rotation combo entries: 0 "None", 1 "90 deg clockwise", 2 "90 deg
// counter-clockwise", 3 "180 deg".
int rotationComboIndex(int rotation);
int rotationForComboIndex(int index);

} // namespace Roi
