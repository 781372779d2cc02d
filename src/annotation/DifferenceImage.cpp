/*
 * Turns pictures into planes of grey values, brings two planes onto the same solar disk and
 * renders their difference or ratio as a grey image. Data runs from luminancePlane through
 * alignedPlane, then through derotatedPlane where solar rotation counts, to differenceImage or
 * ratioImage. The functions share no state, only conventions: planes are stored row by row, and
 * NaN stands for a missing pixel, which the renderers draw as 128. Disk geometry puts the centre
 * of pixel i at i + 0.5 while bilinear puts it at i, hence the recurring shifts by 0.5.
 */
#include "annotation/DifferenceImage.h"

#include "annotation/SolarView.h"

#include <algorithm>
#include <cmath>
#include <limits>

// The switch has no default: a mode added without a case would get "none", and
// parseDifferenceMode, which compares against these words, could not read it back.
QString differenceModeKey(DifferenceMode mode)
{
    switch (mode) {
    case DifferenceMode::Running:
        return QStringLiteral("running");
    case DifferenceMode::Base:
        return QStringLiteral("base");
    case DifferenceMode::PlainBase:
        return QStringLiteral("plain-base");
    case DifferenceMode::Ratio:
        return QStringLiteral("ratio");
    case DifferenceMode::None:
        break;
    }
    return QStringLiteral("none");
}

bool parseDifferenceMode(const QString &text, DifferenceMode *mode)
{
    const QString key = text.trimmed().toLower();
    // Comparing with differenceModeKey keeps the words in one place, but a new mode has to join
    // this list too. On a miss *mode keeps what the caller put there; with a null mode the word is
    // only tested.
    for (DifferenceMode candidate : { DifferenceMode::None, DifferenceMode::Running, DifferenceMode::Base,
             DifferenceMode::PlainBase, DifferenceMode::Ratio }) {
        if (key == differenceModeKey(candidate)) {
            if (mode)
                *mode = candidate;
            return true;
        }
    }
    return false;
}

// Both base differences carry "_BD", so the suffix alone does not tell a derotated video from a
// plain one; differenceTitle does.
QString differenceFileSuffix(DifferenceMode mode)
{
    switch (mode) {
    case DifferenceMode::Running:
        return QStringLiteral("_RD");
    case DifferenceMode::Base:
    case DifferenceMode::PlainBase:
        return QStringLiteral("_BD");
    case DifferenceMode::Ratio:
        return QStringLiteral("_BR");
    case DifferenceMode::None:
        break;
    }
    return QString();
}

QString differenceTitle(DifferenceMode mode)
{
    switch (mode) {
    case DifferenceMode::Running:
        return QStringLiteral("running difference");
    case DifferenceMode::Base:
        return QStringLiteral("derotated base difference");
    case DifferenceMode::PlainBase:
        return QStringLiteral("base difference");
    case DifferenceMode::Ratio:
        return QStringLiteral("derotated base ratio");
    case DifferenceMode::None:
        break;
    }
    return QString();
}

LuminancePlane luminancePlane(const QImage &image)
{
    LuminancePlane plane;
    if (image.isNull())
        return plane;
    // Every source format becomes 32-bit pixels here; without that, the cast to QRgb below would
    // misread palette or greyscale pictures.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    plane.size = rgb.size();
    plane.values.resize(rgb.width() * rgb.height());
    // One running pointer fills the values in the order LuminancePlane::at reads them, y * width +
    // x. Pure green gives 0.587 x 255 = 149.685, and the fraction is kept.
    float *out = plane.values.data();
    for (int y = 0; y < rgb.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x)
            *out++ = float(0.299 * qRed(line[x]) + 0.587 * qGreen(line[x]) + 0.114 * qBlue(line[x]));
    }
    return plane;
}

