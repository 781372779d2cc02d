/*
 * Runs the combined-video feature end to end through its dialog and through the main window, and
 * checks the files, the status texts and the record left in session.json. The tool tests build a
 * stored session with makeSession, drive CombinedVideoDialog by its named child widgets and wait
 * for the make button to come back, for a video or for a message. The two Video tab tests open a
 * MainWindow, which takes its choices from the native store, so the values must be stored before
 * the window is built. All tests share a temporary output folder that init creates and cleanup
 * removes.
 */
#include "acquisition/AcquisitionController.h"
#include "acquisition/FinishedVideo.h"
#include "app/RuntimeSettings.h"
#include "app/SessionLock.h"
#include "support/FakeHelioviewerServer.h"
#include "support/SessionFixture.h"
#include "support/TestEnvironment.h"
#include "support/VideoProbe.h"
#include "ui/CombinedVideoBox.h"
#include "ui/CombinedVideoDialog.h"
#include "ui/DialogRunner.h"
#include "ui/MainWindow.h"
#include "ui/MessageBox.h"
#include "ui/UiTestMain.h"
#include "ui/WindowTestHelpers.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTreeWidget>

#include <memory>

using namespace WindowTest;

// The window's combined videos: Tools > Make combined video... on a stored session, and the Video
// tab's choice made at the end of a session against the fake server.
class TestCombinedVideo : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void toolMakesAGridOfAStoredSession();
    void toolMakesAnOverlayLedByOneDatasource();
    void toolCancelLeavesNothing();
    void toolRefusals_data();
    void toolRefusals();
    void toolsMenuOpensTheDialog();
    void videoTabChoiceRunsAfterTheSession();
    void videoTabChoiceNeedsTheFrames();

private:
    // The real tools, no Helioviewer (port 9 is discard on loopback) and the catalog from the cache.
    void useSettings(const QVariantMap &more = {});
    QString makeSession(int sources, int frames);
    // Reads the list back from session.json on disk, so a test sees what was really written and
    // not what the dialog holds in memory.
    static QJsonArray combinedVideos(const QString &session);

    std::unique_ptr<QTemporaryDir> dir;
};

namespace {

// Fixed and in UTC, so the interval asked for and the times of the fake sources do not depend on
// the clock or the time zone of the machine.
const QDateTime sessionStart(QDate(2025, 3, 2), QTime(8, 0, 0), Qt::UTC);

} // namespace

// The order matters: the folder must exist before useSettings, which writes its path as the output
// folder, and the native store is emptied first so that no choice of an earlier test reaches a
// window opened here.
void TestCombinedVideo::init()
{
    clearNativeStore();
    dir = std::make_unique<QTemporaryDir>();
    useSettings();
    MessageBox::setRecording(true);
}

// QtTest calls this after a failed test too. The hook set by toolsMenuOpensTheDialog captures
// locals of that test by reference, so it must not outlive it.
void TestCombinedVideo::cleanup()
{
    DialogRunner::setHook(nullptr);
    MessageBox::setRecording(false);
    dir.reset();
}

// Builds the settings from four defaults, lets the entries of `more` replace them, and puts a new
// copy of the test catalog in place. A test calls it again when it needs another value: with a new
// network/apiBase, for example, both tool paths and the output folder stay as they were.
void TestCombinedVideo::useSettings(const QVariantMap &more)
{
    QVariantMap values { { QStringLiteral("paths/ffmpeg"), TestEnvironment::portableFfmpeg() },
        { QStringLiteral("paths/curl"), TestEnvironment::portableCurl() },
        { QStringLiteral("network/apiBase"), QStringLiteral("http://127.0.0.1:9") },
        { QStringLiteral("paths/output"), dir->path() } };
    // insert() replaces the value of a key that is already there, which is how an entry of `more`
    // wins over a default.
    for (auto it = more.cbegin(); it != more.cend(); ++it)
        values.insert(it.key(), it.value());
    TestEnvironment::resetSettings(values);
    // QFile::copy does not overwrite an existing file, so the old catalog has to go first. Both
    // calls come after the settings are reset because the catalog path is itself a setting.
    QFile::remove(catalogPath());
    QFile::copy(TestEnvironment::testDataPath(QStringLiteral("helioviewer-catalog.json")), catalogPath());
}

