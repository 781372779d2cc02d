/*
 * Remakes a stored session's videos in event-loop steps and swaps files by renaming them. start()
 * locks the session, makes the plan and schedules makeNextCopy(), which schedules itself again
 * after each frame, or goes straight to startVideos(); the VideoQueue then reports to
 * onVideosFinished(). movedAside lists the renames of old folders and videos, and restoreBefore()
 * plays that list backwards. Failure, stop and success leave through end(), which releases the
 * lock and emits finished(). The steps test running first, because a queued step can fire after
 * the render has ended.
 */
#include "acquisition/SessionRender.h"

#include "acquisition/FinishedVideo.h"
#include "acquisition/SessionEvents.h"
#include "acquisition/SessionRecorder.h"
#include "acquisition/SessionResume.h"
#include "acquisition/TimestampedFrame.h"
#include "acquisition/VideoQueue.h"
#include "app/SafeWrite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QTimer>

namespace {

// A sibling of the present copies folder, so putting it in place is a rename within one parent:
// video_frames gets video_frames.render beside it.
QString newCopiesFolder(const SessionSourceState &state)
{
    return state.videoFramesFolder + QStringLiteral(".render");
}

// Files and folders are moved aside whole; a rename within the folder is what a crash cannot cut in half.
bool moveAside(const QString &from, const QString &to)
{
    // The target has to go first, because QFile::rename() does not overwrite an existing file.
    // What stands there can be a leftover of an earlier render.
    if (QFileInfo(to).isDir())
        QDir(to).removeRecursively();
    else
        QFile::remove(to);
    return QFile::rename(from, to) || QDir().rename(from, to);
}

// Takes either kind of path, since movedAside holds copies folders as well as single videos.
void removePath(const QString &path)
{
    if (QFileInfo(path).isDir())
        QDir(path).removeRecursively();
    else
        QFile::remove(path);
}

} // namespace

SessionRender::SessionRender(QObject *parent)
    : QObject(parent)
{
}

// The queue goes before the files are touched, because the videos it works on are about to be
// deleted and replaced by the old ones. This way out bypasses end(): no history entry is written
// and finished() is not emitted. The recorder is a child object, so QObject deletes it.
SessionRender::~SessionRender()
{
    if (running) {
        // Destroyed mid-render: the old copies and videos go back, as after a stop.
        delete queue;
        queue = nullptr;
        restoreBefore();
    }
}

void SessionRender::log(LogSeverity severity, const QString &text)
{
    if (severity == LogSeverity::Error)
        ++errorLines;
    emit logLine({ severity, text });
}

SessionRender::Start SessionRender::start(const QString &directory, const RenderRequest &request, QString *error)
{
    if (running) {
        if (error)
            *error = QStringLiteral("A re-render is running already.");
        return Start::Busy;
    }
    // Locked before the records are read: nothing may change them between the plan and the work.
    if (!lock.acquire(directory, QStringLiteral("re-rendering"), error))
        return Start::Busy;
    // A refused plan returns before running is set, so the lock has to be released here; end()
    // would return at once without doing it.
    if (!planSessionRender(directory, request, &plan, error)) {
        lock.release();
        return Start::Refused;
    }
    configuration = RunConfiguration::fromSettingsFile();
    startedUtc = QDateTime::currentDateTimeUtc();
    running = true;
    errorLines = 0;
    // The object can be started again after a render, so the list of moves and the counters of the
    // last run are cleared. An old entry in movedAside would make restoreBefore() act on paths of
    // another session.
    movedAside.clear();
    videosStarted = false;
    copySource = 0;
    copyFrame = 0;
    copiesMade = 0;
    copiesTotal = 0;
    log(LogSeverity::Info,
        QStringLiteral("Re-rendering %1 from its frames: %2 video(s), %3 at %4 fps, CRF %5%6.")
            .arg(QDir::toNativeSeparators(plan.directory))
            .arg(plan.videoCount())
            .arg(videoFormatTitle(plan.settings.videoFormat))
            .arg(plan.settings.videoFps)
            .arg(plan.settings.videoCrf)
            .arg(plan.remakeCopies ? QStringLiteral(", timestamped copies made anew") : QString()));
    // A session that marked its events marks them again on new copies, from its own events.json.
    if (QFileInfo::exists(QDir(plan.directory).absoluteFilePath(eventRecordFileName()))) {
        QString eventsWarning;
        // Set in the plan's own settings, so the later steps that take plan.settings see it.
        // Events that cannot be loaded cost a warning and the render goes on.
        plan.settings.markEvents = true;
        if (!loadSessionEvents(plan.directory, &plan.settings, &eventsWarning))
            log(LogSeverity::Warning, eventsWarning);
    }
    for (const QString &note : qAsConst(plan.notes))
        log(LogSeverity::Info, note);
    if (plan.remakeCopies) {
        for (const RenderSource &source : qAsConst(plan.sources)) {
            copiesTotal += source.state.accepted;
            const QString folder = newCopiesFolder(source.state);
            // An earlier render that was cut off can have left this folder behind; its files must
            // not mix with the new copies.
            QDir(folder).removeRecursively();
            if (!QDir().mkpath(folder)) {
                log(LogSeverity::Error,
                    QStringLiteral("ERROR cannot create %1; nothing was changed.")
                        .arg(QDir::toNativeSeparators(folder)));
                // Ended from the event loop, not here, so the caller has received Started before
                // finished(false) arrives.
                QTimer::singleShot(0, this, [this] { end(QStringLiteral("failed")); });
                return Start::Started;
            }
        }
        emit stateChanged(QStringLiteral("Making timestamped copies"));
        QTimer::singleShot(0, this, &SessionRender::makeNextCopy);
    } else {
        // Without new copies the present ones are encoded as they are, and copiesTotal stays 0.
        QTimer::singleShot(0, this, &SessionRender::startVideos);
    }
    return Start::Started;
}

