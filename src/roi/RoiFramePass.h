#pragma once

#include "acquisition/VideoEncoding.h"
#include "annotation/DifferenceImage.h"
#include "roi/RoiDefinition.h"
#include "roi/RoiRenderJob.h"
#include "roi/RoiTrack.h"
#include "roi/SessionSource.h"

#include <QImage>
#include <QJsonObject>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVector>

#include <memory>

class DifferenceSequence;

// What one step of a frame pass did: the log lines it has for the user and one progress label per
// saved (or skipped) ROI frame, in order; or why the run cannot go on.
struct RoiFrameStep {
    bool failed = false;
    QString error;
    QStringList logLines;
    QStringList labels;
};

// The frames of one datasource for every selected ROI: the zoom intro and the ROI cut of each
// original (or of each difference frame), saved as numbered PNGs in each ROI's frame folder.
// Steps are taken one at a time in order, on any one thread at a time: the crop tracks and the
// difference sequence carry state from frame to frame. An original that cannot be decoded is left
// out with a warning, and the numbering stays gapless for ffmpeg.
class RoiFramePass {
public:
    struct Region {
        int index = 0; // position in the session's ROI list
        RoiDefinition roi;
        QString folder; // absolute ROI frame folder
        RoiTrack track;
    };

    // frames: positions in source.frames this pass uses, in order. difference None: the plain pass
    // with zoomFrames intro frames first; otherwise a difference video of those frames, no intro.
    RoiFramePass(const RoiRenderOptions &options, const SessionSource &source, const QVector<Region> &regions,
        const QJsonObject &scaleMetadata, int zoomFrames, DifferenceMode difference, const QVector<int> &frames);
    ~RoiFramePass();
    RoiFramePass(const RoiFramePass &) = delete;
    RoiFramePass &operator=(const RoiFramePass &) = delete;

    int introSteps() const; // intro frames times ROIs
    int frameSteps() const; // originals (or difference frames) of this pass
    // Seconds between the two originals of each difference frame (-1: a time unknown); none without a difference.
    QVector<qint64> differenceLags() const;
    // What derotating the difference frames had to assume, one line each (DifferenceSequence).
    QStringList derotationNotes() const;
    RoiFrameStep renderIntro(int step);
    RoiFrameStep renderFrame(int step);

    // Positions in source.frames that could not be decoded and were left out.
    QVector<int> skippedFrames() const { return m_skipped; }
    // The size of a region's cuts (by its position in the regions given) before they are turned,
    // decided from the originals' headers at the first step: cuts of frames of another size are
    // scaled to fit it, so ffmpeg gets frames of one size.
    FrameSizePlan sizePlan(int region) const { return m_sizePlans.value(region); }

private:
    void planSizes();
    QSize cutSize(int region, const QRect &crop) const;
    bool finishFrame(QImage &image, const SessionFrame &frame, double km, const QString &path) const;

    RoiRenderOptions m_options;
    SessionSource m_source;
    QVector<Region> m_regions;
    QJsonObject m_scaleMetadata;
    int m_zoomFrames = 0;
    DifferenceMode m_difference = DifferenceMode::None;
    QVector<int> m_frames;
    std::unique_ptr<DifferenceSequence> m_sequence;
    QVector<bool> m_limbReported;
    QVector<int> m_skipped;
    bool m_planned = false;
    QVector<FrameSizePlan> m_sizePlans;
    int m_written = 0; // originals saved so far, for each region
    // The intro's frame: the first original that decodes.
    bool m_introReady = false;
    int m_introFrame = -1;
    QImage m_introImage;
};
