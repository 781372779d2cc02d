/*
 * Pairs each output with an earlier source frame and renders the pair as a difference or ratio
 * image. The constructor settles the pairs without opening a picture; frame() then decodes what
 * one output needs, resamples it to the first frame's size and disk, and in the derotated modes
 * carries the base to the current frame's time. prepareReference has to succeed before loadPlane,
 * which measures against the reference, and loadPlane before earlierPlane. Planes are cached
 * between calls, which suits asking for outputs in ascending order.
 */
#include "annotation/DifferenceSequence.h"

#include "annotation/SolarView.h"

#include <QDir>

#include <algorithm>

namespace {

// Planes kept between frames: a running difference reuses each plane `step` frames later.
constexpr int kMaxCachedPlanes = 12;

} // namespace

DifferenceSequence::DifferenceSequence(
    DifferenceMode mode, int step, const QVector<DifferenceFrameSource> &frames, int lagSeconds, RotationLaw law)
    : m_mode(mode)
    , m_law(law)
    , m_frames(frames)
{
    const int frameCount = frames.size();
    // Output 0 pairs the first frame with itself and comes out as even grey 128, which keeps one
    // output per source frame.
    if (mode == DifferenceMode::Base || mode == DifferenceMode::PlainBase || mode == DifferenceMode::Ratio) {
        for (int i = 0; i < frameCount; ++i)
            m_pairs.append({ i, 0 });
    } else if (mode == DifferenceMode::Running && lagSeconds > 0) {
        // The nearest earlier frame at least the lag back: a gap in the archive does not change the lag.
        const qint64 lag = std::min(lagSeconds, kMaxDifferenceLagSeconds);
        int earlier = -1;
        for (int i = 0; i < frameCount; ++i) {
            if (!frames.at(i).utc.isValid()) {
                // Without a time it keeps the partner of the frame before it, so the outputs stay consecutive.
                if (earlier >= 0)
                    m_pairs.append({ i, earlier });
                continue;
            }
            // The search resumes at the last partner, so partners only move forward, and the last
            // match wins because it is the nearest. With frames at 0, 60, 120 and 300 s and a lag
            // of 100 s, frames 0 and 1 find no partner, frame 2 gets 0 and frame 3 gets 2.
            for (int j = std::max(0, earlier); j < i; ++j) {
                if (frames.at(j).utc.isValid() && frames.at(j).utc.secsTo(frames.at(i).utc) >= lag)
                    earlier = j;
            }
            // Frames ahead of the first match yield no output, so output numbers and frame numbers
            // drift apart; sourceIndex translates between them.
            if (earlier >= 0)
                m_pairs.append({ i, earlier });
        }
    } else if (mode == DifferenceMode::Running) {
        // Clamped as in outputCount, so that the two agree. Step 3 over 10 frames gives 7 pairs,
        // from (3, 0) to (9, 6); a step of 10 or more gives none.
        const int frameStep = std::clamp(step, 1, kMaxDifferenceStep);
        for (int i = frameStep; i < frameCount; ++i)
            m_pairs.append({ i, i - frameStep });
    }
}

// Works from the number of frames alone, so for a running difference it holds for pairing by step;
// pairing by lag depends on the frames' times.
int DifferenceSequence::outputCount(DifferenceMode mode, int step, int frameCount)
{
    switch (mode) {
    case DifferenceMode::Running:
        return std::max(0, frameCount - std::clamp(step, 1, kMaxDifferenceStep));
    case DifferenceMode::Base:
    case DifferenceMode::PlainBase:
    case DifferenceMode::Ratio:
        return frameCount;
    case DifferenceMode::None:
        break;
    }
    return 0;
}

int DifferenceSequence::sourceIndex(int output) const
{
    return output >= 0 && output < m_pairs.size() ? m_pairs.at(output).current : -1;
}

int DifferenceSequence::earlierIndex(int output) const
{
    return output >= 0 && output < m_pairs.size() ? m_pairs.at(output).earlier : -1;
}

