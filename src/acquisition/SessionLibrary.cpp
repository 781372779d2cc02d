/*
 * Lists the sessions under an output folder from what each one left on disk, and renders the list
 * as JSON or tab-separated text. scanSessionLibrary picks the subfolders, has
 * readSessionLibraryEntry fill an entry for each, and sorts them; the JSON and text functions work
 * on those entries alone and open no file. Nothing is cached, so each scan walks the files of
 * every session again. A session whose report cannot be read still gets an entry, with its error.
 */
#include "acquisition/SessionLibrary.h"

#include "acquisition/ManifestReader.h"
#include "acquisition/ResumeRecord.h"
#include "acquisition/SessionRecords.h"
#include "acquisition/SessionReport.h"
#include "acquisition/VideoFormat.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <algorithm>

namespace {

const QString sessionRecordName = QStringLiteral("session.json");
const QString resumeRecordName = QStringLiteral("resume.json");
const QString manifestName = QStringLiteral("manifest.csv");

// The session's own videos sort before the ROI videos of the same datasource.
QStringList videosIn(const QDir &session)
{
    QStringList videos;
    // Looks exactly one level down: a video lying directly in the session folder, or deeper than
    // its direct subfolders, is not listed.
    const QStringList folders = session.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &name : folders) {
        const QDir folder(session.absoluteFilePath(name));
        const QStringList files = folder.entryList(videoFileNamePatterns(), QDir::Files, QDir::Name);
        for (const QString &file : files)
            videos.append(folder.absoluteFilePath(file));
    }
    return videos;
}

// The first part's start in resume.json; else the end record's time; else the manifest's age.
QDateTime createdTime(const QDir &session, const QJsonObject &record, const ResumeRecord *start)
{
    // A resume record may hold no part or an invalid start, so both are checked before the first
    // part's time is used. Later parts are resumes and would make the session look newer than it
    // is.
    if (start && !start->parts.isEmpty() && start->parts.constFirst().startedUtc.isValid())
        return start->parts.constFirst().startedUtc;
    const QDateTime completed = parseManifestUtc(record.value(QStringLiteral("completedUtc")).toString());
    if (completed.isValid())
        return completed;
    const QFileInfo manifest(session.absoluteFilePath(manifestName));
    if (manifest.exists())
        return manifest.lastModified().toUTC();
    // Last resort for a folder without a manifest: its own modification time, so that the entry
    // still has a place in the sort by age.
    return QFileInfo(session.absolutePath()).lastModified().toUTC();
}

} // namespace

// One of the three files is enough, so a session that was stopped before its session.json was
// written still counts. A subfolder bearing one of these names does not.
bool looksLikeSessionFolder(const QString &directory)
{
    const QDir session(directory);
    return QFileInfo(session.absoluteFilePath(sessionRecordName)).isFile()
        || QFileInfo(session.absoluteFilePath(resumeRecordName)).isFile()
        || QFileInfo(session.absoluteFilePath(manifestName)).isFile();
}

// Adds up file lengths, not allocated disk blocks. Hidden and system files count too, and linked
// folders are not entered because FollowSymlinks is not set. A missing folder gives 0.
qint64 folderDiskBytes(const QString &directory)
{
    qint64 bytes = 0;
    QDirIterator it(directory, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        bytes += it.fileInfo().size();
    }
    return bytes;
}

// Steps of 1024, with whole KB, one decimal for MB and two for GB. The unit is chosen before
// rounding: 1536 bytes give "2 KB", and 1048575 bytes give "1024 KB", not "1.0 MB".
QString diskSizeText(qint64 bytes)
{
    const double kb = 1024.0;
    if (bytes < 1024)
        return QStringLiteral("%1 B").arg(bytes);
    if (bytes < 1024 * 1024)
        return QStringLiteral("%1 KB").arg(qRound(bytes / kb));
    if (bytes < qint64(1024) * 1024 * 1024)
        return QStringLiteral("%1 MB").arg(bytes / (kb * kb), 0, 'f', 1);
    return QStringLiteral("%1 GB").arg(bytes / (kb * kb * kb), 0, 'f', 2);
}

// Fills first what needs no report (name, size, videos, creation time), so that an entry returned
// early as "unreadable" still carries these; its interval, datasources and counts keep their
// defaults.
SessionLibraryEntry readSessionLibraryEntry(const QString &directory)
{
    const QDir session(directory);
    SessionLibraryEntry entry;
    entry.directory = session.absolutePath();
    entry.name = QFileInfo(entry.directory).fileName();
    entry.hasSessionRecord = QFileInfo(session.absoluteFilePath(sessionRecordName)).isFile();
    entry.hasResumeRecord = QFileInfo(session.absoluteFilePath(resumeRecordName)).isFile();
    entry.diskBytes = folderDiskBytes(entry.directory);
    const QString timeline = session.absoluteFilePath(QStringLiteral("timeline.png"));
    if (QFileInfo(timeline).isFile())
        entry.timelineFile = timeline;
    entry.videoFiles = videosIn(session);

    const QJsonObject record = readJsonObjectFile(session.absoluteFilePath(sessionRecordName));
    ResumeRecord start;
    // The start record is handed on only when the file exists and was read; otherwise createdTime
    // gets a null pointer and falls back to the other sources.
    const bool haveStart
        = entry.hasResumeRecord && readResumeRecord(session.absoluteFilePath(resumeRecordName), &start);
    entry.createdUtc = createdTime(session, record, haveStart ? &start : nullptr);

    SessionReport report;
    if (!readSessionReport(entry.directory, &report, &entry.error)) {
        entry.status = QStringLiteral("unreadable");
        return entry;
    }
    entry.startUtc = report.startUtc;
    entry.endUtc = report.endUtc;
    for (const SessionReportSource &source : qAsConst(report.sources)) {
        entry.datasources.append(source.nickname);
        for (const GapLookup &lookup : source.lookups) {
            if (isFailedStatus(lookup.status))
                ++entry.failedLookups;
        }
    }
    // Sums over all datasources: 90 accepted of 100 lookups in one and 50 of 60 in another give
    // 140 of 160 for the session.
    for (const SourceGapReport &gaps : qAsConst(report.gaps)) {
        entry.acceptedFrames += gaps.accepted;
        entry.plannedFrames += gaps.lookups;
        entry.gaps += gaps.gaps.size();
    }
    entry.status = report.outcome;
    // Only "completed" is replaced, since it would hide the failures; any other outcome stays as
    // reported even when lookups failed.
    if (entry.status == QLatin1String("completed") && entry.failedLookups > 0)
        entry.status = QStringLiteral("failed lookups left");
    return entry;
}

