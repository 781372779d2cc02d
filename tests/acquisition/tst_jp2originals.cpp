/*
 * Runs whole acquisition sessions against a fake Helioviewer server and checks how JPEG 2000
 * originals are fetched, stored and recorded beside the PNG frames. A typical test starts an
 * AcquisitionController, waits through an EngineRecorder and then compares the log, manifest,
 * session.json, the files on disk and the requests the server saw. The resume tests go on from
 * there: they damage or stop a session, let analyzeResume() say what is lacking, and pass that
 * analysis to a second controller. All tests share one server, which init() puts back to a known
 * state.
 */
#include "acquisition/AcquisitionController.h"
#include "acquisition/EngineRecorder.h"
#include "acquisition/Jp2Original.h"
#include "acquisition/ManifestReader.h"
#include "acquisition/ResumeRecord.h"
#include "acquisition/SessionResume.h"
#include "support/FakeHelioviewerServer.h"
#include "support/FakeJp2.h"
#include "support/TestEnvironment.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QtTest>

using namespace EngineTest;

namespace {

const int sessionTimeoutMs = 60000;
// The frame folder inside the session, named after the source and the session's start. It fits
// only sessions of AIA 171 that begin at at(0), which is midnight of 1 January 2024.
const QString archive = QStringLiteral("AIA_171_20240101_000000");

// The path as the manifest states it, relative to the session folder: number 12 with "png" gives
// AIA_171_20240101_000000/frame_000012.png. The arg() calls fill the markers one after the other,
// so the folder name must not contain a marker such as %2 itself.
QString frameName(int number, const char *suffix)
{
    return QStringLiteral("%1/frame_%2.%3").arg(archive).arg(number, 6, 10, QLatin1Char('0')).arg(suffix);
}

QVector<ManifestRow> manifestRows(const QString &session)
{
    QVector<ManifestRow> rows;
    QString error;
    // A read error is only logged here, because QVERIFY cannot be used in a function that returns
    // a value. Tests that depend on a certain number of rows compare the size themselves.
    if (!readManifestRows(QDir(session).filePath("manifest.csv"), &rows, &error))
        qWarning("%s", qPrintable(error));
    return rows;
}

// The header of a kept original as the program reads it back.
QDateTime observedIn(const QString &file)
{
    // Each failure gives an invalid QDateTime, which then differs from the instant the test
    // expects, so the comparison fails without a separate error path.
    QFile device(file);
    if (!device.open(QIODevice::ReadOnly))
        return QDateTime();
    QByteArray xml;
    QString error;
    if (!readJp2XmlBox(&device, &xml, &error))
        return QDateTime();
    return jp2ObservationTime(xml, &error);
}

QStringList filesIn(const QString &folder, const QStringList &patterns)
{
    // Hidden files are included because the ".incoming*" names the tests look for begin with a
    // dot. Sorting by name lets the result be compared with a fixed list.
    return QDir(folder).entryList(patterns, QDir::Files | QDir::Hidden, QDir::Name);
}

// Returns void because QVERIFY and QCOMPARE leave the function by a plain return.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), qint64(bytes.size()));
}

// The folder as a killed process leaves it: no outcome for its last part, no session.json.
void makeInterrupted(const QString &session)
{
    ResumeRecord record;
    QString error;
    const QString path = QDir(session).filePath("resume.json");
    QVERIFY2(readResumeRecord(path, &record, &error), qPrintable(error));
    QVERIFY(!record.parts.isEmpty());
    // The last part is the one a kill would have cut off, so it alone loses its outcome. Earlier
    // parts keep theirs.
    record.parts.last().outcome.clear();
    QVERIFY2(writeResumeRecord(path, record, &error), qPrintable(error));
    QVERIFY(QFile::remove(QDir(session).filePath("session.json")));
}

} // namespace

class TestJp2Originals : public QObject {
    Q_OBJECT

private:
    FakeHelioviewerServer server;
    const SelectedSource aia171 = source(10, "AIA 171", "SDO/AIA/171");

