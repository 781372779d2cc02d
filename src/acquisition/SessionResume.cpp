/*
 * Works out what a stopped session can keep and what must be fetched again, and returns it as a
 * ResumeAnalysis. analyzeResume() changes no session file: renames, deletions and a new manifest
 * are listed for the caller to carry out. It goes from the records to the manifest rows, then to
 * the frames themselves, and numbers the surviving frames anew without gaps.
 * analyzeResumeForWriting() does the same under the session's lock, and resumePlanMismatch()
 * compares the kept rows with a rebuilt plan.
 */
#include "acquisition/SessionResume.h"

#include "acquisition/FrameRequest.h"
#include "acquisition/Jp2Original.h"
#include "acquisition/LiveVideo.h"
#include "acquisition/ManifestReader.h"
#include "acquisition/PlanEstimate.h"
#include "acquisition/RenderedImageCheck.h"
#include "acquisition/SessionNaming.h"
#include "acquisition/VideoFormat.h"
#include "annotation/DifferenceImage.h"
#include "app/SessionLock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace {

// Takes the analysis by value and returns it marked as refused, so the folder, the record and
// whatever else was found so far still reach the caller.
ResumeAnalysis refused(ResumeAnalysis analysis, const QString &message)
{
    analysis.status = ResumeAnalysis::Refused;
    analysis.message = message;
    return analysis;
}

ResumeAnalysis contradiction(ResumeAnalysis analysis, const QString &detail)
{
    return refused(analysis,
        QStringLiteral("The records of %1 contradict each other: %2 Nothing was changed.")
            .arg(QDir::toNativeSeparators(analysis.directory), detail));
}

// The names come from resume.json and are joined to the session's path, where files are listed for
// deletion. Each must therefore be a single path component: ../other is turned down for its slash,
// and a backslash counts as a separator on every platform.
bool isPlainFolderName(const QString &name)
{
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'))
        && name != QLatin1String(".") && name != QLatin1String("..");
}

// The first of the session's own entries that is a link or resolves outside the folder, or empty.
// A session folder is input: a resume deletes and writes files there and must not be led elsewhere.
QString entryLeadingOutside(const QDir &session, const QVector<QString> &archives)
{
    // The slash at the end matters: without it, a session /data/run1 would accept an entry that
    // resolves to /data/run10. Both sides are canonical paths, so a session that is itself reached
    // through a link still matches.
    const QString root = QFileInfo(session.absolutePath()).canonicalFilePath() + QLatin1Char('/');
    QStringList entries { QStringLiteral("resume.json"), QStringLiteral("manifest.csv"), QStringLiteral("session.json"),
        QStringLiteral("timeline.png") };
    for (const QString &archive : archives) {
        entries << archive << archive + QStringLiteral("/video_frames")
                << archive + QStringLiteral("/difference_frames");
    }
    for (const QString &entry : qAsConst(entries)) {
        const QFileInfo info(session.absoluteFilePath(entry));
        // The link test comes first because exists() is false for a link whose target is missing.
        // An entry that is simply absent passes.
        if (info.isSymLink() || (info.exists() && !info.canonicalFilePath().startsWith(root)))
            return entry;
    }
    return QString();
}

// session.json's "canceled", or -1 when there is no readable record.
int recordedCanceled(const QDir &session)
{
    QFile file(session.absoluteFilePath(QStringLiteral("session.json")));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    if (!document.isObject())
        return -1;
    // A missing or non-boolean value counts as canceled, so 0, the answer for a completed session,
    // needs an explicit false in the record.
    return document.object().value(QStringLiteral("canceled")).toBool(true) ? 1 : 0;
}

// Whether manifest.csv has the columns this version writes: rows are appended only below its own header.
bool hasCurrentHeader(const QDir &session)
{
    QFile file(session.absoluteFilePath(QStringLiteral("manifest.csv")));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Trimming drops the line ending, so the comparison holds for files with either kind. An empty
    // or unreadable manifest does not match and is written anew.
    return QString::fromUtf8(file.readLine()).trimmed() == manifestHeader();
}

