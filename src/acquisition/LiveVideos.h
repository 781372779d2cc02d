#pragma once

#include "acquisition/AcquisitionSettings.h"
#include "app/LogLine.h"

#include <QHash>
#include <QObject>
#include <QSize>
#include <QString>

class LiveVideo;
class SessionRecorder;

// The videos of a new session encoded while its frames download, one LiveVideo per datasource,
// started at its first frame when its encoder fits beside the others in ENCODER_BUDGET_BYTES.
// Datasources left out (large frames, no room, a GIF, a run given up) are encoded after the last
// frame, as every video of a resumed session is.
class LiveVideos : public QObject {
    Q_OBJECT

public:
    LiveVideos(const AcquisitionSettings &settings, SessionRecorder *recorder, QObject *parent);

    // The fetcher committed frame number of sourceId; file is its timestamped copy (empty: none).
    void frameCommitted(int sourceId, int number, const QString &file);
    // The last frame is in: each run ends with the frames its datasource accepted.
    void endFrames();
    // The session stops: every run is given up and what it wrote removed.
    void stop();
    // The run of this datasource; nullptr when it has none.
    LiveVideo *video(int sourceId) const { return videos.value(sourceId); }

    // Whether a session of these settings encodes while it downloads at all: MP4 and WebM (a GIF's
    // palette wants every frame first and would hold them all in memory meanwhile).
    static bool suits(const AcquisitionSettings &settings);
    // Whether one more encoder for frames of this size fits beside encoders holding busyBytes: only
    // frames up to about 2 MP, where the frame workers hold little (beside 4096 px frames the
    // encoder alone, 1.2 GB, would break the session's memory bound).
    static bool fits(const QSize &frameSize, qint64 busyBytes);

    // Beside zel's own memory (at most about 250 MB for frames up to 2 MP) this keeps a session under 1.5 GB.
    static constexpr qint64 ENCODER_BUDGET_BYTES = qint64(1150) << 20;
    static constexpr qint64 LARGEST_FRAME_PIXELS = 2200000;

signals:
    void logLine(const LogLine &line);

private:
    void startVideo(int sourceId, const QString &firstFile);

    const AcquisitionSettings settings;
    SessionRecorder *recorder = nullptr;
    QHash<int, LiveVideo *> videos;
};
