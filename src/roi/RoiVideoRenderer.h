#pragma once

#include "roi/RoiRenderJob.h"

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <memory>

class RoiFramePass;
struct RoiFrameStep;
class RoiScaleLookup;
class VideoRunner;

// Renders and encodes ROI videos: per datasource, the optional zoom intro and
// the ROI cut of every original frame go as numbered PNGs into
// ".roi_video_frames" in the datasource folder, and ffmpeg turns each ROI's
// sequence into "<archive>__ROI_<nn>_<name>.mp4" (or .webm, .gif) beside the originals.
// start() returns at once: the frames are made on a worker thread one at a time, their
// progress and the encodings come back through the event loop, and finished() ends the run.
// The originals, manifest.csv and session.json are only read.
class RoiVideoRenderer : public QObject {
    Q_OBJECT

public:
    enum class Outcome { Completed, Canceled, Failed };
    Q_ENUM(Outcome)

    explicit RoiVideoRenderer(QObject *parent = nullptr);
    // A run still going is stopped: the frame being made is finished, ffmpeg is killed, and its
    // unfinished video and the temporary frames are removed. No signal is sent.
    ~RoiVideoRenderer() override;

    void setJob(const RoiRenderJob &job);
    // After the run the sources carry the scale metadata found for them.
    const RoiRenderJob &job() const { return m_job; }

    int zoomFrames() const; // intro frames per video, 0 without the intro
    int totalSteps() const; // one per saved frame and one per video

    // Starts the run; false when one is going on. finished() always follows from the event loop.
    bool start();
    bool isRunning() const { return m_running; }
    Outcome outcome() const { return m_outcome; }
    // Why a run failed, as the tool shows it (e.g. "FFmpeg failed for AIA 171 / ROI 1:\n\n...").
    QString errorText() const { return m_errorText; }
    // Absolute paths of the videos written by the last run, also those done before a cancel or failure.
    QStringList createdFiles() const { return m_created; }
    bool isCancelRequested() const { return m_cancelRequested; }

public slots:
    // Noticed after the frame being made; a running encoding is killed and its unfinished video removed.
    void cancel();

signals:
    void progressChanged(int value);
    void progressLabelChanged(const QString &text);
    // A Helioviewer request for the datasource's scale metadata has been sent.
    void scaleLookupStarted(const QString &nickname);
    // Every line for the log: "ROI ffmpeg: ...", "ROI video completed: ...", warnings, curl lines.
    void logMessage(const QString &text);
    // ffmpeg is about to write outputFile (absolute), which it overwrites; videoCompleted follows on success.
    void encodingStarted(const QString &outputFile);
    void videoCompleted(const QString &outputFile);
    // The run has ended; errorText() and createdFiles() tell the rest.
    void finished(RoiVideoRenderer::Outcome outcome);

private:
    enum class Phase { Intro, Frames };

    void startSource();
    void onScaleMetadata(int sourceId, const QJsonObject &metadata);
    void startPass(DifferenceMode difference);
    void nextFrameStep();
    void onFrameStep(const RoiFrameStep &result);
    void nextEncoding();
    void onEncodingFinished(bool ok, const QString &error);
    void endPass();
    void nextSource();
    void fail(const QString &text);
    void end(Outcome outcome);
    void advance(const QString &label);
    bool prepareTemporaryFolder();
    void removeTemporaryFolder();
    QString roiFolder(int roiIndex) const;
    // Difference frames of a pass over these positions of source.frames.
    int differenceOutputs(const SessionSource &source, const QVector<int> &frames) const;
    SessionSource &currentSource();
    const RoiDefinition &roi(int roiIndex) const { return m_job.rois.at(roiIndex); }

    RoiRenderJob m_job;
    RoiScaleLookup *m_scaleLookup = nullptr;
    VideoRunner *m_runner = nullptr;
    // One worker: a pass's steps depend on each other (crop tracks, difference frames).
    QThreadPool m_worker;
    int m_zoomFrames = 0;
    int m_progress = 0;
    bool m_running = false;
    bool m_cancelRequested = false;
    Outcome m_outcome = Outcome::Completed;
    QString m_errorText;
    QStringList m_created;

    // Where the run stands.
    int m_sourcePosition = -1; // in m_job.sourceIndexes
    QString m_temporary; // the datasource's temporary folder while it exists
    QJsonObject m_scaleMetadata;
    std::shared_ptr<RoiFramePass> m_pass;
    DifferenceMode m_passDifference = DifferenceMode::None;
    Phase m_phase = Phase::Intro;
    int m_step = 0;
    bool m_stepRunning = false;
    int m_encodingPosition = 0; // in m_job.roiIndexes
    QString m_encodingOutput;
    QVector<int> m_goodFrames; // positions in the source's frames that decoded in the plain pass
};