// Only direct subfolders of the root are tried, so a session nested deeper is not found. A root
// that does not exist gives an empty list.
QVector<SessionLibraryEntry> scanSessionLibrary(const QString &outputRoot)
{
    QVector<SessionLibraryEntry> entries;
    const QDir root(outputRoot);
    const QStringList folders = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &name : folders) {
        const QString folder = root.absoluteFilePath(name);
        if (looksLikeSessionFolder(folder))
            entries.append(readSessionLibraryEntry(folder));
    }
    std::stable_sort(entries.begin(), entries.end(), [](const SessionLibraryEntry &a, const SessionLibraryEntry &b) {
        // Newest first. Equal times fall back to the name in descending order, so "run_2" comes
        // before "run_1"; names within one root differ, which leaves no ties.
        if (a.createdUtc != b.createdUtc)
            return a.createdUtc > b.createdUtc;
        return a.name > b.name;
    });
    return entries;
}

QJsonObject sessionLibraryEntryJson(const SessionLibraryEntry &entry)
{
    QJsonObject object;
    object.insert(QStringLiteral("session"), QDir::toNativeSeparators(entry.directory));
    object.insert(QStringLiteral("name"), entry.name);
    object.insert(QStringLiteral("startUtc"), utcText(entry.startUtc));
    object.insert(QStringLiteral("endUtc"), utcText(entry.endUtc));
    object.insert(QStringLiteral("createdUtc"), utcText(entry.createdUtc));
    object.insert(QStringLiteral("status"), entry.status);
    // The member is present only when there is an error, so a reader has to test for it.
    if (!entry.error.isEmpty())
        object.insert(QStringLiteral("error"), entry.error);
    object.insert(QStringLiteral("datasources"), QJsonArray::fromStringList(entry.datasources));
    object.insert(QStringLiteral("acceptedFrames"), entry.acceptedFrames);
    object.insert(QStringLiteral("plannedFrames"), entry.plannedFrames);
    object.insert(QStringLiteral("failedLookups"), entry.failedLookups);
    object.insert(QStringLiteral("gaps"), entry.gaps);
    // A JSON number is a double here, which holds byte counts exactly up to 2^53.
    object.insert(QStringLiteral("diskBytes"), double(entry.diskBytes));
    object.insert(QStringLiteral("timeline"), QDir::toNativeSeparators(entry.timelineFile));
    QStringList videos;
    for (const QString &video : entry.videoFiles)
        videos.append(QDir::toNativeSeparators(video));
    object.insert(QStringLiteral("videos"), QJsonArray::fromStringList(videos));
    return object;
}

QJsonArray sessionLibraryJson(const QVector<SessionLibraryEntry> &entries)
{
    QJsonArray array;
    for (const SessionLibraryEntry &entry : entries)
        array.append(sessionLibraryEntryJson(entry));
    return array;
}

// One line per session below the header, each ending in a newline; an empty list still gives the
// header line.
QString sessionLibraryText(const QVector<SessionLibraryEntry> &entries)
{
    QStringList lines;
    lines << QStringLiteral("SESSION\tINTERVAL\tSTATUS\tFRAMES\tGAPS\tSIZE\tDATASOURCES");
    for (const SessionLibraryEntry &entry : entries) {
        // An entry without a valid start, such as an unreadable session, shows "-" so that the
        // column is not left empty.
        const QString interval = entry.startUtc.isValid()
            ? QStringLiteral("%1 -> %2").arg(utcText(entry.startUtc), utcText(entry.endUtc))
            : QStringLiteral("-");
        const QString status
            = entry.error.isEmpty() ? entry.status : QStringLiteral("%1 (%2)").arg(entry.status, entry.error);
        // The order of the cells has to match the header above. Datasources are joined with a
        // comma and a space, which keeps them in one tab-separated column.
        lines << QStringList { entry.name, interval, status,
            QStringLiteral("%1/%2").arg(entry.acceptedFrames).arg(entry.plannedFrames), QString::number(entry.gaps),
            diskSizeText(entry.diskBytes), entry.datasources.join(QStringLiteral(", ")) }
                     .join(QLatin1Char('\t'));
    }
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}
