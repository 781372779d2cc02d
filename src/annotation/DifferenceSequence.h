#pragma once

#include "annotation/DifferenceImage.h"
#include "annotation/SolarRotation.h"

#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVector>

// One original frame of a difference video: its PNG, its image metadata (for the disk) and its time.
struct DifferenceFrameSource {
    QString file;
    QJsonObject metadata;
    QDateTime utc; // invalid when unknown: no time lag and no derotation can use the frame
};

// The frames of one running- or base-difference video over a datasource's originals, made one at a
// time in order. Every frame is brought to the disk and size of the first frame before it is
// subtracted. A running difference with step N has N frames fewer than the originals (the first N
// have nothing to subtract); with a lag in seconds each frame is paired with the nearest earlier one
// at least that far back, and frames without one are left out. A base difference has one per original,
// the first one flat grey; the derotated one first carries the first frame by solar rotation to each
// frame's time (where both times and disks are known, else it subtracts the first frame as it was).
// A ratio pairs the frames as the derotated base difference does and divides instead of subtracting.
class DifferenceSequence {
public:
    DifferenceSequence(DifferenceMode mode, int step, const QVector<DifferenceFrameSource> &frames, int lagSeconds = 0,
        RotationLaw law = kDefaultRotationLaw);

    int outputCount() const { return int(m_pairs.size()); }
    // The original frame output `output` shows, whose time and label it carries.
    int sourceIndex(int output) const;
    // The original subtracted from it.
    int earlierIndex(int output) const;
    // Seconds between the two originals of output `output`; -1 when a time is unknown.
    qint64 lagSeconds(int output) const;
    // The grey difference of output `output`; null with the reason in *error when a PNG cannot be read.
    QImage frame(int output, QString *error = nullptr);
    // True when the original behind output `output` had to be shifted or scaled onto the first frame's disk.
    bool wasAligned(int output) const { return m_aligned.value(sourceIndex(output)); }
    // True when output `output` took the first frame carried to its time (a derotated base difference or ratio).
    bool wasDerotated(int output) const { return m_derotated.value(output); }
    // What the derotation of the frames made so far had to assume or why it was not done, one line each,
    // e.g. "the metadata does not say where the observer is; the Earth is assumed".
    QStringList derotationNotes() const;

    static int outputCount(DifferenceMode mode, int step, int frameCount);

private:
    struct Pair {
        int current = 0;
        int earlier = 0;
    };

    bool loadPlane(int index, QString *error);
    bool prepareReference(QString *error);
    LuminancePlane earlierPlane(int output);

    DifferenceMode m_mode;
    RotationLaw m_law;
    QVector<DifferenceFrameSource> m_frames;
    QVector<Pair> m_pairs;
    bool m_referenceReady = false;
    QSize m_referenceSize;
    SolarDisk m_referenceDisk;
    QHash<int, LuminancePlane> m_planes;
    QHash<int, bool> m_aligned;
    QHash<int, bool> m_derotated;
    bool m_earthAssumed = false;
    QString m_derotationProblem;
};
