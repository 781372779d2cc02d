/*
 * Makes the combined video of one stored session and reports the end as an exit code. run() calls
 * execute(), which locks the session, prepares the job and starts the renderer; from then on the
 * event loop carries the work and onRendered() turns the outcome into an exit code. Every ending
 * goes through finish(), which releases the lock and emits done() once. An interrupt ends the run
 * at once if nothing is rendering, otherwise by way of the renderer's cancellation.
 */
#include "cli/ComposeCommandRunner.h"

#include "cli/CliConsole.h"
#include "cli/CliRunner.h"
#include "cli/SignalNotifier.h"
#include "compose/ComposeSession.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace {

// What execute() returns when the rendering goes on after it.
constexpr int RenderingStarted = -1;

QString canceledText()
{
    return QStringLiteral("Combined video canceled. Original frames were not modified.");
}

} // namespace

ComposeCommandRunner::ComposeCommandRunner(
    const ComposeCommandOptions &commandOptions, CliConsole *out, QObject *parent)
    : QObject(parent)
    , options(commandOptions)
    , console(out)
{
}

ComposeCommandRunner::~ComposeCommandRunner() = default;

void ComposeCommandRunner::run()
{
    // An interrupt() before run() has already finished the command, so nothing may start after it.
    if (ended)
        return;
    // RenderingStarted is negative and so can't collide with a CliExitCode; for it, onRendered()
    // calls finish() later.
    const int exitCode = execute();
    if (exitCode != RenderingStarted)
        finish(exitCode);
}

void ComposeCommandRunner::finish(int exitCode)
{
    if (ended)
        return;
    // Set before done() is emitted, so a receiver that calls back into this object can't cause a
    // second done(). The lock is released first too, so the receiver no longer finds it held by
    // this command.
    ended = true;
    console->finishProgress();
    sessionLock.release();
    emit done(exitCode);
}

void ComposeCommandRunner::interrupt()
{
    if (ended || interrupted)
        return;
    interrupted = true;
    // While rendering, finish() has to wait: the lock must stay held until the renderer has
    // stopped and reported through onRendered().
    if (renderer && renderer->isRunning()) {
        console->errorLine(QStringLiteral("zel-cli: interrupted; canceling the combined video."));
        renderer->cancel();
        return;
    }
    finish(ExitInterrupted);
}

int ComposeCommandRunner::refuse(const QString &message)
{
    console->errorLine(QStringLiteral("zel-cli: ") + message);
    return ExitRefused;
}

int ComposeCommandRunner::execute()
{
    QString path = options.sessionPath;
    // A file inside the session, such as its session.json, stands for the folder that holds it.
    if (QFileInfo(path).isFile())
        path = QFileInfo(path).absolutePath();
    QString error;
    // The video, its CSV and session.json are written: one writer per session at a time.
    if (QFileInfo(path).isDir() && !sessionLock.acquire(path, QStringLiteral("combined video"), &error)) {
        // A lock that can't be taken exits with 2, unlike the failures that go through refuse()
        // and exit with 1.
        console->errorLine(QStringLiteral("zel-cli: ") + error);
        return ExitUsage;
    }
    ComposeJob job;
    if (!prepareComposeJob(path, options.compose, &job, &error))
        return refuse(error);
    // Unset values as the session was recorded.
    useRecordedVideoSettings(&job, options.fps, options.crf, options.formatGiven ? &options.compose.format : nullptr);

    renderer = new ComposeRenderer(this);
    renderer->setJob(job);
    totalSteps = std::max(1, renderer->totalSteps());
    connect(renderer, &ComposeRenderer::logMessage, this, [this](const LogLine &line) { console->logLine(line); });
    connect(renderer, &ComposeRenderer::progressChanged, this, [this](int value, int total) {
        // The last step is not counted as a frame: with a total of 101, value 50 shows "frame 50 /
        // 100" and value 101 is held at "frame 100 / 100", while the bar still gets 101 of 101.
        console->setStatus(
            QStringLiteral("Combined video: frame %1 / %2").arg(std::min(value, total - 1)).arg(total - 1), value,
            total);
    });
    connect(renderer, &ComposeRenderer::finished, this, &ComposeCommandRunner::onRendered);
    // The steps above block the event loop, so a signal may have arrived without interrupt()
    // having run yet; signalArrived() catches it before rendering starts.
    if (interrupted || SignalNotifier::signalArrived()) {
        console->logLine(LogLine::info(canceledText()));
        return ExitInterrupted;
    }
    console->setStatus(QStringLiteral("Preparing the combined video..."), 0, totalSteps);
    renderer->start();
    return RenderingStarted;
}

void ComposeCommandRunner::onRendered(ComposeRenderer::Outcome outcome)
{
    console->finishProgress();
    switch (outcome) {
    case ComposeRenderer::Outcome::Completed:
        if (printsVideoPath)
            console->printLine(QDir::toNativeSeparators(renderer->videoFile()));
        finish(ExitCompleted);
        return;
    case ComposeRenderer::Outcome::Canceled:
        console->logLine(LogLine::info(canceledText()));
        finish(ExitInterrupted);
        return;
    case ComposeRenderer::Outcome::Failed:
        break;
    }
    // A failure after an interrupt counts as canceled, so the user sees exit code 130 and not an
    // error caused by stopping.
    if (interrupted || SignalNotifier::signalArrived()) {
        console->logLine(LogLine::info(canceledText()));
        finish(ExitInterrupted);
        return;
    }
    finish(refuse(renderer->errorText()));
}
