/*
 * Carries out one command as a chain of steps that continue through Qt signals and end in
 * finish(), which emits done with the exit code. Resume goes straight to the acquisition engine;
 * other commands first need the catalog, from the cache or the network, and then either list the
 * datasources or start an acquisition. An acquisition may pass through an events step before the
 * engine and a compose step after it. The flags ended and interrupted are shared by the steps, so
 * that a late signal neither ends the run twice nor starts new work.
 */
#include "cli/CliRunner.h"

#include "acquisition/AcquisitionController.h"
#include "acquisition/PlanEstimate.h"
#include "acquisition/SessionProgress.h"
#include "acquisition/SessionResume.h"
#include "app/RuntimeSettings.h"
#include "catalog/CatalogWalk.h"
#include "cli/AcquireEventsStep.h"
#include "cli/CatalogSources.h"
#include "cli/CliConsole.h"
#include "cli/ComposeCommandRunner.h"
#include "cli/ProgressSummary.h"
#include "cli/ReportCommand.h"
#include "cli/SignalNotifier.h"
#include "client/HelioviewerClient.h"
#include "roi/RoiTrack.h"

#include <QDir>
#include <QTimer>

namespace {

// A stopped session normally ends inside stop(); this only keeps a stuck tool from holding the process.
constexpr int stopGraceMs = 15000;

} // namespace

CliRunner::CliRunner(const CliOptions &commandOptions, CliConsole *out, QObject *parent)
    : QObject(parent)
    , options(commandOptions)
    , console(out)
    , lastProgress(std::make_unique<SessionProgress>())
{
}

// Destroying lastProgress needs the complete SessionProgress type, which is included above.
CliRunner::~CliRunner() = default;

void CliRunner::run()
{
    if (options.command == CliOptions::Resume) {
        startResume();
        return;
    }
    obtainCatalog();
}

void CliRunner::report(const LogLine &line)
{
    // The source list owns standard output; everything else about it goes to standard error.
    if (options.command == CliOptions::Sources)
        console->logToErr(line);
    else
        console->logLine(line);
}

// Several paths can reach this for one run, such as an interrupt and the engine's own end. The
// first exit code wins and later calls do nothing, so done is emitted once.
void CliRunner::finish(int exitCode)
{
    if (ended)
        return;
    ended = true;
    console->finishProgress();
    emit done(exitCode);
}

void CliRunner::obtainCatalog()
{
    const QString cachePath = catalogPath();
    QJsonObject catalog;
    // With a usable cache the run goes on within this call and no client is created. --refresh
    // skips the cache without reading it.
    if (!options.refresh && readCatalogCache(cachePath, &catalog)) {
        if (options.command == CliOptions::Acquire)
            report(LogLine::info(QStringLiteral("Loaded cached catalog: %1").arg(QDir::toNativeSeparators(cachePath))));
        useCatalog(catalog);
        return;
    }

    catalogClient = new HelioviewerClient(this);
    // The client reports only its curl command lines so far; they are tool output.
    connect(catalogClient, &HelioviewerClient::logMessage, this,
        [this](const QString &text) { report(LogLine::tool(text)); });
    connect(catalogClient, &HelioviewerClient::catalogReceived, this, &CliRunner::onCatalogReceived);
    connect(catalogClient, &HelioviewerClient::requestError, this, &CliRunner::onCatalogError);
    report(LogLine::info(QStringLiteral("Refreshing Helioviewer datasource catalog...")));
    catalogClient->getDataSources();
}

void CliRunner::onCatalogReceived(const QJsonObject &catalog)
{
    if (ended)
        return;
    // A cache that can't be written costs only a warning, because the run goes on with the catalog
    // in memory.
    if (writeCatalogCache(catalogPath(), catalog))
        report(LogLine::success(QStringLiteral("Helioviewer datasource catalog updated.")));
    else
        report(LogLine::warning(QStringLiteral("WARNING: unable to save catalog cache in ./sys.")));
    useCatalog(catalog);
}

void CliRunner::onCatalogError(const QString &operation, const QString &message)
{
    if (ended)
        return;
    // If cancel() raises this error while interrupt() is still running, ended is not set yet.
    // Testing interrupted here keeps the cancellation from being printed as a failure.
    if (interrupted) {
        finish(ExitInterrupted);
        return;
    }
    if (options.command == CliOptions::Acquire)
        report(LogLine::error(QStringLiteral("ERROR %1: %2").arg(operation, message)));
    console->errorLine(QStringLiteral("zel-cli: %1 failed: %2").arg(operation, message));
    finish(ExitRefused);
}

