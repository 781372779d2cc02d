/*
 * Holds a session to one consistent story, comparing what the recorder heard while it ran with
 * what lies in its folder afterwards. verifySession first reads the manifest into rows and checks
 * them against the lookups that were dispatched. Those rows are then the measure for the log
 * lines, the counts in session.json, the PNG names and the frame count of each MP4. The other
 * functions only read files, and a failure comes back as a missing entry or -1. QVERIFY and
 * QCOMPARE return only from the function they stand in, so a failure in verifyFrameSequence does
 * not stop verifySession.
 */
#include "faults/SessionInvariants.h"

#include "acquisition/EngineRecorder.h"
#include "support/TestEnvironment.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QJsonArray>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>

using namespace EngineTest;

namespace {

// Compared as a whole with the manifest's first line, so a column added, renamed or moved has to
// change here and in Column together.
const QString manifestHeader = QStringLiteral(
    "SourceId,Source,RequestIndex,RequestedUTC,ActualUTC,DeltaSeconds,ToleranceSeconds,ImageId,File,VideoFrame,"
    "Status,Scale,ScaleCorrection,SourceWidth,SourceHeight,RSun,RefPixelX,RefPixelY,Jp2File");

// Positions in manifestHeader, counted from 0. Only the columns read below have a name, hence the
// gaps at 6, 12 and 15 to 17. ColumnCount has to stay one above the last position.
enum Column {
    SourceIdColumn = 0,
    SourceColumn = 1,
    RequestIndexColumn = 2,
    RequestedColumn = 3,
    ActualColumn = 4,
    DeltaColumn = 5,
    ImageIdColumn = 7,
    FileColumn = 8,
    VideoFrameColumn = 9,
    StatusColumn = 10,
    // Scale opens the stretch that a failed request leaves empty; it runs to the end of the row
    // and so takes in Jp2File too.
    FirstMetadataColumn = 11,
    SourceWidthColumn = 13,
    SourceHeightColumn = 14,
    Jp2FileColumn = 18,
    ColumnCount = 19
};

// Pads to six digits, so 7 gives frame_000007.png and sorting by name is also sorting by number.
QString frameName(int number)
{
    return QStringLiteral("frame_%1.png").arg(number, 6, 10, QLatin1Char('0'));
}

// A count of 0 gives an empty list, which verifyFrameSequence uses to demand that a folder holds
// no PNG.
QStringList frameNames(int count)
{
    QStringList names;
    for (int i = 0; i < count; ++i)
        names << frameName(i);
    return names;
}

// Counts lines, not matches: a line that matches twice still counts once.
int countLines(const QStringList &lines, const QRegularExpression &pattern)
{
    int count = 0;
    for (const QString &line : lines) {
        if (pattern.match(line).hasMatch())
            ++count;
    }
    return count;
}

// Every PNG of the folder decodes, and together they are exactly frame_000000.. of the count.
void verifyFrameSequence(const QString &folder, int count)
{
    // Comparing the sorted listing with the full list of names finds a gap, a surplus file and a
    // wrong number in one step. The listing does not descend, so the PNGs in video_frames are not
    // mixed with those of the folder above.
    const QStringList pngs = QDir(folder).entryList({ QStringLiteral("*.png") }, QDir::Files, QDir::Name);
    QCOMPARE(pngs, frameNames(count));
    for (const QString &name : pngs)
        QVERIFY2(!QImage(QDir(folder).absoluteFilePath(name)).isNull(), qPrintable(folder + "/" + name));
}

} // namespace

namespace SessionInvariants {

// Two entries with the same sourceId would leave only the later one in the map.
QMap<int, QString> sourceFolders(const QString &sessionDirectory)
{
    QMap<int, QString> folders;
    const QJsonObject session = readJson(QDir(sessionDirectory).absoluteFilePath(QStringLiteral("session.json")));
    for (const QJsonValue &value : session.value(QStringLiteral("sources")).toArray()) {
        const QJsonObject source = value.toObject();
        folders.insert(source.value(QStringLiteral("sourceId")).toInt(),
            QDir(sessionDirectory).absoluteFilePath(source.value(QStringLiteral("archiveName")).toString()));
    }
    return folders;
}

QMap<QString, QByteArray> checksums(const QString &folder)
{
    QMap<QString, QByteArray> sums;
    // Hidden files are included, so even a leftover dot file changes the result. A caller that
    // expects such a file to come and go has to remove its entry before comparing.
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        sums.insert(
            QDir(folder).relativeFilePath(path), QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256));
    }
    return sums;
}