    // A session of aia171 with originals switched on and a frame each 60 s. Both ends count: 240 s
    // give 5 frames, 120 s give 3, 60 s give 2. With the default of one request at a time, the
    // requests follow each other.
    AcquisitionSettings jp2Settings(int durationSeconds, int parallel = 1) const
    {
        AcquisitionSettings settings = settingsFor({ aia171 }, durationSeconds, 60);
        settings.keepJp2 = true;
        settings.parallelRequests = parallel;
        return settings;
    }

private slots:
    void initTestCase() { QVERIFY(server.listen()); }

    // Qt Test calls this before every test function and again before every data row. Faults have
    // to go because failedOriginals() leaves its own set, and the request list because tests count
    // requests from zero. Source 10 is removed and added anew so that its frames are the same each
    // time.
    void init()
    {
        server.clearFaults();
        server.clearRequests();
        server.removeSource(10);
        server.addSourceWithCadence(10, "AIA 171", at(0), 60, 10);
        configure(server);
    }

    // The fake service's endpoints speak like the real one: the file, its header alone, its errors.
    void serviceEndpoints()
    {
        const FakeFrame frame = server.frames(10).at(2);
        // Asks the server object directly, without a network connection. "getJP2Image?id=7" turns
        // into the endpoint getJP2Image, the path /getJP2Image/ and the query item id = 7.
        const auto answer = [this](const QString &query) {
            FakeRequest request;
            request.method = "GET";
            request.path = QStringLiteral("/%1/").arg(query.section('?', 0, 0));
            request.endpoint = query.section('?', 0, 0);
            const QString item = query.section('?', 1);
            // Without a "?" the query stays empty, which is how the request with no id further
            // down comes about.
            if (!item.isEmpty())
                request.query.append({ item.section('=', 0, 0), item.section('=', 1) });
            return server.archiveResponse(request);
        };
        const FakeResponse file = answer(QStringLiteral("getJP2Image?id=%1").arg(frame.imageId));
        QCOMPARE(file.status, 200);
        QCOMPARE(file.contentType, QByteArray("image/jp2"));
        // The length 12 is stated because the signature begins with zero bytes, which would end a
        // plain C string at once.
        QVERIFY(file.body.startsWith(QByteArray("\x00\x00\x00\x0CjP  \r\n\x87\n", 12)));
        const FakeResponse header = answer(QStringLiteral("getJP2Header?id=%1").arg(frame.imageId));
        QCOMPARE(header.status, 200);
        // The header endpoint must return exactly the XML that is embedded in the file, not a
        // second version of it.
        QVERIFY(file.body.contains(header.body));
        QString error;
        // The fake service dates its headers 350 ms after the frame's instant. That is within the
        // tolerance for originals, and it lets a test tell the header's time from the frame's.
        QCOMPARE(jp2ObservationTime(header.body, &error), frame.instant.addMSecs(350));
        // A well-formed id that matches no image is answered with 500 and an error object, while a
        // missing or non-numeric id, as in the last two checks, gives 400.
        const FakeResponse unknown = answer(QStringLiteral("getJP2Image?id=1"));
        QCOMPARE(unknown.status, 500);
        QCOMPARE(unknown.body, QByteArray("{\"error\":\"No image found with id 1.\",\"errno\":24}"));
        QCOMPARE(answer(QStringLiteral("getJP2Image")).status, 400);
        QCOMPARE(answer(QStringLiteral("getJP2Header?id=abc")).status, 400);
    }

    void keptBesideEachFrame_data()
    {
        QTest::addColumn<int>("parallel");
        QTest::newRow("one request at a time") << 1;
        QTest::newRow("four in flight") << 4;
    }