// Writes a session as an acquisition would have left it: `sources` datasources with ids from 10
// and labels from AIA 171, and `frames` frames of 96 x 96 pixels for each. The folder name is the
// same at every call, so a test makes one session.
QString TestCombinedVideo::makeSession(int sources, int frames)
{
    SessionFixture fixture(dir->filePath(QStringLiteral("20240101_000000__20240101_010000")));
    for (int i = 0; i < sources; ++i)
        fixture.addSourceWithFrames(10 + i, QStringLiteral("AIA %1").arg(171 + i),
            QStringLiteral("AIA_%1_20240101_000000").arg(171 + i), frames, QSize(96, 96));
    fixture.setRecordValue(QStringLiteral("startUtc"), SessionFixture::firstInstant().toString(Qt::ISODate));
    // The last frame lies frames - 1 steps after the first: 4 frames at 60 s end 180 s after the
    // start, which keeps the recorded interval, the cadence and the number of frames in agreement.
    fixture.setRecordValue(
        QStringLiteral("endUtc"), SessionFixture::firstInstant().addSecs(60 * (frames - 1)).toString(Qt::ISODate));
    fixture.setRecordValue(QStringLiteral("cadenceSeconds"), 60);
    fixture.setRecordValue(QStringLiteral("videoFps"), 5);
    fixture.writeAll();
    return fixture.directory();
}

// A file that cannot be opened and a record without the key both give an empty array, so callers
// can check the size without a separate error case.
QJsonArray TestCombinedVideo::combinedVideos(const QString &session)
{
    QFile file(QDir(session).filePath(QStringLiteral("session.json")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("combinedVideos")).toArray();
}

// Three datasources with ids 10, 11 and 12 are listed and the middle one is unchecked, so the
// video has to be a grid of 10 and 12, with one output frame for each of the 4 stored instants.
void TestCombinedVideo::toolMakesAGridOfAStoredSession()
{
    const QString session = makeSession(3, 4);
    CombinedVideoDialog dialog(dir->path());
    // Connected before anything is started, so that no line of the run is missed; the completion
    // line is searched for at the end.
    QSignalSpy lines(&dialog, &CombinedVideoDialog::logLine);
    QVERIFY(dialog.loadSession(session));
    auto *list = child<QListWidget>(&dialog, "combinedSourceList");
    QCOMPARE(list->count(), 3);
    // The unchecked one is left out: a grid of two.
    list->item(1)->setCheckState(Qt::Unchecked);
    auto *kind = child<QComboBox>(&dialog, "combinedKindCombo");
    QCOMPARE(kind->currentData().toString(), QStringLiteral("grid"));
    // Opacity belongs to overlays, so its field is off while the grid is chosen. The overlay test
    // checks the opposite, with the layout field off.
    QVERIFY(!child<QSpinBox>(&dialog, "combinedOpacitySpin")->isEnabled());
    auto *make = child<QPushButton>(&dialog, "combinedMakeButton");
    make->click();
    // This has to hold before the wait below means anything: the wait ends when the button is
    // enabled again, and a button that was never disabled would end it at once.
    QVERIFY(!make->isEnabled());
    QCOMPARE(child<QPushButton>(&dialog, "combinedCloseButton")->text(), QStringLiteral("Cancel"));
    QTRY_VERIFY_WITH_TIMEOUT(make->isEnabled(), 60000);
    QVERIFY(MessageBox::takeShown().isEmpty());
    // The video lies inside the session folder and takes its name from it, here
    // 20240101_000000__20240101_010000_GRID.mp4.
    const QString video = QDir(session).filePath(QFileInfo(session).fileName() + QStringLiteral("_GRID.mp4"));
    QCOMPARE(dialog.createdVideo(), video);
    QVERIFY(isFinishedVideoFile(video, VideoFormat::Mp4));
    QCOMPARE(VideoProbe::probe(video).frames, 4);
    QCOMPARE(child<QLabel>(&dialog, "combinedStatus")->text(),
        QStringLiteral("Combined video completed: %1").arg(QDir::toNativeSeparators(video)));
    QCOMPARE(child<QProgressBar>(&dialog, "combinedProgress")->value(),
        child<QProgressBar>(&dialog, "combinedProgress")->maximum());
    const QJsonArray videos = combinedVideos(session);
    QCOMPARE(videos.size(), 1);
    const QJsonArray sources = videos.at(0).toObject().value(QStringLiteral("sources")).toArray();
    QCOMPARE(sources.size(), 2);
    // Id 12 in second place proves that the unchecked datasource 11 was skipped and that the list
    // order was kept.
    QCOMPARE(sources.at(1).toObject().value(QStringLiteral("sourceId")).toInt(), 12);
    QCOMPARE(videos.at(0).toObject().value(QStringLiteral("layout")).toString(), QStringLiteral("1x2"));
    // The run logs other lines as well, so the spy is searched for the completion line and no
    // position is assumed.
    bool completedLine = false;
    for (const QList<QVariant> &line : lines)
        completedLine |= line.at(0).value<LogLine>().text.startsWith(QStringLiteral("Combined video completed: "));
    QVERIFY(completedLine);
}

// An overlay of ids 10 and 11 with 11 leading. The expected record shows how the widgets' values
// are stored: the lead by its id, and the opacity as a fraction on the second source, so 25 in the
// spin box becomes 0.25.
void TestCombinedVideo::toolMakesAnOverlayLedByOneDatasource()
{
    const QString session = makeSession(2, 3);
    CombinedVideoDialog dialog(dir->path());
    QVERIFY(dialog.loadSession(session));
    auto *kind = child<QComboBox>(&dialog, "combinedKindCombo");
    // The entry is found by its data and not by its position, so the order and the wording of the
    // combo box can change without touching the test.
    kind->setCurrentIndex(kind->findData(QStringLiteral("overlay")));
    auto *opacity = child<QSpinBox>(&dialog, "combinedOpacitySpin");
    QVERIFY(opacity->isEnabled());
    QVERIFY(!child<QComboBox>(&dialog, "combinedLayoutCombo")->isEnabled());
    opacity->setValue(25);
    auto *lead = child<QComboBox>(&dialog, "combinedLeadCombo");
    QCOMPARE(lead->count(), 3); // the session's cadence and each datasource
    lead->setCurrentIndex(lead->findData(11));
    child<QPushButton>(&dialog, "combinedMakeButton")->click();
    // createdVideo() stays empty until a video is complete, so it serves as the end condition
    // here.
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.createdVideo().isEmpty(), 60000);
    QVERIFY(isFinishedVideoFile(dialog.createdVideo(), VideoFormat::Mp4));
    QVERIFY(dialog.createdVideo().endsWith(QStringLiteral("_OVERLAY.mp4")));
    const QJsonObject entry = combinedVideos(session).at(0).toObject();
    QCOMPARE(entry.value(QStringLiteral("kind")).toString(), QStringLiteral("overlay"));
    QCOMPARE(entry.value(QStringLiteral("leadSourceId")).toInt(), 11);
    QCOMPARE(
        entry.value(QStringLiteral("sources")).toArray().at(1).toObject().value(QStringLiteral("opacity")).toDouble(),
        0.25);
}