// With -count_frames ffprobe reads the stream through and reports the frames it really got,
// instead of a number the container claims. The csv=p=0 format leaves the bare number on the
// output.
int videoFrameCount(const QString &file)
{
    QProcess ffprobe;
    ffprobe.start(TestEnvironment::ffprobe(),
        { "-v", "error", "-select_streams", "v:0", "-count_frames", "-show_entries", "stream=nb_read_frames", "-of",
            "csv=p=0", file });
    // waitForFinished is false both when ffprobe cannot start and when it needs more than 30
    // seconds.
    if (!ffprobe.waitForFinished(30000) || ffprobe.exitCode() != 0)
        return -1;
    bool ok = false;
    const int frames = QString::fromUtf8(ffprobe.readAllStandardOutput()).trimmed().toInt(&ok);
    return ok ? frames : -1;
}

void verifySession(const EngineRecorder &recorder, const SessionExpectation &expected)
{
    // The session ended once, the way it was expected to, and nothing came after the end.
    QCOMPARE(recorder.finishedCount, 1);
    QCOMPARE(recorder.canceled, expected.canceled);
    QCOMPARE(recorder.events.last(), QStringLiteral("finished"));
    const QString endLine
        = expected.canceled ? QStringLiteral("Session canceled.") : QStringLiteral("Session completed.");
    QCOMPARE(recorder.logs.last(), endLine);
    // Counts both texts over the whole log, so a session that reported a cancel and a completion
    // fails even if its last line is the right one.
    QCOMPARE(recorder.logs.count(QStringLiteral("Session canceled.")) + recorder.logs.count("Session completed."), 1);
    QCOMPARE(recorder.states.last(), expected.canceled ? QStringLiteral("Canceled") : QStringLiteral("Completed"));
    QVERIFY(QFileInfo(recorder.sessionDirectory).isDir());
    QCOMPARE(
        recorder.logs.value(0), QStringLiteral("Session: %1").arg(QDir::toNativeSeparators(recorder.sessionDirectory)));

    // One manifest row per dispatched request, in dispatch order, which is the queue order.
    const QStringList lines = rawLines(recorder.manifestFile());
    // first() must not be called on an empty list, so a missing or empty manifest has to fail
    // here.
    QVERIFY(!lines.isEmpty());
    QCOMPARE(lines.first(), manifestHeader);
    QList<QStringList> rows = readCsv(recorder.manifestFile());
    rows.removeFirst();
    QStringList statuses;
    for (const QStringList &row : qAsConst(rows)) {
        // Later checks read the columns with at(), which needs the index to exist; a short row has
        // to end the function here.
        QCOMPARE(row.size(), int(ColumnCount));
        statuses << row.at(StatusColumn);
    }
    QCOMPARE(statuses, expected.statuses);

    // A lookup's state names its datasource and its place among that datasource's lookups.
    static const QRegularExpression lookupState(QStringLiteral("^Looking up (.+) \\((\\d+) / \\d+\\)$"));
    // Each lookup becomes name and place, so the state "Looking up AIA 171 (3 / 31)" gives "AIA
    // 171|3".
    QStringList dispatched;
    for (const QString &state : recorder.states) {
        const QRegularExpressionMatch match = lookupState.match(state);
        if (match.hasMatch())
            dispatched << match.captured(1) + '|' + match.captured(2);
    }
    QStringList written;
    QHash<QString, int> rowsOfSource;
    for (int i = 0; i < rows.size(); ++i) {
        const QStringList &row = rows.at(i);
        // A new key in the hash starts at 0, so the first row of a datasource gets 1. Rows of A,
        // B, A give A|1, B|1, A|2, the same form as the dispatched list. RequestIndex, in
        // contrast, counts through all datasources from 0.
        written << row.at(SourceColumn) + '|' + QString::number(++rowsOfSource[row.at(SourceColumn)]);
        QCOMPARE(row.at(RequestIndexColumn), QString::number(i));
        if (i > 0) {
            const QStringList &previous = rows.at(i - 1);
            // The order is strict: at the same requested time the sourceId must rise, so no
            // datasource can have two rows for one time. Times are compared as text, which relies
            // on one fixed format with the year first; ids are compared as numbers, because as
            // text "10" would come before "9".
            const bool ordered = previous.at(RequestedColumn) < row.at(RequestedColumn)
                || (previous.at(RequestedColumn) == row.at(RequestedColumn)
                    && previous.at(SourceIdColumn).toInt() < row.at(SourceIdColumn).toInt());
            QVERIFY2(ordered, qPrintable(lines.value(i + 1)));
        }
    }
    QCOMPARE(written, dispatched);
    static const QRegularExpression planLine(QStringLiteral("^Acquisition plan ready: (\\d+) image lookup"));
    // No row count equals -1, so a completed session that never logged its plan fails below.
    int planned = -1;
    for (const QString &line : recorder.logs) {
        const QRegularExpressionMatch match = planLine.match(line);
        if (match.hasMatch())
            planned = match.captured(1).toInt();
    }
    // A cancel can come before all planned lookups were dispatched, so the plan binds only a
    // completed session.
    if (!expected.canceled)
        QCOMPARE(rows.size(), planned);

    // What each status row carries.
    for (const QStringList &row : qAsConst(rows)) {
        const QString &status = row.at(StatusColumn);
        const bool ok = status == QLatin1String("OK");
        QCOMPARE(row.at(FileColumn).isEmpty(), !ok);
        QCOMPARE(row.at(VideoFrameColumn).isEmpty(), !ok);
        if (status == QLatin1String("LOOKUP_ERROR")) {
            QVERIFY(row.at(ImageIdColumn).isEmpty());
            QVERIFY(row.at(ActualColumn).isEmpty());
            QVERIFY(row.at(DeltaColumn).isEmpty());
        } else {
            // toLongLong gives 0 for empty or non-numeric text, so this also rejects an id that is
            // no number.
            QVERIFY(row.at(ImageIdColumn).toLongLong() > 0);
            QVERIFY(!row.at(ActualColumn).isEmpty());
            QVERIFY(!row.at(DeltaColumn).isEmpty());
        }
        // DOWNLOAD_ERROR sits between the two groups: the lookup had answered, so the row has its
        // image id and time, but its metadata columns stay empty.
        const bool failedRequest = status == QLatin1String("LOOKUP_ERROR") || status == QLatin1String("DOWNLOAD_ERROR");
        // A failed request has no metadata; a lookup answer always names the source image's size.
        if (failedRequest) {
            for (int column = FirstMetadataColumn; column < ColumnCount; ++column)
                QVERIFY(row.at(column).isEmpty());
        } else {
            QVERIFY(!row.at(SourceWidthColumn).isEmpty());
            QVERIFY(!row.at(SourceHeightColumn).isEmpty());
        }
        // Only an accepted frame can have its JPEG 2000 original.
        if (status != QLatin1String("OK"))
            QVERIFY(row.at(Jp2FileColumn).isEmpty());
    }

    // Each row has its one outcome line, and each accepted frame its preview.
    const QStringList &logs = recorder.logs;
    QCOMPARE(countLines(logs, QRegularExpression("^OK .+  delta [+-]\\d+ s  -> ")), statuses.count("OK"));
    QCOMPARE(recorder.previews.size(), statuses.count("OK"));
    QCOMPARE(countLines(logs, QRegularExpression("^REJECT ")), statuses.count("REJECTED_TIME"));
    QCOMPARE(countLines(logs, QRegularExpression("^DUPLICATE ")), statuses.count("DUPLICATE"));
    // Three statuses share the ERROR prefix. The rest of the line tells them apart: the
    // corrupt-image text, [downloadImage], or one of the two lookup names in brackets.
    QCOMPARE(countLines(logs, QRegularExpression("^ERROR .+: downloaded PNG is corrupt or incomplete after 2 retries")),
        statuses.count("CORRUPT_IMAGE"));
    QCOMPARE(countLines(logs, QRegularExpression("^ERROR .+ \\[downloadImage\\]: ")), statuses.count("DOWNLOAD_ERROR"));
    QCOMPARE(countLines(logs, QRegularExpression("^ERROR .+ \\[(getClosestImage|curl)\\]: ")),
        statuses.count("LOOKUP_ERROR"));

    // session.json agrees with the manifest.
    const QJsonObject session = readJson(recorder.sessionJsonFile());
    QCOMPARE(session.value("application").toString(), QStringLiteral("Zel"));
    QCOMPARE(session.value("formatVersion").toInt(), 1);
    QCOMPARE(session.value("canceled").toBool(), expected.canceled);
    QVERIFY(session.value("completedUtc").toString().endsWith('Z'));
    const QJsonArray sources = session.value("sources").toArray();
    QVERIFY(!sources.isEmpty());
    int videos = 0;
    for (const QJsonValue &value : sources) {
        const QJsonObject source = value.toObject();
        const int sourceId = source.value("sourceId").toInt();
        const QString nickname = source.value("nickname").toString();
        const QString archiveName = source.value("archiveName").toString();
        QVERIFY(!archiveName.isEmpty());
        // The name is expected for each datasource, even one without an MP4, so videos are counted
        // from the files on disk further down.
        QCOMPARE(source.value("videoFile").toString(), archiveName + ".mp4");

        QList<QStringList> okRows;
        int duplicates = 0;
        int rejected = 0;
        for (const QStringList &row : qAsConst(rows)) {
            if (row.at(SourceIdColumn).toInt() != sourceId)
                continue;
            QCOMPARE(row.at(SourceColumn), nickname);
            if (row.at(StatusColumn) == QLatin1String("OK"))
                okRows << row;
            duplicates += row.at(StatusColumn) == QLatin1String("DUPLICATE");
            rejected += row.at(StatusColumn) == QLatin1String("REJECTED_TIME");
        }
        QCOMPARE(source.value("acceptedFrames").toInt(), okRows.size());
        QCOMPARE(source.value("timestampedVideoFrames").toInt(), okRows.size());
        QCOMPARE(source.value("duplicateRequests").toInt(), duplicates);
        QCOMPARE(source.value("rejectedTimeRequests").toInt(), rejected);

        // Accepted frames take the numbers 0, 1, 2, ... in row order, in both sequences.
        for (int i = 0; i < okRows.size(); ++i) {
            // i counts accepted rows of this datasource only: OK, DUPLICATE, OK gives frame_000000
            // and frame_000001, and the next datasource starts at 0 again.
            QCOMPARE(okRows.at(i).at(FileColumn), archiveName + "/" + frameName(i));
            QCOMPARE(okRows.at(i).at(VideoFrameColumn), archiveName + "/video_frames/" + frameName(i));
        }

        // The datasource folder holds the frames, their copies and the video, and nothing else:
        // no partial download, no temporary file.
        const QString folder = QDir(recorder.sessionDirectory).absoluteFilePath(archiveName);
        QVERIFY2(QFileInfo(folder).isDir(), qPrintable(folder));
        const QString video = archiveName + ".mp4";
        const QStringList entries = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        for (const QString &entry : entries) {
            const bool known = entry == QLatin1String("video_frames") || entry == video
                || QRegularExpression("^frame_\\d{6}\\.png$").match(entry).hasMatch();
            QVERIFY2(known, qPrintable(folder + "/" + entry));
        }
        const QString videoFrames = QDir(folder).absoluteFilePath("video_frames");
        // The manifest keeps the frame names checked above even when the files are gone. Then the
        // folder must hold no PNG and video_frames must not exist.
        if (expected.framesRemoved) {
            verifyFrameSequence(folder, 0);
            QVERIFY(!QFileInfo::exists(videoFrames));
        } else {
            verifyFrameSequence(folder, okRows.size());
            // verifyFrameSequence looks at *.png only; this listing takes in everything, so a
            // stray file of another kind among the copies fails too.
            const QStringList copies
                = QDir(videoFrames).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
            QCOMPARE(copies, frameNames(okRows.size()));
            verifyFrameSequence(videoFrames, okRows.size());
        }
        if (QFileInfo::exists(QDir(folder).absoluteFilePath(video))) {
            ++videos;
            QVERIFY(logs.contains(QStringLiteral("Video completed: %1").arg(nickname)));
            // A count of -1 from an unreadable video fails here as well, since the number of
            // accepted rows is never negative.
            QCOMPARE(videoFrameCount(QDir(folder).absoluteFilePath(video)), okRows.size());
        }
    }
    QCOMPARE(videos, expected.videos);

    // The progress bar ends full for a completed session.
    if (!expected.canceled) {
        // One step for each row, plus one for each datasource when videos are wanted: 31 rows of
        // one datasource with videos end at (32, 32). With no steps at all the maximum is still 1,
        // so the last report is (0, 1).
        const int total = rows.size() + (session.value("createVideos").toBool() ? sources.size() : 0);
        QCOMPARE(recorder.progress.last(), qMakePair(total, std::max(total, 1)));
    }
}

} // namespace SessionInvariants