    void keptBesideEachFrame()
    {
        QFETCH(int, parallel);
        AcquisitionController engine(nullptr);
        // Attached before start(), so that the recorder is already listening when the session
        // begins to report.
        EngineRecorder recorder(&engine);
        QVERIFY(engine.start(jp2Settings(240, parallel)));
        QVERIFY(recorder.waitFinished(sessionTimeoutMs));
        QVERIFY(!recorder.canceled);
        QCOMPARE(statuses(recorder), QStringList({ "OK", "OK", "OK", "OK", "OK" }));
        QCOMPARE(recorder.linesStartingWith("WARNING"), 0);
        // One summary line for the whole session, not one per original. Without the option it is
        // absent, as notFetchedWithoutTheOption() checks.
        QCOMPARE(recorder.linesStartingWith("JPEG 2000 originals: "), 1);
        QVERIFY(rawLines(recorder.manifestFile()).value(0).endsWith(",RefPixelY,Jp2File"));

        const QVector<ManifestRow> rows = manifestRows(recorder.sessionDirectory);
        QCOMPARE(rows.size(), 5);
        const QVector<FakeFrame> frames = server.frames(10);
        // A set, because with four requests in flight they may reach the server in any order. Five
        // different ids found in it, together with the count of five requests below, mean that
        // each original was fetched exactly once.
        QSet<QString> asked;
        for (const FakeRequest &request : server.requests("getJP2Image"))
            asked.insert(request.item("id"));
        for (int i = 0; i < rows.size(); ++i) {
            const ManifestRow &row = rows.at(i);
            // Row and file numbers follow the frames' time order, even when the downloads finish
            // in another order. PNG and original share the number.
            QCOMPARE(row.file, frameName(i, "png"));
            QCOMPARE(row.jp2File, frameName(i, "jp2"));
            QVERIFY(asked.contains(QString::number(row.imageId)));
            // Its header is the one of the frame the row names.
            QCOMPARE(
                observedIn(QDir(recorder.sessionDirectory).filePath(row.jp2File)), frames.at(i).instant.addMSecs(350));
            // The row keeps the frame's own instant. The 350 ms found in the original's header
            // must not find their way into the manifest.
            QCOMPARE(row.actualUtc, frames.at(i).instant);
        }
        QCOMPARE(server.requestCount("getJP2Image"), 5);
        // The second pattern would also list files left under a temporary name, so equality proves
        // both that the originals are there and that nothing else was left behind.
        QCOMPARE(filesIn(recorder.sessionDirectory + "/" + archive, { "*.jp2", ".incoming*" }),
            QStringList({ "frame_000000.jp2", "frame_000001.jp2", "frame_000002.jp2", "frame_000003.jp2",
                "frame_000004.jp2" }));
        const QJsonObject session = readJson(recorder.sessionJsonFile());
        QCOMPARE(session.value("keepJp2Originals").toBool(), true);
        QCOMPARE(sourceRecord(session, 10).value("acceptedFrames").toInt(), 5);
    }

    void notFetchedWithoutTheOption()
    {
        AcquisitionController engine(nullptr);
        EngineRecorder recorder(&engine);
        QVERIFY(engine.start(settingsFor({ aia171 }, 120, 60)));
        QVERIFY(recorder.waitFinished(sessionTimeoutMs));
        QCOMPARE(statuses(recorder), QStringList({ "OK", "OK", "OK" }));
        QCOMPARE(server.requestCount("getJP2Image"), 0);
        QCOMPARE(recorder.linesStartingWith("JPEG 2000 originals: "), 0);
        for (const ManifestRow &row : manifestRows(recorder.sessionDirectory))
            QVERIFY(row.jp2File.isEmpty());
        QCOMPARE(filesIn(recorder.sessionDirectory + "/" + archive, { "*.jp2" }), QStringList());
        // The key is left out altogether when the option is off, not written as false.
        QVERIFY(!readJson(recorder.sessionJsonFile()).contains("keepJp2Originals"));
    }

