/*
 * Runs a small acquisition session against a local fake server once per table row, breaks or
 * interrupts it in one chosen way, and compares log, manifest, videos and window with the row's
 * expectations. For each row, init() builds the server and short time-outs, prepare() arms the
 * fault, startSession() creates the engine or the window and starts it, and stopWhenReached()
 * interrupts the rows that need it. The checks shared by the rows come next, and verifyRow() adds
 * those of a single fault. The steps share the server, engine and recorder pointers, which
 * cleanup() releases after the row. Because a failed check in a helper returns only from that
 * helper, session() asks QTest::currentTestFailed() before it builds on the result.
 */
#include "acquisition/AcquisitionController.h"
#include "acquisition/EngineRecorder.h"
#include "app/RuntimeSettings.h"
#include "faults/RowSlice.h"
#include "faults/SessionInvariants.h"
#include "roi/RoiRenderRun.h"
#include "roi/RoiVideoRenderer.h"
#include "roi/SessionLoader.h"
#include "support/FakeHelioviewerServer.h"
#include "support/TestEnvironment.h"
#include "support/ToolStandIns.h"
#include "ui/MainWindow.h"
#include "ui/MessageBox.h"
#include "ui/UiTestMain.h"
#include "ui/WindowTestHelpers.h"

#include <QAction>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

using namespace EngineTest;

namespace {

// Every row runs the same small session: AIA 171 (fast path) and LASCO C2 (probed) over two minutes
// at 60 s, so six lookups: LASCO C2 then AIA 171 at 00:00, 00:01 and 00:02 (RequestIndex 0 to 5).
const int duration = 120;
const int cadence = 60;
// Both ids appear again as literal numbers in the catalog JSON that startSession() writes for the
// window; change them together, or the window rows no longer find their tree items.
const int lascoId = 4;
const int aiaId = 10;
// Folder name below the session directory. The same text is also the base name of the video inside
// it, as the ROI file names at the end show.
const QString lascoFolder = QStringLiteral("LASCO_C2_20240101_000000");

// A value can act in four places: prepare() arms the server or the settings before the start,
// afterEngineExists() swaps a tool after it, stopWhenReached() interrupts the session, and
// verifyRow() checks what is special to it. The last three have a default branch, so a new value
// that is forgotten there passes through without a message.
enum class Fault {
    None,
    ClosestImage500,
    Jpx500,
    Download500,
    JpxErrorAnswer,
    HtmlPage400,
    EmptyLookupBody,
    EmptyDownloadBody,
    GarbageJson,
    TruncatedPngOnce,
    TruncatedPngAlways,
    BlankBlock,
    LookupNeverAnswers,
    JpxNeverAnswers,
    ClosedMidBody,
    CurlMissing,
    CurlVanishes,
    CurlCannotStart,
    CurlCrashes,
    FfmpegMissing,
    FfmpegFails,
    FfmpegFailsAfterWriting,
    FfmpegCrashes,
    OutputRootUnwritable,
    StopInPreflight,
    StopInLookup,
    StopInDownload,
    StopInEncoding,
    StopInEncodingAfterWriting,
    StopInLiveEncoding,
    WindowClosedInDownload,
    WindowClosedInEncoding,
    RestartAfterStop,
};

// Engine calls the controller directly; Window goes through the stored form, the source tree and
// the actions of the main window, so the same fault is also seen from the user's side.
enum class Drive { Engine, Window };

// The form values of a session, for the engine record and for the window's stored form alike.
struct SessionForm {
    // Small pictures keep the rows quick; the rows that need a longer download or a detectable
    // blank block raise this to 1024 in prepare().
    int imageWidth = 256;
    // Rows that test whether frames are deleted or preserved turn this off, because with it on the
    // frames stay anyway.
    bool keepFrames = true;
    bool createVideos = true;
};

// Puts the faulted statuses first and fills up with OK: okAfter({ "LOOKUP_ERROR" }) is one
// LOOKUP_ERROR and five OK, so only LASCO C2 at 00:00 fails. A list already as long as total comes
// back unchanged.
QStringList okAfter(const QStringList &first, int total = 6)
{
    QStringList statuses = first;
    while (statuses.size() < total)
        statuses << QStringLiteral("OK");
    return statuses;
}

// For faults that hit each of the six requests alike; a count of zero gives an empty list.
QStringList repeated(const QString &status, int count)
{
    QStringList statuses;
    for (int i = 0; i < count; ++i)
        statuses << status;
    return statuses;
}

// Widgets and actions both have isEnabled(), but their common base QObject does not, so the type
// is tried at run time. A null pointer or any other type counts as disabled.
bool isEnabled(QObject *object)
{
    if (auto *widget = qobject_cast<QWidget *>(object))
        return widget->isEnabled();
    if (auto *action = qobject_cast<QAction *>(object))
        return action->isEnabled();
    return false;
}

// The form is unlocked and only Start of the start/stop pair can be triggered.
void verifyIdle(QWidget *window)
{
    // The names are Qt object names and mix widgets with actions, which is why they are looked up
    // as plain QObject. Renaming one in the form makes this check fail with that name.
    for (const char *name : { "sourcesTree", "refreshButton", "aiaButton", "clearButton", "startEdit", "endEdit",
             "cadenceSpin", "timeErrorSpin", "sourceTimingProfilesCheck", "widthSpin", "fpsSpin", "crfSpin",
             "keepFramesCheck", "sourceOverlayCheck", "scaleOverlayCheck", "createVideosCheck", "actionCreateRoiVideo",
             "actionStartAcquisition" }) {
        QObject *object = window->findChild<QObject *>(QLatin1String(name));
        // The null test comes first so that a missing object is reported by name. A failure leaves
        // this helper only; the caller carries on with its next statement.
        QVERIFY2(object && isEnabled(object), name);
    }
    QVERIFY(!WindowTest::child<QAction>(window, "actionStopAcquisition")->isEnabled());
}

// Comparing only the beginning lets the rows leave out what changes between runs, such as elapsed
// times, image ids and the system's own error text. An empty list gives false.
bool anyLineStartsWith(const QStringList &lines, const QString &prefix)
{
    for (const QString &line : lines) {
        if (line.startsWith(prefix))
            return true;
    }
    return false;
}

} // namespace

// Both enums travel through QVariant in the test table, so addColumn and QFETCH need them as meta
// types. The macro has to stand at global scope, after the enums and before their first use there.
Q_DECLARE_METATYPE(Fault)
Q_DECLARE_METATYPE(Drive)

class TestFaultMatrix : public QObject {
    Q_OBJECT

private slots:
    // Qt Test finds these slots by name: initTestCase() runs once, init() and cleanup() run around
    // each row, and session_data() fills the table for session(). Renaming one silently cuts that
    // link.
    void initTestCase();
    void init();
    void cleanup();
    void session_data();
    void session();

private:
    SessionForm prepare(Fault fault);
    void afterEngineExists(Fault fault);
    bool startSession(Fault fault, Drive drive, const SessionForm &form, QString *error);
    void stopWhenReached(Fault fault, Drive drive);
    void stop(Drive drive);
    void closeWindow(Fault fault);
    void restart();
    void verifyRow(Fault fault);
    void verifyRoiLeavesOriginals();
    QString sessionFromLog() const;

