#pragma once

#include "acquisition/VideoFormat.h"
#include "annotation/DifferenceImage.h"
#include "roi/RoiDefinition.h"
#include "roi/SessionSource.h"

#include <QString>
#include <QVector>

#include <optional>

// What to draw on every ROI frame and how to encode it.
struct RoiRenderOptions {
    int fps = 25; // 1..120
    int crf = 18; // 0..51
    VideoFormat format = VideoFormat::Mp4;
    int gifMaxWidth = kDefaultGifMaxWidth; // GIF only
    DifferenceMode difference = DifferenceMode::None; // an extra difference video of every ROI
    int differenceStep = 1; // running difference only
    int differenceLagSeconds = 0; // running difference by time instead of the step; 0: by the step
    // The law of the ROIs that name none and of the derotated differences; unset: "tracking/rotationLaw" of zel.ini.
    std::optional<RotationLaw> rotationLaw;
    bool drawTimestamp = true; // bottom left
    bool drawLabel = true; // datasource nickname, bottom right
    bool drawScale = true; // metric scale bar, top right; may ask Helioviewer for rsun/width
    bool zoomIntro = false; // prepend a zoom from the full frame to the ROI
    double zoomSeconds = 2.5; // 0.5..15 in the dialog
};

// One generation run: which ROIs of the session on which of its datasources.
struct RoiRenderJob {
    QString sessionDirectory; // absolute; read for "startUtc" by the scale lookup
    QVector<SessionSource> sources; // the loaded session's sources; their scale caches fill during the run
    QVector<int> sourceIndexes; // positions in sources to render, in order; each needs frames
    QVector<RoiDefinition> rois; // the session's ROI list
    QVector<int> roiIndexes; // positions in rois to render, in order; the position numbers the output file
    RoiRenderOptions options;
};
