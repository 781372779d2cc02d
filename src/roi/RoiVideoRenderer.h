#pragma once

#include "roi/RoiRenderJob.h"

#include <QObject>
#include <QString>
#include <QStringList>

class DifferenceSequence;
class QImage;
class QProcess;
struct VideoEncodingOptions;
class RoiScaleLookup;
class RoiTrack;

// Renders and encodes ROI videos: per datasource, the optional zoom intro and
// the ROI cut of every original frame go as numbered PNGs into
// ".roi_video_frames" in the datasource folder, and ffmpeg turns each ROI's
// sequence into "<archive>__ROI_<nn>_<name>.mp4" (or .webm, .gif) beside the originals.
// Runs synchronously on the calling thread and keeps the event loop alive
// with processEvents, so a progress dialog or a signal handler can call cancel().
// The originals, manifest.csv and session.json are only read.
class RoiVideoRenderer : public QObject {
    Q_OBJECT

public:
    enum class Outcome { Completed, Canceled, Failed };

    explicit RoiVideoRenderer(QObject *parent = nullptr);
    ~RoiVideoRenderer() override;

    void setJob(const RoiRenderJob &job);
    // After run() the sources carry the scale metadata found for them.
    const RoiRenderJob &job() const { return m_job; }

    int zoomFrames() const; // intro frames per video, 0 without the intro
    int totalSteps() const; // one per saved frame and one per video

    Outcome run();
    // Why a run failed, as the tool shows it (e.g. "FFmpeg failed for AIA 171 / ROI 1:\n\n...").
    QString errorText() const { return m_errorText; }
    // Absolute paths of the videos written by the last run, also those done before a cancel or failure.
    QStringList createdFiles() const { return m_created; }
    bool isCancelRequested() const { return m_cancelRequested; }

    // Encodes frameFolder/frame_%06d.png into outputFile; false with the reason in *errorText.
    bool runRoiFfmpeg(
        const QString &frameFolder, const QString &outputFile, int fps, int crf, QString *errorText = nullptr);
    bool runRoiFfmpeg(const QString &frameFolder, const QString &outputFile, int fps,
        const VideoEncodingOptions &encoding, QString *errorText = nullptr);

public slots:
    // Noticed at the next frame; a running encoding is killed and its unfinished video removed.
    void cancel();

signals:
    void progressChanged(int value);
    void progressLabelChanged(const QString &text);
    // A Helioviewer request for the datasource's scale metadata is about to block.
    void scaleLookupStarted(const QString &nickname);
    // Every line for the log: "ROI ffmpeg: ...", "ROI video completed: ...", scale warnings, curl lines.
    void logMessage(const QString &text);
    // ffmpeg is about to write outputFile (absolute), which it overwrites; videoCompleted follows on success.
    void encodingStarted(const QString &outputFile);
    void videoCompleted(const QString &outputFile);

private:
    enum class Step { Continue, Canceled, Failed };

    Step renderSource(SessionSource &source);
    Step renderIntro(const SessionSource &source, const QString &temporary, const QJsonObject &scaleMetadata);
    Step renderFrames(const SessionSource &source, const QString &temporary, const QJsonObject &scaleMetadata,
        DifferenceSequence *difference);
    Step renderDifference(const SessionSource &source, const QString &temporary, const QJsonObject &scaleMetadata);
    int differenceOutputs(const SessionSource &source) const;
    // The ROI's crop track on this datasource; logs whether it follows solar rotation.
    RoiTrack startTrack(const SessionSource &source, const RoiDefinition &region, const QJsonObject &scaleMetadata);
    Step encodeVideos(const SessionSource &source, const QString &temporary, DifferenceMode difference);
    Step fail(const QString &text);
    void removeUnfinishedVideo(const QString &outputFile);
    void advance(const QString &label);
    QString roiFolder(const QString &temporary, int roiIndex) const;
    const RoiDefinition &roi(int roiIndex) const { return m_job.rois.at(roiIndex); }
    // Draws the overlays and saves the frame as PNG.
    bool finishFrame(
        QImage &image, const QDateTime &instant, const QString &nickname, double km, const QString &path) const;

    RoiRenderJob m_job;
    RoiScaleLookup *m_scaleLookup = nullptr;
    int m_zoomFrames = 0;
    int m_progress = 0;
    bool m_cancelRequested = false;
    QProcess *m_ffmpeg = nullptr; // the encoder while one runs, for cancel()
    QString m_errorText;
    QStringList m_created;
};
