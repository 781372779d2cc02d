#include "annotation/DifferenceSequence.h"

#include <QDir>

#include <algorithm>

namespace {

// Planes kept between frames: a running difference reuses each plane `step` frames later.
constexpr int kMaxCachedPlanes = 12;

} // namespace

DifferenceSequence::DifferenceSequence(DifferenceMode mode, int step, const QVector<DifferenceFrameSource> &frames)
    : m_mode(mode)
    , m_step(std::clamp(step, 1, kMaxDifferenceStep))
    , m_frames(frames)
{
}

int DifferenceSequence::outputCount(DifferenceMode mode, int step, int frameCount)
{
    switch (mode) {
    case DifferenceMode::Running:
        return std::max(0, frameCount - std::clamp(step, 1, kMaxDifferenceStep));
    case DifferenceMode::Base:
        return frameCount;
    case DifferenceMode::None:
        break;
    }
    return 0;
}

int DifferenceSequence::outputCount() const
{
    return outputCount(m_mode, m_step, m_frames.size());
}

int DifferenceSequence::sourceIndex(int output) const
{
    return m_mode == DifferenceMode::Running ? output + m_step : output;
}

bool DifferenceSequence::prepareReference(QString *error)
{
    if (m_referenceReady)
        return true;
    if (m_frames.isEmpty()) {
        if (error)
            *error = QStringLiteral("no frames");
        return false;
    }
    const QImage first(m_frames.constFirst().file);
    if (first.isNull()) {
        if (error)
            *error = QStringLiteral("cannot decode %1").arg(QDir::toNativeSeparators(m_frames.constFirst().file));
        return false;
    }
    m_referenceSize = first.size();
    m_referenceDisk = solarDiskInPicture(m_frames.constFirst().metadata, m_referenceSize);
    m_planes.insert(0, luminancePlane(first));
    m_aligned.insert(0, false);
    m_referenceReady = true;
    return true;
}

bool DifferenceSequence::loadPlane(int index, QString *error)
{
    if (m_planes.contains(index))
        return true;
    const DifferenceFrameSource &source = m_frames.at(index);
    const QImage image(source.file);
    if (image.isNull()) {
        if (error)
            *error = QStringLiteral("cannot decode %1").arg(QDir::toNativeSeparators(source.file));
        return false;
    }
    const SolarDisk disk = solarDiskInPicture(source.metadata, image.size());
    const bool align = image.size() != m_referenceSize || needsAlignment(disk, m_referenceDisk);
    LuminancePlane plane = luminancePlane(image);
    if (align)
        plane = alignedPlane(plane, disk, m_referenceDisk, m_referenceSize);
    m_aligned.insert(index, align);
    m_planes.insert(index, plane);
    return true;
}

QImage DifferenceSequence::frame(int output, QString *error)
{
    if (output < 0 || output >= outputCount()) {
        if (error)
            *error = QStringLiteral("no difference frame %1").arg(output);
        return QImage();
    }
    if (!prepareReference(error))
        return QImage();
    const int current = sourceIndex(output);
    const int earlier = m_mode == DifferenceMode::Running ? output : 0;
    if (!loadPlane(earlier, error) || !loadPlane(current, error))
        return QImage();
    const QImage image = differenceImage(m_planes.value(current), m_planes.value(earlier));

    // A base difference needs only its reference again; a running one the planes from the next
    // output's earlier frame on, as many as the cache holds.
    for (auto it = m_planes.begin(); it != m_planes.end();) {
        const bool keep
            = m_mode == DifferenceMode::Base ? it.key() == 0 : it.key() > output && m_planes.size() <= kMaxCachedPlanes;
        if (keep)
            ++it;
        else
            it = m_planes.erase(it);
    }
    return image;
}