    // An original that cannot be kept costs only itself: a warning, and the PNG frame counts.
    void failedOriginals_data()
    {
        QTest::addColumn<FakeResponse>("answer");
        QTest::addColumn<QString>("reason");
        QTest::newRow("not a JP2") << FakeResponse::garbage() << "not a JPEG 2000 file (no JP2 signature box)";
        // Status 200 is not enough: the content decides, and an error object has no JP2 signature.
        QTest::newRow("error object with status 200")
            << FakeResponse::json("{\"error\":\"Unable to read JPEG 2000 file.\",\"errno\":24}")
            << "not a JPEG 2000 file (no JP2 signature box)";
        FakeJp2::Header other;
        other.observedUtc = at(3600);
        // The expected reason stops at "T00:0" because the session has two frames, at 00:00 and
        // 00:01, and this one text must fit the warnings of both.
        QTest::newRow("header date of another frame") << FakeResponse::jp2(FakeJp2::file(other))
                                                      << "the JP2 header's DATE-OBS 2024-01-01T01:00:00.000Z is not "
                                                         "the frame time 2024-01-01T00:0";
        QTest::newRow("header not XML") << FakeResponse::jp2(FakeJp2::fileWithXml("<meta><fits><DATE-OBS>"))
                                        << "the JP2 header is no parsable XML";
        // For an HTTP error the reason is curl's message with the status. The service's own error
        // text does not appear in it.
        QTest::newRow("HTTP 500") << FakeResponse::runtimeError("No image found with id 5.", 24)
                                  << "curl: (22) The requested URL returned error: 500";
        QTest::newRow("HTTP 400") << FakeResponse::badRequest("Invalid value for id. Please specify an integer.")
                                  << "curl: (22) The requested URL returned error: 400";
    }

    void failedOriginals()
    {
        QFETCH(FakeResponse, answer);
        QFETCH(QString, reason);
        // The fault applies to each request to this endpoint until it is cleared, so both frames
        // of the 60 s session lose their original.
        server.setFault("getJP2Image", answer);
        AcquisitionController engine(nullptr);
        EngineRecorder recorder(&engine);
        QVERIFY(engine.start(jp2Settings(60)));
        QVERIFY(recorder.waitFinished(sessionTimeoutMs));
        QVERIFY(!recorder.canceled);
        QCOMPARE(statuses(recorder), QStringList({ "OK", "OK" }));
        // A lost original is logged as a warning and must not raise an error or change a frame's
        // status.
        QCOMPARE(recorder.linesStartingWith("ERROR"), 0);
        const QVector<FakeFrame> frames = server.frames(10);
        for (int i = 0; i < 2; ++i) {
            // The text is compared up to the reason and ends before the closing bracket, since
            // more detail may follow. With the imageId in it, each frame must have exactly one
            // warning of its own.
            const QString warning = QStringLiteral("WARNING AIA 171: JPEG 2000 original of imageId %1 not kept (%2")
                                        .arg(frames.at(i).imageId)
                                        .arg(reason);
            QCOMPARE(recorder.linesStartingWith(warning), 1);
        }
        // Taking the first match is possible because the loop above has already found a warning
        // for each frame.
        QVERIFY(recorder.logs.filter("not kept (").constFirst().endsWith("); the PNG frame counts."));
        for (const ManifestRow &row : manifestRows(recorder.sessionDirectory)) {
            // An empty cell tells a later reader that there is no original, while the PNG named in
            // the same row does exist.
            QVERIFY(row.jp2File.isEmpty());
            QVERIFY(QFileInfo(QDir(recorder.sessionDirectory).filePath(row.file)).isFile());
        }
        // Nothing of the refused answers stays behind.
        QCOMPARE(filesIn(recorder.sessionDirectory + "/" + archive, { "*.jp2", ".incoming*" }), QStringList());
        QCOMPARE(sourceRecord(readJson(recorder.sessionJsonFile()), 10).value("acceptedFrames").toInt(), 2);
    }

    // A resume fetches again what an interrupted session lacks, and the kept originals move with their frames.
    void resumeFetchesMissingOriginal_data()
    {
        QTest::addColumn<QByteArray>("replacement"); // empty: the file is removed
        QTest::addColumn<QString>("problem");
        QTest::newRow("missing") << QByteArray() << "the JPEG 2000 original is missing";
        QTest::newRow("not a JP2") << QByteArray("<html>502 Bad Gateway</html>")
                                   << "not a JPEG 2000 file (no JP2 signature box)";
        FakeJp2::Header other;
        // An hour off: the file is a perfectly valid JP2, so only comparing its date with the
        // frame time can expose it.
        other.observedUtc = at(3600);
        QTest::newRow("another frame's") << FakeJp2::file(other) << "the JP2 header's DATE-OBS 2024-01-01T01:00:00";
    }

