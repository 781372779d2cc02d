/*
 * Runs a real MainWindow through acquisition sessions against a fake Helioviewer server and checks
 * what the user gets: locked controls, log, status bar, preview, report, message boxes and files
 * on disk. Settings, stored form values and the catalog cache have to be in place before the
 * window is constructed, so the tests call useServer() first and build the window last. They then
 * tick a source in the tree, attach spies to the window's AcquisitionController and trigger the
 * start action. From there the controller's finished signal marks the end of a session and carries
 * its output directory. Message boxes are recorded instead of shown, and a test collects them with
 * takeShown().
 */
#include "acquisition/AcquisitionController.h"
#include "app/RuntimeSettings.h"
#include "support/FakeHelioviewerServer.h"
#include "support/TestEnvironment.h"
#include "support/ToolStandIns.h"
#include "ui/FramePreview.h"
#include "ui/MainWindow.h"
#include "ui/MessageBox.h"
#include "ui/SessionReportDialog.h"
#include "ui/UiTestMain.h"
#include "ui/WindowTestHelpers.h"

#include <QAction>
#include <QCheckBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStatusBar>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <memory>

using namespace WindowTest;

namespace {

// Fixed and in UTC, so that folder names, lookup counts and expected texts come out the same on
// every machine.
const QDateTime sessionStart(QDate(2025, 3, 2), QTime(8, 0, 0), Qt::UTC);

// Widgets and actions that are enabled exactly while the window is idle.
QList<QObject *> lockedWhileRunning(QWidget *window)
{
    // Typed as QObject because widgets and actions are mixed. A name that is not found stays in
    // the list as a null entry, which verifyLocked() reports.
    QList<QObject *> objects;
    // These are object names from the window. originalsOnlyCheck is left out on purpose of the
    // rule: it also depends on createVideosCheck, so it can be disabled while the window is idle.
    for (const char *name : { "sourcesTree", "refreshButton", "aiaButton", "clearButton", "startEdit", "endEdit",
             "cadenceSpin", "timeErrorSpin", "sourceTimingProfilesCheck", "widthSpin", "fpsSpin", "crfSpin",
             "keepFramesCheck", "sourceOverlayCheck", "scaleOverlayCheck", "createVideosCheck", "actionCreateRoiVideo",
             "actionStartAcquisition" })
        objects << window->findChild<QObject *>(QLatin1String(name));
    return objects;
}

// QWidget and QAction each have their own isEnabled() and no common base that declares it, hence
// the two casts.
bool isEnabled(QObject *object)
{
    if (auto *widget = qobject_cast<QWidget *>(object))
        return widget->isEnabled();
    if (auto *action = qobject_cast<QAction *>(object))
        return action->isEnabled();
    // Null ends up here too, since qobject_cast passes null through. The answer "disabled" would
    // then look right for a running session, so callers check for null first.
    return false;
}

// A failing QVERIFY returns from this helper but not from the test that called it: the failure is
// recorded and the caller carries on with its next line.
void verifyLocked(QWidget *window, bool running)
{
    for (QObject *object : lockedWhileRunning(window)) {
        QVERIFY(object);
        QVERIFY2(isEnabled(object) == !running, qPrintable(object->objectName()));
    }
    // The stop action is the mirror image of the locked controls: enabled while a session runs,
    // disabled when idle.
    QCOMPARE(child<QAction>(window, "actionStopAcquisition")->isEnabled(), running);
    // These stay usable in both states.
    for (const char *name : { "actionOpenOutputFolder", "actionPlayLatestVideo", "actionPlaySelectedVideo",
             "actionRefreshCatalog", "actionHelpZel", "actionLicense", "actionExit" })
        QVERIFY2(child<QAction>(window, name)->isEnabled(), name);
}

} // namespace

// Fixture with one server and at most one window at a time. Qt Test calls init() and cleanup()
// around each test function, and around each data row of sessionWhoseRequestsAllFail().
class TestMainWindowAcquisition : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void acquisitionAgainstFakeServer();
    void sessionWhoseRequestsAllFail_data();
    void sessionWhoseRequestsAllFail();
    void originalsOnlySkipsTheTimestampedCopies();
    void largePlanNeedsConfirmation();

private:
    // Has to run before the window is created, because it resets the settings and removes the
    // catalog cache.
    void useServer(const QString &apiBase);
    // Declared before the window, so that implicit destruction also takes the window down first,
    // the same order as in cleanup().
    std::unique_ptr<FakeHelioviewerServer> server;
    std::unique_ptr<MainWindow> window;
};

