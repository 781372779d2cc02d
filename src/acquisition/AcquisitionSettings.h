#pragma once

#include "acquisition/SelectedSource.h"
#include "acquisition/VideoFormat.h"
#include "annotation/DifferenceImage.h"
#include "events/EventMarking.h"
#include "events/EventRecord.h"

#include <QDateTime>
#include <QList>

// What one acquisition is asked to do; filled by the window or the command line.
struct AcquisitionSettings {
    QDateTime startUtc;
    QDateTime endUtc;
    int cadenceSeconds = 60;
    int maxTimeErrorSeconds = 30;
    int imageWidth = 1024;
    int videoFps = 25;
    int videoCrf = 18;
    bool keepFrames = true;
    bool timestampOverlay = true; // the observation time on the video frames; only a re-render turns it off
    bool sourceOverlay = true;
    bool scaleOverlay = false;
    bool createVideos = true;
    // Skip the timestamped copies; honoured only without videos, which are encoded from them.
    bool originalsOnly = false;
    // Each accepted frame's JPEG 2000 original (with its FITS header) beside its PNG.
    bool keepJp2 = false;
    // Requests in flight, 1 to 6; 0 takes "network/parallelRequests" of sys/zel.ini.
    int parallelRequests = 0;
    bool useSourceTimingProfiles = true;
    VideoFormat videoFormat = VideoFormat::Mp4; // of every video of the session
    int gifMaxWidth = kDefaultGifMaxWidth; // GIF only
    DifferenceMode differenceVideo = DifferenceMode::None; // an extra video per datasource
    int differenceStep = 1; // running difference: frames between the two subtracted
    int differenceLagSeconds = 0; // running difference by time instead: at least this far back; 0: by the step
    // How the surface turns for the derotated base difference and ratio; the ROI tool's default for the session.
    RotationLaw rotationLaw = kDefaultRotationLaw;
    QList<SelectedSource> sources;
    // Mark the active solar events on every timestamped frame, from the events listed for the interval
    // (saved as events.json in the session folder, read back from there by a resume).
    bool markEvents = false;
    EventRecord eventRecord;
    EventMarking eventMarking; // made from eventRecord when the session begins
};