void SessionRender::makeNextCopy()
{
    if (!running)
        return;
    // This branch runs once, on the turn after the last copy. Until then the present copies
    // folders are untouched, so a failed copy costs no more than the .render folders.
    if (copySource >= plan.sources.size()) {
        // Every copy made: the new folders take the place of the old ones, which wait beside them.
        for (const RenderSource &source : qAsConst(plan.sources)) {
            const QString current = source.state.videoFramesFolder;
            if (QFileInfo(current).exists()) {
                const QString aside = current + beforeRenderSuffix();
                if (!moveAside(current, aside)) {
                    log(LogSeverity::Error,
                        QStringLiteral("ERROR cannot move %1 aside; nothing was changed.")
                            .arg(QDir::toNativeSeparators(current)));
                    end(QStringLiteral("failed"));
                    return;
                }
                // Recorded between the two renames: if putting the new folder in place fails,
                // restoreBefore() already knows where the old one went.
                movedAside.append({ current, aside });
            }
            if (!QDir().rename(newCopiesFolder(source.state), current)) {
                log(LogSeverity::Error,
                    QStringLiteral("ERROR cannot rename %1; nothing was changed.")
                        .arg(QDir::toNativeSeparators(newCopiesFolder(source.state))));
                end(QStringLiteral("failed"));
                return;
            }
        }
        startVideos();
        return;
    }
    const RenderSource &source = plan.sources.at(copySource);
    const DifferenceFrameSource &original = source.state.originals.at(copyFrame);
    // The copy gets its final file name at once, in the .render folder. Renaming the folder then
    // makes the paths in source.copies valid without touching single files.
    const QString target
        = QDir(newCopiesFolder(source.state)).absoluteFilePath(QFileInfo(source.copies.at(copyFrame)).fileName());
    QString error;
    const QImage image(original.file);
    // The overlays are drawn on the original frame, not on the old copy, whose earlier overlays
    // are part of its picture. The event marking is passed as a null pointer when it is off.
    if (!annotateFrameOverlays(image, target, original.utc, source.state.nickname, original.metadata,
            plan.settings.timestampOverlay, plan.settings.sourceOverlay, plan.settings.scaleOverlay, &error, nullptr,
            plan.settings.eventMarking.isOn() ? &plan.settings.eventMarking : nullptr)) {
        log(LogSeverity::Error,
            QStringLiteral("ERROR %1: %2 (%3); nothing was changed.")
                .arg(source.state.nickname, error, QDir::toNativeSeparators(original.file)));
        end(QStringLiteral("failed"));
        return;
    }
    ++copiesMade;
    // The maximum covers both phases, copies plus the queue's video steps, so the bar does not
    // start over when the encoding begins.
    emit progressChanged(copiesMade, copiesTotal + VideoQueue::videoSteps(plan.settings));
    // Steps through the frames of one source, then on to the next. With 3 and 2 accepted frames
    // the calls make (0,0), (0,1), (0,2), (1,0) and (1,1); the sixth finds copySource at 2 and
    // swaps the folders.
    if (++copyFrame >= source.state.accepted) {
        copyFrame = 0;
        ++copySource;
    }
    // Going back to the event loop after each frame lets a stop() and repaints come through
    // between two copies.
    QTimer::singleShot(0, this, &SessionRender::makeNextCopy);
}

