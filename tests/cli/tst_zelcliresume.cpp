/*
 * Runs the command-line program as a child process against a local fake server, cuts its sessions
 * short or damages their records, resumes them and checks what is left in the session folder. One
 * uninterrupted session, acquired before the tests start, is the measure for manifest, frame bytes
 * and video lengths. The tests share that reference and the one server, while each takes a program
 * folder of its own because the session name is the same throughout. Counts of requests mean
 * something only after the log has been cleared behind a killed run, so the usual order is:
 * acquire and kill, let the server settle, resume, compare.
 */
#include "acquisition/ResumeRecord.h"
#include "acquisition/SessionResume.h"
#include "cli/CliProcess.h"
#include "support/FakeHelioviewerServer.h"
#include "support/TestEnvironment.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QtTest>

#include <csignal>
#include <functional>
#include <memory>
#include <unistd.h>

namespace {

// Must agree with --start in acquireArguments: the frame times offered by the fake server are
// counted from here.
const QDateTime dayStart(QDate(2024, 5, 1), QTime(0, 0), Qt::UTC);
// Start and end of the window joined by two underscores. The tests look for the session under this
// name in the out folder, so it has to change together with the dates in acquireArguments.
const QString sessionName = QStringLiteral("20240501_000000__20240502_000000");
// The order matters: index 0 is used below wherever a check concerns AIA 171 alone.
const QStringList archives = { QStringLiteral("AIA_171_20240501_000000"), QStringLiteral("LASCO_C2_20240501_000000") };

// What two runs must agree on: the manifest, the bytes of every frame, and the frames of each video.
struct SessionContent {
    // Stays empty when manifest.csv cannot be opened.
    QByteArray manifest;
    QMap<QString, QByteArray> frames; // relative path -> SHA-1
    QMap<QString, int> videoFrames; // archive name -> frames read back by ffprobe
};

// Has ffprobe read the whole stream and count its frames, so a video cut short gives a smaller
// number. The result is -1 without a file and -2 without a finished probe, both distinct from a
// real count; output that is no number becomes 0.
int videoFrameCount(const QString &file)
{
    if (!QFileInfo(file).isFile())
        return -1;
    QProcess probe;
    probe.start(TestEnvironment::ffprobe(),
        { "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries", "stream=nb_read_frames", "-of",
            "csv=p=0", file });
    // False covers a probe that runs past 30 seconds as well as one that could not be started.
    if (!probe.waitForFinished(30000))
        return -2;
    return QString::fromUtf8(probe.readAllStandardOutput()).trimmed().toInt();
}

// Reads everything from disk at the time of the call, so a snapshot has to be taken before the run
// whose effect is to be measured. Frame paths are kept relative to the session, which lets
// sessions in different folders compare equal.
SessionContent contentOf(const QString &sessionDir)
{
    SessionContent content;
    QFile manifest(QDir(sessionDir).absoluteFilePath("manifest.csv"));
    if (manifest.open(QIODevice::ReadOnly))
        content.manifest = manifest.readAll();
    // The iterator promises no order; the map sorts by path, so two snapshots compare the same
    // however the files were listed.
    QDirIterator it(sessionDir, { "frame_*.png" }, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly))
            content.frames.insert(QDir(sessionDir).relativeFilePath(file.fileName()),
                QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha1));
    }
    // Each archive gets an entry even when it has no video: the -1 then shows up as a difference
    // from the reference.
    for (const QString &archive : archives)
        content.videoFrames.insert(
            archive, videoFrameCount(QDir(sessionDir).absoluteFilePath(archive + "/" + archive + ".mp4")));
    return content;
}

// An absent file and one that is not valid JSON both give an empty object, which the tests use to
// tell that no session.json was written.
QJsonObject sessionRecord(const QString &sessionDir)
{
    QFile file(QDir(sessionDir).absoluteFilePath("session.json"));
    return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
}

// The OK rows' image ids of a manifest.
QSet<QString> acceptedIds(const QByteArray &manifest)
{
    // A set, so an image accepted in two rows counts once.
    QSet<QString> ids;
    const QList<QByteArray> lines = manifest.split('\n');
    for (const QByteArray &line : lines) {
        // Splits at each comma without regard to quotes, so the indexes 7 (id) and 10 (status)
        // hold as long as no earlier column has a comma in its text.
        const QList<QByteArray> fields = line.split(',');
        // The size check drops the empty piece behind the last newline and a row cut off before
        // its status.
        if (fields.size() > 10 && fields.at(10) == "OK")
            ids.insert(QString::fromLatin1(fields.at(7)));
    }
    return ids;
}

// Stops at the first failure and returns false, leaving what was copied so far.
bool copyFolder(const QString &from, const QString &to)
{
    // Without QDir::Hidden in the filter, names that begin with a dot are passed over, so a lock
    // file of the killed session does not go into the copy.
    QDirIterator it(from, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    if (!QDir().mkpath(to))
        return false;
    while (it.hasNext()) {
        const QString path = it.next();
        const QString target = QDir(to).absoluteFilePath(QDir(from).relativeFilePath(path));
        // QFile::copy neither makes the parent folder nor replaces a file already there, so a
        // folder has to be created before its files are copied.
        if (it.fileInfo().isDir()) {
            if (!QDir().mkpath(target))
                return false;
        } else if (!QFile::copy(path, target)) {
            return false;
        }
    }
    return true;
}

} // namespace

// Sessions of zel-cli interrupted by a signal, a kill or a power cut, then resumed, against the
// fake server with the real curl and ffmpeg: the result must be the session run without a break.
class TestZelCliResume : public QObject {
    Q_OBJECT

private:
    // Serves all child processes of the test run; its address reaches them through the ini that
    // newPortable writes.
    FakeHelioviewerServer server;
    // Filled once in initTestCase and only read afterwards.
    SessionContent reference;
    // Number of distinct images accepted in the reference; also the upper bound for the random
    // kill point.
    int referenceOk = 0;

