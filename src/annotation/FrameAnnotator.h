#pragma once

#include <QRect>
#include <QString>
#include <QVector>
#include <QtGlobal>

class QDateTime;
class QFont;
class QImage;
class QSize;

// Every overlay size, derived from the image width alone.
struct OverlayMetrics {
    int margin = 0; // distance of every box from the image edges
    int padX = 0; // inner horizontal inset of every box
    int padY = 0; // inner vertical inset of every box
    int baseTextSize = 0; // timestamp and label pixel size before fitting
    int scaleLabelSize = 0; // scale label pixel size
    int tickHeight = 0;
    int barPenWidth = 0;
};

// Length and label of the metric scale bar for one image.
struct ScaleBarLength {
    double kilometres = 0.0; // 1, 2 or 5 times a power of ten; 0 when there is none
    int pixels = 0; // the bar length, rounded half up
    QString label; // e.g. "200 000 km"
};

constexpr int MIN_FITTED_TEXT_SIZE = 6;
constexpr int MIN_SCALE_BAR_PIXELS = 12;

OverlayMetrics overlayMetrics(int imageWidth);

// Where a bottom-right label box goes beside a bottom-left timestamp box: unchanged when at least gap pixels
// lie between them, otherwise moved up to end gap pixels above the timestamp box. An empty box changes nothing.
QRect stackedLabelBox(const QRect &timestampBox, const QRect &labelBox, int gap);

// The offset that puts a scale bar line of this pen width on pixel centres: 0.5 for odd widths, 0 for even.
double scaleBarPixelOffset(int penWidth);

// "Segoe UI" where installed, else DejaVu Sans; bold, at the given pixel size.
QFont overlayFont(int pixelSize);

// The base font lowered one pixel at a time, down to 6, until text fits beside the margins and paddings.
QFont fittedOverlayFont(const QString &text, int imageWidth);

// The instant in UTC as "yyyy-MM-dd HH:mm:ss UTC".
QString overlayTimestampText(const QDateTime &instant);

// The largest 1, 2 or 5 times a power of ten not above targetKm; 0 for a target that is not positive and finite.
double niceScaleLength(double targetKm);

// The bar covering about a fifth of the image width.
ScaleBarLength scaleBarLength(int imageWidth, double kmPerPixel);

// Decimal digits grouped in threes from the right with single spaces: 200000 -> "200 000".
QString groupDigits(qint64 value);

// Draws the timestamp (bottom left), label (bottom right) and scale bar (top right)
// into image in place (RGB32 or ARGB32; both draw the same pixels); 0 km per pixel means no bar.
void drawOverlays(QImage &image, const QDateTime &instant, const QString &label, bool drawTimestamp, bool drawLabel,
    bool drawScale, double kmPerPixel);

// The boxes drawOverlays fills on an image of this size with these arguments, in image pixels.
QVector<QRect> overlayBoxes(const QSize &image, const QDateTime &instant, const QString &label, bool drawTimestamp,
    bool drawLabel, bool drawScale, double kmPerPixel);