namespace {

// The plane at a point given in pixel-centre coordinates (pixel i at i), held to the edge pixels.
float bilinear(const LuminancePlane &plane, double sx, double sy)
{
    const int w = plane.size.width();
    const int h = plane.size.height();
    // At sx = -0.5 the floor is -1, held to 0, and fx is held to 0 as well, so the first pixel
    // counts alone. At sx = w - 0.5 both x0 and x1 are w - 1, and the weights no longer matter.
    const int x0 = std::clamp(int(std::floor(sx)), 0, w - 1);
    const int y0 = std::clamp(int(std::floor(sy)), 0, h - 1);
    const int x1 = std::min(x0 + 1, w - 1);
    const int y1 = std::min(y0 + 1, h - 1);
    const double fx = std::clamp(sx - x0, 0.0, 1.0);
    const double fy = std::clamp(sy - y0, 0.0, 1.0);
    // A NaN among the four pixels makes the result NaN, even at weight 0, so missing data is not
    // blended into a plausible value.
    const double top = plane.at(x0, y0) * (1.0 - fx) + plane.at(x1, y0) * fx;
    const double bottom = plane.at(x0, y1) * (1.0 - fx) + plane.at(x1, y1) * fx;
    return float(top * (1.0 - fy) + bottom * fy);
}

} // namespace

bool needsAlignment(const SolarDisk &disk, const SolarDisk &reference)
{
    if (!disk.valid || !reference.valid)
        return false;
    // Only what double rounding of the same metadata could leave counts as no difference.
    constexpr double same = 1e-9;
    // Picture sizes are not compared here, so the caller has to check them as well, as loadPlane
    // does.
    const QPointF offset = disk.centre - reference.centre;
    return std::hypot(offset.x(), offset.y()) > same || std::abs(disk.radius - reference.radius) > same;
}

LuminancePlane alignedPlane(
    const LuminancePlane &plane, const SolarDisk &disk, const SolarDisk &reference, const QSize &outputSize)
{
    LuminancePlane out;
    if (plane.isNull() || outputSize.isEmpty())
        return out;
    // Output pixel centre q maps to source point p = centre + (q - referenceCentre) x radius / referenceRadius.
    double scaleX = double(plane.size.width()) / outputSize.width();
    double scaleY = double(plane.size.height()) / outputSize.height();
    double offsetX = 0.0;
    double offsetY = 0.0;
    // Without two usable disks each axis keeps its own scale: 4096 pixels onto 1024 give 4, and
    // output pixel 0 samples at 0.5 x 4 - 0.5 = 1.5, midway between source pixels 1 and 2.
    if (disk.valid && reference.valid && disk.radius > 0.0 && reference.radius > 0.0) {
        // With radii 200 and 100 and centres at 260 and 128, the scale is 2 and the offset 260 -
        // 256 = 4, so output pixel 127 samples at 4 + 127.5 x 2 - 0.5 = 258.5.
        scaleX = scaleY = disk.radius / reference.radius;
        offsetX = disk.centre.x() - reference.centre.x() * scaleX;
        offsetY = disk.centre.y() - reference.centre.y() * scaleY;
    }
    out.size = outputSize;
    out.values.resize(outputSize.width() * outputSize.height());
    const int w = plane.size.width();
    const int h = plane.size.height();
    const float missing = std::numeric_limits<float>::quiet_NaN();
    float *target = out.values.data();
    for (int y = 0; y < outputSize.height(); ++y) {
        // Continuous coordinates: pixel i spans i..i+1, its centre is i + 0.5.
        const double sy = offsetY + (y + 0.5) * scaleY - 0.5;
        for (int x = 0; x < outputSize.width(); ++x) {
            const double sx = offsetX + (x + 0.5) * scaleX - 0.5;
            // The limits are the outer edges of the border pixels, not their centres; in the last
            // half pixel bilinear holds to the edge.
            if (sx < -0.5 || sy < -0.5 || sx > w - 0.5 || sy > h - 0.5) {
                *target++ = missing;
                continue;
            }
            *target++ = bilinear(plane, sx, sy);
        }
    }
    return out;
}