// The one list of output names. startVideos() moves these aside, onVideosFinished() checks them
// and restoreBefore() deletes them, so a new kind of video has to be added here to be covered by
// all three. Three sources with a difference video give six paths, without one three.
QStringList SessionRender::expectedVideos() const
{
    QStringList files;
    const QString extension = videoFileExtension(plan.settings.videoFormat);
    for (const RenderSource &source : plan.sources) {
        const QDir folder(source.state.folder);
        files << folder.absoluteFilePath(source.state.archiveName + extension);
        if (plan.settings.differenceVideo != DifferenceMode::None)
            files << folder.absoluteFilePath(
                source.state.archiveName + differenceFileSuffix(plan.settings.differenceVideo) + extension);
    }
    return files;
}

void SessionRender::startVideos()
{
    if (!running)
        return;
    for (const QString &video : expectedVideos()) {
        // A video that does not exist has nothing to put back and gets no entry in movedAside.
        if (!QFileInfo::exists(video))
            continue;
        const QString aside = video + beforeRenderSuffix();
        if (!moveAside(video, aside)) {
            log(LogSeverity::Error,
                QStringLiteral("ERROR cannot move %1 aside; nothing was changed.")
                    .arg(QDir::toNativeSeparators(video)));
            end(QStringLiteral("failed"));
            return;
        }
        movedAside.append({ video, aside });
    }
    // Set after the last old video is out of the way. If the second of three moves fails, the flag
    // is still false, so restoreBefore() does not delete the two old videos that still stand under
    // their own names.
    videosStarted = true;
    recorder = new SessionRecorder(plan.settings, configuration, this);
    for (const RenderSource &source : qAsConst(plan.sources)) {
        SessionSourceState state = source.state;
        // The plan's count describes the copies as they were stored; after a remake there is one
        // copy per accepted frame.
        state.timestamped = plan.remakeCopies ? state.accepted : state.timestamped;
        // The recorder is filled by hand from the plan, since no download ran to fill it.
        // writeRecords() later reads the difference lags back from these same entries.
        recorder->sources().insert(source.source.sourceId, state);
    }
    queue = new VideoQueue(plan.settings, configuration, recorder, this);
    connect(queue, &VideoQueue::logLine, this, [this](const LogLine &line) { log(line.severity, line.text); });
    connect(queue, &VideoQueue::stateChanged, this, &SessionRender::stateChanged);
    connect(queue, &VideoQueue::progressChanged, this, &SessionRender::progressChanged);
    connect(queue, &VideoQueue::finished, this, &SessionRender::onVideosFinished);
    queue->start(copiesTotal);
}

// Success is judged by the files on disk, not by a result from the queue: each expected video must
// pass isFinishedVideoFile(). One missing video fails the whole render.
void SessionRender::onVideosFinished()
{
    if (!running)
        return;
    QStringList missing;
    for (const QString &video : expectedVideos()) {
        QString reason;
        if (!isFinishedVideoFile(video, plan.settings.videoFormat, &reason))
            missing << QFileInfo(video).fileName();
    }
    if (!missing.isEmpty()) {
        log(LogSeverity::Error,
            QStringLiteral("ERROR re-render: %1 not made; the session keeps its earlier videos and frames.")
                .arg(missing.join(QStringLiteral(", "))));
        end(QStringLiteral("failed"));
        return;
    }
    QString error;
    if (!writeRecords(&error)) {
        log(LogSeverity::Error,
            QStringLiteral("ERROR re-render: %1; the session keeps its earlier videos and frames.").arg(error));
        end(QStringLiteral("failed"));
        return;
    }
    // The earlier files are deleted last. Until the records are written, movedAside is the way
    // back for a failure, and once these are gone there is none.
    for (const auto &moved : qAsConst(movedAside))
        removePath(moved.second);
    movedAside.clear();
    end(QStringLiteral("completed"));
}

