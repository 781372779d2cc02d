#pragma once

#include "app/LogLine.h"
#include "compose/ComposeJob.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <memory>

class ComposeFramePass;
struct ComposeFrameStep;
class VideoRunner;

// Makes one combined video of a prepared job: the output frames are drawn on worker threads into
// ".compose_frames" in the session folder, ffmpeg encodes them, and on success the alignment CSV is
// written beside the video and session.json lists it under "combinedVideos". start() returns at once;
// progress, log lines and the end come through the event loop. The originals and the manifest are only read.
class ComposeRenderer : public QObject {
    Q_OBJECT

public:
    enum class Outcome { Completed, Canceled, Failed };
    Q_ENUM(Outcome)

    explicit ComposeRenderer(QObject *parent = nullptr);
    // A run still going is stopped: the frames being drawn are finished, ffmpeg is killed, its
    // unfinished video and the temporary frames are removed. No signal is sent.
    ~ComposeRenderer() override;

    void setJob(const ComposeJob &job);
    const ComposeJob &job() const { return m_job; }
    // Worker threads drawing frames; at least 1.
    void setThreadCount(int threads);

    int totalSteps() const { return m_job.timeline.size() + 1; } // each frame, and the encoding
    bool start(); // false when a run is going on; finished() always follows from the event loop
    bool isRunning() const { return m_running; }
    Outcome outcome() const { return m_outcome; }
    QString errorText() const { return m_errorText; }
    QString videoFile() const { return m_job.videoFile; }

    // The folder of the temporary frames inside a session folder.
    static QString temporaryFolderName(); // ".compose_frames"

public slots:
    void cancel();

signals:
    void progressChanged(int value, int total);
    void progressLabelChanged(const QString &text);
    void logMessage(const LogLine &line);
    void finished(ComposeRenderer::Outcome outcome);

private:
    void feedWorkers();
    void onFrameStep(const ComposeFrameStep &step);
    void encode();
    void onEncodingFinished(bool ok, const QString &error);
    void fail(const QString &text);
    void end(Outcome outcome);
    void removeTemporaryFolder();

    ComposeJob m_job;
    std::shared_ptr<const ComposeFramePass> m_pass;
    VideoRunner *m_runner = nullptr;
    QThreadPool m_workers;
    QString m_temporary;
    int m_nextFrame = 0;
    int m_inFlight = 0;
    int m_doneFrames = 0;
    bool m_running = false;
    bool m_cancelRequested = false;
    bool m_encoding = false;
    Outcome m_outcome = Outcome::Completed;
    QString m_errorText;
};