    // Writes the ini with the server's address and copies the stored source catalogue into the sys
    // folder, both before the program first runs. The caller owns the result and has to keep it
    // for as long as it uses the session in it.
    std::unique_ptr<CliPortable> newPortable()
    {
        auto portable = std::make_unique<CliPortable>();
        portable->writeIni(server.baseUrl());
        QFile catalog(TestEnvironment::testDataPath("helioviewer-catalog.json"));
        QFile cache(portable->path("sys/helioviewer_sources.json"));
        if (catalog.open(QIODevice::ReadOnly) && cache.open(QIODevice::WriteOnly))
            cache.write(catalog.readAll());
        return portable;
    }

    // A day at 1200 s is 86400 / 1200 = 72 steps, or 73 instants with both ends. Extra options go
    // to the end, behind the fixed ones.
    static QStringList acquireArguments(const QStringList &extra = {})
    {
        return QStringList { "acquire", "--start", "2024-05-01T00:00:00Z", "--end", "2024-05-02T00:00:00Z", "--source",
            "AIA 171,LASCO C2", "--cadence", "1200", "--width", "128", "--fps", "10" }
        + extra;
    }

    // Runs acquire in a session of its own, so that a kill takes curl and ffmpeg with it (a power
    // cut), and kills the group once a line of standard output satisfies the condition.
    static void acquireUntil(const CliPortable &portable, const std::function<bool(const QString &)> &condition,
        int signalNumber, bool wholeGroup, const QStringList &extra = {})
    {
        QProcess process;
        // setsid makes the program the leader of a new process group whose number is its own
        // process id. Without it a signal to the group could not be aimed at the program and its
        // children alone.
        portable.start(&process, acquireArguments(extra), QStringLiteral("setsid"));
        // Output arrives in pieces that need not end at a line break; the unfinished rest waits
        // here for the next piece.
        QString pending;
        bool sent = false;
        QObject::connect(&process, &QProcess::readyReadStandardOutput, [&] {
            pending += QString::fromUtf8(process.readAllStandardOutput());
            int end;
            // The check of sent comes first, so lines that arrive in the same piece behind the
            // matching one are no longer shown to the condition, and the signal goes out once.
            while (!sent && (end = pending.indexOf('\n')) >= 0) {
                const QString line = pending.left(end);
                pending.remove(0, end + 1);
                // The condition sees each complete line once and in order, which lets callers
                // count inside it with ++seen.
                if (condition(line)) {
                    // A negative number addresses the group: for process 4321, kill(-4321) reaches
                    // the program, curl and ffmpeg, while kill(4321) reaches the program alone.
                    const pid_t pid = static_cast<pid_t>(process.processId());
                    ::kill(wholeGroup ? -pid : pid, signalNumber);
                    sent = true;
                }
            }
        });
        const CliRun run = CliPortable::finish(&process, 120000);
        // A failed check leaves this helper, not the test that called it: the test is marked as
        // failed but its next lines still run.
        QVERIFY2(run.finished, qPrintable(run.err));
        QVERIFY2(sent, "the session ended before the interruption");
        // SIGKILL cannot be caught, so Qt reports a crash. A program stopped by SIGINT ends by
        // itself with the shell's convention of 128 plus the signal number, 128 + 2 = 130.
        if (wholeGroup) {
            QCOMPARE(run.exitStatus, QProcess::CrashExit);
        } else {
            QCOMPARE(run.exitCode, 130);
        }
    }

    // A request that a killed curl had already sent still reaches the server afterwards; let those
    // arrive before the log is cleared, so the resume's own requests are all that is counted.
    void clearRequestsOnceSettled()
    {
        // No count is negative, so the first comparison differs and at least one wait takes place.
        int seen = -1;
        // Ends once the count has stood still for one wait. With 41 requests that grow to 43
        // during the first wait, the second round notes 43, finds 43 again and the loop stops.
        // Fifty rounds of 150 ms bound it to about 7.5 seconds.
        for (int round = 0; round < 50 && seen != server.requestCount(); ++round) {
            seen = server.requestCount();
            // Keeps this thread's event loop running during the wait, which a plain sleep would
            // not.
            QTest::qWait(150);
        }
        server.clearRequests();
    }

    // Returns when the program has ended. A test that needs two programs at the same time starts
    // its own QProcess instead.
    static CliRun resume(const CliPortable &portable, const QStringList &extra = {})
    {
        return portable.run(QStringList { "resume", portable.path("out/" + sessionName) } + extra);
    }

    // The manifest is compared as text so that a failure shows readable rows. Names come before
    // hashes, which tells a missing or surplus frame from one with other bytes. Videos are
    // compared by their number of frames, not by their bytes.
    void compareWithReference(const QString &sessionDir)
    {
        const SessionContent content = contentOf(sessionDir);
        QCOMPARE(QString::fromUtf8(content.manifest), QString::fromUtf8(reference.manifest));
        QCOMPARE(content.frames.keys(), reference.frames.keys());
        QCOMPARE(content.frames, reference.frames);
        QCOMPARE(content.videoFrames, reference.videoFrames);
    }

private slots:
    // Qt Test calls this once before the tests. A failure here means there is no reference, and
    // the tests are not run.
    void initTestCase()
    {
        // Signal spies and queued connections carry arguments as meta types, so the type has to be
        // known at run time.
        qRegisterMetaType<QProcess::ExitStatus>();
        // AIA 171 every minute but for two hours without frames (REJECTED_TIME); LASCO C2 every
        // 40 minutes, sparser than the 20 asked for, so its plan comes from the probe's frames.
        QVector<QDateTime> aia;
        // Runs from five minutes before the window to five after it, so the first and the last
        // instant have frames on both sides. The 7 seconds keep frames off the instants asked for:
        // for 00:20:00 the nearest is 00:20:07, the one before it being 53 s away.
        for (int minute = -5; minute <= 24 * 60 + 5; ++minute) {
            // Drops the minutes 360 to 480, both included. The last frame before the gap is
            // 05:59:07 and the first after it 08:01:07, so a lookup for 07:00 finds nothing nearer
            // than almost 61 minutes.
            if (minute < 6 * 60 || minute > 8 * 60)
                aia << dayStart.addSecs(minute * 60 + 7);
        }
        // The source number 10 is what AIA rows of the manifest begin with and what the fault
        // handlers below look for.
        server.addSource(10, "AIA 171", aia, FakeImageGeometry::aia());
        server.addSourceWithCadence(4, "LASCO C2", dayStart.addSecs(300), 2400, 40, FakeImageGeometry::lascoC2());
        QVERIFY(server.listen());

        // This folder goes away with the function; what later tests need is copied into reference.
        auto portable = newPortable();
        const CliRun run = portable->run(acquireArguments());
        QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
        reference = contentOf(portable->path("out/" + sessionName));
        referenceOk = acceptedIds(reference.manifest).size();
        // The tests below stop their runs after at most 30 counted frames; more than 40 leaves
        // work for the resume to do.
        QVERIFY(referenceOk > 40);
        // The run above ended with exit code 0, so a lookup rejected for its time is an ordinary
        // result and not an error.
        QVERIFY(reference.manifest.contains(",REJECTED_TIME,"));
        // Ties the two measures together: each accepted frame is in one of the two videos. A
        // missing video would add -1 and break the sum.
        QCOMPARE(
            reference.videoFrames.value(archives.at(0)) + reference.videoFrames.value(archives.at(1)), referenceOk);
    }