// Measured between the pair's own times, so it can exceed the lag asked for: 120 s where frames
// come every 60 s and the lag is 100 s. An output out of range or a missing time gives -1.
qint64 DifferenceSequence::lagSeconds(int output) const
{
    if (output < 0 || output >= m_pairs.size())
        return -1;
    const QDateTime &now = m_frames.at(m_pairs.at(output).current).utc;
    const QDateTime &before = m_frames.at(m_pairs.at(output).earlier).utc;
    return now.isValid() && before.isValid() ? before.secsTo(now) : -1;
}

// Decodes the first frame even for an output that does not use it, since its size and disk are the
// grid for the others. A failure leaves m_referenceReady false, so the next call tries again.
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
    // A different size counts even when a disk is unknown; alignedPlane then only scales. Every
    // plane thus enters the cache at the reference size, without which differenceImage and
    // ratioImage would return a null image.
    const bool align = image.size() != m_referenceSize || needsAlignment(disk, m_referenceDisk);
    LuminancePlane plane = luminancePlane(image);
    if (align)
        plane = alignedPlane(plane, disk, m_referenceDisk, m_referenceSize);
    m_aligned.insert(index, align);
    m_planes.insert(index, plane);
    return true;
}

LuminancePlane DifferenceSequence::earlierPlane(int output)
{
    const Pair &pair = m_pairs.at(output);
    const LuminancePlane &plane = m_planes[pair.earlier];
    // Set ahead of the early returns, so that an output counts as derotated only when the last
    // line is reached.
    m_derotated.insert(output, false);
    if ((m_mode != DifferenceMode::Base && m_mode != DifferenceMode::Ratio) || pair.current == pair.earlier)
        return plane;
    // Both frames are on the first frame's disk now; only the time differs.
    const DifferenceFrameSource &base = m_frames.at(pair.earlier);
    const QDateTime &now = m_frames.at(pair.current).utc;
    SolarViewNotes notes;
    const SolarView baseView = solarView(base.metadata, m_referenceSize, base.utc, &notes);
    const SolarView atNow = solarView(base.metadata, m_referenceSize, now, nullptr);
    if (!baseView.isValid() || !atNow.isValid())
        return plane;
    // Seen from somewhere the metadata does not name, the Earth's geometry would turn the wrong way.
    if (!notes.problem.isEmpty()) {
        m_derotationProblem = notes.problem;
        return plane;
    }
    // Stays true once one output has relied on the assumption, so derotationNotes reports it
    // whichever frame came last.
    m_earthAssumed = m_earthAssumed || notes.earthAssumed;
    m_derotated.insert(output, true);
    // The cached base itself stays unrotated, so each output is derotated straight from it and
    // interpolation blur does not build up from output to output.
    return derotatedPlane(plane, baseView, atNow, m_law);
}

QStringList DifferenceSequence::derotationNotes() const
{
    QStringList notes;
    if (m_earthAssumed)
        notes.append(QStringLiteral("the metadata does not say where the observer is; the Earth is assumed"));
    if (!m_derotationProblem.isEmpty())
        notes.append(QStringLiteral("not derotated: %1; the first frame is taken as it was").arg(m_derotationProblem));
    return notes;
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
    const int earlier = earlierIndex(output);
    if (!loadPlane(earlier, error) || !loadPlane(current, error))
        return QImage();
    const QImage image = m_mode == DifferenceMode::Ratio
        ? ratioImage(m_planes.value(current), earlierPlane(output))
        : differenceImage(m_planes.value(current), earlierPlane(output));

    // A base difference needs only its reference again; a running one the planes from the next
    // output's earlier frame on, as many as the cache holds.
    const int nextEarlier = output + 1 < outputCount() ? earlierIndex(output + 1) : current + 1;
    // With step 3, output 0 uses frames 3 and 0; the next output starts at frame 1, so plane 0
    // goes and plane 3 waits for output 3. The size is read anew after each erasure, so dropping
    // stops once the cache is down to its limit. A plane dropped too early costs only time, as
    // loadPlane decodes it again.
    for (auto it = m_planes.begin(); it != m_planes.end();) {
        const bool keep = m_mode != DifferenceMode::Running
            ? it.key() == 0
            : it.key() >= nextEarlier && m_planes.size() <= kMaxCachedPlanes;
        if (keep)
            ++it;
        else
            it = m_planes.erase(it);
    }
    return image;
}