// Four datasources with 40 frames make 160 images, enough work for the cancel to arrive during the
// run. Afterwards neither a partial video, the work folder nor an entry in session.json may
// remain, and no message is shown because the user asked for the stop.
void TestCombinedVideo::toolCancelLeavesNothing()
{
    const QString session = makeSession(4, 40);
    CombinedVideoDialog dialog(dir->path());
    QVERIFY(dialog.loadSession(session));
    auto *make = child<QPushButton>(&dialog, "combinedMakeButton");
    make->click();
    // Cancel asked while it runs; the dialog stays open until the renderer has cleaned up.
    child<QPushButton>(&dialog, "combinedCloseButton")->click();
    QTRY_VERIFY_WITH_TIMEOUT(make->isEnabled(), 60000);
    QCOMPARE(child<QLabel>(&dialog, "combinedStatus")->text(), QStringLiteral("Canceled."));
    QVERIFY(dialog.createdVideo().isEmpty());
    QVERIFY(MessageBox::takeShown().isEmpty());
    // The work folder's name starts with a dot, which makes it hidden on Unix; without
    // QDir::Hidden the listing would leave it out and the check would pass whatever was there.
    const QStringList left = QDir(session).entryList(
        { QStringLiteral("*_GRID*"), QStringLiteral(".compose_frames") }, QDir::AllEntries | QDir::Hidden);
    QVERIFY2(left.isEmpty(), qPrintable(left.join(' ')));
    QVERIFY(combinedVideos(session).isEmpty());
}

// `situation` selects the branch in toolRefusals and `message` is a part of the expected text, not
// the whole of it, because some messages also carry paths or details that differ between runs.
void TestCombinedVideo::toolRefusals_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<QString>("message");
    QTest::newRow("one checked") << "one checked"
                                 << "A combined video needs at least two datasources.";
    QTest::newRow("overlay of four") << "overlay of four"
                                     << "An overlay takes two or three datasources; 4 are chosen.";
    // 1x2 gives 1 * 2 = 2 panels, too few for the 4 datasources that toolRefusals checks.
    QTest::newRow("layout too small") << "layout too small"
                                      << "The grid 1x2 has 2 panels for 4 datasources.";
    QTest::newRow("locked") << "locked"
                            << "is being written by another Zel process";
    QTest::newRow("ffmpeg missing") << "ffmpeg missing"
                                    << "FFmpeg failed for the combined video";
}

