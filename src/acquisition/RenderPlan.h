#pragma once

#include "acquisition/AcquisitionSettings.h"
#include "acquisition/SessionRecords.h"
#include "acquisition/SessionSourceState.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVector>

#include <optional>

// Re-rendering a stored session: its videos (and the timestamped copies, when the overlays change)
// made again from the frames it keeps, without the network. This part works out what to do from
// the records and writes the records afterwards; SessionRender does the work.

// What the user changes; every unset value stays as the session recorded it.
struct RenderRequest {
    std::optional<int> fps;
    std::optional<int> crf;
    std::optional<VideoFormat> format;
    std::optional<int> gifMaxWidth;
    std::optional<DifferenceMode> difference;
    std::optional<int> differenceStep;
    std::optional<int> differenceLagSeconds;
    std::optional<bool> timestamp;
    std::optional<bool> sourceLabel;
    std::optional<bool> scaleBar;
};

// One datasource to render: its folder state and the frames in number order.
struct RenderSource {
    SelectedSource source;
    SessionSourceState state; // accepted, timestamped, originals and their times filled in
    QStringList copies; // absolute: the timestamped copy of each accepted frame, in number order
    QVector<int> rowOfFrame; // the manifest row of each accepted frame
};

struct RenderPlan {
    QString directory; // absolute
    QJsonObject sessionRecord; // session.json as read
    AcquisitionSettings recorded; // the video settings session.json holds
    AcquisitionSettings settings; // with the request applied: what the videos are made with
    bool remakeCopies = false; // the overlays change, or copies are missing
    QVector<RenderSource> sources; // those with accepted frames, in the session's order
    QVector<ManifestRow> rows; // manifest.csv as read
    QStringList notes; // information lines for the log
    int videoCount() const;
};

// Reads session.json and manifest.csv, applies the request and checks that the frames it needs are
// there; false with the reason (nothing changed) for an interrupted session (no session.json), a
// session without accepted frames, or originals the request needs that the session did not keep.
bool planSessionRender(const QString &directory, const RenderRequest &request, RenderPlan *plan, QString *error);

// session.json after a render: the video settings and files of the new videos, the copies' count,
// and the history entry appended.
QJsonObject renderedSessionRecord(
    const RenderPlan &plan, const QJsonObject &historyEntry, const QHash<int, QVector<qint64>> &differenceLags);

// The history entry of one render: {"kind": "render", "startedUtc", "endedUtc", "outcome",
// "videos", "videoFps", "videoCrf", "videoFormat", "differenceVideo", "timestampOverlay",
// "sourceOverlay", "scaleOverlay", "timestampedCopiesRemade"}.
QJsonObject renderHistoryEntry(const RenderPlan &plan, const QDateTime &startedUtc, const QDateTime &endedUtc,
    const QString &outcome, int videosMade);

// resume.json's settings after a render, so that a later resume encodes as the render did.
QJsonObject renderedResumeObject(const QJsonObject &resumeObject, const AcquisitionSettings &settings);

// A later rewrite of session.json (a resume) keeps the render entries of the history it replaces,
// in time order with the parts.
QJsonArray historyKeepingRenders(const QJsonArray &parts, const QJsonObject &previousRecord);
