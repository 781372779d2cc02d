/*
 * Reads the arguments of zel-cli render and makes a session's videos again on the event loop. The
 * parser fills a RenderRequest whose optional fields stay unset unless their option was given, so
 * that the session's recorded settings hold for the rest. run() checks the folder, hands it with
 * the request to a SessionRender and passes that object's log lines, state and progress on to the
 * console. A refusal, the finished signal and an interrupt all end in finish(), which emits done()
 * once with the exit code.
 */
#include "cli/RenderCommand.h"

#include "acquisition/SessionRender.h"
#include "cli/CliConsole.h"
#include "cli/CliParsing.h"
#include "cli/CliRunner.h"
#include "cli/ReportCommand.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>

namespace {

// A pair of switches that set one overlay on or off; unset when neither is given.
bool readSwitchPair(
    const QCommandLineParser &parser, const QString &on, const QString &off, std::optional<bool> *value, QString *error)
{
    // Checked first, because the tests below would otherwise let the "on" switch win silently.
    // *value is not touched on this error.
    if (parser.isSet(on) && parser.isSet(off)) {
        *error = QStringLiteral("--%1 and --%2 exclude each other.").arg(on, off);
        return false;
    }
    // Unset is not the same as false: --no-timestamp stores false, while no switch at all leaves
    // the overlay as the session recorded it.
    if (parser.isSet(on))
        *value = true;
    else if (parser.isSet(off))
        *value = false;
    return true;
}

// True means "no error", not "a number was read": an absent option leaves *value unset and still
// returns true. A given number goes through readInt into a local first, so one that readInt
// rejects never reaches *value.
bool readOptionalInt(
    const QCommandLineParser &parser, const QString &name, IntLimits range, std::optional<int> *value, QString *error)
{
    int number = 0;
    if (!parser.isSet(name))
        return true;
    if (!readInt(parser, name, range, &number, error))
        return false;
    *value = number;
    return true;
}

} // namespace

CliParseResult parseRenderArguments(const QStringList &commandArguments)
{
    QCommandLineParser parser;
    const QStringList known
        = addOptions(parser, { "fps", "crf", "format", "gif-width", "difference", "difference-step", "difference-lag" },
            { "timestamp", "no-timestamp", "source-label", "no-source-label", "scale-bar", "no-scale-bar" });
    QString error;
    QString suggestion;
    if (!parseCommandLine(parser, known, commandArguments, &error, &suggestion, 1))
        return usageError(error, renderUsage(), suggestion);
    CliParseResult result;
    result.usage = renderUsage();
    // Help is answered before SESSION is read, so --help needs no session path.
    if (parser.isSet(QStringLiteral("help"))) {
        result.status = CliParseResult::ShowHelp;
        return result;
    }
    // Both are references into result: what is stored through them is returned with it, without
    // copying back.
    RenderCommandOptions &render = result.options.render;
    RenderRequest &request = render.request;
    if (!readSessionPath(parser, &render.sessionPath, &error))
        return usageError(error, renderUsage());
    // Plain locals cannot say "not given", so these two reach the request only through the isSet
    // tests further down.
    VideoFormat format = VideoFormat::Mp4;
    DifferenceMode difference = DifferenceMode::None;
    // The chain stops at the first reader that returns false, so error holds the reason of that
    // option alone: with both --fps and --crf wrong, only --fps is reported. Fields already filled
    // by then do not matter, as the usage error is returned instead of result.
    if (!readOptionalInt(parser, QStringLiteral("fps"), ValueLimits::videoFps, &request.fps, &error)
        || !readOptionalInt(parser, QStringLiteral("crf"), ValueLimits::videoCrf, &request.crf, &error)
        || !readFormat(parser, &format, &error)
        || !readOptionalInt(parser, QStringLiteral("gif-width"), ValueLimits::gifMaxWidth, &request.gifMaxWidth, &error)
        || !readDifference(parser, &difference, &error)
        || !readOptionalInt(
            parser, QStringLiteral("difference-step"), ValueLimits::differenceStep, &request.differenceStep, &error)
        || !readOptionalInt(parser, QStringLiteral("difference-lag"), IntLimits { 0, kMaxDifferenceLagSeconds, 0 },
            &request.differenceLagSeconds, &error)
        || !readSwitchPair(
            parser, QStringLiteral("timestamp"), QStringLiteral("no-timestamp"), &request.timestamp, &error)
        || !readSwitchPair(
            parser, QStringLiteral("source-label"), QStringLiteral("no-source-label"), &request.sourceLabel, &error)
        || !readSwitchPair(
            parser, QStringLiteral("scale-bar"), QStringLiteral("no-scale-bar"), &request.scaleBar, &error))
        return usageError(error, renderUsage());
    // Without this test the Mp4 default above would replace the format of a session recorded as
    // WebM or GIF. The same holds for the difference: "--difference none" is a request for no
    // difference video, while leaving the option out keeps the recorded one.
    if (parser.isSet(QStringLiteral("format")))
        request.format = format;
    if (parser.isSet(QStringLiteral("difference")))
        request.difference = difference;
    result.options.command = CliOptions::Render;
    result.status = CliParseResult::Run;
    return result;
}