    // The engine sends its requests here, so the server has to outlive the engine of the row.
    std::unique_ptr<FakeHelioviewerServer> server;
    std::unique_ptr<MainWindow> window;
    // Set only for Drive::Engine. In window rows the engine is a child of the window and this
    // stays empty.
    std::unique_ptr<AcquisitionController> ownEngine;
    // Borrowed: points to ownEngine or to the engine inside the window. It has to be cleared
    // whenever its owner is destroyed.
    AcquisitionController *engine = nullptr;
    // Collects the signals of the current engine. restart() replaces it, so that the checks after
    // it see the second session alone.
    EngineRecorder *recorder = nullptr;
    // Copy of what the last engine row started with, kept so that restart() can ask for the very
    // same session. Window rows do not fill it.
    AcquisitionSettings engineSettings;
};

void TestFaultMatrix::initTestCase()
{
    // The variable is optional. It is parsed here only to turn a malformed value into one clear
    // failure that shows its text; index and count are not used further in this method.
    const QString slice = qEnvironmentVariable("ZEL_TEST_SLICE");
    int index = 0;
    int count = 0;
    QVERIFY2(slice.isEmpty() || RowSlice::parse(slice, &index, &count), qPrintable(slice));
    // Without these tools the rows would fail for reasons that have nothing to do with their
    // faults, so their absence is reported once, before the first row.
    QVERIFY(QFileInfo(TestEnvironment::portableCurl()).isFile());
    QVERIFY(QFileInfo(TestEnvironment::portableFfmpeg()).isFile());
    QVERIFY(QFileInfo(TestEnvironment::ffprobe()).isFile());
}

void TestFaultMatrix::init()
{
    // Window rows write their form into this store; clearing it keeps the values of one row out of
    // the next.
    WindowTest::clearNativeStore();
    // Recorded boxes are what startSession() and closeWindow() read back through takeShown(), so
    // recording has to be on before a window exists.
    MessageBox::setRecording(true);
    server = std::make_unique<FakeHelioviewerServer>();
    // The server has to listen before configure() receives it below, since the settings point the
    // engine at it.
    QVERIFY(server->listen());
    server->addSourceWithCadence(aiaId, QStringLiteral("AIA 171"), at(0), cadence, 10);
    server->addSourceWithCadence(lascoId, QStringLiteral("LASCO C2"), at(0), cadence, 10, FakeImageGeometry::lascoC2());
    // Short time-outs, so that a server that never answers costs seconds: curl gives up after
    // 3 s, and with its two retries (1 s and 2 s apart) a held request fails after about 12 s.
    configure(*server,
        { { QStringLiteral("network/connectTimeoutSeconds"), 2 },
            { QStringLiteral("network/maxTransferSeconds"), 3 } });
}

void TestFaultMatrix::cleanup()
{
    // The window owns its engine; an engine of our own goes first, then the server it talked to.
    window.reset();
    ownEngine.reset();
    // The objects behind both pointers are gone now. cleanup() also runs after a failed row and
    // after closeWindow(), where the window has already been reset; resetting an empty unique_ptr
    // does nothing.
    engine = nullptr;
    recorder = nullptr;
    server.reset();
    MessageBox::setRecording(false);
    // Throws away boxes nobody collected. Left over, they would look like a refused start to the
    // next window row, since startSession() treats any box as one.
    MessageBox::takeShown();
}