    void resumeFetchesMissingOriginal()
    {
        QFETCH(QByteArray, replacement);
        QFETCH(QString, problem);
        QString session;
        {
            // Controller and recorder live in a block of their own, so both are gone before the
            // session folder is altered and a second controller takes it over.
            AcquisitionController engine(nullptr);
            EngineRecorder recorder(&engine);
            QVERIFY(engine.start(jp2Settings(120)));
            QVERIFY(recorder.waitFinished(sessionTimeoutMs));
            QCOMPARE(statuses(recorder), QStringList({ "OK", "OK", "OK" }));
            session = recorder.sessionDirectory;
        }
        makeInterrupted(session);
        // The middle one of three frames, so that the resume has to fit its result between two
        // rows that stay.
        const QString spoiled = QDir(session).filePath(frameName(1, "jp2"));
        if (replacement.isEmpty())
            QVERIFY(QFile::remove(spoiled));
        else
            writeBytes(spoiled, replacement);

        const ResumeAnalysis analysis = analyzeResume(session, false);
        QCOMPARE(analysis.status, ResumeAnalysis::Ready);
        QCOMPARE(analysis.missingOriginals, 1);
        // One lookup for the one spoiled frame; the other two are kept with their originals and
        // not asked for again.
        QCOMPARE(analysis.remainingLookups, qint64(1));
        QCOMPARE(analysis.notes.size(), 1);
        // The note quotes the same reason jp2OriginalProblem() gives, so the user learns why a
        // file is fetched again.
        QVERIFY2(analysis.notes.constFirst().contains(QStringLiteral("is missing or bad (%1").arg(problem)),
            qPrintable(analysis.notes.constFirst()));
        // Forgets the first session's three downloads; the count after the resume then covers the
        // resume alone.
        server.clearRequests();

        AcquisitionController again(nullptr);
        EngineRecorder resumed(&again);
        QString error;
        QCOMPARE(again.resume(analysis, false, &error), AcquisitionController::ResumeStart::Started);
        QVERIFY(resumed.waitFinished(sessionTimeoutMs));
        QVERIFY(!resumed.canceled);
        QCOMPARE(server.requestCount("getJP2Image"), 1);
        QCOMPARE(
            server.requests("getJP2Image").constFirst().item("id"), QString::number(server.frames(10).at(1).imageId));

        // Every frame has its sound original again, numbered in time order.
        const QVector<ManifestRow> rows = manifestRows(session);
        QCOMPARE(rows.size(), 3);
        for (int i = 0; i < rows.size(); ++i) {
            // The frame that was done again must stand at index 1, not at the end of the manifest
            // where a simple append would put it.
            QCOMPARE(rows.at(i).requestIndex, i);
            QCOMPARE(rows.at(i).status, ManifestStatus::Ok);
            QCOMPARE(rows.at(i).file, frameName(i, "png"));
            QCOMPARE(rows.at(i).jp2File, frameName(i, "jp2"));
            // Checked against the time in its own row, so an original that ended up beside the
            // wrong frame after renumbering would be noticed: neighbours are 60 s apart, far more
            // than the tolerance.
            const QString problemNow
                = jp2OriginalProblem(QDir(session).filePath(rows.at(i).jp2File), rows.at(i).actualUtc);
            QVERIFY2(problemNow.isEmpty(), qPrintable(problemNow));
        }
        // Also looks for files ending in .reorder, none of which may outlast the resume.
        QCOMPARE(filesIn(session + "/" + archive, { "*.jp2", ".incoming*", "*.reorder" }),
            QStringList({ "frame_000000.jp2", "frame_000001.jp2", "frame_000002.jp2" }));
        // A second analysis finds nothing left, so the resume has also put the session's records
        // in order and not just the file.
        QCOMPARE(analyzeResume(session, false).status, ResumeAnalysis::NothingToDo);
    }