// The ranges in this text are typed by hand, while parseRenderArguments takes its limits from
// constants: a changed limit has to be changed here as well.
QString renderUsage()
{
    return QStringLiteral("Usage: zel-cli render SESSION [--fps N] [--crf N] [--format F] [--gif-width PX]\n"
                          "                      [--difference D] [--difference-step N] [--difference-lag S]\n"
                          "                      [--no-timestamp] [--no-source-label] [--no-scale-bar]\n"
                          "                      [--timestamp] [--source-label] [--scale-bar]\n"
                          "\n"
                          "Makes the videos of the session folder SESSION (or its session.json) again from the\n"
                          "frames it keeps, without the network: the timestamped copies in video_frames are\n"
                          "made anew from the original PNGs when an overlay changes (or copies are missing),\n"
                          "then one video per datasource (and difference video) is encoded. Every option not\n"
                          "given stays as the session recorded it. All or nothing: the earlier videos and\n"
                          "copies stay until every new video is finished, and come back after a failure or a\n"
                          "stop. session.json then holds the new settings and a \"render\" entry in its\n"
                          "history. Takes the session's writer lock like an acquisition. Log lines go to\n"
                          "standard output with a local time stamp, progress to standard error.\n"
                          "\n"
                          "  --fps N              frame rate, 1 to 120\n"
                          "  --crf N              H.264 quality, 0 to 51, lower is better (WebM: mapped onto VP9)\n"
                          "  --format F           mp4, webm or gif\n"
                          "  --gif-width PX       GIF width limit, 480 to 4096\n"
                          "  --difference D       running, base, plain-base or none: the difference video made\n"
                          "                       beside each datasource's video\n"
                          "  --difference-step N  frames between the two of a running difference, 1 to 100\n"
                          "  --difference-lag S   running difference by time: the nearest earlier frame at\n"
                          "                       least S seconds back (0: by the step)\n"
                          "  --no-timestamp       no observation time on the frames (--timestamp: with it)\n"
                          "  --no-source-label    no datasource label (--source-label: with it)\n"
                          "  --no-scale-bar       no metric scale bar (--scale-bar: with it)\n"
                          "  -h, --help           show this help\n"
                          "\n"
                          "Exit codes: 0 rendered, 1 refused or failed (an interrupted session, no frames to\n"
                          "render from, or a video could not be made; the session is as it was), 2 bad\n"
                          "arguments or another Zel process is writing the session, 130 interrupted (the\n"
                          "session is as it was).\n");
}

// Keeps its own copy of the options but only a pointer to the console, which has to outlive the
// runner.
RenderCommandRunner::RenderCommandRunner(
    const RenderCommandOptions &renderOptions, CliConsole *cliConsole, QObject *parent)
    : QObject(parent)
    , options(renderOptions)
    , console(cliConsole)
{
}

void RenderCommandRunner::run()
{
    // An interrupt may have ended the runner before the event loop reached this call; going on
    // would render after done() was emitted.
    if (ended)
        return;
    const QString folder = sessionFolderOf(options.sessionPath);
    if (!QFileInfo(folder).isDir()) {
        console->errorLine(QStringLiteral("zel-cli: %1 is not a folder.").arg(QDir::toNativeSeparators(folder)));
        finish(ExitRefused);
        return;
    }
    // Created only once the folder is known to exist; until then the pointer is null, which
    // interrupt() checks. The connections come before start(), so that nothing emitted during
    // start() is lost.
    render = new SessionRender(this);
    connect(render, &SessionRender::logLine, this, [this](const LogLine &line) { console->logLine(line); });
    connect(render, &SessionRender::stateChanged, this, [this](const QString &state) { console->setState(state); });
    connect(render, &SessionRender::progressChanged, this,
        [this](int value, int maximum) { console->setProgress(value, maximum); });
    // interrupted is read when the signal comes, not when it is connected, and it outranks ok: a
    // render stopped by interrupt() ends with ExitInterrupted, not with ExitRefused.
    connect(render, &SessionRender::finished, this,
        [this](bool ok) { finish(interrupted ? ExitInterrupted : (ok ? ExitCompleted : ExitRefused)); });
    QString error;
    const SessionRender::Start started = render->start(folder, options.request, &error);
    // From here the finished handler above ends the run.
    if (started == SessionRender::Start::Started)
        return;
    console->errorLine(QStringLiteral("zel-cli: ") + error);
    // A busy session gives the same exit code as bad arguments, 2 in the usage text, so that a
    // script can tell it from a failed render, which gives 1.
    finish(started == SessionRender::Start::Busy ? ExitUsage : ExitRefused);
}

void RenderCommandRunner::interrupt()
{
    if (ended || interrupted)
        return;
    // Set before stop(), so that the finished handler sees it even if it runs from inside stop().
    interrupted = true;
    if (render && render->isRunning()) {
        console->errorLine(QStringLiteral("zel-cli: interrupted; stopping the re-render."));
        render->stop();
        return;
    }
    // Nothing is running that could emit finished, so the run has to be ended here.
    finish(ExitInterrupted);
}

void RenderCommandRunner::finish(int exitCode)
{
    // The first exit code stands; a later call neither changes it nor emits done() again.
    if (ended)
        return;
    ended = true;
    // The progress display is closed before done(), because the receiver of done() may leave the
    // event loop.
    console->finishProgress();
    emit done(exitCode);
}