void TestMainWindowAcquisition::init()
{
    clearNativeStore();
    server = std::make_unique<FakeHelioviewerServer>();
    QVERIFY(server->listen());
    // From here on message boxes are answered without a user; otherwise a modal box would block
    // the test.
    MessageBox::setRecording(true);
}

void TestMainWindowAcquisition::cleanup()
{
    // The window goes before the server, so that a request still under way does not lose its peer
    // while the window is alive.
    window.reset();
    server.reset();
    MessageBox::setRecording(false);
}

void TestMainWindowAcquisition::useServer(const QString &apiBase)
{
    // The transfer limit of 30 s is well below the 120 s and 180 s the tests wait for a session,
    // so one stuck request does not use up the whole wait.
    TestEnvironment::resetSettings({ { QStringLiteral("paths/curl"), TestEnvironment::portableCurl() },
        { QStringLiteral("paths/ffmpeg"), TestEnvironment::portableFfmpeg() },
        { QStringLiteral("network/apiBase"), apiBase }, { QStringLiteral("network/connectTimeoutSeconds"), 5 },
        { QStringLiteral("network/maxTransferSeconds"), 30 } });
    // Without a cached catalog a new window has to ask the server. A test that wants a cache must
    // write it after this call.
    QFile::remove(catalogPath());
    setNative(QStringLiteral("acquisition/startUtc"), sessionStart);
    // Both ends of the interval count: 300 s at a cadence of 60 s gives 300 / 60 + 1 = 6 lookups
    // for a source.
    setNative(QStringLiteral("acquisition/endUtc"), sessionStart.addSecs(300));
    setNative(QStringLiteral("acquisition/cadenceSeconds"), 60);
    setNative(QStringLiteral("acquisition/imageWidth"), 256);
    setNative(QStringLiteral("video/fps"), 5);
}

