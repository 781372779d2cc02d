/*
 * Renders the ROI videos of one session from the command line. execute() runs in one go: it locks
 * and loads the session, settles which regions and datasources to use, saves rois.json and builds
 * a RoiRenderJob, in which options left out are filled from the session record. render() then
 * starts a RoiVideoRenderer that works on the event loop, and onRendered() turns its outcome into
 * an exit code. An early end returns its code through execute() to run(); both ways meet in
 * finish(), which emits done() once.
 */
#include "cli/RoiCommandRunner.h"

#include "app/ValueLimits.h"
#include "cli/CliArguments.h"
#include "cli/CliConsole.h"
#include "cli/CliRunner.h"
#include "cli/SignalNotifier.h"
#include "roi/EventRoi.h"
#include "roi/RoiFile.h"
#include "roi/RoiRenderJob.h"
#include "roi/RoiRendering.h"
#include "roi/RoiTrack.h"
#include "roi/RoiVideoRenderer.h"
#include "roi/SessionLoader.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>

#include <algorithm>

namespace {

// Looked up in the session folder, and both read from and written to there.
const QString roisFileName = QStringLiteral("rois.json");
// What execute() returns when the rendering goes on after it.
constexpr int RenderingStarted = -1;

QString canceledText()
{
    return QStringLiteral("ROI video generation canceled. Original frames were not modified.");
}

// The window's progress label has two lines; the console shows one.
QString progressLine(const QString &label)
{
    QString line = label;
    line.replace(QLatin1Char('\n'), QStringLiteral(": "));
    return line;
}

// Command-line regions are fractions: only the frames tell how many pixels they cover.
QString tooSmallRegion(const QVector<RoiDefinition> &rois, const SessionSource &source)
{
    // An empty string means "no objection". Without frames, or with a first frame whose size
    // cannot be read, the check is skipped rather than failed.
    if (source.frames.isEmpty())
        return QString();
    const QSize frame = QImageReader(source.frames.constFirst().file).size();
    if (frame.isEmpty())
        return QString();
    const int minimum = ValueLimits::roiPixelMinimum;
    // Regions are fractions of the frame, so 0.01 of a 2048 px wide frame is 20.48 px. Both sides
    // must reach the minimum, and only the first region that falls short is named. Disabled
    // regions are checked as well.
    for (const RoiDefinition &roi : rois) {
        const double width = roi.rect.width() * frame.width();
        const double height = roi.rect.height() * frame.height();
        if (width >= minimum && height >= minimum)
            continue;
        return QStringLiteral("--roi \"%1\": the region is %2 x %3 px on the %4 x %5 px frames of %6; it needs at "
                              "least %7 x %7 px.")
            .arg(roi.name, QString::number(width, 'g', 4), QString::number(height, 'g', 4))
            .arg(frame.width())
            .arg(frame.height())
            .arg(source.nickname)
            .arg(minimum);
    }
    return QString();
}

} // namespace

// Also returns 0 for an empty list, so a caller has to check the index against the size before
// using it.
int firstShownSource(const QVector<SessionSource> &sources)
{
    for (int i = 0; i < sources.size(); ++i) {
        if (!sources.at(i).frames.isEmpty())
            return i;
    }
    return 0;
}

// The sourceId is tried over the whole list before any nickname: the token "14" finds the
// datasource with id 14 even if an earlier one has the nickname "14". On failure *index keeps its
// value.
bool findSessionSource(const QVector<SessionSource> &sources, const QString &token, int *index, QString *error)
{
    bool isNumber = false;
    const int sourceId = token.toInt(&isNumber);
    // A token that is no number skips this loop through its condition and goes straight to the
    // nicknames.
    for (int i = 0; isNumber && i < sources.size(); ++i) {
        if (sources.at(i).sourceId == sourceId) {
            *index = i;
            return true;
        }
    }
    for (int i = 0; i < sources.size(); ++i) {
        if (sources.at(i).nickname == token) {
            *index = i;
            return true;
        }
    }
    *error = QStringLiteral("No datasource with the sourceId or nickname \"%1\" in this session.").arg(token);
    return false;
}

RoiCommandRunner::RoiCommandRunner(const RoiCommandOptions &commandOptions, CliConsole *out, QObject *parent)
    : QObject(parent)
    , options(commandOptions)
    , console(out)
{
}

RoiCommandRunner::~RoiCommandRunner() = default;

// execute() gives either a final exit code or RenderingStarted; the latter must not reach
// finish(), which would emit done() while the renderer is still working.
void RoiCommandRunner::run()
{
    if (ended)
        return;
    const int exitCode = execute();
    // A rendering ends later, in onRendered.
    if (exitCode != RenderingStarted)
        finish(exitCode);
}

// Called from run(), interrupt() and onRendered(); the flag makes the first call the one that
// counts.
void RoiCommandRunner::finish(int exitCode)
{
    if (ended)
        return;
    ended = true;
    console->finishProgress();
    emit done(exitCode);
}

