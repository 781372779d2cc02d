#pragma once

#include "acquisition/AcquisitionSettings.h"
#include "acquisition/RenderPlan.h"
#include "cli/CliConsole.h"
#include "cli/EventsCommandOptions.h"
#include "compose/ComposeOptions.h"
#include "roi/RoiDefinition.h"

#include <QString>
#include <QStringList>
#include <QVector>

// roi: what the ROI window's controls would hold; unset values come from the
// session as the window restores them.
struct RoiCommandOptions {
    QString sessionPath; // a session folder or its session.json
    bool allSources = false;
    QString sourceToken; // sourceId or nickname; empty: the datasource the window shows first
    bool roisGiven = false; // --roi replaces the set of rois.json
    QVector<RoiDefinition> rois;
    QStringList eventSpecs; // --event ID[:WIDTHxHEIGHT]: ROIs centred on solar events, added to rois
    bool track = false; // --track: every ROI follows solar rotation
    std::optional<RotationLaw> rotationLaw; // --rotation-law: the law of every ROI that names none
    double zoomSeconds = 0.0; // 0: no zoom intro
    int fps = -1; // -1: the session's "videoFps"
    int crf = -1; // -1: the session's "videoCrf"
    bool formatGiven = false; // false: the session's "videoFormat", MP4 for older sessions
    VideoFormat format = VideoFormat::Mp4;
    int gifMaxWidth = -1; // -1: the session's "gifMaxWidth", else the default
    DifferenceMode difference = DifferenceMode::None; // an extra difference video of each ROI
    int differenceStep = 1;
    int differenceLagSeconds = 0; // 0: by the step
    bool timestamp = true;
    bool sourceLabel = true; // false turns it off whatever the session stored
    bool scaleBar = true; // likewise
};

// report: the gap report of a stored session, as text or JSON, and optionally its timeline.
struct ReportCommandOptions {
    QString sessionPath; // a session folder or its session.json
    bool json = false;
    QString pngFile; // empty: no picture
};

// resume: continue an interrupted session in its own folder.
struct ResumeCommandOptions {
    QString sessionPath; // a session folder or its session.json
    bool retryFailed = false; // also redo lookups that ended LOOKUP_ERROR, DOWNLOAD_ERROR or CORRUPT_IMAGE
    bool yes = false; // confirm a large plan without asking
};

// sessions: the library of sessions under the output root ("paths/output").
struct SessionsCommandOptions {
    bool json = false;
};

// render: the videos of a stored session made again from its frames, without the network.
struct RenderCommandOptions {
    QString sessionPath; // a session folder or its session.json
    RenderRequest request; // unset members: as the session recorded them
};

// compose: a combined video of a stored session; unset values come from the session.
struct ComposeCommandOptions {
    QString sessionPath; // a session folder or its session.json
    ComposeOptions compose;
    int fps = -1; // -1: the session's "videoFps"
    int crf = -1; // -1: the session's "videoCrf"
    bool formatGiven = false; // false: the session's "videoFormat"
};

// What one run of zel-cli was asked to do, as read from its arguments.
struct CliOptions {
    enum Command {
        NoCommand = 0,
        Sources = 1,
        Acquire = 2,
        Roi = 3,
        Report = 4,
        Resume = 5,
        Sessions = 6,
        Events = 7,
        Render = 8,
        Compose = 9,
    };

    Command command = NoCommand;
    bool refresh = false; // sources: fetch the catalog even when the cache is usable
    bool json = false; // sources: one JSON array instead of tab-separated lines
    // acquire: the record with everything but the sources filled in; the
    // source tokens (sourceIds or nicknames) are resolved against the catalog.
    AcquisitionSettings settings;
    QStringList sourceTokens;
    // acquire: --rotation-law for the derotated differences; unset: "tracking/rotationLaw" of sys/zel.ini.
    std::optional<RotationLaw> rotationLaw;
    bool yes = false; // acquire: go on with a plan of more lookups than need confirmation
    QString eventId; // acquire --event: the interval comes from this event
    int eventMarginMinutes = -1; // acquire --margin; -1: the setting events/marginMinutes
    CliVerbosity verbosity = CliVerbosity::Normal; // acquire and resume: --quiet, --verbose
    RoiCommandOptions roi;
    ReportCommandOptions report;
    ResumeCommandOptions resume;
    SessionsCommandOptions sessions;
    EventsCommandOptions events;
    RenderCommandOptions render;
    ComposeCommandOptions compose; // compose, and acquire --compose (its session then)
    bool composeAfterAcquire = false; // acquire --compose
};
