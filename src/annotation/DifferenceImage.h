#pragma once

#include "annotation/SolarDisk.h"
#include "annotation/SolarRotation.h"

#include <QImage>
#include <QSize>
#include <QString>
#include <QVector>

// Running- and base-difference frames: the luminance of one frame minus that of an earlier one,
// both brought to the same solar disk first, shown as grey around 50 % for no change.

enum class DifferenceMode {
    None,
    Running, // each frame minus the one `step` frames (or a lag in seconds) earlier
    Base, // each frame minus the first frame carried by solar rotation to the frame's time
    PlainBase, // each frame minus the first frame as it was
    Ratio, // each frame divided by the first frame carried by solar rotation to the frame's time
};

// A difference of this many grey levels (of 255) or more is drawn black or white.
constexpr double kDifferenceClipLevels = 32.0;
constexpr int kMaxDifferenceStep = 100;
constexpr int kMaxDifferenceLagSeconds = 30 * 86400;
// A ratio of this factor or more (or its inverse or less) is drawn white (black).
constexpr double kRatioClipFactor = 2.0;
// Added to both values of a ratio, so that the black sky of a rendering divides to grey, not to noise.
constexpr double kRatioOffsetLevels = 1.0;

// "none", "running", "base", "plain-base", "ratio": the word of session.json, the settings and the command line.
QString differenceModeKey(DifferenceMode mode);
// The word (any case, blanks ignored) to a mode; false for anything else.
bool parseDifferenceMode(const QString &text, DifferenceMode *mode);
// "", "_RD", "_BD", "_BD", "_BR": what a difference video's file name carries before its extension.
QString differenceFileSuffix(DifferenceMode mode);
// "running difference", "derotated base difference", "base difference", "derotated base ratio": the video's
// name in log lines.
QString differenceTitle(DifferenceMode mode);

// Luminance (Rec. 601 weights, 0..255) per pixel, row by row; NaN marks a pixel without data.
struct LuminancePlane {
    QSize size;
    QVector<float> values;

    bool isNull() const { return size.isEmpty(); }
    float at(int x, int y) const { return values.at(y * size.width() + x); }
};

LuminancePlane luminancePlane(const QImage &image);

// True when the two disks differ at all in centre or radius (a tenth of a pixel of drift already leaves
// a rim in the difference); false when either is unknown (nothing to register against).
bool needsAlignment(const SolarDisk &disk, const SolarDisk &reference);

// The plane resampled (bilinear) into outputSize so that its disk lands on the reference disk:
// shifted by the centres' offset and scaled about the centre by the radii's ratio. Without both
// disks it is only scaled to outputSize. What falls outside the plane has no data.
LuminancePlane alignedPlane(
    const LuminancePlane &plane, const SolarDisk &disk, const SolarDisk &reference, const QSize &outputSize);

struct SolarView;

// The base plane as the Sun would show it at the time of `at`: every on-disk pixel of `at` (whose disk and
// size are the base's) takes the base's value where its surface point lay at the base's time, by the
// rotation law; points that were behind the limb then have no data. Off-disk pixels keep the base's value.
LuminancePlane derotatedPlane(
    const LuminancePlane &base, const SolarView &baseView, const SolarView &at, RotationLaw law);

// current minus earlier as grey: 128 for no change, 128 +/- 127 x difference / clipLevels, clipped to
// 0..255; 128 where either plane has no data. Both planes must have the same size (else a null image).
QImage differenceImage(
    const LuminancePlane &current, const LuminancePlane &earlier, double clipLevels = kDifferenceClipLevels);

// current / earlier as grey on a log scale: 128 for no change, 128 +/- 127 x log(ratio) / log(clipFactor),
// clipped to 0..255, the ratio taken of both values plus kRatioOffsetLevels; 128 where either plane has no data.
// Both planes must have the same size (else a null image).
QImage ratioImage(const LuminancePlane &current, const LuminancePlane &earlier, double clipFactor = kRatioClipFactor);