void RoiCommandRunner::interrupt()
{
    if (ended || interrupted)
        return;
    interrupted = true;
    // With a renderer the end comes later through onRendered(), after the cancel has taken effect.
    // Without one nothing has been started, and the run ends at once.
    if (renderer) {
        console->errorLine(QStringLiteral("zel-cli: interrupted; canceling the ROI videos."));
        renderer->cancel();
        return;
    }
    finish(ExitInterrupted);
}

// Prints the reason and returns the exit code, so that a caller can report and leave in one
// statement.
int RoiCommandRunner::refuse(const QString &message)
{
    console->errorLine(QStringLiteral("zel-cli: ") + message);
    return ExitRefused;
}

// For mistakes that only show once the session is loaded, such as an unknown datasource; unlike
// refuse() it points to the help and gives the usage exit code.
int RoiCommandRunner::badArgument(const QString &message)
{
    console->errorLine(QStringLiteral("zel-cli: ") + message);
    console->errorLine(QStringLiteral("Run \"zel-cli roi --help\" for the options."));
    return ExitUsage;
}

int RoiCommandRunner::execute()
{
    // As the window opens a path: a file (session.json) stands for its folder.
    QString path = options.sessionPath;
    // The lock and the loader both work on the folder, so the path is reduced to it first.
    if (QFileInfo(path).isFile())
        path = QFileInfo(path).absolutePath();
    LoadedSession session;
    QString error;
    // Nothing is read or written while another process changes the session; the lock holds until the end.
    if (QFileInfo(path).isDir() && !sessionLock.acquire(path, QStringLiteral("ROI rendering"), &error)) {
        console->errorLine(QStringLiteral("zel-cli: ") + error);
        return ExitUsage;
    }
    if (!Roi::readSessionFolder(path, &session, &error))
        return refuse(error);
    const int withFrames = int(std::count_if(session.sources.cbegin(), session.sources.cend(),
        [](const SessionSource &source) { return !source.frames.isEmpty(); }));
    console->logLine(LogLine::info(QStringLiteral("Session loaded: %1 datasource(s), %2 with original PNG frames.")
                                       .arg(session.sources.size())
                                       .arg(withFrames)));

    // An unknown datasource is a wrong argument: found out before anything is written.
    int current = firstShownSource(session.sources);
    if (!options.sourceToken.isEmpty() && !findSessionSource(session.sources, options.sourceToken, &current, &error))
        return badArgument(error);

    const QString roisPath = QDir(session.directory).absoluteFilePath(roisFileName);
    // Regions from the command line replace those of rois.json; the two are not merged.
    QVector<RoiDefinition> rois = options.roisGiven ? options.rois : Roi::readRoisFile(roisPath);
    // Command-line regions are given on the first frame of the datasource the window would show.
    QDateTime firstFrameUtc;
    if (current >= 0 && current < session.sources.size()) {
        // Frames without a valid time are passed over; if none has one, firstFrameUtc stays
        // invalid.
        for (const SessionFrame &frame : session.sources.at(current).frames) {
            if (frame.actualUtc.isValid()) {
                firstFrameUtc = frame.actualUtc;
                break;
            }
        }
    }
    // Runs before the size check and the loop below, so that both see the complete list of
    // regions.
    if (!Roi::addEventRois(session, current, options.eventSpecs, options.rotationLaw, &rois, &error))
        return badArgument(error);
    if (options.roisGiven && current >= 0 && current < session.sources.size()) {
        const QString tooSmall = tooSmallRegion(rois, session.sources.at(current));
        if (!tooSmall.isEmpty())
            return badArgument(tooSmall);
    }
    // --track only switches following on and never off for a region that already has it. The given
    // law fills in where a region names none. Regions that do not come from the command line keep
    // their reference time. All this happens before rois.json is written, so the file holds the
    // regions as rendered.
    for (RoiDefinition &roi : rois) {
        if (options.track)
            roi.followRotation = true;
        if (options.rotationLaw && !roi.rotationLaw)
            roi.rotationLaw = options.rotationLaw;
        if (options.roisGiven)
            roi.referenceUtc = firstFrameUtc;
    }
    // Indexes into rois, not copies: with three regions and the second one disabled this holds 0
    // and 2, while the whole list is still saved and handed to the job.
    QVector<int> selectedRois;
    for (int i = 0; i < rois.size(); ++i) {
        if (rois.at(i).enabled)
            selectedRois.append(i);
    }
    // Refused before the write, so an empty selection leaves an existing rois.json as it was.
    if (selectedRois.isEmpty())
        return refuse(QStringLiteral("Create and check at least one ROI."));
    // The ROIs that made a set of videos always lie beside them, as the window keeps them.
    if (!Roi::writeRoisFile(roisPath, Roi::roisDocument(rois, QFileInfo(session.directory).fileName()), &error))
        return refuse(error);
    console->logLine(
        LogLine::success(QStringLiteral("ROI definitions saved: %1").arg(QDir::toNativeSeparators(roisPath))));

    // rois.json is already written here; a refusal below leaves it in place.
    const QVector<int> selectedSources = Roi::renderableSources(session.sources, options.allSources, current);
    if (selectedSources.isEmpty())
        return refuse(QStringLiteral("No original PNG frames are available for the selected datasource(s)."));

    // Unset values as the window restores them from the session record.
    const QJsonObject &record = session.record;
    RoiRenderJob job;
    job.sessionDirectory = session.directory;
    job.sources = session.sources;
    job.sourceIndexes = selectedSources;
    job.rois = rois;
    job.roiIndexes = selectedRois;
    // A negative value means "not given", since 0 is a valid crf. Recorded values are clamped: a
    // videoFps of 200 becomes 120, and a missing one 25.
    job.options.fps
        = options.fps >= 0 ? options.fps : std::clamp(record.value(QStringLiteral("videoFps")).toInt(25), 1, 120);
    job.options.crf
        = options.crf >= 0 ? options.crf : std::clamp(record.value(QStringLiteral("videoCrf")).toInt(18), 0, 51);
    job.options.format = options.formatGiven ? options.format : recordedVideoFormat(record);
    job.options.gifMaxWidth = options.gifMaxWidth > 0 ? options.gifMaxWidth : recordedGifMaxWidth(record);
    // The difference settings come from the options alone; the session record is not asked.
    job.options.difference = options.difference;
    job.options.differenceStep = options.differenceStep;
    job.options.differenceLagSeconds = options.differenceLagSeconds;
    // As in the window: the session's law for ROIs that name none, unless the command line names one.
    job.options.rotationLaw = options.rotationLaw ? *options.rotationLaw : RoiTrack::sessionDefaultLaw(record);
    job.options.drawTimestamp = options.timestamp;
    // The label and the scale need both the option and the record: a session recorded with
    // sourceOverlay false gets no label whatever the switch says. The timestamp above depends on
    // the option alone.
    job.options.drawLabel = options.sourceLabel && record.value(QStringLiteral("sourceOverlay")).toBool(true);
    job.options.drawScale = options.scaleBar && record.value(QStringLiteral("scaleOverlay")).toBool(true);
    // Zero seconds turns the intro off and leaves the job's own zoomSeconds at its default.
    job.options.zoomIntro = options.zoomSeconds > 0.0;
    if (job.options.zoomIntro)
        job.options.zoomSeconds = options.zoomSeconds;
    return render(job);
}