    // A stop while originals are on their way: the accepted frames are written without them, nothing
    // half downloaded stays, and the resume brings them.
    void stopWhileOriginalsAreOnTheirWay()
    {
        // With no answer to come, the downloads are certain to be still open when stop() is
        // called, whatever the machine's speed.
        server.setNeverAnswer("getJP2Image");
        QString session;
        int keptFrames = 0;
        {
            AcquisitionController engine(nullptr);
            EngineRecorder recorder(&engine);
            // Set up before start() so that no request is missed. The spy stores the signal's
            // arguments, the first being the request.
            QSignalSpy received(&server, &FakeHelioviewerServer::requestReceived);
            QVERIFY(engine.start(jp2Settings(120)));
            const auto askedForOriginal = [&received] {
                for (const QList<QVariant> &arguments : qAsConst(received)) {
                    if (arguments.at(0).value<FakeRequest>().endpoint == QLatin1String("getJP2Image"))
                        return true;
                }
                return false;
            };
            // Waits until at least one original has been asked for. The macro keeps the event loop
            // running, which the server and the engine need to make progress.
            QTRY_VERIFY_WITH_TIMEOUT(askedForOriginal(), 20000);
            engine.stop();
            // Checked right after stop() with no waiting in between: the session must be finished,
            // and reported as such once, by the time the call returns.
            QCOMPARE(recorder.finishedCount, 1);
            QVERIFY(recorder.canceled);
            // An original given up because of the stop is not a failed one and gets no warning,
            // unlike those in failedOriginals().
            QCOMPARE(recorder.linesStartingWith("WARNING"), 0);
            session = recorder.sessionDirectory;
            const QVector<ManifestRow> rows = manifestRows(session);
            QVERIFY(!rows.isEmpty());
            ResumeRecord record;
            QString recordError;
            QVERIFY2(readResumeRecord(QDir(session).filePath("resume.json"), &record, &recordError),
                qPrintable(recordError));
            QVERIFY(!record.parts.isEmpty());
            const QVector<int> aborted = record.parts.constLast().abortedRequests;
            for (const ManifestRow &row : rows) {
                QVERIFY(row.jp2File.isEmpty());
                // A frame request still in flight at the stop gets a row the resume redoes.
                if (row.status != ManifestStatus::Ok) {
                    // The record has to list the index of such a row, because that list is how the
                    // resume knows the lookup was cut short rather than answered.
                    QVERIFY2(aborted.contains(row.requestIndex), qPrintable(QString::number(row.requestIndex)));
                    continue;
                }
                // How many frames were accepted before the stop depends on timing, so they are
                // counted here and compared with the analysis later.
                ++keptFrames;
                QVERIFY(QFileInfo(QDir(session).filePath(row.file)).isFile());
            }
            QCOMPARE(filesIn(session + "/" + archive, { "*.jp2", ".incoming*" }), QStringList());
        }
        // Lifts the silence set at the start of the test; otherwise the resumed downloads would
        // wait for answers as well.
        server.clearFaults();
        const ResumeAnalysis analysis = analyzeResume(session, false);
        QCOMPARE(analysis.status, ResumeAnalysis::Ready);
        // Each accepted frame lacks its original and counts once. Rows that were cut off are not
        // among them, as they are done again as a whole: with 2 accepted frames and 1 aborted, the
        // expected number is 2.
        QCOMPARE(analysis.missingOriginals, keptFrames);
        AcquisitionController again(nullptr);
        EngineRecorder resumed(&again);
        QString error;
        QCOMPARE(again.resume(analysis, false, &error), AcquisitionController::ResumeStart::Started);
        QVERIFY(resumed.waitFinished(sessionTimeoutMs));
        QVERIFY(!resumed.canceled);
        const QVector<ManifestRow> rows = manifestRows(session);
        // 120 s at 60 s again make three frames, no matter how many of them the stopped part had
        // reached.
        QCOMPARE(rows.size(), 3);
        for (int i = 0; i < rows.size(); ++i) {
            QCOMPARE(rows.at(i).jp2File, frameName(i, "jp2"));
            const QString problem
                = jp2OriginalProblem(QDir(session).filePath(rows.at(i).jp2File), rows.at(i).actualUtc);
            QVERIFY2(problem.isEmpty(), qPrintable(problem));
        }
    }