void TestFaultMatrix::session_data()
{
    // Rows are added through RowSlice, the class that also parses ZEL_TEST_SLICE, and not through
    // QTest::newRow; new rows should follow.
    RowSlice matrix;
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<Drive>("drive");
    QTest::addColumn<QString>("startError"); // empty: the session starts
    // Whether the session is expected to end as stopped by the user.
    QTest::addColumn<bool>("canceled");
    // One status per lookup that left a record, in request order; empty when the session ends
    // before its first lookup.
    QTest::addColumn<QStringList>("statuses");
    // Finished videos, from 0 to one for each of the two datasources.
    QTest::addColumn<int>("videos");
    // True in a single row, the one that runs without keepFrames and still completes both videos.
    QTest::addColumn<bool>("framesRemoved");
    QTest::addColumn<QStringList>("lines"); // each the start of at least one log line

    const QString noError;
    const QStringList allOk = okAfter({});
    const QString stopLine = QStringLiteral("Stop requested by user.");
    const QDir application(applicationDirectory());
    // Compared as a whole and not by its beginning, so the path must be the one that prepare()
    // writes for CurlMissing.
    const QString curlMissing = QStringLiteral("./bin/curl was not found. %1: no such file.")
                                    .arg(QDir::toNativeSeparators(application.absoluteFilePath("bin/curl-not-there")));
    // The path and its blocking file must match those prepare() creates. Passing both to one arg()
    // call replaces %1 and %2 in a single pass, so a percent sign inside a path cannot be taken
    // for a placeholder.
    const QString rootBlocked = QStringLiteral("Cannot create output root directory. %1: a file is in the way (%2).")
                                    .arg(QDir::toNativeSeparators(application.absoluteFilePath("out-blocker/out")),
                                        QDir::toNativeSeparators(application.absoluteFilePath("out-blocker")));

    matrix.newRow("no fault, then the ROI renderer") << Fault::None << Drive::Engine << noError << false << allOk << 2
                                                     << false << QStringList { "Video completed: LASCO C2" };
    // A 500 is asked three times: the fault covers exactly the first request. Without
    // keepFrames, a failed lookup does not keep the frames once both videos are done.
    matrix.newRow("getClosestImage HTTP 500")
        << Fault::ClosestImage500 << Drive::Engine << noError << false << okAfter({ "LOOKUP_ERROR" }) << 2 << true
        << QStringList { "ERROR LASCO C2 [getClosestImage]: curl: (22) The "
                         "requested URL returned error: 500",
               "Original and timestamped PNG frames removed after successful "
               "video encoding." };
    // The probe only decides how the times are sampled, so its failure costs no frame: the six
    // statuses stay OK and the log tells of the fallback.
    matrix.newRow("getJPX HTTP 500") << Fault::Jpx500 << Drive::Engine << noError << false << allOk << 2 << false
                                     << QStringList { "WARNING preflight LASCO C2: curl: (22) The requested URL "
                                                      "returned error: 500",
                                            "Cadence probe unavailable for LASCO C2: using regular 60 s sampling." };
    // Only the first download is lost. LASCO C2 still has two accepted frames, which is enough for
    // its video, hence two videos.
    matrix.newRow("downloadImage HTTP 500")
        << Fault::Download500 << Drive::Engine << noError << false << okAfter({ "DOWNLOAD_ERROR" }) << 2 << false
        << QStringList { "ERROR LASCO C2 [downloadImage]: curl: (22) The "
                         "requested URL returned error: 500" };
    // The service's error object with status 200: its text is the preflight warning and the source falls back.
    matrix.newRow("getJPX 200 error answer")
        << Fault::JpxErrorAnswer << Drive::Engine << noError << false << allOk << 2 << false
        << QStringList { "WARNING preflight LASCO C2: Error encountered during JPX creation: No images were found for "
                         "the requested time range.",
               "Cadence probe unavailable for LASCO C2: using regular 60 s sampling." };
    // This fault has no count, so the six lookups fail, no source has an accepted frame, and both
    // videos are skipped instead of failing.
    matrix.newRow("HTTP 400 HTML page") << Fault::HtmlPage400 << Drive::Engine << noError << false
                                        << repeated("LOOKUP_ERROR", 6) << 0 << false
                                        << QStringList { "ERROR AIA 171 [getClosestImage]: curl: (22) The requested "
                                                         "URL returned error: 400",
                                               "No accepted frames for AIA 171; video skipped.",
                                               "No accepted frames for LASCO C2; video skipped." };
    // An empty lookup answer is taken as a busy service: the request waits and is made again, so
    // the single faulted answer leaves no trace in the statuses.
    matrix.newRow("empty lookup body") << Fault::EmptyLookupBody << Drive::Engine << noError << false << allOk << 2
                                       << false
                                       << QStringList { "WARNING LASCO C2 [getClosestImage]: the service is busy "
                                                        "(Empty answer where JSON was due.); every request waits 2 s" };
    // Unlike an empty lookup, an empty download is not asked again: one empty body costs the first
    // frame.
    matrix.newRow("empty download body") << Fault::EmptyDownloadBody << Drive::Engine << noError << false
                                         << okAfter({ "DOWNLOAD_ERROR" }) << 2 << false
                                         << QStringList {
                                                "ERROR LASCO C2 [downloadImage]: Downloaded file is missing or empty."
                                            };
    // A body that is present but unreadable is an error at once, where an empty one is waited out.
    // The prefix ends before the parser's own reason.
    matrix.newRow("garbage JSON") << Fault::GarbageJson << Drive::Engine << noError << false
                                  << okAfter({ "LOOKUP_ERROR" }) << 2 << false
                                  << QStringList { "ERROR LASCO C2 [getClosestImage]: Invalid JSON: " };
    // The retry gets the whole picture, so only the warning tells that something happened and the
    // frame is accepted.
    matrix.newRow("truncated PNG once")
        << Fault::TruncatedPngOnce << Drive::Engine << noError << false << allOk << 2 << false
        << QStringList { "WARNING LASCO C2: downloaded PNG cannot be decoded; retry 1/2 for imageId " };
    // Three downloads of the same picture fail, the first one and two retries; only then does the
    // request end as CORRUPT_IMAGE.
    matrix.newRow("truncated PNG always")
        << Fault::TruncatedPngAlways << Drive::Engine << noError << false << okAfter({ "CORRUPT_IMAGE" }) << 2 << false
        << QStringList { "WARNING LASCO C2: downloaded PNG cannot be decoded; retry 2/2 for imageId ",
               "ERROR LASCO C2: downloaded PNG is corrupt or incomplete after 2 retries (imageId " };
    // The position follows from the rectangle in prepare() at 1024 pixels: x is 0.375 * 1024 =
    // 384, y is 0.25 * 1024 = 256, and the side is 0.125 * 1024 = 128. The warning does not reject
    // the frame, so the statuses stay OK.
    matrix.newRow("blank block") << Fault::BlankBlock << Drive::Engine << noError << false << allOk << 2 << false
                                 << QStringList { "WARNING AIA 171: possible blank renderer block at x=384 y=256, "
                                                  "approx. 128x128 px. PNG decoding is valid, but the rendered image "
                                                  "may be incomplete; original frame kept for inspection." };
    // A service that does not answer is waited out: the lookup is asked again once the wait is over.
    matrix.newRow("lookup never answered")
        << Fault::LookupNeverAnswers << Drive::Engine << noError << false << allOk << 2 << false
        << QStringList { "WARNING LASCO C2 [getClosestImage]: the service does not answer (curl: (28) Operation timed "
                         "out after " };
    // The same fault again for what only the window shows: after a service that was waited out,
    // the log title must still count no errors.
    matrix.newRow("lookup never answered, window")
        << Fault::LookupNeverAnswers << Drive::Window << noError << false << allOk << 2 << false
        << QStringList { "WARNING LASCO C2 [getClosestImage]: the service does not answer (curl: (28) Operation timed "
                         "out after " };
    // The preflight waits out a silent service as the lookups do: the probe is asked again and answered.
    matrix.newRow("probe never answered")
        << Fault::JpxNeverAnswers << Drive::Engine << noError << false << allOk << 2 << false
        << QStringList { "WARNING preflight LASCO C2: the service does not answer (curl: (28) Operation timed out "
                         "after " };
    // Exit code 18 is curl's partial transfer. It hits each download, so the lookups succeed but
    // no frame is accepted and there is no video.
    matrix.newRow("connection closed mid-body")
        << Fault::ClosedMidBody << Drive::Engine << noError << false << repeated("DOWNLOAD_ERROR", 6) << 0 << false
        << QStringList { "ERROR LASCO C2 [downloadImage]: curl: (18) transfer closed with " };
    // For a refused start the remaining columns are empty, since session() returns before it would
    // use them.
    matrix.newRow("curl missing") << Fault::CurlMissing << Drive::Engine << curlMissing << false << QStringList() << 0
                                  << false << QStringList();
    matrix.newRow("curl missing, window")
        << Fault::CurlMissing << Drive::Window << curlMissing << false << QStringList() << 0 << false << QStringList();
    // Every request fails inside the call that makes it, so the session has to stay flat and ordered.
    matrix.newRow("curl removed after the start")
        << Fault::CurlVanishes << Drive::Engine << noError << false << repeated("LOOKUP_ERROR", 6) << 0 << false
        << QStringList { "WARNING preflight LASCO C2: curl not found: ",
               "ERROR AIA 171 [getClosestImage]: curl not found: ", "No accepted frames for AIA 171; video skipped." };
    // In the window the same failures must also raise the error count in the log title.
    matrix.newRow("curl removed after the start, window")
        << Fault::CurlVanishes << Drive::Window << noError << false << repeated("LOOKUP_ERROR", 6) << 0 << false
        << QStringList { "ERROR AIA 171 [getClosestImage]: curl not found: " };
    // The tool's file exists, so the start is accepted and the failure shows only when a request
    // tries to run it. The prefixes stop where the system's message begins.
    matrix.newRow("curl cannot be started")
        << Fault::CurlCannotStart << Drive::Engine << noError << false << repeated("LOOKUP_ERROR", 6) << 0 << false
        << QStringList { "WARNING preflight LASCO C2: ", "ERROR LASCO C2 [getClosestImage]: ",
               "Cadence probe unavailable for LASCO C2: using regular 60 s sampling." };
    // A crashed curl reports before its process has wound down; the next request must wait for it.
    matrix.newRow("curl crashes") << Fault::CurlCrashes << Drive::Engine << noError << false
                                  << repeated("LOOKUP_ERROR", 6) << 0 << false
                                  << QStringList { "WARNING preflight LASCO C2: ", "ERROR AIA 171 [getClosestImage]: ",
                                         "Cadence probe unavailable for LASCO C2: using regular 60 s sampling." };
    // Without keepFrames a failed video must keep every frame.
    matrix.newRow("ffmpeg missing") << Fault::FfmpegMissing << Drive::Engine << noError << false << allOk << 0 << false
                                    << QStringList { "FFMPEG ERROR for AIA 171: ", "FFMPEG ERROR for LASCO C2: " };
    matrix.newRow("ffmpeg exits non-zero")
        << Fault::FfmpegFails << Drive::Engine << noError << false << allOk << 0 << false
        << QStringList { "FFMPEG ERROR for AIA 171 (exit code 3). Frames are preserved.",
               "FFMPEG ERROR for LASCO C2 (exit code 3). Frames are preserved." };
    // The code reported for a crashed process depends on the platform, so the prefix ends before
    // the number.
    matrix.newRow("ffmpeg crashes") << Fault::FfmpegCrashes << Drive::Engine << noError << false << allOk << 0 << false
                                    << QStringList { "FFMPEG ERROR for AIA 171 (exit code ",
                                           "FFMPEG ERROR for LASCO C2 (exit code " };
    // A failed encoding must not leave a file that looks like the datasource's video: readers take
    // an existing "videoFile" for a finished one.
    matrix.newRow("ffmpeg fails after writing part of the video")
        << Fault::FfmpegFailsAfterWriting << Drive::Engine << noError << false << allOk << 0 << false
        << QStringList { "FFMPEG ERROR for AIA 171 (exit code 1). Frames are preserved.",
               "FFMPEG ERROR for LASCO C2 (exit code 1). Frames are preserved." };
    matrix.newRow("output root cannot be created") << Fault::OutputRootUnwritable << Drive::Engine << rootBlocked
                                                   << false << QStringList() << 0 << false << QStringList();
    // No lookup has been made at this point, so no status is expected.
    matrix.newRow("stop in preflight") << Fault::StopInPreflight << Drive::Engine << noError << true << QStringList()
                                       << 0 << false << QStringList { stopLine };
    // The request cut short still gets its own record, and nothing follows it: one status and not
    // six.
    matrix.newRow("stop in lookup") << Fault::StopInLookup << Drive::Engine << noError << true
                                    << QStringList { "LOOKUP_ERROR" } << 0 << false
                                    << QStringList { stopLine, "ERROR LASCO C2 [getClosestImage]: " };
    matrix.newRow("stop in download") << Fault::StopInDownload << Drive::Engine << noError << true
                                      << QStringList { "DOWNLOAD_ERROR" } << 0 << false
                                      << QStringList { stopLine, "ERROR LASCO C2 [downloadImage]: " };
    matrix.newRow("stop in download, window")
        << Fault::StopInDownload << Drive::Window << noError << true << QStringList { "DOWNLOAD_ERROR" } << 0 << false
        << QStringList { stopLine, "ERROR LASCO C2 [downloadImage]: " };
    // The six frames are in before the encoder starts, so the stop costs only the videos.
    matrix.newRow("stop in encoding") << Fault::StopInEncoding << Drive::Engine << noError << true << allOk << 0
                                      << false << QStringList { stopLine, "FFMPEG ERROR for AIA 171 (exit code " };
    matrix.newRow("stop in encoding after part of the video")
        << Fault::StopInEncodingAfterWriting << Drive::Engine << noError << true << allOk << 0 << false
        << QStringList { stopLine };
    // The encoder fed during the downloads still runs when the video phase waits for it.
    matrix.newRow("stop in encoding begun during the downloads")
        << Fault::StopInLiveEncoding << Drive::Engine << noError << true << allOk << 0 << false
        << QStringList { stopLine, "FFMPEG ERROR for AIA 171 (exit code " };
    // Closing the window ends the session without its record, but must not leave half a frame.
    matrix.newRow("window closed in download") << Fault::WindowClosedInDownload << Drive::Window << noError << true
                                               << QStringList() << 0 << false << QStringList();
    // The engine that was stopped in its preflight runs the next session whole: the aborted probe of
    // the first session reaches neither session. The row checks both sessions.
    matrix.newRow("new session after a stop") << Fault::RestartAfterStop << Drive::Engine << noError << false << allOk
                                              << 2 << false << QStringList { "Video completed: AIA 171" };
    // session() returns right after closeWindow() for this row, so the statuses given here are not
    // compared; closeWindow() counts the manifest rows and frames itself.
    matrix.newRow("window closed in encoding")
        << Fault::WindowClosedInEncoding << Drive::Window << noError << true << allOk << 0 << false << QStringList();
}