// Why each kept OK row's frame (and its timestamped copy) may not enter a video, empty where it
// may; decoded on every core, since a long session keeps thousands of frames. With keepJp2 the
// frame's JPEG 2000 original is checked too, its problem in *originalProblems.
QStringList keptFrameProblems(
    const QDir &session, const QVector<ManifestRow> &rows, int imageWidth, bool keepJp2, QStringList *originalProblems)
{
    // Holds positions in rows, not rows: the work is shared out over OK rows, while the results
    // stay aligned with the full list.
    QVector<int> okRows;
    for (int i = 0; i < rows.size(); ++i) {
        if (rows.at(i).status == ManifestStatus::Ok)
            okRows.append(i);
    }
    // Sized before the threads start and not resized while they run. Each worker writes the
    // elements of the rows it has drawn and no others, so the results need no lock.
    std::vector<QString> problems(size_t(rows.size()));
    std::vector<QString> originals(size_t(rows.size()));
    std::atomic<int> next { 0 };
    const auto work = [&] {
        // The shared counter hands each position to one worker. With five OK rows the workers draw
        // 0 to 4 between them, and whoever draws 5 or more stops; slow frames hold up one thread
        // and not a fixed share of the rows.
        for (int at = next++; at < okRows.size(); at = next++) {
            const ManifestRow &row = rows.at(okRows.at(at));
            QString problem = storedFrameProblem(session.absoluteFilePath(row.file), imageWidth, row.metadata);
            const QString copy = session.absoluteFilePath(row.videoFrame);
            // A copy that is named but missing is no problem here; one that exists has to pass the
            // same check as the frame.
            if (problem.isEmpty() && !row.videoFrame.isEmpty() && QFileInfo(copy).isFile()) {
                problem = storedFrameProblem(copy, imageWidth, row.metadata);
                if (!problem.isEmpty())
                    problem = QStringLiteral("its timestamped copy: ") + problem;
            }
            problems[size_t(okRows.at(at))] = problem;
            // The original is looked at when the frame itself is sound; a damaged frame has its
            // request made again anyway.
            if (problem.isEmpty() && keepJp2) {
                originals[size_t(okRows.at(at))] = row.jp2File.isEmpty()
                    ? QStringLiteral("none was kept")
                    : jp2OriginalProblem(session.absoluteFilePath(row.jp2File), row.actualUtc);
            }
        }
    };
    // Not more threads than OK rows, but at least one: 8 cores and 3 rows give 3 threads, no rows
    // give 1. The calling thread is one of them, so the loop below starts at 1 and adds two.
    const int threads = std::clamp(QThread::idealThreadCount(), 1, std::max(1, int(okRows.size())));
    std::vector<std::thread> workers;
    for (int i = 1; i < threads; ++i)
        workers.emplace_back(work);
    work();
    // Joined before the results are read; the vectors and the lambda's references belong to this
    // function and must outlive the workers.
    for (std::thread &worker : workers)
        worker.join();
    QStringList result;
    for (const QString &problem : problems)
        result << problem;
    // Gets one entry per row like the result, empty where nothing was checked, so a caller can use
    // one index for both lists.
    originalProblems->clear();
    for (const QString &problem : originals)
        *originalProblems << problem;
    return result;
}

} // namespace

// The whole manifest as UTF-8, header first. The last row ends with a newline too, so a row
// appended later starts on its own line.
QByteArray manifestText(const QVector<ManifestRow> &rows)
{
    QString text = manifestHeader() + QLatin1Char('\n');
    for (const ManifestRow &row : rows)
        text += manifestRowText(row) + QLatin1Char('\n');
    return text.toUtf8();
}