void TestMainWindowAcquisition::acquisitionAgainstFakeServer()
{
    server->addSourceWithCadence(10, QStringLiteral("AIA 171"), sessionStart.addSecs(-120), 36, 20);
    server->addSourceWithCadence(11, QStringLiteral("AIA 193"), sessionStart.addSecs(-110), 36, 20);
    useServer(server->baseUrl());

    // No cache: the window asks the fake server for the catalog with the real curl.
    window = std::make_unique<MainWindow>();
    auto *tree = child<QTreeWidget>(window.get(), "sourcesTree");
    // The catalog arrives asynchronously, so the tree is polled while the event loop runs curl's
    // process and the window's handlers.
    QTRY_VERIFY_WITH_TIMEOUT(tree->topLevelItemCount() > 0, 30000);
    QVERIFY(QFileInfo::exists(catalogPath()));
    QCOMPARE(logLines(window.get()).last(), QStringLiteral("Helioviewer datasource catalog updated."));
    QVERIFY(itemById(tree, 10) && itemById(tree, 11));
    itemById(tree, 10)->setCheckState(0, Qt::Checked);
    itemById(tree, 11)->setCheckState(0, Qt::Checked);

    auto *engine = window->findChild<AcquisitionController *>();
    // The spies are attached before the start is triggered, since a spy does not see signals
    // emitted before it existed.
    QSignalSpy finished(engine, &AcquisitionController::finished);
    QSignalSpy previews(engine, &AcquisitionController::previewReady);
    child<QAction>(window.get(), "actionStartAcquisition")->trigger();
    // Two sources with six lookups each stay far below the 50000 that would bring up a
    // confirmation.
    QVERIFY(MessageBox::takeShown().isEmpty());

    // Starting a session replaces the log: its first line is now the session's, and the catalog
    // message seen above is gone.
    QStringList lines = logLines(window.get());
    QVERIFY2(lines.first().startsWith(QStringLiteral("Session: ")), qPrintable(lines.join('\n')));
    QVERIFY(!lines.contains(QStringLiteral("Helioviewer datasource catalog updated.")));
    QCOMPARE(lines.last(), QStringLiteral("Acquisition started."));
    QCOMPARE(
        child<QLabel>(window.get(), "previewLabel")->text(), QStringLiteral("Waiting for the first accepted frame..."));
    verifyLocked(window.get(), true);
    // The status bar tells what the running session does, not "Ready".
    QVERIFY2(window->statusBar()->currentMessage().startsWith(QStringLiteral("Acquisition running: ")),
        qPrintable(window->statusBar()->currentMessage()));

    // wait() looks for a new emission. That works here because the session was just seen running
    // and the event loop has not been entered since.
    QVERIFY(finished.wait(180000));
    verifyLocked(window.get(), false);
    QCOMPARE(window->statusBar()->currentMessage(), QStringLiteral("Ready  |  last session completed"));
    // The session's pace is kept for the next duration estimate.
    QVERIFY(QSettings(QStringLiteral("Kavoline"), QStringLiteral("Zel")).value("estimate/secondsPerLookup").toDouble()
        > 0.0);
    QVERIFY(child<QLabel>(window.get(), "estimateLabel")->toolTip().contains(QStringLiteral("as measured")));
    // The second argument of finished is the session's output directory; the first is a bool.
    const QString sessionDirectory = finished.first().at(1).toString();
    QVERIFY(QFileInfo(sessionDirectory).isDir());
    QCOMPARE(
        logLines(window.get()).last(), QStringLiteral("Output: %1").arg(QDir::toNativeSeparators(sessionDirectory)));

    // The preview shows the last accepted frame with its metadata.
    QVERIFY(previews.count() >= 2);
    // Argument 1 of previewReady is the path of the image file; 0, 2, 3 and 4 are the values that
    // make up the metadata text.
    const QList<QVariant> last = previews.last();
    QCOMPARE(child<QLabel>(window.get(), "previewMeta")->text(),
        previewMetaText(
            last.at(0).toString(), last.at(2).toDateTime(), last.at(3).toDateTime(), last.at(4).toLongLong()));
    const QPixmap shown = child<QLabel>(window.get(), "previewLabel")->pixmap(Qt::ReturnByValue);
    QVERIFY(!shown.isNull());
    QVERIFY(child<QLabel>(window.get(), "previewLabel")->text().isEmpty());
    // The preview is scaled into the label while keeping its proportions, so the expected size is
    // computed from the file on disk. A square frame in a 400 x 300 target, for example, would be
    // shown at 300 x 300.
    const QSize target = previewTargetSize(child<QLabel>(window.get(), "previewLabel")->contentsRect().size());
    QCOMPARE(shown.size(), QPixmap(last.at(1).toString()).size().scaled(target, Qt::KeepAspectRatio));

    const QString title = child<QDockWidget>(window.get(), "logWidget")->windowTitle();
    // Only the beginning is compared: the session must have no errors, while the number of
    // warnings is left open.
    QVERIFY2(title.startsWith(QStringLiteral("Log  -  ERR 0 / WARN ")), qPrintable(title));

    // The session's timeline and gap report are shown once it has ended.
    QVERIFY(QFileInfo(QDir(sessionDirectory).filePath("timeline.png")).isFile());
    auto *report = window->findChild<SessionReportDialog *>();
    // findChild() also finds hidden dialogs, so being visible is checked separately.
    QVERIFY(report && report->isVisible());
    QCOMPARE(report->sessionDirectory(), sessionDirectory);
    QCOMPARE(child<QLabel>(report, "timelineLabel")->pixmap(Qt::ReturnByValue).width(), 1200);
}

// Two ways for every request to fail: curl runs but gets no connection, or its process does not
// start at all.
void TestMainWindowAcquisition::sessionWhoseRequestsAllFail_data()
{
    QTest::addColumn<bool>("curlStarts");
    QTest::newRow("nothing listens") << true;
    QTest::newRow("curl cannot be started") << false;
}