QImage differenceImage(const LuminancePlane &current, const LuminancePlane &earlier, double clipLevels)
{
    // Written as a negation so that a NaN clipLevels is turned down along with zero and negative
    // ones.
    if (current.isNull() || current.size != earlier.size || !(clipLevels > 0.0))
        return QImage();
    QImage image(current.size, QImage::Format_RGB32);
    const float *a = current.values.constData();
    const float *b = earlier.values.constData();
    // At 32 clip levels the gain is 3.96875: 16 levels brighter gives 191.5, rounded to 192, 32
    // brighter gives 255 and 32 darker gives 1.
    const double gain = 127.0 / clipLevels;
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x, ++a, ++b) {
            int grey = 128;
            if (!std::isnan(*a) && !std::isnan(*b))
                grey = int(std::lround(std::clamp(128.0 + (double(*a) - double(*b)) * gain, 0.0, 255.0)));
            line[x] = qRgb(grey, grey, grey);
        }
    }
    return image;
}

QImage ratioImage(const LuminancePlane &current, const LuminancePlane &earlier, double clipFactor)
{
    // A factor of 1 would make the gain divide by log(1) = 0, and one below 1 would swap bright
    // and dark.
    if (current.isNull() || current.size != earlier.size || !(clipFactor > 1.0))
        return QImage();
    QImage image(current.size, QImage::Format_RGB32);
    const float *a = current.values.constData();
    const float *b = earlier.values.constData();
    const double gain = 127.0 / std::log(clipFactor);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x, ++a, ++b) {
            int grey = 128;
            if (!std::isnan(*a) && !std::isnan(*b)) {
                // Luminance starts at 0, so with the offset both terms are at least 1 and the
                // logarithm stays finite. At a clipFactor of 2, 99 over 49 becomes 100 / 50 = 2
                // and is drawn 255; the reverse is drawn 1.
                const double ratio = (double(*a) + kRatioOffsetLevels) / (double(*b) + kRatioOffsetLevels);
                grey = int(std::lround(std::clamp(128.0 + std::log(ratio) * gain, 0.0, 255.0)));
            }
            line[x] = qRgb(grey, grey, grey);
        }
    }
    return image;
}

LuminancePlane derotatedPlane(
    const LuminancePlane &base, const SolarView &baseView, const SolarView &at, RotationLaw law)
{
    // Without both views the base comes back unrotated, not null, so a caller that must know the
    // difference checks the views first, as DifferenceSequence::earlierPlane does.
    if (base.isNull() || !baseView.isValid() || !at.isValid())
        return base;
    // Pixels the loop skips keep their value through this copy. Sampling reads base, because out
    // is being overwritten.
    LuminancePlane out = base;
    const int w = base.size.width();
    const int h = base.size.height();
    const float missing = std::numeric_limits<float>::quiet_NaN();
    const QPointF centre = at.disk.centre;
    const double radius = at.disk.radius;
    for (int y = 0; y < h; ++y) {
        const double py = y + 0.5;
        // Skipping rows beyond the disk also keeps the square root below from a negative argument.
        if (std::abs(py - centre.y()) > radius)
            continue;
        const double halfChord = std::sqrt(radius * radius - (py - centre.y()) * (py - centre.y()));
        // Picks the pixels whose centres lie on the chord, held to the picture. With the centre at
        // 100 and a half chord of 10.2, first is ceil(89.3) = 90 and last is floor(109.7) = 109.
        const int first = std::max(0, int(std::ceil(centre.x() - halfChord - 0.5)));
        const int last = std::min(w - 1, int(std::floor(centre.x() + halfChord - 0.5)));
        float *line = out.values.data() + y * w;
        for (int x = first; x <= last; ++x) {
            // Tracking runs from the output pixel back to its place in the base, so each output
            // pixel gets one value and no holes open where the surface stretches.
            const TrackedPoint from = SolarRotation::track(QPointF(x + 0.5, py), at, baseView, law);
            if (!from.valid) // a hair outside the disk by rounding: left as it is
                continue;
            line[x] = from.atLimb ? missing : bilinear(base, from.position.x() - 0.5, from.position.y() - 0.5);
        }
    }
    return out;
}