void TestFaultMatrix::session()
{
    QFETCH(Fault, fault);
    QFETCH(Drive, drive);
    QFETCH(QString, startError);
    QFETCH(bool, canceled);
    QFETCH(QStringList, statuses);
    QFETCH(int, videos);
    QFETCH(bool, framesRemoved);
    QFETCH(QStringList, lines);

    // Has to come before startSession(), because the engine and the window read the settings and
    // meet the server's faults from the start on.
    const SessionForm form = prepare(fault);
    QString error;
    const bool started = startSession(fault, drive, form, &error);
    // Still null if startSession() gave up before it had an engine, for example when the catalog
    // could not be written. Checking it first keeps a broken setup from passing as a refused
    // start.
    QVERIFY(recorder);

    if (!startError.isEmpty()) {
        // A refused start leaves nothing behind and reports nothing but its message.
        QVERIFY(!started);
        QCOMPARE(error, startError);
        // Runs the event loop for a moment, so that a signal queued by the refused start would
        // reach the recorder before the next check.
        QTest::qWait(200);
        QVERIFY(recorder->events.isEmpty());
        QVERIFY(!engine->isRunning());
        QCOMPARE(sessionFolders(), QStringList());
        // The blocked root lies below a regular file, so nothing may exist at that path either.
        if (fault == Fault::OutputRootUnwritable)
            QVERIFY(!QFileInfo::exists(outputPath()));
        if (drive == Drive::Window) {
            verifyIdle(window.get());
            QVERIFY(!WindowTest::logLines(window.get()).contains(QStringLiteral("Acquisition started.")));
        }
        return;
    }
    QVERIFY2(started, qPrintable(error));

    // Returns at once for rows without an interruption. For the others the session has already
    // ended when it returns, except after a restart, where the second session is running.
    stopWhenReached(fault, drive);
    // Failures inside the helper do not stop this method by themselves. After a closed window,
    // engine and recorder are null, so nothing below may run.
    if (QTest::currentTestFailed() || fault == Fault::WindowClosedInDownload || fault == Fault::WindowClosedInEncoding)
        return;
    QVERIFY(recorder->waitFinished(90000));
    // Late notifications of killed or finished processes must not reopen anything.
    const QByteArray manifestAtEnd = [this] {
        // Read before the wait below, to have the file as it was when the session reported its
        // end. If it cannot be opened this gives an empty array, and the second opening fails the
        // row.
        QFile file(recorder->manifestFile());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    QTest::qWait(300);
    // A second end signal, for instance from a killed process that reports late, would make this
    // 2.
    QCOMPARE(recorder->finishedCount, 1);
    QFile manifest(recorder->manifestFile());
    QVERIFY(manifest.open(QIODevice::ReadOnly));
    QCOMPARE(manifest.readAll(), manifestAtEnd);

    SessionExpectation expected;
    expected.canceled = canceled;
    expected.statuses = statuses;
    expected.videos = videos;
    expected.framesRemoved = framesRemoved;
    // Checks what holds for a session whatever its fault; verifyRow() at the end adds the rest.
    SessionInvariants::verifySession(*recorder, expected);
    if (QTest::currentTestFailed())
        return;
    // qAsConst keeps the range loop from detaching the shared Qt list.
    for (const QString &line : qAsConst(lines))
        QVERIFY2(anyLineStartsWith(recorder->logs, line), qPrintable(line));

    if (drive == Drive::Window) {
        // The window is idle again and its log tells what went wrong.
        verifyIdle(window.get());
        const QStringList shown = WindowTest::logLines(window.get());
        // The log has to close with the output folder also after a fault, so that the user finds
        // what was kept.
        QCOMPARE(shown.last(), QStringLiteral("Output: %1").arg(QDir::toNativeSeparators(recorder->sessionDirectory)));
        for (const QString &line : qAsConst(lines))
            QVERIFY2(anyLineStartsWith(shown, line), qPrintable(line));
        const QString title = WindowTest::child<QDockWidget>(window.get(), "logWidget")->windowTitle();
        // A user's stop and a service waited out are no errors, though the request a stop cut short is
        // told; any other fault is.
        const bool quiet = fault == Fault::StopInDownload || fault == Fault::LookupNeverAnswers;
        // Compares two truths and so works both ways: a quiet row must show zero errors, and any
        // other row must not. With curl removed after the start, a title that still says ERR 0
        // fails the row.
        QVERIFY2(title.startsWith(QStringLiteral("Log  -  ERR 0 /")) == quiet, qPrintable(title));
        // Errors of a running session belong in the log; a box here would hold up the session
        // until somebody answers it.
        QVERIFY(MessageBox::takeShown().isEmpty());
    }
    verifyRow(fault);
}

// Arms the fault on the server or in the settings and returns the form the session starts with.
// The switch names each value of Fault and has no default, so a compiler that checks enum switches
// can point out a new one.
SessionForm TestFaultMatrix::prepare(Fault fault)
{
    SessionForm form;
    const QString bin = QDir(applicationDirectory()).absoluteFilePath(QStringLiteral("bin"));
    switch (fault) {
    case Fault::None:
        break;
    case Fault::ClosestImage500:
        // Three answers use up one lookup with its repeats, so the second lookup is already
        // answered normally.
        server->setFault("getClosestImage", FakeResponse::runtimeError("No data of the requested type.", 10), 3);
        form.keepFrames = false;
        break;
    case Fault::Jpx500:
        // No count is given here: were it to run out, a repeated probe would succeed and the
        // source would not fall back.
        server->setFault("getJPX", FakeResponse::runtimeError("Internal error.", 1));
        break;
    case Fault::Download500:
        server->setFault("downloadImage", FakeResponse::runtimeError("No image found with id 1.", 24), 3);
        break;
    case Fault::JpxErrorAnswer:
        server->setFault("getJPX",
            FakeResponse::jpxError("Error encountered during JPX creation: No images were found for the requested "
                                   "time range."));
        break;
    case Fault::HtmlPage400:
        server->setFault("getClosestImage", FakeResponse::badRequest("Invalid date format."));
        break;
    case Fault::EmptyLookupBody:
        // Just one empty answer, so that the repeated lookup finds a normal one.
        server->setFault("getClosestImage", FakeResponse::emptyBody(), 1);
        break;
    case Fault::EmptyDownloadBody:
        server->setFault("downloadImage", FakeResponse::emptyBody(), 1);
        break;
    case Fault::GarbageJson:
        server->setFault("getClosestImage", FakeResponse::garbage(), 1);
        break;
    case Fault::TruncatedPngOnce:
        // Tied to one picture and not to the request name, so the downloads of other frames are
        // untouched. The count of 1 spoils only the first attempt.
        server->setTruncatedPng(server->frames(lascoId).at(0).imageId, 1);
        break;
    case Fault::TruncatedPngAlways:
        // With -1 the picture stays broken for the retries as well.
        server->setTruncatedPng(server->frames(lascoId).at(0).imageId, -1);
        break;
    case Fault::BlankBlock:
        // Large enough a rendering for blocks to lie inside the disk.
        form.imageWidth = 1024;
        // The rectangle is in fractions of the picture, so the pixel position in the expected
        // warning depends on the width set above.
        server->setBlankBlock(server->frames(aiaId).at(0).imageId, QRectF(0.375, 0.25, 0.125, 0.125));
        break;
    case Fault::LookupNeverAnswers:
        // Three held answers are one curl run with its two retries. The engine's next try is then
        // answered, which is why the row expects six OK.
        server->setNeverAnswer("getClosestImage", 3);
        break;
    case Fault::JpxNeverAnswers:
        // The same count as for the lookup; verifyRow() expects four getJPX requests, these three
        // and the answered one.
        server->setNeverAnswer("getJPX", 3);
        break;
    case Fault::ClosedMidBody:
        server->setDisconnectMidBody("downloadImage", 300);
        break;
    case Fault::CurlMissing:
        // No file is created at this path: the check at the start is meant to find nothing there.
        TestEnvironment::writeSettings({ { QStringLiteral("paths/curl"), QString(bin + "/curl-not-there") } });
        break;
    // Nothing to do yet, because the start has to find a working curl; afterEngineExists() takes
    // it away later.
    case Fault::CurlVanishes:
        break;
    case Fault::CurlCannotStart:
        TestEnvironment::writeSettings({ { "paths/curl", ToolStandIns::nonExecutableFile(bin + "/curl-file") } });
        break;
    case Fault::CurlCrashes:
        TestEnvironment::writeSettings({ { "paths/curl", ToolStandIns::crashingTool(bin + "/curl-crashes") } });
        break;
    case Fault::RestartAfterStop:
        // Only the probe of the first session is held. The second session's probe is answered, so
        // it can run to its end.
        server->setNeverAnswer("getJPX", 1);
        break;
    case Fault::FfmpegMissing:
    case Fault::FfmpegFails:
    case Fault::FfmpegFailsAfterWriting:
    case Fault::FfmpegCrashes:
        // With keepFrames on the frames would stay in any case; off, their survival shows that the
        // failed videos protected them.
        form.keepFrames = false;
        break;
    case Fault::OutputRootUnwritable: {
        // Tests run as root, where permissions do not stop writes: the output root lies below a
        // regular file, which no user can create a folder in.
        const QString blocker = QDir(applicationDirectory()).absoluteFilePath(QStringLiteral("out-blocker"));
        QFile file(blocker);
        if (file.open(QIODevice::WriteOnly))
            file.write("not a folder\n");
        file.close();
        TestEnvironment::writeSettings({ { QStringLiteral("paths/output"), QString(blocker + "/out") } });
        break;
    }
    case Fault::StopInPreflight:
        server->setNeverAnswer("getJPX");
        break;
    case Fault::StopInLookup:
        server->setNeverAnswer("getClosestImage");
        break;
    case Fault::StopInDownload:
    case Fault::WindowClosedInDownload:
        // Part of the PNG reaches the file, then the server holds the connection.
        form.imageWidth = 1024;
        // The wide picture is needed so that the body is longer than the 4096 bytes sent before
        // the stall.
        server->setFault("downloadImage", FakeResponse::archive().stallingAfter(4096));
        break;
    case Fault::StopInEncoding:
    case Fault::StopInEncodingAfterWriting:
    case Fault::WindowClosedInEncoding:
        // The encoding after the last frame, as resumed sessions have it.
        TestEnvironment::writeSettings({ { QStringLiteral("video/encodeDuringDownloads"), false } });
        break;
    // Keeps encoding during the downloads switched on, unlike the encoding rows above, so the
    // hanging encoder is already started while frames arrive.
    case Fault::StopInLiveEncoding:
        break;
    }
    return form;
}

// Prepares the broken tool now but switches the settings to it only at the session's first log
// line. Pointing to it earlier would let the start itself refuse the session. It needs the engine
// to exist and must run before start().
void TestFaultMatrix::afterEngineExists(Fault fault)
{
    // Tools that break once the session has passed the checks of its start.
    QString curl;
    QString ffmpeg;
    const QString bin = QDir(applicationDirectory()).absoluteFilePath(QStringLiteral("bin"));
    switch (fault) {
    case Fault::CurlVanishes:
        // Nothing is created at this path, so a later request finds no curl there.
        curl = bin + "/curl-gone";
        break;
    case Fault::FfmpegMissing:
        ffmpeg = bin + "/ffmpeg-gone";
        break;
    case Fault::FfmpegFails:
        ffmpeg = ToolStandIns::exitingTool(bin + "/ffmpeg-exits", 3, "Unknown encoder 'libx264'");
        break;
    case Fault::StopInEncoding:
    case Fault::StopInLiveEncoding:
        ffmpeg = ToolStandIns::hangingTool(bin + "/ffmpeg-hangs");
        break;
    case Fault::FfmpegCrashes:
        ffmpeg = ToolStandIns::crashingTool(bin + "/ffmpeg-crashes");
        break;
    // Stand-ins for an encoder that has begun its output file, the last argument.
    case Fault::FfmpegFailsAfterWriting:
        // The empty loop over the arguments leaves the last one in the variable, which is the
        // output file. The script writes 4096 bytes there and fails, as an encoder that gives up
        // midway would.
        ffmpeg = ToolStandIns::writeScript(
            bin + "/ffmpeg-fails-late", "for last; do :; done\nhead -c 4096 /dev/zero > \"$last\"\nexit 1");
        break;
    case Fault::StopInEncodingAfterWriting:
    case Fault::WindowClosedInEncoding:
        // exec replaces the shell by sleep, so the process the engine kills is the one that hangs
        // and no child is left behind. The 4096 bytes are the size stopWhenReached() waits for.
        ffmpeg = ToolStandIns::writeScript(
            bin + "/ffmpeg-hangs-late", "for last; do :; done\nhead -c 4096 /dev/zero > \"$last\"\nexec sleep 600");
        break;
    // The other faults need no later change, so no connection is made for them.
    default:
        return;
    }
    // The paths are captured by value because the locals are gone when the signal comes. Engine
    // and test live in one thread, so the slot runs inside the signal and the new path is stored
    // before the engine goes on. The connection ends with the engine.
    connect(engine, &AcquisitionController::logMessage, this, [curl, ffmpeg](const QString &text) {
        if (!text.startsWith(QLatin1String("Session: ")))
            return;
        // An empty path means that this tool stays as it is.
        if (!curl.isEmpty())
            TestEnvironment::writeSettings({ { QStringLiteral("paths/curl"), QVariant(curl) } });
        if (!ffmpeg.isEmpty())
            TestEnvironment::writeSettings({ { QStringLiteral("paths/ffmpeg"), QVariant(ffmpeg) } });
    });
}

// Returns whether the session started; for a refused start, error receives the message. It leaves
// engine and recorder set unless the window's setup fails first.
bool TestFaultMatrix::startSession(Fault fault, Drive drive, const SessionForm &form, QString *error)
{
    if (drive == Drive::Engine) {
        ownEngine = std::make_unique<AcquisitionController>(nullptr);
        engine = ownEngine.get();
        // Attached before start(), so that the session line is the first entry of its log;
        // sessionFromLog() and restart() rely on that.
        recorder = new EngineRecorder(engine);
        afterEngineExists(fault);
        AcquisitionSettings settings = settingsFor(
            { source(aiaId, "AIA 171", "SDO/AIA/171"), source(lascoId, "LASCO C2", "SOHO/LASCO/C2/white-light") },
            duration, cadence);
        settings.imageWidth = form.imageWidth;
        settings.keepFrames = form.keepFrames;
        settings.createVideos = form.createVideos;
        settings.videoFps = 5;
        engineSettings = settings;
        return engine->start(settings, error);
    }

    // The window starts from its stored form and a cached catalog with the two datasources.
    WindowTest::setNative("acquisition/startUtc", sessionStart());
    // These values repeat what the engine branch puts into its settings, so that one set of
    // expectations fits both ways.
    WindowTest::setNative("acquisition/endUtc", at(duration));
    WindowTest::setNative("acquisition/cadenceSeconds", cadence);
    WindowTest::setNative("acquisition/imageWidth", form.imageWidth);
    WindowTest::setNative("acquisition/keepFrames", form.keepFrames);
    WindowTest::setNative("video/create", form.createVideos);
    WindowTest::setNative("video/fps", 5);
    QFile cache(catalogPath());
    // Returns with an empty error and no recorder, which session() reports as a broken setup.
    if (!cache.open(QIODevice::WriteOnly))
        return false;
    cache.write(R"({"SDO":{"AIA":{"171":{"sourceId":10,"nickname":"AIA 171"}}},)"
                R"("SOHO":{"LASCO":{"C2":{"white-light":{"sourceId":4,"nickname":"LASCO C2"}}}}})");
    cache.close();

    // Created only now, because the form and the catalog have to be in place when the window loads
    // them.
    window = std::make_unique<MainWindow>();
    auto *tree = WindowTest::child<QTreeWidget>(window.get(), "sourcesTree");
    QTreeWidgetItem *aia = WindowTest::itemById(tree, aiaId);
    QTreeWidgetItem *lasco = WindowTest::itemById(tree, lascoId);
    if (!aia || !lasco)
        return false;
    aia->setCheckState(0, Qt::Checked);
    lasco->setCheckState(0, Qt::Checked);
    engine = window->findChild<AcquisitionController *>();
    // Again before the session starts, so that no log line is missed.
    recorder = new EngineRecorder(engine);
    afterEngineExists(fault);

    // The action's slot runs inside trigger(), so a refused start has already shown its box on the
    // next line.
    WindowTest::child<QAction>(window.get(), "actionStartAcquisition")->trigger();
    const QList<MessageBox::Shown> boxes = MessageBox::takeShown();
    if (!boxes.isEmpty()) {
        // Only a single warning with the expected title counts as the refusal. With any other box
        // the error stays empty, and the comparison in session() fails.
        if (boxes.size() == 1 && boxes.first().title == QLatin1String("Zel")
            && boxes.first().icon == QMessageBox::Warning)
            *error = boxes.first().text;
        return false;
    }
    return true;
}

// Gives the session folder while the session is still running. "Session: " is nine characters
// long, so mid(9) leaves the path. With no log yet, value(0) is an empty string and so is the
// result.
QString TestFaultMatrix::sessionFromLog() const
{
    const QString first = recorder->logs.value(0);
    return first.startsWith(QLatin1String("Session: ")) ? QDir::fromNativeSeparators(first.mid(9)) : QString();
}

// Stops the way the row is driven, by the user's action or by a direct call.
void TestFaultMatrix::stop(Drive drive)
{
    if (drive == Drive::Window)
        WindowTest::child<QAction>(window.get(), "actionStopAcquisition")->trigger();
    else
        engine->stop();
    // The abort reports itself inside the call: the session has ended when stop returns.
    QCOMPARE(recorder->finishedCount, 1);
}

// Waits until the session has reached the point the fault names, then stops it or closes the
// window. Waiting for a visible sign, such as a request count or a file, and not for a fixed time
// keeps slow machines from being interrupted too early.
void TestFaultMatrix::stopWhenReached(Fault fault, Drive drive)
{
    switch (fault) {
    case Fault::StopInPreflight:
    case Fault::RestartAfterStop:
        // The held answer keeps the count at 1, so the session cannot run past this point
        // meanwhile.
        QTRY_VERIFY_WITH_TIMEOUT(server->requestCount("getJPX") == 1, 10000);
        QTest::qWait(50);
        break;
    case Fault::StopInLookup:
        QTRY_VERIFY_WITH_TIMEOUT(server->requestCount("getClosestImage") == 1, 10000);
        QTest::qWait(50);
        break;
    case Fault::StopInDownload:
    case Fault::WindowClosedInDownload: {
        // Downloads go to a temporary name; the frame is numbered when it is accepted.
        const QDir folder(QDir(sessionFromLog()).absoluteFilePath(lascoFolder));
        // QDir::Hidden is needed because the temporary name starts with a dot. No file yet counts
        // as size zero, so the wait below simply continues.
        const auto partialSize = [&folder] {
            const QFileInfoList files = folder.entryInfoList({ ".incoming_*.png" }, QDir::Files | QDir::Hidden);
            return files.isEmpty() ? qint64(0) : files.first().size();
        };
        QTRY_VERIFY_WITH_TIMEOUT(partialSize() > 0, 10000);
        // The first download is the one that stalls, so the partial file belongs to LASCO C2's
        // first frame.
        QCOMPARE(server->requestCount("downloadImage"), 1);
        break;
    }
    case Fault::StopInEncoding: {
        // The log line alone does not prove that the process is up, so its state is waited for as
        // well.
        QTRY_VERIFY_WITH_TIMEOUT(recorder->linesStartingWith("ffmpeg: AIA 171 -> ") == 1, 20000);
        QProcess *ffmpeg = engine->findChild<QProcess *>(QStringLiteral("ffmpeg"));
        QVERIFY(ffmpeg);
        QTRY_COMPARE_WITH_TIMEOUT(ffmpeg->state(), QProcess::Running, 10000);
        break;
    }
    case Fault::StopInLiveEncoding: {
        // Every frame is in and the video phase waits for the encoder that has never read them.
        QTRY_VERIFY_WITH_TIMEOUT(recorder->states.contains(QStringLiteral("Encoding AIA 171"))
                && recorder->linesStartingWith("Summary LASCO C2: ") == 1,
            20000);
        // The encoder's line must come before the summary of its source, which shows that it was
        // started during the downloads. The patterns end in .* because indexOf() wants the
        // expression to match the whole line.
        QCOMPARE(recorder->linesStartingWith("ffmpeg: AIA 171 -> "), 1);
        QVERIFY(recorder->logs.indexOf(QRegularExpression("^Summary AIA 171: .*"))
            > recorder->logs.indexOf(QRegularExpression("^ffmpeg: AIA 171 -> .*")));
        QTest::qWait(100);
        break;
    }
    case Fault::StopInEncodingAfterWriting:
    case Fault::WindowClosedInEncoding: {
        const QString video
            = QDir(sessionFromLog()).absoluteFilePath("AIA_171_20240101_000000/AIA_171_20240101_000000.mp4");
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(video).size() == 4096, 20000);
        break;
    }
    default:
        return;
    }
    // The session must still be running here; otherwise the interruption below would test nothing.
    QCOMPARE(recorder->finishedCount, 0);
    if (fault == Fault::WindowClosedInDownload || fault == Fault::WindowClosedInEncoding)
        closeWindow(fault);
    else
        stop(drive);
    // Only after stop(), since the engine has to be free again before it can take a second
    // session.
    if (fault == Fault::RestartAfterStop)
        restart();
}

