#pragma once

#include "acquisition/AcquisitionSettings.h"
#include "acquisition/RunConfiguration.h"
#include "annotation/DifferenceImage.h"
#include "app/LogLine.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QVector>

#include <memory>

class DifferenceSequence;
class LiveVideo;
class LiveVideos;
class SessionRecorder;
struct SessionSourceState;
class VideoRunner;

// The video phase of a session: one ffmpeg run (a VideoRunner job) per datasource with accepted
// frames, and, when asked for, a difference video after each, its frames made one per turn of the
// event loop; the frames are removed afterwards when they are not kept and every video succeeded.
class VideoQueue : public QObject {
    Q_OBJECT

public:
    VideoQueue(const AcquisitionSettings &settings, const RunConfiguration &configuration, SessionRecorder *recorder,
        QObject *parent);
    // Mid-encoding (the engine is destroyed): ffmpeg is killed and what it began is removed.
    ~VideoQueue() override;

    // Videos encoded while the frames downloaded: a datasource's run that succeeds is its video;
    // one given up or failed leaves the video to be made from all frames.
    void setLiveVideos(LiveVideos *videos) { live = videos; }
    // Videos count toward the progress after the requestCount lookups.
    void start(int requestCount);
    // Kills the encoding in flight (reported as failed, its file removed) and starts nothing more.
    void stop();
    // The session ends: difference frames cut short are not kept half made.
    void discard();

    // Progress steps of the video phase: one per video, the difference video included.
    static int videoSteps(const AcquisitionSettings &settings);
    // Where the video of a datasource (or its difference video) goes.
    static QString videoFileFor(const SelectedSource &source, const SessionSourceState &state,
        const AcquisitionSettings &settings, DifferenceMode difference);
    // The format, quality and GIF width of a session's videos; the frame size is the caller's.
    static VideoEncodingOptions encodingFor(const AcquisitionSettings &settings);

signals:
    void logLine(const LogLine &line);
    void stateChanged(const QString &text);
    void progressChanged(int value, int maximum);
    // The videos of the phase, one sourceId each in the order they are made; then each one's start and end.
    void jobsPlanned(const QVector<int> &sourceIds);
    void jobStarted(int sourceId);
    void jobEnded(int sourceId, bool ok);
    void finished();

private:
    void startNextVideo();
    void startEncoding(const SelectedSource &job, DifferenceMode difference);
    bool takeLiveVideo(const SelectedSource &job);
    void onLiveVideoFinished(bool ok);
    void renderNextDifferenceFrame();
    void skipDifferenceVideo(const QString &reason);
    void removeDifferenceFrames();
    QString differenceFramesFolder(const SelectedSource &job) const;
    QString jobName(int index) const;
    void removeFramesAfterVideos();
    void videoEnded(bool ok);
    void onVideoFinished(bool ok, const QString &error);
    void log(LogSeverity severity, const QString &text);

    const AcquisitionSettings settings;
    const RunConfiguration configuration;
    SessionRecorder *recorder = nullptr;
    VideoRunner *runner = nullptr; // gone once a stop has ended its run
    LiveVideos *live = nullptr;
    LiveVideo *awaitedLive = nullptr; // the run whose end is the current job's
    bool forwardingOutput = false; // inside the report of ffmpeg's output
    bool active = false;
    bool stopping = false;
    int requests = 0;
    QList<SelectedSource> jobs;
    // Beside each job: None for the datasource's video, else the difference video it makes.
    QList<DifferenceMode> jobDifferences;
    std::unique_ptr<DifferenceSequence> differenceFrames; // while a difference video's frames are made
    int differenceOutput = 0;
    int videoIndex = 0;
    bool allVideosOk = true;
};
