/*
 * Checks how an interrupted session is judged before it is continued. The helpers build a session
 * folder on disk from a resume record, manifest rows and real encoded frames; a test then spoils
 * one thing in it and calls analyzeResume. The answer is Ready, NothingToDo or Refused, along with
 * the rows to keep, the files to delete or move and the lookups still to do. The analysis only
 * describes this work, so several tests also check that the folder is unchanged afterwards. Each
 * folder test uses its own temporary directory, and only constants are shared.
 */
#include "acquisition/ResumeRecord.h"
#include "acquisition/SessionRecords.h"
#include "acquisition/SessionResume.h"
#include "annotation/DifferenceImage.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Start of the session and base of the time grid: request n is due at t0 plus n minutes.
const QDateTime t0(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC);
const QString archive = QStringLiteral("AIA_171_20240101_000000");

// Describes a run with one source and the given number of requests, which was started and never
// finished.
ResumeRecord recordOf(int lookups)
{
    ResumeRecord record;
    record.settings.startUtc = t0;
    // The end time is itself a request, hence the minus one: six lookups span 300 seconds, at 0,
    // 60, 120, 180, 240 and 300.
    record.settings.endUtc = t0.addSecs(60 * (lookups - 1));
    record.settings.cadenceSeconds = 60;
    // Must match the 128 px of encodedFrame(), because kept frames are measured against the
    // recorded width.
    record.settings.imageWidth = 128;
    SelectedSource source;
    source.sourceId = 10;
    source.nickname = QStringLiteral("AIA 171");
    source.path = QStringLiteral("SDO/AIA/171");
    record.settings.sources.append(source);
    record.archiveNames.append(archive);
    record.planKnown = true;
    record.plannedLookups = lookups;
    PlanSourceRecord plan;
    plan.sourceId = 10;
    plan.mode = QStringLiteral("direct-dense-source");
    record.plan.append(plan);
    // No outcome or end time is set, as after a kill. Such a part is written out as interrupted,
    // which recordRoundTrip() checks.
    SessionPartRecord part;
    part.kind = QStringLiteral("start");
    part.startedUtc = t0;
    record.parts.append(part);
    return record;
}

// A negative frame means that the request produced no file. The frame number is separate from the
// request index because only accepted images are numbered: with request 1 rejected, request 2
// holds frame 1.
ManifestRow row(int index, const QString &status, int frame = -1)
{
    ManifestRow r;
    r.sourceId = 10;
    r.nickname = QStringLiteral("AIA 171");
    r.requestIndex = index;
    r.requestedUtc = t0.addSecs(60 * index);
    r.status = manifestStatusFromText(status);
    if (frame >= 0) {
        // The number is padded to six digits, so frame 2 becomes frame_000002.png.
        r.file = QStringLiteral("%1/frame_%2.png").arg(archive).arg(frame, 6, 10, QLatin1Char('0'));
        r.imageId = 100 + index;
        r.actualUtc = r.requestedUtc;
    }
    return r;
}

// Creates missing parent folders and replaces an existing file. A failed QVERIFY here returns from
// this helper only; the calling test carries on with the failure recorded.
void write(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A frame as the service renders it at the recorded width of 128 px.
QByteArray encodedFrame(const char *format = "PNG", const QSize &size = QSize(128, 128))
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(240, 160, 40));
    QByteArray bytes;
    // The image is encoded into memory, so a test can shorten the bytes or choose another format
    // before they reach a file.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// A session folder with its resume record, manifest rows and the frames the OK rows name.
void makeSession(const QString &dir, const ResumeRecord &record, const QVector<ManifestRow> &rows)
{
    QVERIFY(writeResumeRecord(QDir(dir).filePath("resume.json"), record));
    write(QDir(dir).filePath("manifest.csv"), manifestText(rows));
    // A file is written for each name a row carries, including the timestamped copy. Tests that
    // need a missing or damaged frame therefore change the folder after this call.
    for (const ManifestRow &r : rows) {
        if (!r.file.isEmpty())
            write(QDir(dir).filePath(r.file), encodedFrame());
        if (!r.videoFrame.isEmpty())
            write(QDir(dir).filePath(r.videoFrame), encodedFrame());
    }
}