void CliRunner::useCatalog(const QJsonObject &catalog)
{
    const QList<DatasourceInfo> leaves = catalogLeaves(catalog);
    if (options.command == CliOptions::Acquire) {
        startAcquisition(leaves);
        return;
    }
    if (options.json) {
        QString text = QString::fromUtf8(sourceListJson(leaves));
        // printLine() adds its own line end, so one already there would leave an empty line.
        if (text.endsWith(QLatin1Char('\n')))
            text.chop(1);
        console->printLine(text);
        finish(ExitCompleted);
        return;
    }
    for (const DatasourceInfo &leaf : leaves)
        console->printLine(sourceListLine(leaf));
    finish(ExitCompleted);
}

void CliRunner::startAcquisition(const QList<DatasourceInfo> &leaves)
{
    AcquisitionSettings settings = options.settings;
    // --rotation-law wins; the configured law is used only when the option was not given.
    settings.rotationLaw = options.rotationLaw.value_or(RoiTrack::configuredDefaultLaw());
    QString error;
    if (!resolveSources(leaves, options.sourceTokens, &settings.sources, &error)) {
        console->errorLine(QStringLiteral("zel-cli: ") + error);
        console->errorLine(QStringLiteral("Run \"zel-cli sources\" to list the datasources."));
        finish(ExitUsage);
        return;
    }
    if (settings.markEvents || !options.eventId.isEmpty()) {
        // The events first: the interval may come from one, and the frames are marked from the start.
        eventsStep = new AcquireEventsStep(console, this);
        // An interrupt can arrive while the events are being obtained. A ready signal that comes
        // during or after it must not start a session.
        connect(eventsStep, &AcquireEventsStep::ready, this, [this](const AcquisitionSettings &ready) {
            if (!ended && !interrupted)
                launchAcquisition(ready);
        });
        connect(eventsStep, &AcquireEventsStep::failed, this, [this](int exitCode, const QString &message) {
            if (!message.isEmpty())
                console->errorLine(QStringLiteral("zel-cli: ") + message);
            finish(exitCode);
        });
        eventsStep->run(settings, options.eventId, options.eventMarginMinutes);
        return;
    }
    launchAcquisition(settings);
}

void CliRunner::launchAcquisition(const AcquisitionSettings &settings)
{
    QString error;
    const PlanEstimate estimate = PlanEstimate::forSettings(settings);
    // Asking happens before the engine exists, so a plan turned back here has started nothing. A
    // plan over the maximum skips the question, since --yes is not the answer to it, and goes on
    // to start(), whose error is printed if it returns false.
    if (estimate.needsConfirmation() && !estimate.exceedsMaximum() && !options.yes) {
        console->errorLine(QStringLiteral("zel-cli: ") + estimate.confirmationText());
        console->errorLine(QStringLiteral("Run again with --yes to start it."));
        finish(ExitUsage);
        return;
    }

    createEngine();

    // The engine may finish inside start() when every request fails at once; finish() copes.
    if (!engine->start(settings, &error)) {
        console->errorLine(QStringLiteral("zel-cli: ") + error);
        finish(ExitRefused);
    }
}

// Must run before start() or resume(): the engine may finish inside the call, and signals emitted
// before the connections exist would be lost. The latest progress is copied into lastProgress
// because the closing summary is made from it in onEngineFinished().
void CliRunner::createEngine()
{
    engine = new AcquisitionController(this);
    connect(engine, &AcquisitionController::logLine, this, &CliRunner::onEngineLog);
    connect(
        engine, &AcquisitionController::stateChanged, this, [this](const QString &text) { console->setState(text); });
    connect(engine, &AcquisitionController::progressChanged, this,
        [this](int value, int maximum) { console->setProgress(value, maximum); });
    connect(engine, &AcquisitionController::progressUpdated, this, [this](const SessionProgress &progress) {
        *lastProgress = progress;
        console->setPace(progress.paceText());
    });
    connect(engine, &AcquisitionController::finished, this, &CliRunner::onEngineFinished);
}

