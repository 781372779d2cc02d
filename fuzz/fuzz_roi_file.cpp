// Arbitrary text as rois.json: the ROIs read have an area, survive a write and a second read
// unchanged, and map into every frame as an even rectangle inside it.
#include "FuzzSupport.h"

#include "roi/RoiFile.h"
#include "roi/RoiGeometry.h"

#include <QDir>
#include <QJsonObject>

#include <cmath>

namespace {

// JSON has no notation for infinity or NaN, so only rectangles that pass this can be expected to
// survive a write and a read.
bool finiteRect(const QRectF &rect)
{
    return std::isfinite(rect.x()) && std::isfinite(rect.y()) && std::isfinite(rect.width())
        && std::isfinite(rect.height());
}

void checkPixels(const RoiDefinition &roi)
{
    // Includes tight cases: in 2x2 only the full frame fits, 3x5 has odd sides so the width must
    // be 2, and 5000x3 leaves a height of 2.
    static const QSize frames[] = { { 2, 2 }, { 3, 5 }, { 640, 480 }, { 1024, 1024 }, { 4096, 4096 }, { 5000, 3 } };
    for (const QSize &frame : frames) {
        const QRect pixels = Roi::pixelRect(roi.rect, frame);
        const QString what = QStringLiteral("%1 in %2x%3 gave %4,%5 %6x%7")
                                 .arg(roi.name)
                                 .arg(frame.width())
                                 .arg(frame.height())
                                 .arg(pixels.x())
                                 .arg(pixels.y())
                                 .arg(pixels.width())
                                 .arg(pixels.height());
        FUZZ_CHECK(QRect(QPoint(0, 0), frame).contains(pixels), what);
        FUZZ_CHECK(pixels.width() >= 2 && pixels.height() >= 2, what);
        FUZZ_CHECK(pixels.width() % 2 == 0 && pixels.height() % 2 == 0, what);
    }
    // A default QSize is invalid (-1 x -1), and for it the answer must be a null rectangle instead
    // of a forced 2x2 one.
    FUZZ_CHECK(Roi::pixelRect(roi.rect, QSize()).isNull(), roi.name);
    const int index = Roi::rotationComboIndex(roi.rotation);
    FUZZ_CHECK(index >= 0 && index <= 3, QString::number(roi.rotation));
    // The round trip starts from the index, not the angle: the file may hold a rotation that no
    // combo entry stands for, and then the angle itself need not come back.
    const int turned = Roi::rotationForComboIndex(index);
    FUZZ_CHECK(Roi::rotationComboIndex(turned) == index, QString::number(roi.rotation));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QDir scratch(ZelFuzz::scratchDirectory());
    const QString path = scratch.absoluteFilePath(QStringLiteral("rois.json"));
    ZelFuzz::writeFile(path, ZelFuzz::bytes(data, size));
    // Unusable text may simply give an empty list; the steps below then check that an empty list
    // can be written and read.
    const QVector<RoiDefinition> rois = Roi::readRoisFile(path);
    for (const RoiDefinition &roi : rois) {
        // NaN fails this test but infinity passes it, which is why finiteRect is still needed
        // further down.
        FUZZ_CHECK(roi.rect.width() > 0 && roi.rect.height() > 0, roi.name);
        checkPixels(roi);
    }

    // Write and read again: the same list, to the last bit of every finite coordinate.
    const QString copy = scratch.absoluteFilePath(QStringLiteral("copy.json"));
    QString error;
    // Writing must succeed for whatever was read, even when the comparison below is skipped.
    FUZZ_CHECK(Roi::writeRoisFile(copy, Roi::roisDocument(rois, QStringLiteral("session")), &error), error);
    const QVector<RoiDefinition> again = Roi::readRoisFile(copy);
    QVector<RoiDefinition> finite;
    for (const RoiDefinition &roi : rois) {
        if (finiteRect(roi.rect))
            finite.append(roi);
    }
    // Compared only if all rectangles are finite, because one that is lost or altered in the file
    // would shift the indexes of those after it.
    if (finite.size() == rois.size()) {
        FUZZ_CHECK(
            again.size() == rois.size(), QStringLiteral("%1 read back as %2").arg(rois.size()).arg(again.size()));
        for (int i = 0; i < rois.size(); ++i) {
            // A lone surrogate from a \u escape cannot be written as UTF-8; the JSON writer replaces it.
            if (rois.at(i).name.isValidUtf16())
                FUZZ_CHECK(again.at(i).name == rois.at(i).name, rois.at(i).name);
            const QRectF a = again.at(i).rect;
            const QRectF b = rois.at(i).rect;
            // Coordinates are compared one by one because QRectF's own == is approximate and would
            // hide a loss in the last digits.
            FUZZ_CHECK(a.x() == b.x() && a.y() == b.y() && a.width() == b.width() && a.height() == b.height(),
                rois.at(i).name);
            FUZZ_CHECK(again.at(i).rotation == rois.at(i).rotation, rois.at(i).name);
            FUZZ_CHECK(again.at(i).enabled == rois.at(i).enabled, rois.at(i).name);
        }
    }
    return 0;
}
