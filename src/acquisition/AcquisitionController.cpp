#include "acquisition/AcquisitionController.h"

#include "acquisition/AcquisitionSession.h"
#include "acquisition/PlanEstimate.h"
#include "acquisition/RunConfiguration.h"
#include "acquisition/SessionEvents.h"
#include "acquisition/SessionRecords.h"
#include "acquisition/SessionResume.h"
#include "acquisition/SettingsLimits.h"
#include "app/RuntimeSettings.h"

#include <QDir>
#include <QFileInfo>

namespace {
int backoffInitialMs = 2000;
int backoffMaximumMs = 60000;

// The tool as the user knows it, then where it was looked for and what is there instead.
QString missingToolText(const QString &tool, const QString &path)
{
    const QFileInfo found(path);
    return QStringLiteral("%1 was not found. %2: %3.")
        .arg(tool, QDir::toNativeSeparators(found.absoluteFilePath()),
            found.exists() ? QStringLiteral("not a file") : QStringLiteral("no such file"));
}
} // namespace

AcquisitionController::AcquisitionController(QObject *parent)
    : QObject(parent)
{
}

AcquisitionController::~AcquisitionController()
{
    if (!session)
        return;
    // Destroyed mid-session (the window was closed): the session stops its tools without
    // reports to an owner that is going away and drops what they had begun.
    session->disconnect(this);
    delete session;
}

void AcquisitionController::setBackoffForTests(int initialMs, int maximumMs)
{
    backoffInitialMs = initialMs;
    backoffMaximumMs = maximumMs;
}

bool AcquisitionController::isRunning() const
{
    return session && session->isRunning();
}

AcquisitionSession *AcquisitionController::createSession(
    const AcquisitionSettings &settings, const RunConfiguration &configuration)
{
    if (session) {
        // Ending, and asked for the next one from one of its last reports: it is not ours to wait for.
        session->disconnect(this);
        session->deleteLater();
    }
    auto *created = new AcquisitionSession(settings, configuration, backoffInitialMs, backoffMaximumMs, this);
    connect(created, &AcquisitionSession::logLine, this, &AcquisitionController::onSessionLog);
    connect(created, &AcquisitionSession::progressChanged, this, &AcquisitionController::progressChanged);
    connect(created, &AcquisitionSession::stateChanged, this, &AcquisitionController::stateChanged);
    connect(created, &AcquisitionSession::sourceTimingAnalyzed, this, &AcquisitionController::sourceTimingAnalyzed);
    connect(created, &AcquisitionSession::previewReady, this, &AcquisitionController::previewReady);
    connect(created, &AcquisitionSession::progressUpdated, this, &AcquisitionController::progressUpdated);
    connect(created, &AcquisitionSession::ended, this, &AcquisitionController::onSessionEnded);
    return created;
}

void AcquisitionController::onSessionLog(const LogLine &line)
{
    emit logMessage(line.text);
    emit logLine(line);
}

void AcquisitionController::onSessionEnded(bool canceled, const QString &sessionDirectory)
{
    // Deleted from the event loop: the session is still on the stack that reports its end.
    if (sender() == session) {
        session->deleteLater();
        session = nullptr;
    }
    emit finished(canceled, sessionDirectory);
}