// Checks the stopped first session, then starts the same settings again on the same engine.
// session() goes on with the second one.
void TestFaultMatrix::restart()
{
    SessionExpectation first;
    first.canceled = true;
    // Has to happen before the recorder is replaced, because it reads the records of the first
    // session.
    SessionInvariants::verifySession(*recorder, first);
    const QString firstDirectory = recorder->sessionDirectory;
    recorder = new EngineRecorder(engine);
    QString error;
    QVERIFY2(engine->start(engineSettings, &error), qPrintable(error));
    // The same start time would give the same folder name, so the second session gets the suffix
    // _2 and the first folder stays untouched.
    QCOMPARE(
        recorder->logs.value(0), QStringLiteral("Session: %1").arg(QDir::toNativeSeparators(firstDirectory + "_2")));
}

// Covers refusing to quit first and then losing the window, and makes the file checks itself
// because session() returns after it.
void TestFaultMatrix::closeWindow(Fault fault)
{
    // Kept in a local, since the recorder that holds the log is cleared further down.
    const QString directory = sessionFromLog();
    // Closing asks first while a session runs; refused, the session goes on.
    MessageBox::setNextAnswer(QMessageBox::No);
    // close() asks its question inside the call, so the answer had to be set beforehand.
    QVERIFY(!window->close());
    QVERIFY(engine->isRunning());
    const QList<MessageBox::Shown> asked = MessageBox::takeShown();
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked.first().text, QStringLiteral("An acquisition is running: stop it and quit?"));
    // As when the desktop session ends under it: the window goes, and with it the engine and its tools.
    window.reset();
    engine = nullptr;
    recorder = nullptr;
    // Gives killed tools time to wind down, so that a late write would be seen by the checks.
    QTest::qWait(200);

    // The session never reached its end, so there is no record; the manifest keeps the rows
    // written so far.
    QVERIFY(!QFileInfo::exists(QDir(directory).absoluteFilePath("session.json")));
    // The lines include the header: 1 means that no request was recorded, and 7 means the header
    // and six requests.
    const QStringList rows = rawLines(QDir(directory).absoluteFilePath("manifest.csv"));
    const QString lasco = QDir(directory).absoluteFilePath(lascoFolder);
    const QString aia = QDir(directory).absoluteFilePath("AIA_171_20240101_000000");
    if (fault == Fault::WindowClosedInDownload) {
        // Half a frame is no frame.
        QCOMPARE(rows.size(), 1);
        QCOMPARE(QDir(lasco).entryList({ "*.png" }, QDir::Files), QStringList());
        // The timestamped copies live in their own folder, and an unfinished download must not
        // reach that either.
        QCOMPARE(QDir(lasco + "/video_frames").entryList({ "*.png" }, QDir::Files), QStringList());
    } else {
        // Half a video is no video; the frames stay.
        QCOMPARE(rows.size(), 7);
        QVERIFY(!QFileInfo::exists(aia + "/AIA_171_20240101_000000.mp4"));
        // Three frames for each source, at 00:00, 00:01 and 00:02.
        QCOMPARE(QDir(aia).entryList({ "*.png" }, QDir::Files).size(), 3);
        QCOMPARE(QDir(lasco).entryList({ "*.png" }, QDir::Files).size(), 3);
    }
}