    // A manifest written before the column existed is read as it is, and a resume goes on below the new header.
    void olderManifestWithoutTheColumn()
    {
        QVector<ManifestRow> reference;
        QString error;
        QVERIFY2(
            readManifestRows(TestEnvironment::testDataPath("manifest-before-jp2/manifest.csv"), &reference, &error),
            qPrintable(error));
        QCOMPARE(reference.size(), 22);
        QCOMPARE(reference.constFirst().file, QStringLiteral("AIA_171_20240101_000000/frame_000000.png"));
        // In the current header RefPixelY comes directly before Jp2File, so it is the last column
        // of the older form. Reading it correctly shows that the shorter rows are not shifted.
        QCOMPARE(reference.constFirst().metadata.value("refPixelY").toDouble(), 2048.5);
        for (const ManifestRow &row : reference)
            QVERIFY(row.jp2File.isEmpty());

        QString session;
        {
            AcquisitionController engine(nullptr);
            EngineRecorder recorder(&engine);
            // Recorded without originals, so the Jp2File cells are empty and can be cut off below
            // without losing anything.
            QVERIFY(engine.start(settingsFor({ aia171 }, 120, 60)));
            QVERIFY(recorder.waitFinished(sessionTimeoutMs));
            QCOMPARE(statuses(recorder), QStringList({ "OK", "OK", "OK" }));
            session = recorder.sessionDirectory;
        }
        makeInterrupted(session);
        // Back to the older form, and the last lookup not yet written.
        QStringList lines = rawLines(QDir(session).filePath("manifest.csv"));
        // The header and three rows.
        QCOMPARE(lines.size(), 4);
        // Drops the row of frame 2, which leaves the header and two rows for the resume to build
        // on.
        lines.removeLast();
        QByteArray older;
        for (QString line : qAsConst(lines)) {
            // The last field must be the column's name or an empty quoted value. Neither contains
            // a comma, so cutting at the last comma removes exactly this column:
            // ",RefPixelY,Jp2File" becomes ",RefPixelY".
            QVERIFY(line.endsWith(",Jp2File") || line.endsWith(",\"\""));
            line.truncate(line.lastIndexOf(','));
            older += line.toUtf8() + '\n';
        }
        writeBytes(QDir(session).filePath("manifest.csv"), older);
        // Goes together with the dropped row: a lookup that was not yet written has no frame on
        // disk either.
        QVERIFY(QFile::remove(QDir(session).filePath(frameName(2, "png"))));

        const ResumeAnalysis analysis = analyzeResume(session, false);
        QCOMPARE(analysis.status, ResumeAnalysis::Ready);
        QCOMPARE(analysis.keptRows.size(), 2);
        // Adding rows below the old header would mix two column counts in one file, so the
        // analysis has to ask for the manifest to be written anew.
        QVERIFY(analysis.rewriteManifest);
        AcquisitionController again(nullptr);
        EngineRecorder resumed(&again);
        QCOMPARE(again.resume(analysis, false, &error), AcquisitionController::ResumeStart::Started);
        QVERIFY(resumed.waitFinished(sessionTimeoutMs));
        const QStringList after = rawLines(QDir(session).filePath("manifest.csv"));
        // The header, the two kept rows and the new one: the rewrite has neither lost nor doubled
        // a row, and the header now has the added column.
        QCOMPARE(after.size(), 4);
        QVERIFY(after.constFirst().endsWith(",RefPixelY,Jp2File"));
        const QVector<ManifestRow> rows = manifestRows(session);
        QCOMPARE(rows.size(), 3);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(rows.at(i).status, ManifestStatus::Ok);
            QCOMPARE(rows.at(i).file, frameName(i, "png"));
        }
    }
};

QTEST_MAIN(TestJp2Originals)
#include "tst_jp2originals.moc"