bool AcquisitionController::start(const AcquisitionSettings &settings, QString *errorMessage)
{
    const auto refuse = [errorMessage](const QString &text) {
        if (errorMessage)
            *errorMessage = text;
        return false;
    };

    if (isRunning())
        return refuse(QStringLiteral("An acquisition is already running."));
    if (settings.sources.isEmpty())
        return refuse(QStringLiteral("Select at least one Helioviewer datasource."));
    if (!settings.startUtc.isValid())
        return refuse(QStringLiteral("Invalid UTC time interval: the start is not a valid time."));
    if (!settings.endUtc.isValid())
        return refuse(QStringLiteral("Invalid UTC time interval: the end is not a valid time."));
    if (settings.endUtc < settings.startUtc)
        return refuse(QStringLiteral("Invalid UTC time interval: the end %1 is before the start %2.")
                          .arg(utcText(settings.endUtc), utcText(settings.startUtc)));
    const QString limitProblem = settingsLimitProblem(settings);
    if (!limitProblem.isEmpty())
        return refuse(limitProblem);
    // Frames not kept and no video made: the run would leave nothing behind but its records.
    if (!settings.keepFrames && !settings.createVideos)
        return refuse(QStringLiteral("Enable PNG frame storage or MP4 creation."));
    // The plan lives in memory: beyond a bound it would exhaust it (years at 1 s).
    const PlanEstimate estimate = PlanEstimate::forSettings(settings);
    if (estimate.exceedsMaximum())
        return refuse(estimate.tooLargeText());
    if (!QFileInfo(curlPath()).isFile())
        return refuse(missingToolText(QStringLiteral("./bin/curl" ZEL_EXE_SUFFIX), curlPath()));
    if (settings.createVideos && !QFileInfo(ffmpegPath()).isFile())
        return refuse(missingToolText(QStringLiteral("./bin/ffmpeg" ZEL_EXE_SUFFIX), ffmpegPath()));

    AcquisitionSettings copy = settings;
    copy.startUtc = settings.startUtc.toUTC();
    copy.endUtc = settings.endUtc.toUTC();
    if (copy.markEvents)
        prepareEventMarking(&copy);
    // The settings file is read here, once for the whole run.
    AcquisitionSession *created = createSession(copy, RunConfiguration::fromSettingsFile(copy.parallelRequests));
    session = created;
    QString error;
    if (!created->begin(&error)) {
        session = nullptr;
        delete created;
        return refuse(error);
    }
    return true;
}

void AcquisitionController::stop()
{
    if (isRunning())
        session->stop();
}

AcquisitionController::ResumeStart AcquisitionController::resume(
    const ResumeAnalysis &analysis, bool retryFailed, QString *errorMessage)
{
    const auto refuse = [errorMessage](ResumeStart result, const QString &text) {
        if (errorMessage)
            *errorMessage = text;
        return result;
    };
    if (isRunning())
        return refuse(ResumeStart::Refused, QStringLiteral("An acquisition is already running."));
    if (analysis.status != ResumeAnalysis::Ready)
        return refuse(ResumeStart::Contradictory, analysis.message);
    const ResumeRecord &record = analysis.record;
    if (!QFileInfo(curlPath()).isFile())
        return refuse(ResumeStart::Refused, missingToolText(QStringLiteral("./bin/curl" ZEL_EXE_SUFFIX), curlPath()));
    if (record.settings.createVideos && !QFileInfo(ffmpegPath()).isFile())
        return refuse(
            ResumeStart::Refused, missingToolText(QStringLiteral("./bin/ffmpeg" ZEL_EXE_SUFFIX), ffmpegPath()));

    // The rest is judged as the first part was: its recorded values win over today's file.
    RunConfiguration configuration = RunConfiguration::fromSettingsFile(record.settings.parallelRequests);
    applyJudgedConfiguration(record.configuration, &configuration);
    // The events the first part marked come from its folder, never from the service again.
    AcquisitionSettings settings = record.settings;
    QString eventsWarning;
    if (settings.markEvents)
        loadSessionEvents(analysis.directory, &settings, &eventsWarning);
    AcquisitionSession *created = createSession(settings, configuration);
    session = created;
    QString error;
    bool contradictory = false;
    if (!created->beginResume(analysis, retryFailed, &error, &contradictory)) {
        session = nullptr;
        delete created;
        return refuse(contradictory ? ResumeStart::Contradictory : ResumeStart::Refused, error);
    }
    if (!eventsWarning.isEmpty())
        onSessionLog(LogLine::warning(eventsWarning));
    return ResumeStart::Started;
}