    // Qt Test calls this before each test and again before each data row.
    void init()
    {
        // Handlers hold references to local variables of the test that set them. One left behind
        // by a test that ended early has to go before the wait below lets further requests in.
        server.setHandler({});
        clearRequestsOnceSettled();
    }

    void killedAtARandomPoint()
    {
        // The seed is printed so that a failing kill point can be repeated: the same seed gives
        // the same number in the next line.
        const quint32 seed = QRandomGenerator::global()->generate();
        // bounded(n) yields 0 to n - 1. With 60 accepted frames that is 1 + (0 to 58), thus 1 to
        // 59: at least one frame is there before the kill and at least one is still to come.
        const int okLines = 1 + int(QRandomGenerator(seed).bounded(quint32(referenceOk - 1)));
        qInfo("killed after %d accepted frames (seed %u)", okLines, seed);
        auto portable = newPortable();
        int seen = 0;
        // The text is checked before the counter is raised, so lines other than accepted frames do
        // not count.
        acquireUntil(
            *portable, [&](const QString &line) { return line.contains("] OK ") && ++seen == okLines; }, SIGKILL, true);
        const QString sessionDir = portable->path("out/" + sessionName);
        // The record of a finished session must not exist after a kill; the resume then has to
        // work from the manifest and resume.json.
        QVERIFY(!QFileInfo::exists(QDir(sessionDir).filePath("session.json")));
        QFile cut(QDir(sessionDir).filePath("manifest.csv"));
        QVERIFY(cut.open(QIODevice::ReadOnly));
        // Read before the resume adds its own rows. The set can be larger than okLines, since the
        // program runs on until the signal reaches it.
        const QSet<QString> acceptedBefore = acceptedIds(cut.readAll());

        clearRequestsOnceSettled();
        const CliRun run = resume(*portable);
        QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
        compareWithReference(sessionDir);
        // No image accepted before the kill is downloaded again.
        for (const FakeRequest &request : server.requests("downloadImage"))
            QVERIFY2(!acceptedBefore.contains(request.item("id")), qPrintable(request.item("id")));

        const QJsonArray history = sessionRecord(sessionDir).value("history").toArray();
        // The killed run wrote no outcome itself, yet it has to appear as a part of its own, ahead
        // of the resume.
        QCOMPARE(history.size(), 2);
        QCOMPARE(history.at(0).toObject().value("outcome").toString(), QStringLiteral("interrupted"));
        QCOMPARE(history.at(1).toObject().value("kind").toString(), QStringLiteral("resume"));
        QCOMPARE(history.at(1).toObject().value("outcome").toString(), QStringLiteral("completed"));
    }

    void killedMidDownload()
    {
        // The 20th download sends part of its PNG and then nothing: the frame file is half there.
        int downloads = 0;
        // Returning nullopt leaves the request to the server's normal answer. The counter rises
        // for downloads alone and equals 20 once, so the 21st is answered normally again.
        server.setHandler([&downloads](const FakeRequest &request) -> std::optional<FakeResponse> {
            if (request.endpoint == QLatin1String("downloadImage") && ++downloads == 20)
                return FakeResponse::archive().stallingAfter(200);
            return std::nullopt;
        });
        auto portable = newPortable();
        const QString sessionDir = portable->path("out/" + sessionName);
        QProcess process;
        portable->start(&process, acquireArguments(), QStringLiteral("setsid"));
        // Waits for the request to reach the server, not for a line of output: the stalled frame
        // never gets an OK line.
        QTRY_VERIFY_WITH_TIMEOUT(downloads >= 20, 60000);
        // Leaves the 200 bytes time to arrive before the group is killed.
        QTest::qWait(300);
        ::kill(-static_cast<pid_t>(process.processId()), SIGKILL);
        CliPortable::finish(&process, 30000);
        // curl keeps the first bytes of a body in its buffer, so the cut file is often not on disk
        // yet; a power cut a moment later leaves it half written, as this one is.
        QFile manifest(QDir(sessionDir).filePath("manifest.csv"));
        QVERIFY(manifest.open(QIODevice::ReadOnly));
        // Frames are numbered from zero in the order they are accepted, so the count of accepted
        // AIA rows is the number of the frame that was being fetched. With 19 such rows it is
        // frame_000019.png, padded to six digits.
        int aiaFrames = 0;
        const QByteArray rows = manifest.readAll();
        const QSet<QString> acceptedBefore = acceptedIds(rows);
        for (const QByteArray &line : rows.split('\n'))
            aiaFrames += line.startsWith("10,") && line.contains(",OK,") ? 1 : 0;
        manifest.close();
        QFile partial(
            QDir(sessionDir)
                .filePath(
                    QStringLiteral("%1/frame_%2.png").arg(archives.at(0)).arg(aiaFrames, 6, 10, QLatin1Char('0'))));
        // Made by hand when the kill came before the file did. The PNG signature alone puts the
        // name in place without an image that could be read.
        if (!partial.exists()) {
            QVERIFY(partial.open(QIODevice::WriteOnly));
            partial.write("\x89PNG\r\n\x1a\n");
            partial.close();
        }
        // Both the handler and the log belong to the killed run; the downloads checked below have
        // to be those of the resume.
        server.setHandler({});
        clearRequestsOnceSettled();

        const CliRun run = resume(*portable);
        QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
        // Passes when at least one leftover file was removed. The \"; \" in front belongs to the
        // search: without it a count of 10 would match as well.
        QVERIFY2(!run.out.contains("; 0 leftover file(s) removed"), qPrintable(run.out));
        compareWithReference(sessionDir);
        // Every image is downloaded once; none accepted before the kill again.
        QStringList ids;
        for (const FakeRequest &request : server.requests("downloadImage"))
            ids << request.item("id");
        // A list as long as the set made from it has no repeated id.
        QCOMPARE(ids.size(), QSet<QString>(ids.cbegin(), ids.cend()).size());
        for (const QString &id : ids)
            QVERIFY2(!acceptedBefore.contains(id), qPrintable(id));
        // Nothing twice and nothing missing: with 19 frames accepted before the kill the resume
        // downloads referenceOk - 19. It also shows that lookups rejected for their time cost no
        // download.
        QCOMPARE(ids.size() + acceptedBefore.size(), referenceOk);
    }