// Starts from a valid choice of four datasources and spoils one thing per row. Every row must end
// alike: one message, the make button usable again, and nothing written to the session.
void TestCombinedVideo::toolRefusals()
{
    QFETCH(QString, situation);
    QFETCH(QString, message);
    const QString session = makeSession(4, 2);
    CombinedVideoDialog dialog(dir->path());
    QVERIFY(dialog.loadSession(session));
    auto *list = child<QListWidget>(&dialog, "combinedSourceList");
    auto *kind = child<QComboBox>(&dialog, "combinedKindCombo");
    auto *layout = child<QComboBox>(&dialog, "combinedLayoutCombo");
    // Declared outside the branches so that the lock taken in one of them is still held when the
    // button is clicked.
    SessionLock lock;
    if (situation == QLatin1String("one checked")) {
        for (int i = 1; i < list->count(); ++i)
            list->item(i)->setCheckState(Qt::Unchecked);
    } else if (situation == QLatin1String("overlay of four")) {
        kind->setCurrentIndex(kind->findData(QStringLiteral("overlay")));
    } else if (situation == QLatin1String("layout too small")) {
        layout->setCurrentIndex(layout->findData(QStringLiteral("1x2")));
    } else if (situation == QLatin1String("locked")) {
        QVERIFY(lock.acquire(session, QStringLiteral("acquisition")));
    } else {
        // Reached by any situation not named above, so a new row needs a branch of its own. The
        // ffmpeg path is changed after the dialog was built: an open dialog is expected to use the
        // new value.
        useSettings({ { QStringLiteral("paths/ffmpeg"), dir->filePath(QStringLiteral("none")) } });
    }
    auto *make = child<QPushButton>(&dialog, "combinedMakeButton");
    make->click();
    // Refused at once, or (ffmpeg) when the encoding fails: one message either way.
    QList<MessageBox::Shown> shown;
    // The macro evaluates its expression again once the wait has succeeded, so the messages are
    // gathered in a list; what an earlier evaluation took must not be lost.
    QTRY_VERIFY_WITH_TIMEOUT((shown += MessageBox::takeShown(), !shown.isEmpty()), 60000);
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown.first().title, QStringLiteral("Combined video"));
    QVERIFY2(shown.first().text.contains(message), qPrintable(shown.first().text));
    QVERIFY(make->isEnabled());
    QVERIFY(dialog.createdVideo().isEmpty());
    const QStringList left = QDir(session).entryList(
        { QStringLiteral("*_GRID*"), QStringLiteral("*_OVERLAY*"), QStringLiteral(".compose_frames") },
        QDir::AllEntries | QDir::Hidden);
    QVERIFY2(left.isEmpty(), qPrintable(left.join(' ')));
    QVERIFY(combinedVideos(session).isEmpty());
}

void TestCombinedVideo::toolsMenuOpensTheDialog()
{
    const QString session = makeSession(2, 2);
    MainWindow window;
    auto *action = child<QAction>(&window, "actionMakeCombinedVideo");
    QVERIFY(action);
    QVERIFY(child<QMenu>(&window, "menuTools")->actions().contains(action));
    QString shownFolder;
    // -1 tells a hook that never ran from a dialog that listed nothing, which would give 0.
    int listed = -1;
    // Stands in for the user while the dialog would be open. Both returns are cast to int because
    // a lambda without a declared return type needs the same type at each return.
    DialogRunner::setHook([&](QDialog *dialog) {
        auto *combined = qobject_cast<CombinedVideoDialog *>(dialog);
        if (!combined)
            return int(QDialog::Rejected);
        // The session picker opens in the output folder; the user picks the session.
        shownFolder = combined->sessionFolder();
        combined->loadSession(session);
        listed = child<QListWidget>(combined, "combinedSourceList")->count();
        return int(QDialog::Rejected);
    });
    action->trigger();
    QCOMPARE(listed, 2);
    QCOMPARE(QDir::cleanPath(shownFolder), QDir::cleanPath(dir->path()));
}