// Holds the checks that make sense for one fault only. It runs after the shared checks have
// passed, so the record and the manifest can be read here.
void TestFaultMatrix::verifyRow(Fault fault)
{
    const QJsonObject session = readJson(recorder->sessionJsonFile());
    const QJsonObject lasco = sourceRecord(session, lascoId);
    const QStringList &logs = recorder->logs;
    switch (fault) {
    case Fault::RestartAfterStop:
        QCOMPARE(lasco.value("preflightMode").toString(), QStringLiteral("quick-probe"));
        // One held probe from the stopped session and one answered probe from the next. More would
        // mean that the aborted probe was repeated.
        QCOMPARE(server->requestCount("getJPX"), 2);
        break;
    case Fault::None:
        QCOMPARE(lasco.value("preflightMode").toString(), QStringLiteral("quick-probe"));
        // Three different frames in two minutes at 60 s: 0, 60 and 120 seconds after the start.
        QCOMPARE(lasco.value("preflightUniqueFrames").toInt(), 3);
        verifyRoiLeavesOriginals();
        break;
    case Fault::JpxNeverAnswers:
        QCOMPARE(lasco.value("preflightMode").toString(), QStringLiteral("quick-probe"));
        QCOMPARE(lasco.value("preflightUniqueFrames").toInt(), 3);
        // The three held requests and the one that was answered after the wait.
        QCOMPARE(server->requestCount("getJPX"), 4);
        QVERIFY(!anyLineStartsWith(logs, QStringLiteral("Cadence probe unavailable for LASCO C2")));
        break;
    case Fault::Jpx500:
    case Fault::CurlVanishes:
    case Fault::CurlCannotStart:
    case Fault::CurlCrashes:
        // However the probe fails, by a server error or by a curl that cannot do its work, the
        // source must end up in the same fallback.
        QCOMPARE(lasco.value("preflightMode").toString(), QStringLiteral("fallback"));
        QCOMPARE(lasco.value("preflightUsed").toBool(), false);
        break;
    case Fault::JpxErrorAnswer:
        QCOMPARE(lasco.value("preflightMode").toString(), QStringLiteral("fallback"));
        QCOMPARE(lasco.value("preflightUniqueFrames").toInt(), 0);
        break;
    case Fault::TruncatedPngOnce:
    case Fault::TruncatedPngAlways: {
        // The frame that prepare() spoiled, the first one of LASCO C2.
        const qlonglong broken = server->frames(lascoId).at(0).imageId;
        const int warnings = fault == Fault::TruncatedPngOnce ? 1 : 2;
        // Only the retries are warnings. The final failure is logged as an error and not counted
        // here, so the frame that stays broken gives 2.
        QCOMPARE(recorder->linesStartingWith(QStringLiteral("WARNING LASCO C2: downloaded PNG cannot be decoded")),
            warnings);
        QVERIFY(logs.contains(
            QStringLiteral("WARNING LASCO C2: downloaded PNG cannot be decoded; retry 1/2 for imageId %1.")
                .arg(broken)));
        // The frame that never decoded left its number to the next accepted one.
        if (fault == Fault::TruncatedPngAlways)
            QCOMPARE(readCsv(recorder->manifestFile()).at(1).at(7), QString::number(broken));
        break;
    }
    case Fault::FfmpegMissing:
    case Fault::FfmpegFails:
    case Fault::FfmpegFailsAfterWriting:
    case Fault::FfmpegCrashes:
        QCOMPARE(recorder->linesStartingWith("Original and timestamped PNG frames removed"), 0);
        // One error for each source: the failure of the first video must not keep the second from
        // being tried.
        QCOMPARE(recorder->linesStartingWith("FFMPEG ERROR for "), 2);
        break;
    case Fault::StopInPreflight:
        QCOMPARE(recorder->linesStartingWith("Acquisition plan ready"), 0);
        QCOMPARE(lasco.value("acceptedFrames").toInt(), 0);
        break;
    case Fault::StopInLookup:
    case Fault::StopInDownload:
    case Fault::StopInEncoding:
    case Fault::StopInLiveEncoding:
    case Fault::StopInEncodingAfterWriting: {
        // The aborted request or video is reported right after the stop, before the end.
        const int stopped = logs.indexOf(QStringLiteral("Stop requested by user."));
        // Index 0 is the session line, so a real stop lies after it; a missing line gives -1 and
        // fails too.
        QVERIFY(stopped > 0);
        const QString failure = fault == Fault::StopInLookup ? QStringLiteral("ERROR LASCO C2 [getClosestImage]: ")
            : fault == Fault::StopInDownload                 ? QStringLiteral("ERROR LASCO C2 [downloadImage]: ")
                                                             : QStringLiteral("FFMPEG ERROR for AIA 171 (exit code ");
        // value() gives an empty string past the end of the list, so a missing report fails the
        // check and does not read out of range.
        QVERIFY2(logs.value(stopped + 1).startsWith(failure), qPrintable(logs.value(stopped + 1)));
        // LASCO's encoder began with its first frame; it ends with the session, leaving no file.
        QCOMPARE(recorder->linesStartingWith("ffmpeg: LASCO C2"), fault == Fault::StopInLiveEncoding ? 1 : 0);
        QCOMPARE(recorder->linesStartingWith("Video completed:"), 0);
        break;
    }
    default:
        break;
    }
}