    void killedMidEncoding_data()
    {
        // Qt Test pairs this function with the test of the same name without _data and runs that
        // test once for each row. The column name and type have to match its QFETCH.
        QTest::addColumn<bool>("duringDownloads");
        QTest::newRow("encoding after the last frame") << false;
        QTest::newRow("encoding during the downloads") << true;
    }

    void killedMidEncoding()
    {
        QFETCH(bool, duringDownloads);
        auto portable = newPortable();
        // Written again because newPortable leaves this setting out, and before the program
        // starts.
        portable->writeIni(server.baseUrl(), { { "video/encodeDuringDownloads", duringDownloads } });
        int seen = 0;
        bool encoding = false;
        // During the downloads the encoders start at their first frames: the kill comes later, mid-stream
        // (a session that never started one runs to its end, and the checks below fail).
        acquireUntil(
            *portable,
            [&](const QString &line) {
                // Stays true from the first ffmpeg line on, so later lines need not mention
                // ffmpeg.
                encoding = encoding || line.contains("] ffmpeg: ");
                // During the downloads, accepted frames count only once an encoder has started,
                // and the kill falls on the 30th of them. In the other case the first ffmpeg line
                // itself triggers it.
                return duringDownloads ? encoding && line.contains("] OK ") && ++seen == 30 : encoding;
            },
            SIGKILL, true);
        const QString sessionDir = portable->path("out/" + sessionName);
        if (duringDownloads) {
            // Killed among its downloads, the session has not reached the point where session.json
            // is written.
            QVERIFY(sessionRecord(sessionDir).isEmpty());
            // No video of part of the frames stands under a video's name.
            for (const QString &archive : archives)
                QVERIFY(!QFileInfo::exists(QDir(sessionDir).filePath(archive + "/" + archive + ".mp4")));
        }
        clearRequestsOnceSettled();
        const CliRun run = resume(*portable);
        QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
        // All frames were on disk before the encoder started, so the resume has videos to make but
        // nothing to ask the server for.
        if (!duringDownloads) {
            QVERIFY2(run.out.contains(QStringLiteral("kept, 0 to do")), qPrintable(run.out));
            QCOMPARE(server.requestCount(), 0);
        }
        // The resumed videos hold every frame, as many as the uninterrupted session's.
        compareWithReference(sessionDir);
        // Names that begin with a dot are listed only with QDir::Hidden; without it this check
        // would pass whatever was left behind.
        for (const QString &archive : archives) {
            const QStringList hidden
                = QDir(QDir(sessionDir).filePath(archive)).entryList({ ".*.partial" }, QDir::Files | QDir::Hidden);
            QVERIFY2(hidden.isEmpty(), qPrintable(hidden.join(' ')));
        }
    }

    void interruptedThenResumed()
    {
        auto portable = newPortable();
        int seen = 0;
        // The signal goes to the program alone. It has to stop its curl and ffmpeg processes
        // itself and end with exit code 130, which acquireUntil checks.
        acquireUntil(
            *portable, [&](const QString &line) { return line.contains("] OK ") && ++seen == 30; }, SIGINT, false);
        const QString sessionDir = portable->path("out/" + sessionName);
        // Unlike a killed run, a stopped one still writes session.json and marks itself as
        // canceled.
        QCOMPARE(sessionRecord(sessionDir).value("canceled").toBool(), true);
        // The videos begun during the downloads went with the stop: no file of part of the frames.
        for (const QString &archive : archives) {
            const QDir folder(QDir(sessionDir).filePath(archive));
            QCOMPARE(folder.entryList({ "*.mp4", ".*.partial" }, QDir::Files | QDir::Hidden), QStringList());
        }
        const CliRun run = resume(*portable);
        QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
        compareWithReference(sessionDir);
        const QJsonObject record = sessionRecord(sessionDir);
        QCOMPARE(record.value("canceled").toBool(), false);
        const QJsonArray history = record.value("history").toArray();
        // The stopped run recorded its own outcome, so the first part reads canceled here, where a
        // killed one reads interrupted.
        QCOMPARE(history.size(), 2);
        QCOMPARE(history.at(0).toObject().value("outcome").toString(), QStringLiteral("canceled"));
        QCOMPARE(history.at(1).toObject().value("outcome").toString(), QStringLiteral("completed"));

        // Completed now: a further resume has nothing to do and changes nothing.
        const CliRun again = resume(*portable);
        QCOMPARE(again.exitCode, 0);
        QVERIFY2(again.out.contains("nothing to resume"), qPrintable(again.out));
        compareWithReference(sessionDir);
    }

