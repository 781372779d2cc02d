#pragma once

#include <QMargins>
#include <QRect>

// Where a window of this geometry goes so that it and its frame lie inside the screen's available area:
// shrunk to the area when larger, moved inside when it hangs over an edge, unchanged when it fits.
QRect fitWindowToScreen(const QRect &geometry, const QRect &available, const QMargins &frame);

// The first placement of a window without a remembered geometry: fitted as above, then centred in the
// available area with its frame.
QRect centreWindowOnScreen(const QRect &geometry, const QRect &available, const QMargins &frame);
