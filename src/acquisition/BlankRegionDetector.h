#pragma once

#include <QString>

class QImage;
class QJsonObject;

// Looks for a compact blank (black or transparent) area of block size inside the
// solar disk of a rendered frame, as Helioviewer leaves when a rendering comes back
// incomplete. Returns "possible blank renderer block at x=.. y=.., approx. WxH px"
// for the first one in scan order, or an empty text. Pure: no state, no log, no files.
QString detectBlankRegion(const QImage &image, const QJsonObject &metadata);