    // One writer per session: of two resumes started together exactly one goes on, the other is
    // refused at once and changes nothing; the session ends as if never interrupted.
    void twoResumesOfOneKilledSession()
    {
        auto portable = newPortable();
        int seen = 0;
        acquireUntil(
            *portable, [&](const QString &line) { return line.contains("] OK ") && ++seen == 10; }, SIGKILL, true);
        const QString sessionDir = portable->path("out/" + sessionName);
        // From here on the log holds the requests of both resumes together, which the check for
        // repeated downloads below relies on.
        clearRequestsOnceSettled();

        QProcess first;
        QProcess second;
        const QStringList arguments { "resume", sessionDir };
        // Neither is waited for before the other starts, so either may win. Which one was refused
        // is known only from the exit codes.
        portable->start(&first, arguments);
        portable->start(&second, arguments);
        const CliRun one = CliPortable::finish(&first, 120000);
        const CliRun two = CliPortable::finish(&second, 120000);
        QVERIFY(one.finished && two.finished);
        // Holds for wrong outcomes too: if neither ended with 2, the check for 2 below fails, and
        // if both did, the check for 0 fails.
        const CliRun &refused = one.exitCode == 2 ? one : two;
        const CliRun &resumed = one.exitCode == 2 ? two : one;
        QVERIFY2(resumed.exitCode == 0, qPrintable(resumed.out + resumed.err));
        QCOMPARE(refused.exitCode, 2);
        // The holder is named once it has written its name; the killed acquisition never is.
        QVERIFY2(refused.err.contains(QStringLiteral("zel-cli: The session %1 is being written by another Zel process")
                                          .arg(QDir::toNativeSeparators(sessionDir))),
            qPrintable(refused.err));
        QVERIFY2(!refused.err.contains("acquisition"), qPrintable(refused.err));
        // The refusal comes before any progress is reported: all it has to say is on standard
        // error.
        QVERIFY(refused.out.isEmpty());
        compareWithReference(sessionDir);
        QStringList ids;
        for (const FakeRequest &request : server.requests("downloadImage"))
            ids << request.item("id");
        // Had both gone on, some image would have been fetched by each of them and its id would be
        // here twice.
        QCOMPARE(ids.size(), QSet<QString>(ids.cbegin(), ids.cend()).size());
        // The winner takes its lock away when it ends.
        QVERIFY(!QFileInfo::exists(QDir(sessionDir).filePath(".zel-session.lock")));
    }

    // While the acquisition runs, neither a resume nor a ROI rendering may touch its folder.
    void secondWriterWhileTheAcquisitionRuns()
    {
        // Slows the downloads so that the acquisition is still at work while two other commands
        // run and are refused.
        server.setDelay("downloadImage", 150);
        auto portable = newPortable();
        const QString sessionDir = portable->path("out/" + sessionName);
        QProcess acquisition;
        portable->start(&acquisition, acquireArguments());
        QString out;
        connect(&acquisition, &QProcess::readyReadStandardOutput, this,
            [&] { out += QString::fromUtf8(acquisition.readAllStandardOutput()); });
        // Three accepted frames show that the session folder exists and is being written; a resume
        // started sooner might find no session yet.
        QTRY_VERIFY_WITH_TIMEOUT(out.count("] OK ") >= 3, 60000);

        const CliRun resumed = resume(*portable);
        QCOMPARE(resumed.exitCode, 2);
        QVERIFY2(resumed.err.contains("is being written by another Zel process (acquisition, process "),
            qPrintable(resumed.err));
        const CliRun roi = portable->run({ "roi", sessionDir, "--roi", "Core:0.25,0.25,0.5,0.5" });
        QCOMPARE(roi.exitCode, 2);
        QVERIFY2(
            roi.err.contains("is being written by another Zel process (acquisition, process "), qPrintable(roi.err));
        // The refused command must not leave its record behind, not even an empty one.
        QVERIFY(!QFileInfo::exists(QDir(sessionDir).filePath("rois.json")));
        // The refusals prove something only if their holder was alive; had the acquisition ended,
        // the folder would have been free.
        QVERIFY2(acquisition.state() == QProcess::Running, "the acquisition ended before the second writers came");

        const CliRun finished = CliPortable::finish(&acquisition, 120000);
        // init resets the handler but not this delay, which would otherwise slow the tests that
        // follow.
        server.clearFault("downloadImage");
        QVERIFY2(finished.exitCode == 0, qPrintable(finished.err));
        compareWithReference(sessionDir);
        // Once it has ended the folder is free again.
        const CliRun after = portable->run({ "roi", sessionDir, "--roi", "Core:0.25,0.25,0.5,0.5" });
        QVERIFY2(after.exitCode == 0, qPrintable(after.out + after.err));
    }

