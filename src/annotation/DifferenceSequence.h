#pragma once

#include "annotation/DifferenceImage.h"

#include <QHash>
#include <QImage>
#include <QJsonObject>
#include <QString>
#include <QVector>

// One original frame of a difference video: its PNG and its image metadata (for the disk).
struct DifferenceFrameSource {
    QString file;
    QJsonObject metadata;
};

// The frames of one running- or base-difference video over a datasource's originals, made one at a
// time in order. Every frame is brought to the disk and size of the first frame before it is
// subtracted. A running difference with step N has N frames fewer than the originals (the first N
// have nothing to subtract); a base difference has one per original, the first one flat grey.
class DifferenceSequence {
public:
    DifferenceSequence(DifferenceMode mode, int step, const QVector<DifferenceFrameSource> &frames);

    int outputCount() const;
    // The original frame output `output` shows, whose time and label it carries.
    int sourceIndex(int output) const;
    // The grey difference of output `output`; null with the reason in *error when a PNG cannot be read.
    QImage frame(int output, QString *error = nullptr);
    // True when the original behind output `output` had to be shifted or scaled onto the first frame's disk.
    bool wasAligned(int output) const { return m_aligned.value(sourceIndex(output)); }

    static int outputCount(DifferenceMode mode, int step, int frameCount);

private:
    bool loadPlane(int index, QString *error);
    bool prepareReference(QString *error);

    DifferenceMode m_mode;
    int m_step;
    QVector<DifferenceFrameSource> m_frames;
    bool m_referenceReady = false;
    QSize m_referenceSize;
    SolarDisk m_referenceDisk;
    QHash<int, LuminancePlane> m_planes;
    QHash<int, bool> m_aligned;
};