// A file that cannot be opened gives the same empty result as an empty one.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestSessionResume : public QObject {
    Q_OBJECT

private slots:
    void recordRoundTrip()
    {
        ResumeRecord record = recordOf(5);
        // The values set from here on differ from what recordOf() supplies, so a field lost in the
        // JSON cannot be hidden by the helper's own value.
        record.plan[0].mode = QStringLiteral("quick-probe");
        record.plan[0].observedFrames = { t0.toSecsSinceEpoch(), t0.toSecsSinceEpoch() + 720 };
        record.plan[0].unknownWindows = { { t0.addSecs(3600), t0.addSecs(7200) } };
        record.parts[0].outcome = QStringLiteral("canceled");
        record.parts[0].endedUtc = t0.addSecs(30);
        record.parts[0].abortedRequests = { 3 };
        record.settings.keepFrames = false;
        record.settings.videoFormat = VideoFormat::WebM;
        record.settings.gifMaxWidth = 640;
        record.settings.differenceVideo = DifferenceMode::Running;
        record.settings.differenceStep = 3;
        record.settings.differenceLagSeconds = 600;
        record.settings.rotationLaw = RotationLaw::SnodgrassMagnetic;
        ResumeRecord back;
        QString error;
        QVERIFY2(resumeRecordFromObject(resumeRecordObject(record), &back, &error), qPrintable(error));
        QCOMPARE(back.settings.startUtc, record.settings.startUtc);
        QCOMPARE(back.settings.keepFrames, false);
        QCOMPARE(back.settings.videoFormat, VideoFormat::WebM);
        QCOMPARE(back.settings.gifMaxWidth, 640);
        QCOMPARE(back.settings.differenceVideo, DifferenceMode::Running);
        QCOMPARE(back.settings.differenceStep, 3);
        QCOMPARE(back.settings.differenceLagSeconds, 600);
        QCOMPARE(back.settings.rotationLaw, RotationLaw::SnodgrassMagnetic);
        QCOMPARE(back.archiveNames, record.archiveNames);
        QCOMPARE(back.plannedLookups, 5);
        QCOMPARE(back.plan.at(0).observedFrames, record.plan.at(0).observedFrames);
        QCOMPARE(back.plan.at(0).unknownWindows, record.plan.at(0).unknownWindows);
        QCOMPARE(back.parts.at(0).abortedRequests, QVector<int>({ 3 }));
        QCOMPARE(back.parts.at(0).outcome, QStringLiteral("canceled"));
        // A part without an outcome is saved as interrupted. A killed process cannot write its own
        // ending, so the record has to be right before the end is known.
        QCOMPARE(partObject(SessionPartRecord()).value("outcome").toString(), QStringLiteral("interrupted"));
    }

    // kind selects the change that analysis() makes to the folder. kept counts only for Ready
    // rows, since the test returns before using it otherwise. An empty message matches whatever
    // the analysis says.
    void analysis_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("retry");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("kept");
        QTest::addColumn<QString>("message");
        QTest::newRow("killed: rows kept, rest to do") << 0 << false << int(ResumeAnalysis::Ready) << 3 << "";
        QTest::newRow("failures kept without retry") << 1 << false << int(ResumeAnalysis::Ready) << 5 << "";
        QTest::newRow("failures dropped with retry") << 1 << true << int(ResumeAnalysis::Ready) << 3 << "";
        QTest::newRow("the stop's own failure dropped") << 2 << false << int(ResumeAnalysis::Ready) << 2 << "";
        QTest::newRow("completed") << 3 << false << int(ResumeAnalysis::NothingToDo) << 0 << "already completed";
        QTest::newRow("not a session") << 4 << false << int(ResumeAnalysis::Refused) << 0 << "not a resumable";
        QTest::newRow("written before resume existed, completed")
            << 5 << false << int(ResumeAnalysis::NothingToDo) << 0 << "already completed";
        QTest::newRow("unknown datasource") << 6 << false << int(ResumeAnalysis::Refused) << 0 << "did not select";
        QTest::newRow("two rows of one request") << 7 << false << int(ResumeAnalysis::Refused) << 0 << "two rows";
        QTest::newRow("frame of an OK row missing") << 8 << false << int(ResumeAnalysis::Refused) << 0 << "missing";
        QTest::newRow("frame numbers out of turn") << 9 << false << int(ResumeAnalysis::Refused) << 0 << "was due";
        QTest::newRow("rows without a plan") << 10 << false << int(ResumeAnalysis::Refused) << 0 << "no plan";
        QTest::newRow("request beyond the plan") << 11 << false << int(ResumeAnalysis::Refused) << 0 << "a plan of";
        QTest::newRow("unreadable record") << 12 << false << int(ResumeAnalysis::Refused) << 0 << "Cannot resume";
    }

    void analysis()
    {
        QFETCH(int, kind);
        QFETCH(bool, retry);
        QFETCH(int, status);
        QFETCH(int, kept);
        QFETCH(QString, message);
        QTemporaryDir temporary;
        const QString dir = temporary.path();
        ResumeRecord record = recordOf(6);
        // The base case: requests 0 to 2 are answered out of six, so three rows are kept and three
        // lookups remain. The two OK rows hold frames 0 and 1, without a gap for the rejected
        // request.
        QVector<ManifestRow> rows = { row(0, "OK", 0), row(1, "REJECTED_TIME"), row(2, "OK", 1) };
        switch (kind) {
        case 1:
            // With row 1 removed, requests 0, 2, 3, 4 and 5 have rows. Without retry all five stay
            // and only request 1 is left; with retry the two failures go as well, leaving three
            // kept and three to do.
            rows << row(3, "LOOKUP_ERROR") << row(4, "CORRUPT_IMAGE") << row(5, "OK", 2);
            rows.removeAt(1);
            break;
        case 2:
            // Request 3 failed because the run was being canceled, and the part lists it as
            // aborted. It is dropped even without retry, since the failure says nothing about the
            // image: two rows stay and four lookups remain.
            rows << row(3, "DOWNLOAD_ERROR");
            rows.removeAt(1);
            record.parts[0].outcome = QStringLiteral("canceled");
            record.parts[0].abortedRequests = { 3 };
            break;
        case 3:
            record.parts[0].outcome = QStringLiteral("completed");
            write(QDir(dir).filePath("session.json"), R"({"canceled": false})");
            break;
        case 6:
            // Source 99 is not among the selected sources, so the manifest does not belong to this
            // record.
            rows[1].sourceId = 99;
            break;
        case 7:
            // Request 2 already has a row, so it is unclear which of the two results holds.
            rows << row(2, "REJECTED_TIME");
            break;
        case 9:
            // This is the second OK row, so frame 1 was due, not 5. makeSession() still writes the
            // file under the wrong name, so the refusal comes from the numbering and not from a
            // missing file.
            rows[2].file = QStringLiteral("%1/frame_000005.png").arg(archive);
            break;
        case 10:
            record.planKnown = false;
            break;
        case 11:
            // A plan of six lookups allows the indexes 0 to 5, so 7 lies beyond it.
            rows << row(7, "REJECTED_TIME");
            break;
        default:
            break;
        }
        // These two kinds have no resume.json. What separates them is session.json: with canceled
        // false the session counts as completed, and without that file there is nothing to resume
        // from.
        if (kind == 4 || kind == 5) {
            write(QDir(dir).filePath("manifest.csv"), manifestText(rows));
            if (kind == 5)
                write(QDir(dir).filePath("session.json"), R"({"canceled": false})");
        } else {
            makeSession(dir, record, rows);
        }
        // Removed only after makeSession() has written it, so the row still names a frame that is
        // gone.
        if (kind == 8)
            QFile::remove(QDir(dir).filePath(rows.at(2).file));
        if (kind == 12)
            write(QDir(dir).filePath("resume.json"), "{ not json");
        // A frame a kill cut short, and a video a kill left half written.
        write(QDir(dir).filePath(archive + "/frame_000009.png"), "cut");
        // No manifest row names this video or frame 9, which is what makes them leftovers for a
        // Ready session.
        write(QDir(dir).filePath(archive + "/" + archive + ".mp4"), "half");

        // Taken after all changes to the folder and just before the call, so the comparison
        // afterwards covers the analysis alone.
        const QByteArray manifestBefore = [&] {
            QFile f(QDir(dir).filePath("manifest.csv"));
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        const ResumeAnalysis analysis = analyzeResume(dir, retry);
        QCOMPARE(int(analysis.status), status);
        QVERIFY2(analysis.message.contains(message), qPrintable(analysis.message));
        // Analysing never changes the folder.
        QFile after(QDir(dir).filePath("manifest.csv"));
        QVERIFY(after.open(QIODevice::ReadOnly));
        QCOMPARE(after.readAll(), manifestBefore);
        QVERIFY(QFileInfo::exists(QDir(dir).filePath(archive + "/frame_000009.png")));
        // Refused and completed sessions have no list of work to check.
        if (status != int(ResumeAnalysis::Ready))
            return;
        QCOMPARE(analysis.keptRows.size(), kept);
        // Only dropped rows call for a rewrite here; otherwise new rows can be appended to the
        // manifest as it stands.
        QCOMPARE(analysis.rewriteManifest, analysis.droppedRows > 0);
        // A kept row counts as done whatever its status. In the five-row case this gives 6 - 5 =
        // 1.
        QCOMPARE(analysis.remainingLookups, qint64(6 - kept));
        QVERIFY(analysis.staleFiles.contains(QDir(dir).filePath(archive + "/frame_000009.png")));
        QVERIFY(analysis.staleFiles.contains(QDir(dir).filePath(archive + "/" + archive + ".mp4")));
        // Files named by kept rows must stay out of the list, or the resume would delete its own
        // frames.
        QVERIFY(!analysis.staleFiles.contains(QDir(dir).filePath(archive + "/frame_000000.png")));
    }

    // What a power loss leaves: NUL bytes where the last rows were to be. They are cut off and the
    // manifest rewritten before anything is appended; NUL bytes with rows after them are refused.
    void nulTailOfTheManifest_data()
    {
        QTest::addColumn<QByteArray>("tail");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("kept");
        QTest::newRow("NUL bytes after the last row") << QByteArray(300, '\0') << int(ResumeAnalysis::Ready) << 3;
        // The row was cut inside its timestamp. It goes together with the NUL bytes, and request 3
        // is looked up again.
        QTest::newRow("NUL bytes over half a row")
            << QByteArray("10,\"AIA 171\",3,\"2024-01") + QByteArray(40, '\0') << int(ResumeAnalysis::Ready) << 3;
        // manifestText({}) is the header alone, so cutting off its length leaves a bare row to
        // follow the NUL bytes. A row after the gap means that the damage is not just an
        // unfinished end.
        QTest::newRow("NUL bytes with a row after them")
            << QByteArray(40, '\0') + manifestText({ row(3, "REJECTED_TIME") }).mid(manifestText({}).size())
            << int(ResumeAnalysis::Refused) << 0;
    }

    void nulTailOfTheManifest()
    {
        QFETCH(QByteArray, tail);
        QFETCH(int, status);
        QFETCH(int, kept);
        QTemporaryDir temporary;
        const QString dir = temporary.path();
        makeSession(dir, recordOf(6), { row(0, "OK", 0), row(1, "REJECTED_TIME"), row(2, "OK", 1) });
        const QString manifest = QDir(dir).filePath("manifest.csv");
        write(manifest, readAll(manifest) + tail);
        const QByteArray before = readAll(manifest);

        const ResumeAnalysis analysis = analyzeResume(dir, false);
        QCOMPARE(int(analysis.status), status);
        QCOMPARE(readAll(manifest), before);
        if (status == int(ResumeAnalysis::Refused)) {
            QVERIFY2(analysis.message.contains("line 5 of manifest.csv holds NUL bytes"), qPrintable(analysis.message));
            return;
        }
        QCOMPARE(analysis.keptRows.size(), kept);
        // All three rows are kept, yet a rewrite is still needed: appending to the old file would
        // put new rows behind the NUL bytes, the very state that is refused.
        QVERIFY(analysis.rewriteManifest);
        QVERIFY(!manifestText(analysis.keptRows).contains('\0'));
        QCOMPARE(analysis.remainingLookups, qint64(3));
    }

    // A kept frame must be a sound PNG before it enters a video again; one that is not is removed,
    // its request looked up again, and the kept frames after it take the freed numbers.
    void damagedKeptFramesAreRedone_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("copy"); // the timestamped copy is damaged, not the original
        QTest::addColumn<QString>("problem");
        QTest::newRow("random bytes") << QByteArray(5000, 'x') << false << "does not decode as a PNG";
        QTest::newRow("JPEG data") << encodedFrame("JPG") << false << "the file is JPEG data, not a PNG";
        // Keeps the PNG signature, so looking at the first bytes would not reveal the damage; the
        // image has to be decoded. The full encoding must be longer than 200 bytes for the cut to
        // matter.
        QTest::newRow("cut PNG") << encodedFrame().left(200) << false << "does not decode as a PNG";
        // Decodes without error, so only its size against the recorded 128 px gives it away.
        QTest::newRow("1 x 1 PNG") << encodedFrame("PNG", QSize(1, 1)) << false << "far smaller";
        QTest::newRow("damaged timestamped copy") << QByteArray(100, 'y') << true << "its timestamped copy";
        // The control case: replacing a frame with an equally sound one must change nothing.
        QTest::newRow("sound PNG") << encodedFrame() << false << "";
    }

    void damagedKeptFramesAreRedone()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, copy);
        QFETCH(QString, problem);
        QTemporaryDir temporary;
        const QString dir = temporary.path();
        // Requests 0, 1 and 3 hold frames 0, 1 and 2. The damaged frame sits in the middle, so one
        // frame keeps its number and a later one has to move.
        QVector<ManifestRow> rows = { row(0, "OK", 0), row(1, "OK", 1), row(2, "REJECTED_TIME"), row(3, "OK", 2) };
        for (ManifestRow &r : rows) {
            if (!r.file.isEmpty())
                r.videoFrame = QString(r.file).replace("/frame_", "/video_frames/frame_");
        }
        makeSession(dir, recordOf(6), rows);
        write(QDir(dir).filePath(copy ? rows.at(1).videoFrame : rows.at(1).file), bytes);

        // The third argument is left at its default, which has the kept frames decoded. The last
        // check of this test passes false and gets all four rows back, damaged frame included.
        const ResumeAnalysis analysis = analyzeResume(dir, false);
        QCOMPARE(int(analysis.status), int(ResumeAnalysis::Ready));
        if (problem.isEmpty()) {
            QCOMPARE(analysis.keptRows.size(), 4);
            QCOMPARE(analysis.damagedFrames, 0);
            QVERIFY(analysis.movedFrames.isEmpty());
            QVERIFY(!analysis.rewriteManifest);
            return;
        }
        QCOMPARE(analysis.damagedFrames, 1);
        QCOMPARE(analysis.droppedRows, 1);
        QVERIFY(analysis.rewriteManifest);
        // Requests 1, 4 and 5 are left: the damaged one and the two that were never answered.
        QCOMPARE(analysis.remainingLookups, qint64(3));
        QCOMPARE(analysis.notes.size(), 1);
        QVERIFY2(analysis.notes.at(0).startsWith("WARNING AIA 171: kept frame " + archive
                     + "/frame_000001.png of "
                       "request 1 is damaged ("),
            qPrintable(analysis.notes.at(0)));
        QVERIFY2(analysis.notes.at(0).contains(problem), qPrintable(analysis.notes.at(0)));
        // Both files of the request go, even if only one is damaged. Their paths are also the
        // targets of the moves below, so stale files have to be deleted before frames are moved;
        // the other order would delete the moved frames.
        QVERIFY(analysis.staleFiles.contains(QDir(dir).filePath(rows.at(1).file)));
        QVERIFY(analysis.staleFiles.contains(QDir(dir).filePath(rows.at(1).videoFrame)));
        // Request 3 keeps its frame under the number request 1 leaves free.
        QCOMPARE(analysis.keptRows.size(), 3);
        QCOMPARE(analysis.keptRows.at(2).requestIndex, 3);
        QCOMPARE(analysis.keptRows.at(2).file, rows.at(1).file);
        QCOMPARE(analysis.keptRows.at(2).videoFrame, rows.at(1).videoFrame);
        // Each pair runs from the old path to the new one, original first and timestamped copy
        // second. The comparison fixes this order too.
        const QVector<QPair<QString, QString>> moves
            = { { QDir(dir).filePath(rows.at(3).file), QDir(dir).filePath(rows.at(1).file) },
                  { QDir(dir).filePath(rows.at(3).videoFrame), QDir(dir).filePath(rows.at(1).videoFrame) } };
        QCOMPARE(analysis.movedFrames, moves);
        // A quick look, as the window's note about the newest session takes it, decodes nothing.
        QCOMPARE(analyzeResume(dir, false, false).keptRows.size(), 4);
    }

    void recordsLeadingOutsideAreRefused_data()
    {
        QTest::addColumn<QString>("trap");
        QTest::newRow("datasource folder named with ..") << "name";
        QTest::newRow("datasource folder is a link") << "folder";
        QTest::newRow("manifest is a link") << "manifest";
    }

    void recordsLeadingOutsideAreRefused()
    {
        QFETCH(QString, trap);
        QTemporaryDir temporary;
        const QString dir = QDir(temporary.path()).filePath("session");
        const QString elsewhere = QDir(temporary.path()).filePath("elsewhere");
        // Someone else's files, which a resume would otherwise count as leftovers and delete.
        write(QDir(elsewhere).filePath("frame_000009.png"), "theirs");
        write(QDir(elsewhere).filePath("manifest.csv"), "theirs");

        ResumeRecord record = recordOf(6);
        QVector<ManifestRow> rows = { row(0, "REJECTED_TIME") };
        // Seen from the session folder, this name resolves to the neighbouring folder created
        // above.
        if (trap == "name")
            record.archiveNames[0] = QStringLiteral("../elsewhere");
        QVERIFY(QDir().mkpath(dir));
        // The only row is a rejected one and names no file, so the archive folder is not created
        // and its path stays free for the link below.
        makeSession(dir, record, rows);
        if (trap == "folder")
            QVERIFY(QFile::link(elsewhere, QDir(dir).filePath(archive)));
        if (trap == "manifest") {
            // The target gets valid rows first, so the refusal must come from the link and not
            // from unreadable content. The session's own manifest has to be removed because
            // QFile::link does not replace an existing file.
            write(QDir(elsewhere).filePath("manifest.csv"), manifestText(rows));
            QVERIFY(QFile::remove(QDir(dir).filePath("manifest.csv")));
            QVERIFY(QFile::link(QDir(elsewhere).filePath("manifest.csv"), QDir(dir).filePath("manifest.csv")));
        }

        const ResumeAnalysis analysis = analyzeResume(dir, true);
        QCOMPARE(int(analysis.status), int(ResumeAnalysis::Refused));
        QVERIFY2(analysis.message.contains("Nothing was changed"), qPrintable(analysis.message));
        // A refusal must carry no deletion list, so a caller that acted on it regardless would
        // still remove nothing.
        QVERIFY(analysis.staleFiles.isEmpty());
        QVERIFY(QFileInfo::exists(QDir(elsewhere).filePath("frame_000009.png")));
    }
};

// QImage can encode and decode without a GUI application, so these tests also run without a
// display.
QTEST_GUILESS_MAIN(TestSessionResume)
#include "tst_sessionresume.moc"