    // What a disk or a user may leave in a killed session: kept frames that are no PNG any more,
    // and NUL bytes after the last manifest row (a power loss). The resume redoes those frames and
    // drops the NUL bytes, and the session ends as if never interrupted.
    void damagedRecordsOfAKilledSession_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::newRow("random bytes and JPEG under kept frames' names") << "frames";
        QTest::newRow("NUL bytes after the last row") << "nul";
    }

    void damagedRecordsOfAKilledSession()
    {
        QFETCH(QString, damage);
        auto portable = newPortable();
        int seen = 0;
        // Twenty accepted frames make sure that the frames 2 and 4 damaged below are complete and
        // listed in the manifest.
        acquireUntil(
            *portable, [&](const QString &line) { return line.contains("] OK ") && ++seen == 20; }, SIGKILL, true);
        const QString sessionDir = portable->path("out/" + sessionName);
        const QString aia = QDir(sessionDir).filePath(archives.at(0));
        if (damage == "frames") {
            QFile random(aia + "/frame_000002.png");
            QVERIFY(random.open(QIODevice::WriteOnly | QIODevice::Truncate));
            // The same letter 4000 times: a file of plausible size without a PNG signature.
            random.write(QByteArray(4000, 'z'));
            random.close();
            // Loads the real frame first; an empty image would mean that the frame was not there
            // to be damaged.
            QImage jpeg(aia + "/frame_000004.png");
            QVERIFY(!jpeg.isNull());
            // The explicit format overrides the suffix, so JPEG data ends up under a .png name.
            // The resume has to look at the content to notice.
            QVERIFY(jpeg.save(aia + "/frame_000004.png", "JPG"));
        } else {
            QFile manifest(QDir(sessionDir).filePath("manifest.csv"));
            QVERIFY(manifest.open(QIODevice::Append));
            // A QByteArray carries its length, so the zeros are really written; as a C string the
            // text would end at the first of them. The file closes at the end of this block,
            // before the resume reads it.
            manifest.write(QByteArray(4096, '\0'));
        }
        clearRequestsOnceSettled();
        const CliRun run = resume(*portable);
        QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
        if (damage == "frames") {
            QVERIFY2(
                run.out.contains(
                    QStringLiteral("WARNING AIA 171: kept frame %1/frame_000002.png of request ").arg(archives.at(0))),
                qPrintable(run.out));
            QVERIFY2(run.out.contains("the file is JPEG data, not a PNG); it is removed and looked up again."),
                qPrintable(run.out));
            // At least the two damaged frames are fetched again, besides those the killed run had
            // not reached.
            QCOMPARE(server.requestCount("downloadImage") >= 2, true);
        }
        compareWithReference(sessionDir);
    }

    // A hand-edited resume.json gets the command line's limits: refused with exit 2, nothing changed.
    void handEditedRecordsAreChecked_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QString>("message");
        // Only endUtc comes from this row; the test sets the cadence to one second along with it.
        QTest::newRow("two years at 1 s")
            << "endUtc" << QJsonValue("2026-05-01T00:00:00Z") << "asks for more than a session plans";
        QTest::newRow("width 0") << "imageWidth" << QJsonValue(0)
                                 << "resume.json has imageWidth 0; it must be a whole number from 128 to 8192.";
        QTest::newRow("fps 0") << "videoFps" << QJsonValue(0) << "resume.json has videoFps 0;";
        QTest::newRow("difference step 0") << "differenceStep" << QJsonValue(0) << "resume.json has differenceStep 0;";
        QTest::newRow("difference step -1") << "differenceStep" << QJsonValue(-1) << "has differenceStep -1;";
        // 2^32 does not fit into 32 bits, where it would wrap round to 0. The message has to quote
        // the number as it stands in the file, so the check must come before any narrowing.
        QTest::newRow("tolerance 2^32") << "maxTimeErrorSeconds" << QJsonValue(4294967296.0)
                                        << "has maxTimeErrorSeconds 4294967296;";
        // Text where a number belongs: the message shows the value in quotes, so a wrong type can
        // be told from a wrong number.
        QTest::newRow("crf as text") << "videoCrf" << QJsonValue("high") << "has videoCrf \"high\";";
        QTest::newRow("half a second") << "cadenceSeconds" << QJsonValue(0.5) << "has cadenceSeconds 0.5;";
    }

    void handEditedRecordsAreChecked()
    {
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        QFETCH(QString, message);
        auto portable = newPortable();
        int seen = 0;
        acquireUntil(
            *portable, [&](const QString &line) { return line.contains("] OK ") && ++seen == 5; }, SIGKILL, true);
        const QString sessionDir = portable->path("out/" + sessionName);
        QFile file(QDir(sessionDir).filePath("resume.json"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QJsonObject record = QJsonDocument::fromJson(file.readAll()).object();
        file.close();
        // QJsonObject has value semantics: this is a copy, and the change takes effect only when
        // it is inserted into the record again below.
        QJsonObject settings = record.value("settings").toObject();
        settings.insert(key, value);
        // From 2024-05-01 to 2026-05-01 are 730 days, which at one second make 730 * 86400 =
        // 63072000 steps for each source.
        if (key == "endUtc")
            settings.insert("cadenceSeconds", 1);
        record.insert("settings", settings);
        // Truncated, so that a shorter text leaves no tail of the old one behind it.
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(record).toJson());
        file.close();
        // Taken after the edit: the edit itself is not to count as a change made by the resume.
        const SessionContent before = contentOf(sessionDir);
        const QStringList filesBefore = QDir(sessionDir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        clearRequestsOnceSettled();

        const CliRun run = resume(*portable);
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(run.err.contains(message), qPrintable(run.err));
        QVERIFY2(run.err.contains("Nothing was changed."), qPrintable(run.err));
        // The limits are checked before the server is asked anything.
        QCOMPARE(server.requestCount(), 0);
        const SessionContent after = contentOf(sessionDir);
        QCOMPARE(after.manifest, before.manifest);
        QCOMPARE(after.frames, before.frames);
        // Compares the names at the top level of the folder, so a file added there by the refused
        // run would show up.
        QCOMPARE(QDir(sessionDir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), filesBefore);
    }

    void contradictionsChangeNothing()
    {
        auto portable = newPortable();
        int seen = 0;
        acquireUntil(
            *portable, [&](const QString &line) { return line.contains("] OK ") && ++seen == 8; }, SIGKILL, true);
        const QString sessionDir = portable->path("out/" + sessionName);
        // The third lookup of AIA 171 said to have asked another instant than the plan has.
        QFile manifest(QDir(sessionDir).filePath("manifest.csv"));
        QVERIFY(manifest.open(QIODevice::ReadOnly));
        QByteArray text = manifest.readAll();
        manifest.close();
        // Without this the replacement could silently find nothing, and the test would resume an
        // undamaged session. The third instant is the start plus 2 * 1200 s, thus 00:40.
        QVERIFY(text.contains("\"2024-05-01T00:40:00Z\""));
        // The new time is well formed and equally long; it is wrong only when held against the
        // plan.
        text.replace("\"2024-05-01T00:40:00Z\"", "\"2024-05-01T00:41:00Z\"");
        QVERIFY(manifest.open(QIODevice::WriteOnly | QIODevice::Truncate));
        manifest.write(text);
        manifest.close();
        const SessionContent before = contentOf(sessionDir);
        const QStringList filesBefore = QDir(sessionDir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

        clearRequestsOnceSettled();
        const CliRun run = resume(*portable);
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(
            run.err.contains(
                QStringLiteral("The records of %1 contradict each other").arg(QDir::toNativeSeparators(sessionDir))),
            qPrintable(run.err));
        // The contradiction is found from the records on disk alone.
        QCOMPARE(server.requestCount(), 0);
        const SessionContent after = contentOf(sessionDir);
        QCOMPARE(after.manifest, before.manifest);
        QCOMPARE(after.frames, before.frames);
        QCOMPARE(QDir(sessionDir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), filesBefore);

        // A folder that is no session at all.
        const CliRun none = portable->run({ "resume", portable->path("sys") });
        QCOMPARE(none.exitCode, 2);
        QVERIFY2(none.err.contains("not a resumable Zel session"), qPrintable(none.err));
    }

    void largeRestNeedsYes()
    {
        // A week at 10 s still to do: more lookups than run without a confirmation.
        auto portable = newPortable();
        // This session is written by hand, without an acquisition: actually running up to such a
        // state would take far too long.
        const QString dir = portable->path("out/week");
        ResumeRecord record;
        record.settings.startUtc = dayStart;
        record.settings.endUtc = dayStart.addDays(7);
        record.settings.cadenceSeconds = 10;
        SelectedSource source;
        source.sourceId = 10;
        source.nickname = "AIA 171";
        source.path = "SDO/AIA/171";
        record.settings.sources.append(source);
        // One archive name and one plan entry go with the one source.
        record.archiveNames.append("AIA_171_20240501_000000");
        record.planKnown = true;
        // At 10 s a day has 86400 / 10 = 8640 steps; seven days and the end instant make 60481.
        // The message below has to name this number.
        record.plannedLookups = 7 * 8640 + 1;
        record.plan.append({ 10, "direct-dense-source", {}, {} });
        SessionPartRecord part;
        part.kind = "start";
        part.startedUtc = dayStart;
        record.parts.append(part);
        QVERIFY(QDir().mkpath(dir));
        QVERIFY(writeResumeRecord(QDir(dir).filePath("resume.json"), record));
        QFile manifest(QDir(dir).filePath("manifest.csv"));
        QVERIFY(manifest.open(QIODevice::WriteOnly));
        // A manifest without any lookups, so the whole plan is still to do.
        manifest.write(manifestText({}));
        manifest.close();
        const CliRun run = portable->run({ "resume", dir });
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(run.err.contains("60481") && run.err.contains("--yes"), qPrintable(run.err));
        // The question is raised before any request: the plan is in the record, and nothing has to
        // be probed to know its size.
        QCOMPARE(server.requestCount(), 0);
    }

    // An outage of the service while the session runs turns its lookups into LOOKUP_ERROR rows and
    // the session completes with errors; resume --retry-failed on the completed session brings them
    // in, makes the videos again from all frames and adds its part to the history.
    void retryFailedAfterTheSessionCompleted()
    {
        // Five instants of the 20-minute grid, all before the gap in the AIA frames, so each one
        // costs an image the reference has.
        const QSet<QString> outage = { "2024-05-01T03:00:00Z", "2024-05-01T03:20:00Z", "2024-05-01T03:40:00Z",
            "2024-05-01T04:00:00Z", "2024-05-01T04:20:00Z" };
        server.setHandler([&outage](const FakeRequest &request) -> std::optional<FakeResponse> {
            // The dates have to match the request text exactly. Limiting the fault to source 10
            // leaves the LASCO lookups alone, and the number of failures is exactly the size of
            // the set.
            if (request.endpoint == QLatin1String("getClosestImage") && request.item("sourceId") == "10"
                && outage.contains(request.item("date")))
                return FakeResponse::runtimeError("Service temporarily unavailable", 503);
            return std::nullopt;
        });
        auto portable = newPortable();
        const CliRun first = portable->run(acquireArguments());
        // The run went through to its end but with failed lookups, which gives exit code 3 and not
        // 0.
        QVERIFY2(first.exitCode == 3, qPrintable(first.out + first.err));
        server.setHandler({});
        const QString sessionDir = portable->path("out/" + sessionName);
        const SessionContent failed = contentOf(sessionDir);
        QCOMPARE(failed.manifest.count(",LOOKUP_ERROR,"), outage.size());
        QCOMPARE(failed.videoFrames.value(archives.at(0)) + failed.videoFrames.value(archives.at(1)),
            referenceOk - outage.size());
        // The default of true makes a missing key fail here, where a default of false would pass.
        QCOMPARE(sessionRecord(sessionDir).value("canceled").toBool(true), false);

        clearRequestsOnceSettled();
        const CliRun retried = resume(*portable, { "--retry-failed" });
        QVERIFY2(retried.exitCode == 0, qPrintable(retried.out + retried.err));
        QVERIFY2(retried.out.contains(QStringLiteral("(%1 failed lookup(s) redone)").arg(outage.size())),
            qPrintable(retried.out));
        // Exactly the failed lookups go out again, each with one download; anything already
        // accepted is left alone.
        QCOMPARE(server.requestCount("getClosestImage"), outage.size());
        QCOMPARE(server.requestCount("downloadImage"), outage.size());
        compareWithReference(sessionDir);
        const SessionContent whole = contentOf(sessionDir);
        QCOMPARE(whole.videoFrames.value(archives.at(0)) + whole.videoFrames.value(archives.at(1)),
            acceptedIds(whole.manifest).size());
        const QJsonArray history = sessionRecord(sessionDir).value("history").toArray();
        // The retry adds a part to the history and leaves the completed first one as it was.
        QCOMPARE(history.size(), 2);
        QCOMPARE(history.at(0).toObject().value("outcome").toString(), QStringLiteral("completed"));
        QCOMPARE(history.at(1).toObject().value("kind").toString(), QStringLiteral("resume"));
        QCOMPARE(history.at(1).toObject().value("outcome").toString(), QStringLiteral("completed"));

        // Nothing failed any more: a further retry has nothing to do and changes nothing.
        clearRequestsOnceSettled();
        const CliRun again = resume(*portable, { "--retry-failed" });
        QCOMPARE(again.exitCode, 0);
        QVERIFY2(again.out.contains("without failed lookups; nothing to redo"), qPrintable(again.out));
        QCOMPARE(server.requestCount(), 0);
        compareWithReference(sessionDir);
    }

    // A session that removed its frames after its videos cannot make them again: refused, nothing changed.
    void retryFailedWithoutKeptFramesIsRefused()
    {
        const QString date = "2024-05-01T03:00:00Z";
        server.setHandler([&date](const FakeRequest &request) -> std::optional<FakeResponse> {
            if (request.endpoint == QLatin1String("getClosestImage") && request.item("date") == date)
                return FakeResponse::runtimeError("Service temporarily unavailable", 503);
            return std::nullopt;
        });
        auto portable = newPortable();
        // The frames go once the videos are made, so the failed lookup could be fetched again but
        // not placed among its neighbours in a new video.
        const CliRun first = portable->run(acquireArguments({ "--discard-frames" }));
        QVERIFY2(first.exitCode == 3, qPrintable(first.out + first.err));
        server.setHandler({});
        const QString sessionDir = portable->path("out/" + sessionName);
        const SessionContent before = contentOf(sessionDir);
        clearRequestsOnceSettled();
        const CliRun retried = resume(*portable, { "--retry-failed" });
        QCOMPARE(retried.exitCode, 2);
        QVERIFY2(retried.err.contains("its frames were removed after its videos were made"), qPrintable(retried.err));
        QCOMPARE(server.requestCount(), 0);
        const SessionContent after = contentOf(sessionDir);
        // With the frames removed, the manifest and the lengths of the videos show whether
        // anything was touched.
        QCOMPARE(after.manifest, before.manifest);
        QCOMPARE(after.videoFrames, before.videoFrames);
    }

    // Difference videos after a resume come from all accepted frames, as the datasource videos do:
    // the same frame counts as the session run without a break.
    void differenceVideosAfterResume_data()
    {
        QTest::addColumn<QString>("killAt");
        QTest::newRow("killed after 25 accepted frames") << "lookups";
        QTest::newRow("killed during encoding") << "encoding";
    }

    void differenceVideosAfterResume()
    {
        QFETCH(QString, killAt);
        const QStringList difference { "--difference", "running" };
        // Kept between the data rows: the first row pays for the uninterrupted run, the second
        // uses its counts.
        static QMap<QString, int> uninterrupted;
        if (uninterrupted.isEmpty()) {
            auto whole = newPortable();
            const CliRun run = whole->run(acquireArguments(difference));
            QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
            const QString dir = whole->path("out/" + sessionName);
            for (const QString &archive : archives)
                uninterrupted.insert(
                    archive, videoFrameCount(QDir(dir).absoluteFilePath(archive + "/" + archive + "_RD.mp4")));
            // The extra run's requests are not to be mixed with those of the session under test.
            clearRequestsOnceSettled();
        }
        auto portable = newPortable();
        int seen = 0;
        acquireUntil(
            *portable,
            [&](const QString &line) {
                // The conditional binds last: one row stops at the first ffmpeg line, the other at
                // the 25th accepted frame.
                return killAt == "encoding" ? line.contains("] ffmpeg: ") : line.contains("] OK ") && ++seen == 25;
            },
            SIGKILL, true, difference);
        clearRequestsOnceSettled();
        // The difference option is not given again; the resume has to take it from the session's
        // own record.
        const CliRun run = resume(*portable);
        QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
        const QString sessionDir = portable->path("out/" + sessionName);
        // The reference was acquired without difference videos. It still applies, since contentOf
        // reads the manifest, the frames and the plain videos but not the _RD files.
        compareWithReference(sessionDir);
        const SessionContent content = contentOf(sessionDir);
        for (const QString &archive : archives) {
            const int frames = videoFrameCount(QDir(sessionDir).absoluteFilePath(archive + "/" + archive + "_RD.mp4"));
            QCOMPARE(frames, uninterrupted.value(archive));
            // A running difference of step 1 has one frame fewer than the accepted frames.
            QCOMPARE(frames, content.videoFrames.value(archive) - 1);
        }
    }

    void failedLookupsWithAndWithoutRetry()
    {
        // Three lookups of AIA 171 fail in the first run, which is then killed.
        const QSet<QString> failing = { "2024-05-01T02:00:00Z", "2024-05-01T02:20:00Z", "2024-05-01T10:00:00Z" };
        // Captures the set by reference, so the set has to outlive the handler; it is removed
        // below, as soon as the killed run is over.
        server.setHandler([&failing](const FakeRequest &request) -> std::optional<FakeResponse> {
            if (request.endpoint == QLatin1String("getClosestImage") && request.item("sourceId") == "10"
                && failing.contains(request.item("date")))
                return FakeResponse::badRequest("Invalid date");
            return std::nullopt;
        });
        auto portable = newPortable();
        // The last failing instant is 10:00. An accepted frame of 14:00 or later means that all
        // three failures are already behind the run.
        acquireUntil(
            *portable, [](const QString &line) { return line.contains("] OK AIA 171  2024-05-01T14:"); }, SIGKILL,
            true);
        server.setHandler({});
        const QString sessionDir = portable->path("out/" + sessionName);
        const QString copy = portable->path("out/retried");
        // Has to happen before the first resume, which completes the original: the copy keeps the
        // killed state for the second half of the test.
        QVERIFY(copyFolder(sessionDir, copy));

        // Without --retry-failed the failures stay.
        const CliRun plain = resume(*portable);
        // Either code is accepted here; what counts is the content of the manifest checked next.
        QVERIFY2(plain.exitCode == 3 || plain.exitCode == 0, qPrintable(plain.out + plain.err));
        const SessionContent content = contentOf(sessionDir);
        QCOMPARE(content.manifest.count(",LOOKUP_ERROR,"), 3);
        QCOMPARE(acceptedIds(content.manifest).size(), referenceOk - 3);
        QCOMPARE(
            content.videoFrames.value(archives.at(0)) + content.videoFrames.value(archives.at(1)), referenceOk - 3);

        // With it they are looked up again, and the session ends as if nothing had failed.
        clearRequestsOnceSettled();
        // Called directly because the resume helper is bound to the session's usual folder. The
        // copy bears another name, so the session must be known by its records and not by its
        // folder.
        const CliRun retried = portable->run({ "resume", copy, "--retry-failed" });
        QVERIFY2(retried.exitCode == 0, qPrintable(retried.out + retried.err));
        compareWithReference(copy);
    }
};

// Creates a QCoreApplication, so the test runs without a display. The .moc file included after it
// is needed because a class with Q_OBJECT is defined in this source file itself.
QTEST_GUILESS_MAIN(TestZelCliResume)
#include "tst_zelcliresume.moc"