// Checks run from cheap to costly, so a session with contradictory records is turned down before
// any frame is decoded. retryFailed drops failed rows so that their requests are made again; with
// checkFrames off, a kept frame has to exist but is not opened.
ResumeAnalysis analyzeResume(const QString &directory, bool retryFailed, bool checkFrames)
{
    ResumeAnalysis analysis;
    const QFileInfo folderInfo(directory);
    analysis.directory = folderInfo.absoluteFilePath();
    if (!folderInfo.isDir())
        return refused(analysis, QStringLiteral("%1 is not a folder.").arg(QDir::toNativeSeparators(directory)));
    const QDir session(analysis.directory);
    const QString native = QDir::toNativeSeparators(analysis.directory);

    const QString recordPath = session.absoluteFilePath(QStringLiteral("resume.json"));
    if (!QFileInfo::exists(recordPath)) {
        // Without resume.json, a session.json that plainly says not canceled marks a finished
        // session. A canceled or unreadable record leads to the refusal below.
        if (recordedCanceled(session) == 0) {
            analysis.status = ResumeAnalysis::NothingToDo;
            analysis.message = QStringLiteral("Session %1 has already completed; nothing to resume.").arg(native);
            return analysis;
        }
        return refused(analysis,
            QStringLiteral("%1 is not a resumable Zel session: it has no resume.json (only sessions started by this "
                           "version can be resumed).")
                .arg(native));
    }
    QString error;
    if (!readResumeRecord(recordPath, &analysis.record, &error))
        return refused(analysis, QStringLiteral("Cannot resume %1: %2").arg(native, error));
    const ResumeRecord &record = analysis.record;
    // Tested before the names are joined to any path, which starts with entryLeadingOutside() just
    // below.
    for (const QString &archive : record.archiveNames) {
        if (!isPlainFolderName(archive))
            return refused(analysis,
                QStringLiteral("Cannot resume %1: resume.json names the datasource folder \"%2\", which is not a "
                               "folder of the session. Nothing was changed.")
                    .arg(native, archive));
    }
    const QString outside = entryLeadingOutside(session, record.archiveNames);
    if (!outside.isEmpty())
        return refused(analysis,
            QStringLiteral("Cannot resume %1: %2 is a link or leads outside the session folder. Nothing was changed.")
                .arg(native, QDir::toNativeSeparators(outside)));

    // A completed session is only reopened to redo what failed in it.
    const bool completed = !record.parts.isEmpty() && record.parts.constLast().outcome == QLatin1String("completed");
    if (completed) {
        // Both records have to agree that the session completed. A missing session.json gives -1
        // and counts as a contradiction as well.
        if (recordedCanceled(session) != 0)
            return contradiction(analysis,
                QStringLiteral("resume.json says the session completed, session.json "
                               "does not."));
        if (!retryFailed) {
            analysis.status = ResumeAnalysis::NothingToDo;
            analysis.message = QStringLiteral("Session %1 has already completed; nothing to resume.").arg(native);
            return analysis;
        }
    }

    QVector<ManifestRow> rows;
    bool cut = false;
    if (!readManifestRows(session.absoluteFilePath(QStringLiteral("manifest.csv")), &rows, &error, &cut))
        return contradiction(analysis, error);
    // Rows cannot simply be appended to a manifest that was cut, so the kept ones are to be
    // written out anew.
    analysis.rewriteManifest = cut;

    QHash<int, QString> archiveOf;
    // The two lists run parallel. value() gives an empty name if archiveNames is the shorter one,
    // where at() would fail.
    for (int i = 0; i < record.settings.sources.size(); ++i)
        archiveOf.insert(record.settings.sources.at(i).sourceId, record.archiveNames.value(i));
    if (!record.planKnown && !rows.isEmpty())
        return contradiction(analysis, QStringLiteral("manifest.csv has rows but no plan was recorded."));

    const QSet<int> aborted = cutShortRequests(record);

    QSet<int> seen;
    QHash<int, int> recordedFrame; // per sourceId: the number the next OK row must carry
    QVector<ManifestRow> candidates; // the rows that stay unless their frame is damaged
    for (const ManifestRow &row : qAsConst(rows)) {
        if (!archiveOf.contains(row.sourceId))
            return contradiction(analysis,
                QStringLiteral("manifest.csv names sourceId %1, which the session did not select.").arg(row.sourceId));
        // Request indexes count from 0, so with a plan of 60 lookups request 59 passes and request
        // 60 does not.
        if (row.requestIndex >= record.plannedLookups)
            return contradiction(analysis,
                QStringLiteral("manifest.csv has request %1 of a plan of %2 lookups.")
                    .arg(row.requestIndex)
                    .arg(record.plannedLookups));
        // Stricter than readSessionReport(), which lets the later row win: here the row decides
        // which files stay, so two rows for one request stop the resume.
        if (seen.contains(row.requestIndex))
            return contradiction(
                analysis, QStringLiteral("manifest.csv has two rows for request %1.").arg(row.requestIndex));
        seen.insert(row.requestIndex);
        if (row.status == ManifestStatus::Unknown)
            return contradiction(
                analysis, QStringLiteral("manifest.csv has the unknown status \"%1\".").arg(row.unknownStatus));
        if (row.requestedUtc < record.settings.startUtc || row.requestedUtc > record.settings.endUtc)
            return contradiction(
                analysis, QStringLiteral("request %1 lies outside the session's interval.").arg(row.requestIndex));

        // A failed row normally stays as a recorded failure. It is dropped when the caller wants
        // failures retried, or when the stop cut the lookup short and it never had its chance.
        const bool redo
            = isFailedStatus(row.status) && (retryFailed || isCutShortRow(aborted, row.requestIndex, row.status));
        if (redo) {
            ++analysis.droppedRows;
            continue;
        }
        if (row.status == ManifestStatus::Ok) {
            const QString archive = archiveOf.value(row.sourceId);
            // Starts at 0 for a source not seen yet. The OK rows of a source must name its frames
            // 0, 1, 2 and so on in manifest order; a jump means that the manifest and the files no
            // longer belong together.
            const int number = recordedFrame.value(row.sourceId);
            // Videos made from all frames cannot be made again once a completed session removed them.
            if (completed && !QFileInfo(session.absoluteFilePath(row.file)).isFile() && !record.settings.keepFrames)
                return refused(analysis,
                    QStringLiteral("Cannot redo the failed lookups of %1: its frames were removed after its videos "
                                   "were made (frames not kept), so the videos cannot be made again from all frames. "
                                   "Nothing was changed.")
                        .arg(native));
            const QString expected = archive + QLatin1Char('/') + frameFileName(number);
            if (row.file != expected)
                return contradiction(analysis,
                    QStringLiteral("request %1 is OK with the frame %2 where %3 was due.")
                        .arg(row.requestIndex)
                        .arg(row.file, expected));
            if (!QFileInfo(session.absoluteFilePath(row.file)).isFile())
                return contradiction(analysis,
                    QStringLiteral("the frame %1 of request %2 is missing.").arg(row.file).arg(row.requestIndex));
            recordedFrame.insert(row.sourceId, number + 1);
        }
        candidates.append(row);
    }

    QStringList originalProblems;
    // The problem lists run parallel to candidates. Without the frame check they are empty, and
    // value(i) then gives an empty string, so each candidate counts as sound.
    const QStringList problems = checkFrames
        ? keptFrameProblems(session, candidates, record.settings.imageWidth, record.settings.keepJp2, &originalProblems)
        : QStringList();
    // Counts separately from recordedFrame: that one checked the numbers as recorded, this one
    // hands out the numbers after damaged frames are gone.
    QHash<int, int> nextFrame; // per sourceId: the number the next kept frame takes
    QSet<QString> keptFiles;
    for (int i = 0; i < candidates.size(); ++i) {
        ManifestRow row = candidates.at(i);
        if (row.status == ManifestStatus::Ok) {
            const QString problem = problems.value(i);
            if (!problem.isEmpty()) {
                // A frame that is no sound PNG never enters a video: its request is made again.
                ++analysis.droppedRows;
                ++analysis.damagedFrames;
                analysis.notes << QStringLiteral("WARNING %1: kept frame %2 of request %3 is damaged (%4); it is "
                                                 "removed and looked up again.")
                                      .arg(row.nickname, QDir::toNativeSeparators(row.file))
                                      .arg(row.requestIndex)
                                      .arg(problem);
                continue;
            }
            const QString originalProblem = originalProblems.value(i);
            if (!originalProblem.isEmpty()) {
                // The original is fetched with its frame: the request is made again, as for a damaged frame.
                ++analysis.droppedRows;
                ++analysis.missingOriginals;
                analysis.notes << QStringLiteral("WARNING %1: the JPEG 2000 original of kept frame %2 of request %3 "
                                                 "is missing or bad (%4); the frame is looked up again with it.")
                                      .arg(row.nickname, QDir::toNativeSeparators(row.file))
                                      .arg(row.requestIndex)
                                      .arg(originalProblem);
                continue;
            }
            // Noted under the names the files have on disk now, before any renumbering, because
            // the search for stale files below compares with the present names.
            keptFiles.insert(row.file);
            if (!row.videoFrame.isEmpty())
                keptFiles.insert(row.videoFrame);
            if (!row.jp2File.isEmpty())
                keptFiles.insert(row.jp2File);
            // Frames after a damaged one move down, so that the numbers stay without a gap.
            const int number = nextFrame.value(row.sourceId);
            nextFrame.insert(row.sourceId, number + 1);
            const QString archive = archiveOf.value(row.sourceId);
            const QString file = archive + QLatin1Char('/') + frameFileName(number);
            if (row.file != file) {
                // If frame 1 of frames 0 to 3 is dropped, the list gets 2 to 1 and then 3 to 2.
                // The order must be kept, as each move frees the name the next one needs. Frame 1
                // itself ends up in staleFiles, so those files have to be removed before the
                // moves; afterwards that name belongs to a kept frame.
                analysis.movedFrames.append({ session.absoluteFilePath(row.file), session.absoluteFilePath(file) });
                row.file = file;
                // The timestamped copy and the JPEG 2000 original carry the frame's number in
                // their names, so they move along with it.
                if (!row.videoFrame.isEmpty()) {
                    const QString videoFrame = archive + QStringLiteral("/video_frames/") + frameFileName(number);
                    analysis.movedFrames.append(
                        { session.absoluteFilePath(row.videoFrame), session.absoluteFilePath(videoFrame) });
                    row.videoFrame = videoFrame;
                }
                if (!row.jp2File.isEmpty()) {
                    analysis.movedFrames.append(
                        { session.absoluteFilePath(row.jp2File), session.absoluteFilePath(jp2FileNameFor(file)) });
                    row.jp2File = jp2FileNameFor(file);
                }
            }
        }
        analysis.keptRows.append(row);
    }
    // An older manifest gets this version's header (and its rows an empty Jp2File) before rows are added.
    if (analysis.droppedRows > 0 || !hasCurrentHeader(session))
        analysis.rewriteManifest = true;
    // Nothing failed and nothing is damaged, so the finished session is left alone, even if its
    // manifest has an older header.
    if (completed && analysis.droppedRows == 0) {
        analysis.keptRows.clear();
        analysis.notes.clear();
        analysis.status = ResumeAnalysis::NothingToDo;
        analysis.message
            = QStringLiteral("Session %1 has already completed without failed lookups; nothing to redo.").arg(native);
        return analysis;
    }

    // What a cut download or encoding left behind: files no kept row names, and the videos,
    // which are encoded again from all frames.
    // Downloads and copies in progress wait under ".incoming_<request>.png" until accepted.
    const QStringList pattern { QStringLiteral("frame_*.png"), QStringLiteral(".incoming_*.png"),
        QStringLiteral("frame_*.jp2"), QStringLiteral(".incoming_*.jp2") };
    for (int i = 0; i < record.archiveNames.size(); ++i) {
        const QString archive = record.archiveNames.at(i);
        for (const QString &sub : QStringList { archive, archive + QStringLiteral("/video_frames") }) {
            const QDir folder(session.absoluteFilePath(sub));
            // QDir::Hidden is needed for the .incoming_ files: a name with a leading dot is hidden
            // on Unix and would not be listed.
            const QStringList names = folder.entryList(pattern, QDir::Files | QDir::Hidden);
            for (const QString &name : names) {
                // Built in the form the manifest uses, relative to the session and with forward
                // slashes, so that it can match an entry of keptFiles.
                if (!keptFiles.contains(sub + QLatin1Char('/') + name))
                    analysis.staleFiles << folder.absoluteFilePath(name);
            }
        }
        const QString extension = videoFileExtension(record.settings.videoFormat);
        for (const QString &suffix : { QString(), differenceFileSuffix(record.settings.differenceVideo) }) {
            const QString video = session.absoluteFilePath(archive + QLatin1Char('/') + archive + suffix + extension);
            // The two suffixes can come out the same, so the list is searched first and a path is
            // entered once.
            if (QFileInfo::exists(video) && !analysis.staleFiles.contains(video))
                analysis.staleFiles << video;
            // A video encoded during the downloads of a killed run waits under a hidden name.
            const QString partial = LiveVideo::partialFileName(video);
            if (QFileInfo::exists(partial) && !analysis.staleFiles.contains(partial))
                analysis.staleFiles << partial;
        }
    }

    // Dropped rows count as open again: 60 planned lookups and 45 kept rows leave 15. With no
    // recorded plan there can be no rows, as checked above, and the number is an estimate from the
    // settings.
    analysis.remainingLookups = record.planKnown ? record.plannedLookups - analysis.keptRows.size()
                                                 : PlanEstimate::lookupsFor(record.settings);
    analysis.status = ResumeAnalysis::Ready;
    return analysis;
}