// Works without the catalog: the analysis of the stored session is what the engine continues from.
// It can end the run before an engine is created, as completed when nothing is left to do, or with
// the usage exit code when resuming is refused.
void CliRunner::startResume()
{
    const ResumeCommandOptions &resume = options.resume;
    const ResumeAnalysis analysis = analyzeResumeForWriting(sessionFolderOf(resume.sessionPath), resume.retryFailed);
    if (analysis.status == ResumeAnalysis::NothingToDo) {
        console->printLine(analysis.message);
        finish(ExitCompleted);
        return;
    }
    if (analysis.status == ResumeAnalysis::Refused) {
        console->errorLine(QStringLiteral("zel-cli: ") + analysis.message);
        finish(ExitUsage);
        return;
    }
    // Only the lookups still to be done count towards confirmation, not the size of the whole
    // session.
    const PlanEstimate estimate(analysis.remainingLookups, analysis.record.settings.imageWidth);
    if (estimate.needsConfirmation() && !resume.yes) {
        console->errorLine(QStringLiteral("zel-cli: ") + estimate.confirmationText());
        console->errorLine(QStringLiteral("Run again with --yes to resume it."));
        finish(ExitUsage);
        return;
    }
    createEngine();
    QString error;
    const AcquisitionController::ResumeStart started = engine->resume(analysis, resume.retryFailed, &error);
    if (started == AcquisitionController::ResumeStart::Started)
        return;
    console->errorLine(QStringLiteral("zel-cli: ") + error);
    // A contradictory session ends with the usage exit code, any other failed start with the
    // refused one.
    finish(started == AcquisitionController::ResumeStart::Contradictory ? ExitUsage : ExitRefused);
}

void CliRunner::countError()
{
    ++errorLines;
}

void CliRunner::onEngineLog(const LogLine &line)
{
    console->logLine(line);
}

void CliRunner::onEngineFinished(bool canceled, const QString &sessionDirectory)
{
    if (ended)
        return;
    // The progress line is closed first so that the summary starts on a fresh line and no progress
    // is redrawn between its lines.
    console->finishProgress();
    for (const QString &line : progressSummaryLines(*lastProgress))
        console->summaryLine(line);
    // Composing follows only a session that ended by itself. The run then stays open, and the
    // composer's done signal calls finish() instead of this method.
    if (options.composeAfterAcquire && !composer && !canceled && !interrupted && !SignalNotifier::signalArrived()) {
        startCompose(sessionDirectory);
        return;
    }
    console->printLine(QDir::toNativeSeparators(sessionDirectory));
    // A terminal's Ctrl-C also reaches curl and ffmpeg, so the session may end before the signal is handled.
    if (canceled || interrupted || SignalNotifier::signalArrived())
        finish(ExitInterrupted);
    else
        finish(errorLines + console->errorLogLines() > 0 ? ExitCompletedWithErrors : ExitCompleted);
}

void CliRunner::startCompose(const QString &sessionDirectory)
{
    ComposeCommandOptions compose = options.compose;
    compose.sessionPath = sessionDirectory;
    composer = new ComposeCommandRunner(compose, console, this);
    composer->setPrintsVideoPath(false); // the session folder stays the last line
    connect(composer, &ComposeCommandRunner::done, this, [this, sessionDirectory](int exitCode) {
        console->printLine(QDir::toNativeSeparators(sessionDirectory));
        // A clean compose must not hide errors logged during the acquisition, so completed becomes
        // completed with errors. Other exit codes of the composer pass unchanged.
        if (exitCode == ExitCompleted && errorLines + console->errorLogLines() > 0)
            exitCode = ExitCompletedWithErrors;
        finish(exitCode);
    });
    composer->run();
}

// Stops whichever step is active, the latest first: once a composer exists the engine's part is
// over. The flag is set before anything is stopped, because handlers called from within stop() or
// cancel() read it to choose the exit code. A second interrupt does nothing.
void CliRunner::interrupt()
{
    if (ended || interrupted)
        return;
    interrupted = true;
    if (composer) {
        composer->interrupt();
        return;
    }
    if (engine && engine->isRunning()) {
        console->errorLine(QStringLiteral("zel-cli: interrupted; ending the session as canceled."));
        engine->stop();
        // When the session has ended by then, ended is set and this late finish() has no effect.
        QTimer::singleShot(stopGraceMs, this, [this] { finish(ExitInterrupted); });
        return;
    }
    if (catalogClient && catalogClient->isBusy())
        catalogClient->cancel();
    if (eventsStep)
        eventsStep->interrupt();
    // No session is running here, so there is nothing to wait for. If cancelling already ended the
    // run through a handler, this call does nothing.
    finish(ExitInterrupted);
}