void TestFaultMatrix::verifyRoiLeavesOriginals()
{
    // The ROI renderer reads the stored session; everything the engine wrote stays byte for byte.
    const QString directory = recorder->sessionDirectory;
    // Maps each file's path within the session to its checksum.
    const QMap<QString, QByteArray> before = SessionInvariants::checksums(directory);
    // Makes sure the listing really found the session's files; with an empty map the comparison
    // loop below would pass without comparing anything.
    QVERIFY(before.contains("manifest.csv") && before.contains("session.json"));
    QVERIFY(before.contains(lascoFolder + "/frame_000002.png"));

    LoadedSession loaded;
    QString error;
    QVERIFY2(Roi::readSessionFolder(directory, &loaded, &error), qPrintable(error));
    QCOMPARE(loaded.sources.size(), 2);
    RoiRenderJob job;
    job.sessionDirectory = loaded.directory;
    job.sources = loaded.sources;
    // Indexes into sources and rois: two sources with one region make two videos.
    job.sourceIndexes = { 0, 1 };
    RoiDefinition roi;
    roi.name = QStringLiteral("Limb");
    roi.rect = QRectF(0.25, 0.25, 0.5, 0.5);
    roi.rotation = 90;
    job.rois = { roi };
    job.roiIndexes = { 0 };
    job.options.fps = 5;
    job.options.zoomIntro = true;
    // Half a second at 5 fps is 2.5 frames; the frame count at the end expects this intro to take
    // 3.
    job.options.zoomSeconds = 0.5;
    RoiVideoRenderer renderer;
    renderer.setJob(job);
    QCOMPARE(renderToEnd(renderer), RoiVideoRenderer::Outcome::Completed);
    QCOMPARE(renderer.createdFiles().size(), 2);

    const QMap<QString, QByteArray> after = SessionInvariants::checksums(directory);
    // A file that was deleted is caught as well, because value() gives an empty array for it,
    // which differs from the stored checksum.
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        QVERIFY2(after.value(it.key()) == it.value(), qPrintable(it.key()));
    // Only the two ROI videos are new; the temporary frames are gone.
    QStringList added;
    // QMap walks its keys in sorted order, so the AIA file comes before the LASCO file and the
    // expected list below has to keep that order.
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        if (!before.contains(it.key()))
            added << it.key();
    }
    QCOMPARE(added,
        QStringList({ "AIA_171_20240101_000000/AIA_171_20240101_000000__ROI_01_Limb.mp4",
            lascoFolder + "/" + lascoFolder + "__ROI_01_Limb.mp4" }));
    // Three frames of zoom intro and the three frames of the session.
    for (const QString &video : renderer.createdFiles())
        QCOMPARE(SessionInvariants::videoFrameCount(video), 3 + 3);
}

// The class with Q_OBJECT is defined in a .cpp file, so its generated moc code has to be included
// at the end; otherwise the meta-object is missing when the test is linked.
ZEL_UI_TEST_MAIN(TestFaultMatrix)
#include "tst_faultmatrix.moc"