// Runs a whole acquisition from the fake server and expects the grid to follow without another
// click. The interval of 180 s at 60 s asks for 4 instants (0, 60, 120 and 180 s), hence the 4
// frames of the video.
void TestCombinedVideo::videoTabChoiceRunsAfterTheSession()
{
    // Declared before the window and therefore destroyed after it, so the window never outlives
    // the server it talks to.
    FakeHelioviewerServer server;
    QVERIFY(server.listen());
    server.addSourceWithCadence(10, QStringLiteral("AIA 171"), sessionStart.addSecs(-120), 36, 20);
    server.addSourceWithCadence(11, QStringLiteral("AIA 193"), sessionStart.addSecs(-110), 36, 20);
    useSettings({ { QStringLiteral("network/apiBase"), server.baseUrl() } });
    setNative(QStringLiteral("acquisition/startUtc"), sessionStart);
    setNative(QStringLiteral("acquisition/endUtc"), sessionStart.addSecs(180));
    setNative(QStringLiteral("acquisition/cadenceSeconds"), 60);
    setNative(QStringLiteral("acquisition/imageWidth"), 256);
    setNative(QStringLiteral("video/fps"), 5);
    setNative(QStringLiteral("combinedVideo/kind"), QStringLiteral("grid"));

    MainWindow window;
    auto *box = child<CombinedVideoBox>(&window, "combinedVideoBox");
    QVERIFY(box);
    // The choice came back from the native store.
    QCOMPARE(box->kindCombo()->currentData().toString(), QStringLiteral("grid"));
    auto *tree = child<QTreeWidget>(&window, "sourcesTree");
    QTRY_VERIFY_WITH_TIMEOUT(tree->topLevelItemCount() > 0, 30000);
    itemById(tree, 10)->setCheckState(0, Qt::Checked);
    itemById(tree, 11)->setCheckState(0, Qt::Checked);
    auto *engine = window.findChild<AcquisitionController *>();
    QSignalSpy finished(engine, &AcquisitionController::finished);
    child<QAction>(&window, "actionStartAcquisition")->trigger();
    QVERIFY(MessageBox::takeShown().isEmpty());
    QVERIFY(!child<QAction>(&window, "actionMakeCombinedVideo")->isEnabled());
    QVERIFY(finished.wait(180000));
    const QString session = finished.first().at(1).toString();
    const QString video = QDir(session).filePath(QFileInfo(session).fileName() + QStringLiteral("_GRID.mp4"));
    // The session's finished signal comes before the combined video is done, so a second wait is
    // needed. The log line with the full path is the end condition, and it can match this
    // session's video alone.
    QTRY_VERIFY_WITH_TIMEOUT(
        logLines(&window).contains(QStringLiteral("Combined video completed: %1").arg(QDir::toNativeSeparators(video))),
        60000);
    QVERIFY(isFinishedVideoFile(video, VideoFormat::Mp4));
    QCOMPARE(VideoProbe::probe(video).frames, 4);
    QCOMPARE(combinedVideos(session).size(), 1);
    QVERIFY(child<QAction>(&window, "actionMakeCombinedVideo")->isEnabled());
}

// Without stored frames there is nothing to combine, so the start must be refused before the
// engine runs. The message is read straight after the trigger, with no wait, because the refusal
// is expected within that call.
void TestCombinedVideo::videoTabChoiceNeedsTheFrames()
{
    setNative(QStringLiteral("combinedVideo/kind"), QStringLiteral("overlay"));
    MainWindow window;
    auto *box = child<CombinedVideoBox>(&window, "combinedVideoBox");
    QCOMPARE(box->kindCombo()->currentData().toString(), QStringLiteral("overlay"));
    QVERIFY(box->opacitySpin()->isEnabled());
    auto *tree = child<QTreeWidget>(&window, "sourcesTree");
    QTRY_VERIFY_WITH_TIMEOUT(tree->topLevelItemCount() > 0, 30000);
    itemById(tree, 10)->setCheckState(0, Qt::Checked);
    itemById(tree, 11)->setCheckState(0, Qt::Checked);
    child<QCheckBox>(&window, "keepFramesCheck")->setChecked(false);
    auto *engine = window.findChild<AcquisitionController *>();
    child<QAction>(&window, "actionStartAcquisition")->trigger();
    const QList<MessageBox::Shown> shown = MessageBox::takeShown();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown.first().text,
        QStringLiteral("A combined video is made from the original frames: keep the PNG frames, or choose no "
                       "combined video."));
    QVERIFY(!engine->isRunning());
}

// The class with Q_OBJECT is declared in this .cpp, so its generated moc code has to be included
// here, after the class; without it the program does not link.
ZEL_UI_TEST_MAIN(TestCombinedVideo)
#include "tst_combinedvideo.moc"