// Makes the connections before start(), so that a signal sent from inside start() is not missed.
// Returns RenderingStarted, or an exit code if a signal came first.
int RoiCommandRunner::render(const RoiRenderJob &job)
{
    renderer = new RoiVideoRenderer(this);
    renderer->setJob(job);
    // At least 1, so that the progress never has a maximum of zero.
    totalSteps = std::max(1, renderer->totalSteps());
    // The renderer's lines come without a severity yet: information, whatever their words.
    connect(renderer, &RoiVideoRenderer::logMessage, this,
        [this](const QString &text) { console->logLine(LogLine::info(text)); });
    // Only stored here; the next label prints it.
    connect(renderer, &RoiVideoRenderer::progressChanged, this, [this](int value) { progressValue = value; });
    // The label follows each step, so one line per step carries both.
    connect(renderer, &RoiVideoRenderer::progressLabelChanged, this,
        [this](const QString &label) { console->setStatus(progressLine(label), progressValue, totalSteps); });
    connect(renderer, &RoiVideoRenderer::scaleLookupStarted, this, [this](const QString &nickname) {
        console->logLine(LogLine::info(QStringLiteral("Looking up scale metadata for %1...").arg(nickname)));
    });
    connect(renderer, &RoiVideoRenderer::finished, this, &RoiCommandRunner::onRendered);

    // A signal that came while the session was read stops the run before the first frame.
    if (interrupted || SignalNotifier::signalArrived()) {
        console->logLine(LogLine::info(canceledText()));
        return ExitInterrupted;
    }
    console->setStatus(QStringLiteral("Preparing ROI video frames..."), 0, totalSteps);
    renderer->start();
    return RenderingStarted;
}

// Completed and Canceled end the run inside the switch; Failed leaves it, because it may still
// turn out to be an interrupt.
void RoiCommandRunner::onRendered(RoiVideoRenderer::Outcome outcome)
{
    const int created = renderer->createdFiles().size();
    switch (outcome) {
    case RoiVideoRenderer::Outcome::Completed:
        console->setStatus(QStringLiteral("Completed"), totalSteps, totalSteps);
        console->finishProgress();
        console->logLine(LogLine::success(QStringLiteral("Completed: %1 ROI video(s) created.").arg(created)));
        finish(ExitCompleted);
        return;
    case RoiVideoRenderer::Outcome::Canceled:
        console->setStatus(QStringLiteral("Canceled"), progressValue, totalSteps);
        console->finishProgress();
        console->logLine(LogLine::info(canceledText()));
        finish(ExitInterrupted);
        return;
    case RoiVideoRenderer::Outcome::Failed:
        break;
    }
    console->finishProgress();
    // A terminal's Ctrl-C reaches ffmpeg as well, which then fails before the renderer sees the cancel.
    if (interrupted || SignalNotifier::signalArrived()) {
        console->logLine(LogLine::info(canceledText()));
        finish(ExitInterrupted);
        return;
    }
    // refuse() prints the renderer's error and supplies the exit code.
    finish(refuse(renderer->errorText()));
}