void TestMainWindowAcquisition::sessionWhoseRequestsAllFail()
{
    QFETCH(bool, curlStarts);
    // Nothing listens on the server's port once it is closed: every lookup fails quickly.
    const QString deadBase = server->baseUrl();
    // Destroying the server closes its port. The address had to be copied before, as it cannot be
    // asked for afterwards.
    server.reset();
    useServer(deadBase);
    // A service that refuses is waited for; this one is given up at once, and the session stops.
    TestEnvironment::writeSettings({ { QStringLiteral("network/serviceWaitSeconds"), 1 } });
    // The path names a file that exists but cannot be executed, so the failure comes from starting
    // the process and not from the network.
    if (!curlStarts) {
        const QString curl
            = ToolStandIns::nonExecutableFile(QDir(applicationDirectory()).absoluteFilePath("bin/curl-file"));
        TestEnvironment::writeSettings({ { QStringLiteral("paths/curl"), curl } });
    }
    // With the server gone the catalog has to come from the cache. It is written after
    // useServer(), which deletes it, and closed before the window is built so that the content is
    // on disk.
    QFile cache(catalogPath());
    QVERIFY(cache.open(QIODevice::WriteOnly));
    cache.write(R"({"SDO":{"AIA":{"171":{"sourceId":10,"nickname":"AIA 171"}}}})");
    cache.close();

    window = std::make_unique<MainWindow>();
    auto *tree = child<QTreeWidget>(window.get(), "sourcesTree");
    // No polling is needed here: with a cache the tree is already filled when the constructor
    // returns.
    itemById(tree, 10)->setCheckState(0, Qt::Checked);
    auto *engine = window->findChild<AcquisitionController *>();
    QSignalSpy finished(engine, &AcquisitionController::finished);
    child<QAction>(window.get(), "actionStartAcquisition")->trigger();
    QVERIFY(MessageBox::takeShown().isEmpty());
    // A session that fails fast may be over before trigger() returns. Waiting then would time out,
    // because wait() does not count earlier emissions, and the controls would already be unlocked.
    if (finished.isEmpty()) {
        verifyLocked(window.get(), true);
        QVERIFY(finished.wait(120000));
    }
    verifyLocked(window.get(), false);
    // Even a session without a single accepted frame ends with its output directory in the log and
    // leaves the preview's placeholder in place.
    QVERIFY(logLines(window.get()).join('\n').contains(QStringLiteral("Output: ")));
    QCOMPARE(
        child<QLabel>(window.get(), "previewLabel")->text(), QStringLiteral("Waiting for the first accepted frame..."));
}

void TestMainWindowAcquisition::originalsOnlySkipsTheTimestampedCopies()
{
    server->addSourceWithCadence(10, QStringLiteral("AIA 171"), sessionStart, 60, 6);
    useServer(server->baseUrl());
    window = std::make_unique<MainWindow>();
    auto *tree = child<QTreeWidget>(window.get(), "sourcesTree");
    QTRY_VERIFY_WITH_TIMEOUT(tree->topLevelItemCount() > 0, 30000);
    itemById(tree, 10)->setCheckState(0, Qt::Checked);

    // The videos are made from the copies: the box only counts without them.
    auto *videos = child<QCheckBox>(window.get(), "createVideosCheck");
    auto *originalsOnly = child<QCheckBox>(window.get(), "originalsOnlyCheck");
    QVERIFY(videos->isChecked());
    QVERIFY(!originalsOnly->isEnabled());
    // Switching the videos off is what enables the other box, so this must come before ticking it.
    videos->setChecked(false);
    QVERIFY(originalsOnly->isEnabled());
    originalsOnly->setChecked(true);

    auto *engine = window->findChild<AcquisitionController *>();
    QSignalSpy finished(engine, &AcquisitionController::finished);
    child<QAction>(window.get(), "actionStartAcquisition")->trigger();
    QVERIFY(MessageBox::takeShown().isEmpty());
    // Locked during the session even though the videos are off; that is the second condition on
    // this box.
    QVERIFY(!originalsOnly->isEnabled());
    QVERIFY(finished.wait(120000));
    QVERIFY(originalsOnly->isEnabled());

    const QDir session(finished.first().at(1).toString());
    // The folder is the source's name with underscores for spaces, followed by the session start:
    // "AIA 171" at 08:00:00 on 2 March 2025 gives AIA_171_20250302_080000.
    const QString folder = session.filePath(QStringLiteral("AIA_171_20250302_080000"));
    QCOMPARE(QDir(folder).entryList({ QStringLiteral("frame_*.png") }, QDir::Files).size(), 6);
    QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/video_frames")));
    QFile manifest(session.filePath(QStringLiteral("manifest.csv")));
    QVERIFY(manifest.open(QIODevice::ReadOnly));
    // Trimming drops the final line break, which would otherwise add an empty row to the split.
    const QList<QByteArray> rows = manifest.readAll().trimmed().split('\n');
    // One header row and six frames, one for each lookup from 0 to 300 s.
    QCOMPARE(rows.size(), 7);
    for (int i = 1; i < rows.size(); ++i)
        QVERIFY2(rows.at(i).contains(".png\",\"\",OK,"), rows.at(i).constData()); // File set, VideoFrame empty

    // Saved with the form, and read back by a new window.
    window.reset();
    window = std::make_unique<MainWindow>();
    QVERIFY(child<QCheckBox>(window.get(), "originalsOnlyCheck")->isChecked());
}

