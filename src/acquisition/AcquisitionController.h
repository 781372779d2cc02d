#pragma once

#include "acquisition/AcquisitionSettings.h"
#include "acquisition/SessionProgress.h"
#include "app/LogLine.h"

#include <QDateTime>
#include <QImage>
#include <QObject>
#include <QString>

class AcquisitionSession;
struct RunConfiguration;
struct ResumeAnalysis;

// The acquisition engine as the window and the command line see it: one session at a time, each
// run an AcquisitionSession of its own (probe, plan, lookups and downloads, videos, records),
// created by start or resume and deleted when it has ended.
class AcquisitionController : public QObject {
    Q_OBJECT

public:
    explicit AcquisitionController(QObject *parent);
    ~AcquisitionController() override;

    bool start(const AcquisitionSettings &settings, QString *errorMessage = nullptr);
    void stop();

    enum class ResumeStart {
        Started = 0,
        Refused = 1, // a session runs, or a tool is missing
        Contradictory = 2, // the folder is no resumable session or its records disagree; nothing changed
    };
    // Continues the analysed session in its folder: its settings and plan, the kept rows and
    // frames, only the lookups without a final row, then the videos from all frames.
    ResumeStart resume(const ResumeAnalysis &analysis, bool retryFailed, QString *errorMessage = nullptr);

    bool isRunning() const;

    // Tests shorten the waits after busy answers of the service (2 s doubling up to 60 s).
    static void setBackoffForTests(int initialMs, int maximumMs);

signals:
    void logMessage(const QString &text);
    // Every line of logMessage again, with its severity: what the window and the command line show.
    void logLine(const LogLine &line);
    void progressChanged(int value, int maximum);
    void stateChanged(const QString &text);
    void sourceTimingAnalyzed(int sourceId, int uniqueFrames, int medianSeconds, int minSeconds, int maxSeconds);
    // image: the frame as shown in imageFile, at most FramePipeline::previewSide on a side, so that
    // a receiver need not read the file again; null when not at hand.
    void previewReady(const QString &sourceName, const QString &imageFile, const QDateTime &requestedUtc,
        const QDateTime &actualUtc, qlonglong deltaSeconds, const QImage &image = QImage());
    // The per-datasource figures, the pace and the time left, after every change.
    void progressUpdated(const SessionProgress &progress);
    void finished(bool canceled, const QString &sessionDirectory);

private:
    AcquisitionSession *createSession(const AcquisitionSettings &settings, const RunConfiguration &configuration);
    void onSessionEnded(bool canceled, const QString &sessionDirectory);
    void onSessionLog(const LogLine &line);

    AcquisitionSession *session = nullptr; // the run in progress
};