// Returns an empty string when the rebuilt plan fits, otherwise the reason. The length is compared
// first, then source and time of each kept row, because a plan of equal length can still ask for
// other frames.
QString resumePlanMismatch(const QVector<FrameRequest> &queue, int plannedLookups, const QVector<ManifestRow> &keptRows)
{
    if (queue.size() != plannedLookups)
        return QStringLiteral("the recorded plan has %1 lookups, rebuilt it has %2.")
            .arg(plannedLookups)
            .arg(queue.size());
    for (const ManifestRow &row : keptRows) {
        // Takes requestIndex as the position in the queue. An index out of range yields a default
        // request, to be caught by the comparison below.
        const FrameRequest request = queue.value(row.requestIndex);
        if (request.sourceId != row.sourceId || request.requestedUtc != row.requestedUtc)
            return QStringLiteral("request %1 of manifest.csv is not request %1 of the plan.").arg(row.requestIndex);
    }
    return QString();
}

// Locks before it reads, so no other writer that takes the lock can change the records between
// this analysis and the work based on it.
ResumeAnalysis analyzeResumeForWriting(const QString &directory, bool retryFailed)
{
    if (QFileInfo(directory).isDir()) {
        auto lock = std::make_shared<SessionLock>();
        QString error;
        if (!lock->acquire(directory, QStringLiteral("resume"), &error)) {
            ResumeAnalysis analysis;
            analysis.directory = QFileInfo(directory).absoluteFilePath();
            return refused(analysis, error);
        }
        ResumeAnalysis analysis = analyzeResume(directory, retryFailed);
        // The lock travels in the result by shared pointer: copies of the analysis share it, and
        // it stays alive as long as one of them does. That holds for a refused or finished session
        // too, so the caller should not keep such a result longer than needed.
        analysis.lock = lock;
        return analysis;
    }
    // There is no folder to lock here; the analysis refuses the path with its own message.
    return analyzeResume(directory, retryFailed);
}