void TestMainWindowAcquisition::largePlanNeedsConfirmation()
{
    server->addSourceWithCadence(10, QStringLiteral("AIA 171"), sessionStart, 60, 6);
    useServer(server->baseUrl());
    // Two days at 1 s: 172801 lookups.
    setNative(QStringLiteral("acquisition/endUtc"), sessionStart.addSecs(2 * 86400));
    // Overrides the short plan from useServer(), and so has to follow it and precede the window.
    // The count is 2 * 86400 / 1 + 1 = 172801.
    setNative(QStringLiteral("acquisition/cadenceSeconds"), 1);
    window = std::make_unique<MainWindow>();
    auto *tree = child<QTreeWidget>(window.get(), "sourcesTree");
    QTRY_VERIFY_WITH_TIMEOUT(tree->topLevelItemCount() > 0, 30000);
    itemById(tree, 10)->setCheckState(0, Qt::Checked);
    auto *engine = window->findChild<AcquisitionController *>();
    auto *start = child<QAction>(window.get(), "actionStartAcquisition");

    // Recording answers with the default button, No: nothing starts and no folder is made.
    start->trigger();
    QList<MessageBox::Shown> shown = MessageBox::takeShown();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown.first().icon, QMessageBox::Question);
    QCOMPARE(shown.first().text,
        QStringLiteral("Large acquisition: 172801 image lookup(s), up to about 23 GB of frames, about 6 d 0 h of "
                       "acquisition. Plans of more than 50000 lookups need confirmation.\n\nStart this acquisition?"));
    QVERIFY(!engine->isRunning());
    // The output folder may be missing or empty; both show that the declined session wrote
    // nothing.
    QVERIFY(!QDir(outputPath()).exists() || QDir(outputPath()).isEmpty());

    // Replaces the default answer for the coming question, so the same plan is now accepted.
    MessageBox::setNextAnswer(QMessageBox::Yes);
    QSignalSpy finished(engine, &AcquisitionController::finished);
    start->trigger();
    QVERIFY(engine->isRunning());
    child<QAction>(window.get(), "actionStopAcquisition")->trigger();
    // Unlike wait(), this also passes when the stop has already emitted finished inside trigger().
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 30000);
    // A session the user stopped still reports true here.
    QVERIFY(finished.first().at(0).toBool());
    // Discards the recorded question, so that the count of one box further down covers the refusal
    // alone.
    MessageBox::takeShown();
    // The lookup the stop aborted is logged, but the user's stop is no error of the session.
    QVERIFY2(!logLines(window.get()).filter(QStringLiteral("canceled by the user")).isEmpty(),
        qPrintable(logLines(window.get()).join(QLatin1Char('\n'))));
    const QString title = child<QDockWidget>(window.get(), "logWidget")->windowTitle();
    QVERIFY2(title.startsWith(QStringLiteral("Log  -  ERR 0 / WARN ")), qPrintable(title));

    // Beyond what one session may plan the engine refuses, with the figure, before asking.
    setNative(QStringLiteral("acquisition/endUtc"), sessionStart.addSecs(730 * 86400));
    window.reset();
    window = std::make_unique<MainWindow>();
    // The old tree and engine were destroyed with the first window, so both are looked up again in
    // the new one.
    tree = child<QTreeWidget>(window.get(), "sourcesTree");
    QTRY_VERIFY_WITH_TIMEOUT(tree->topLevelItemCount() > 0, 30000);
    itemById(tree, 10)->setCheckState(0, Qt::Checked);
    child<QAction>(window.get(), "actionStartAcquisition")->trigger();
    shown = MessageBox::takeShown();
    // One box, and a warning instead of a question: the plan is also above the confirmation limit,
    // but the refusal comes first.
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown.first().icon, QMessageBox::Warning);
    // The cadence is still 1 s, so two years of 365 days give 730 * 86400 + 1 = 63072001 lookups.
    QCOMPARE(shown.first().text,
        QStringLiteral("The plan would need up to 63072001 image lookups; one session makes at most 2000000. "
                       "Shorten the interval or raise the cadence."));
    QVERIFY(!window->findChild<AcquisitionController *>()->isRunning());
}

ZEL_UI_TEST_MAIN(TestMainWindowAcquisition)
#include "tst_mainwindowacquisition.moc"