// Writes the manifest first, then session.json, then resume.json. The first two must succeed; a
// failed resume.json gives a warning, since the finished videos do not depend on it.
bool SessionRender::writeRecords(QString *error)
{
    const QDir session(plan.directory);
    // A session that kept only its originals gets the copies' paths in the manifest now.
    QVector<ManifestRow> rows = plan.rows;
    bool rowsChanged = false;
    for (const RenderSource &source : qAsConst(plan.sources)) {
        for (int i = 0; i < source.rowOfFrame.size(); ++i) {
            // rowOfFrame leads from the frame's number within its source to its row in the
            // manifest, which also holds rows without a frame. The path is stored relative to the
            // session, so the folder can be moved.
            ManifestRow &row = rows[source.rowOfFrame.at(i)];
            const QString copy = session.relativeFilePath(source.copies.at(i));
            if (row.videoFrame != copy && QFileInfo(source.copies.at(i)).isFile()) {
                row.videoFrame = copy;
                rowsChanged = true;
            }
        }
    }
    // The manifest is left alone when each path already matches.
    if (rowsChanged
        && !writeFileAtomically(session.absoluteFilePath(QStringLiteral("manifest.csv")), manifestText(rows), error))
        return false;

    QHash<int, QVector<qint64>> lags;
    for (auto it = recorder->sources().constBegin(); it != recorder->sources().constEnd(); ++it)
        lags.insert(it.key(), it.value().differenceLags);
    const QJsonObject entry = renderHistoryEntry(
        plan, startedUtc, QDateTime::currentDateTimeUtc(), QStringLiteral("completed"), expectedVideos().size());
    if (!writeJsonFile(
            session.absoluteFilePath(QStringLiteral("session.json")), renderedSessionRecord(plan, entry, lags), error))
        return false;
    const QString resumePath = session.absoluteFilePath(QStringLiteral("resume.json"));
    const QJsonObject resume = readJsonObjectFile(resumePath);
    // An empty object stands for a resume.json that is absent or could not be read; a session
    // without one is not given one here.
    if (!resume.isEmpty()) {
        QString resumeError;
        if (!writeJsonFile(resumePath, renderedResumeObject(resume, plan.settings), &resumeError))
            log(LogSeverity::Warning,
                QStringLiteral("WARNING cannot update %1 (%2): a resume would encode with the earlier settings.")
                    .arg(QDir::toNativeSeparators(resumePath), resumeError));
    }
    return true;
}

void SessionRender::restoreBefore()
{
    // The new copies and videos go; what was moved aside comes back, last moved first.
    for (const RenderSource &source : qAsConst(plan.sources))
        QDir(newCopiesFolder(source.state)).removeRecursively();
    // Before the encoding began the videos under these names are still the old ones.
    if (videosStarted) {
        for (const QString &video : expectedVideos())
            QFile::remove(video);
    }
    for (int i = movedAside.size() - 1; i >= 0; --i) {
        const auto &moved = movedAside.at(i);
        // Without the aside copy there is nothing to put back, so the entry is skipped before the
        // next line would delete what stands under the name.
        if (!QFileInfo::exists(moved.second))
            continue;
        // Whatever took the old name must go first, or the rename back would fail on the existing
        // target.
        removePath(moved.first);
        if (!QFile::rename(moved.second, moved.first) && !QDir().rename(moved.second, moved.first))
            emit logLine({ LogSeverity::Error,
                QStringLiteral("ERROR cannot put %1 back; it is in %2.")
                    .arg(QDir::toNativeSeparators(moved.first), QDir::toNativeSeparators(moved.second)) });
    }
    movedAside.clear();
}

// The common way out, and it acts once per run: after running is cleared, a second call returns at
// the top. The outcome is one of completed, canceled and failed, and anything but completed undoes
// the file changes first.
void SessionRender::end(const QString &outcome)
{
    if (!running)
        return;
    if (outcome != QLatin1String("completed")) {
        // The encoder is stopped and its output dropped before the old videos are renamed back to
        // the names it was writing. A render that fails while making copies has no queue yet.
        if (queue) {
            queue->stop();
            queue->discard();
        }
        restoreBefore();
        // The attempt is part of the session's story even when it changed nothing else.
        const QString recordPath = QDir(plan.directory).absoluteFilePath(QStringLiteral("session.json"));
        QJsonObject record = readJsonObjectFile(recordPath);
        // An unreadable session.json is left as it is: writing the history into an empty object
        // would replace the whole record. The entry counts 0 videos.
        if (!record.isEmpty()) {
            QJsonArray history = record.value(QStringLiteral("history")).toArray();
            history.append(renderHistoryEntry(plan, startedUtc, QDateTime::currentDateTimeUtc(), outcome, 0));
            record.insert(QStringLiteral("history"), history);
            writeJsonFile(recordPath, record);
        }
    }
    running = false;
    // Deleted later rather than now, because end() can be running inside a signal of this very
    // queue, by way of onVideosFinished().
    if (queue) {
        queue->deleteLater();
        queue = nullptr;
    }
    if (recorder) {
        recorder->deleteLater();
        recorder = nullptr;
    }
    // Released after the last write to the session and before finished(), so a slot connected to
    // it can start the next job on the same folder.
    lock.release();
    if (outcome == QLatin1String("completed"))
        log(LogSeverity::Success, QStringLiteral("Re-render completed: %1 video(s).").arg(expectedVideos().size()));
    else if (outcome == QLatin1String("canceled"))
        log(LogSeverity::Info, QStringLiteral("Re-render stopped; the session is as it was."));
    else
        log(LogSeverity::Error, QStringLiteral("ERROR re-render failed; the session is as it was."));
    emit finished(outcome == QLatin1String("completed"));
}

void SessionRender::stop()
{
    if (running)
        end(QStringLiteral("canceled"));
}
