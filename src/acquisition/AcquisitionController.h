#pragma once

#include "AcquisitionSettings.h"

#include <QDateTime>
#include <QObject>
#include <QProcess>
#include <QString>

class HelioviewerClient;

// The acquisition engine: one session at a time, from the cadence preflight
// through lookup, download and checks to the videos and the session records.
class AcquisitionController : public QObject
{
    Q_OBJECT

public:
    explicit AcquisitionController(QObject *parent);
    ~AcquisitionController() override;

    bool start(const AcquisitionSettings &settings, QString *errorMessage = nullptr);
    void stop();

    bool isRunning() const;

signals:
    void logMessage(const QString &text);
    void progressChanged(int value, int maximum);
    void stateChanged(const QString &text);
    void sourceTimingAnalyzed(int sourceId, int uniqueFrames, int medianSeconds, int minSeconds, int maxSeconds);
    void previewReady(const QString &sourceName, const QString &imageFile, const QDateTime &requestedUtc,
                      const QDateTime &actualUtc, qlonglong deltaSeconds);
    void finished(bool canceled, const QString &sessionDirectory);

    // Everything below this line belongs to the engine's implementation.
};
