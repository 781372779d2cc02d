#pragma once

#include "compose/ComposeJob.h"

#include <QJsonObject>
#include <QString>

// From a stored session to a combined video's job, and the video's entry in session.json.

// "<session>_GRID.mp4", "<session>_OVERLAY.webm", ...
QString combinedVideoFileName(const QString &sessionName, ComposeKind kind, VideoFormat format);
// "<session>_GRID.csv": the alignment record beside the video.
QString alignmentFileName(const QString &sessionName, ComposeKind kind);

// Reads the session folder (session.json, manifest.csv, the originals on disk) and decides the time
// line, the frame of every panel and the geometry. False with the reason when the session cannot give
// such a video: fewer than two datasources with frames, a layout too small, a sourceId not in it.
bool prepareComposeJob(const QString &sessionDirectory, const ComposeOptions &options, ComposeJob *job, QString *error);

// The session's own video settings for what was not chosen: frame rate and quality (-1: the session's),
// the format (null: the session's) with its GIF width, and the overlays the session drew; the video's
// name follows the format.
void useRecordedVideoSettings(ComposeJob *job, int fps = -1, int crf = -1, const VideoFormat *format = nullptr);

// The object session.json lists under "combinedVideos" for a finished video.
QJsonObject combinedVideoEntry(const ComposeJob &job, const QDateTime &createdUtc);
// Puts the entry into session.json's "combinedVideos", replacing one for the same file; false with the
// reason when the record cannot be read or written (the file then stays as it was).
bool recordCombinedVideo(const QString &sessionDirectory, const QJsonObject &entry, QString *error);

// The label of an overlay: the layers and their opacities.
QString overlayLabelText(const QVector<ComposeSource> &sources, const QVector<double> &opacities);
