/*
 * Drives the ways back into an existing session from the main window: resuming an interrupted one,
 * retrying failed lookups, opening the library and its tools, and being refused while another
 * writer holds it. writeInterruptedSession() lays a session folder on disk by hand; a test then
 * builds a MainWindow, clicks through its dialogs, and compares the files and the requests the
 * fake server counted. The folder has to exist before the window is built, because the window
 * looks for the newest session as it opens. init() empties the output folder, so that newest
 * session is the test's own.
 */
#include "acquisition/AcquisitionController.h"
#include "acquisition/ResumeRecord.h"
#include "acquisition/SessionResume.h"
#include "app/RuntimeSettings.h"
#include "app/SessionLock.h"
#include "roi/RoiVideoDialog.h"
#include "support/FakeHelioviewerServer.h"
#include "support/SessionFixture.h"
#include "support/TestEnvironment.h"
#include "ui/DialogRunner.h"
#include "ui/FileDialog.h"
#include "ui/MainWindow.h"
#include "ui/MessageBox.h"
#include "ui/SessionLibraryDialog.h"
#include "ui/SessionLibraryModel.h"
#include "ui/SessionReportDialog.h"
#include "ui/UiTestMain.h"
#include "ui/WindowTestHelpers.h"

#include <QAction>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

using namespace WindowTest;

namespace {

// The start of the session, the time of the server's first frame and the base of the manifest
// times, so that lookups and frames coincide.
const QDateTime t0(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC);
// The source's name with an underscore for the space, then the start time. It names both the
// folder of the source and the video inside it.
const QString archive = QStringLiteral("AIA_171_20240101_000000");

// A session of AIA 171 over four minutes at 60 s killed after its first two lookups; completed, all
// five lookups ended LOOKUP_ERROR instead.
QString writeInterruptedSession(bool completed = false)
{
    // 240 s at 60 s gives 240 / 60 + 1 = 5 planned lookups. Two rows leave three still to be made;
    // five rows leave none missing, only failed ones.
    const int lookups = completed ? 5 : 2;
    const QString dir = QDir(outputPath()).absoluteFilePath("20240101_000000__20240101_000400");
    // Creates the session folder and the source's folders in one call, ahead of the files written
    // into them below.
    QDir().mkpath(dir + "/" + archive + "/video_frames");
    ResumeRecord record;
    record.settings.startUtc = t0;
    record.settings.endUtc = t0.addSecs(240);
    record.settings.cadenceSeconds = 60;
    record.settings.imageWidth = 128;
    record.settings.videoFps = 5;
    SelectedSource source;
    source.sourceId = 10;
    source.nickname = "AIA 171";
    source.path = "SDO/AIA/171";
    record.settings.sources.append(source);
    record.archiveNames.append(archive);
    record.planKnown = true;
    // Has to agree with the start, end and cadence set above, since two rows out of five are what
    // make the session unfinished.
    record.plannedLookups = 5;
    PlanSourceRecord plan;
    plan.sourceId = 10;
    plan.mode = "direct-dense-source";
    record.plan.append(plan);
    SessionPartRecord part;
    part.kind = "start";
    part.startedUtc = t0;
    // An interrupted part has neither an end time nor an outcome: nothing was left running to
    // write them.
    if (completed) {
        part.endedUtc = t0.addSecs(30);
        part.outcome = "completed";
    }
    record.parts.append(part);
    writeResumeRecord(QDir(dir).filePath("resume.json"), record);
    QVector<ManifestRow> rows;
    for (int i = 0; i < lookups; ++i) {
        ManifestRow row;
        row.sourceId = 10;
        row.nickname = "AIA 171";
        row.requestIndex = i;
        // Row 0 is 00:00:00, row 1 is 00:01:00 and row 4, the last of a completed session, is
        // 00:04:00, the end of the range.
        row.requestedUtc = t0.addSecs(60 * i);
        row.toleranceSeconds = 30;
        // The status decides what is redone. A rejected time is a settled answer and the resume
        // leaves it alone, while a lookup error is a failure that "Retry failed" asks for again.
        row.status = completed ? ManifestStatus::LookupError : ManifestStatus::RejectedTime;
        rows.append(row);
    }
    // Only a session that ran to its end gets a session.json here; the interrupted one has just
    // its resume record and manifest.
    if (completed) {
        SessionFixture fixture(dir);
        fixture.setRecordValue(QStringLiteral("cadenceSeconds"), 60);
        fixture.setRecordValue(QStringLiteral("canceled"), false);
        fixture.setRecordValue(QStringLiteral("startUtc"), QStringLiteral("2024-01-01T00:00:00Z"));
        fixture.setRecordValue(QStringLiteral("endUtc"), QStringLiteral("2024-01-01T00:04:00Z"));
        fixture.addSourceEntry(10, QStringLiteral("AIA 171"), archive);
        fixture.writeSessionJson();
    }
    QFile manifest(QDir(dir).filePath("manifest.csv"));
    if (manifest.open(QIODevice::WriteOnly))
        manifest.write(manifestText(rows));
    return dir;
}

} // namespace

// Each test writes its session, builds its own window on the stack and works through the actions
// and buttons a user would use. Dialogs are found as children of the window, so they end with it.
class TestMainWindowResume : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        clearNativeStore();
        // Sessions of an earlier test would otherwise show up in the library and compete for being
        // the newest.
        QDir(outputPath()).removeRecursively();
        MessageBox::setRecording(true);
    }

    void cleanup()
    {
        MessageBox::setRecording(false);
        // Empties the record, so that boxes a test did not collect are not counted in the next
        // one.
        MessageBox::takeShown();
        // An empty hook removes one that a test may have left set.
        FileDialog::setDirectoryHook({});
    }

    void resumesTheInterruptedSession()
    {
        FakeHelioviewerServer server;
        QVERIFY(server.listen());
        // Five frames 60 s apart, from 00:00 to 00:04, put one exactly on each planned lookup.
        server.addSourceWithCadence(10, "AIA 171", t0, 60, 5);
        TestEnvironment::resetSettings({ { "paths/curl", TestEnvironment::portableCurl() },
            { "paths/ffmpeg", TestEnvironment::portableFfmpeg() }, { "network/apiBase", server.baseUrl() } });
        QFile cache(catalogPath());
        QVERIFY(cache.open(QIODevice::WriteOnly | QIODevice::Truncate));
        cache.write(R"({"SDO":{"AIA":{"171":{"sourceId":10,"nickname":"AIA 171"}}}})");
        // Closed before the window is built, so that the catalog is complete on disk when the
        // window reads it.
        cache.close();
        const QString dir = writeInterruptedSession();

        MainWindow window;
        // The window says at once that the newest session can be continued.
        QVERIFY2(logLines(&window).contains(QStringLiteral("The newest session %1 was interrupted; File > Resume "
                                                           "session... continues it.")
                                                .arg(QDir::toNativeSeparators(dir))),
            qPrintable(logLines(&window).join('\n')));

        auto *engine = window.findChild<AcquisitionController *>();
        // Connected before the resume starts: with only three lookups against a local server the
        // session may be over quickly.
        QSignalSpy finished(engine, &AcquisitionController::finished);
        // File > Resume session... opens the library at the newest session that can go on.
        child<QAction>(&window, "actionResumeSession")->trigger();
        auto *library = window.findChild<SessionLibraryDialog *>();
        QVERIFY(library && library->isVisible());
        QCOMPARE(library->selectedSession(), dir);
        child<QPushButton>(library, "resumeButton")->click();
        // Resume and "Retry failed" are two buttons: nothing was asked.
        QVERIFY(MessageBox::takeShown().isEmpty());
        // The action is disabled while a session runs. If the session has already finished by now
        // it is enabled again, which the second half allows for.
        QVERIFY(!child<QAction>(&window, "actionResumeSession")->isEnabled() || !finished.isEmpty());
        // wait() only notices a signal that comes after the call, so an earlier one is looked for
        // in the spy itself.
        QVERIFY(finished.wait(60000) || !finished.isEmpty());
        QCOMPARE(finished.first().at(0).toBool(), false);
        QVERIFY(logLines(&window).contains(QStringLiteral("Acquisition resumed.")));
        // A clean resume logs no error, though its opening line counts the failed lookups it redoes.
        QVERIFY(logLines(&window).filter(QStringLiteral("failed lookup(s) redone")).size() == 1);
        const QString title = child<QDockWidget>(&window, "logWidget")->windowTitle();
        // The warnings are left open; only the number of errors is fixed at 0.
        QVERIFY2(title.startsWith(QStringLiteral("Log  -  ERR 0 / WARN ")), qPrintable(title));
        QVERIFY(child<QAction>(&window, "actionResumeSession")->isEnabled());

        // Only the three lookups without a row were made; the session is whole now.
        QCOMPARE(server.requestCount("getClosestImage"), 3);
        QFile manifest(QDir(dir).filePath("manifest.csv"));
        QVERIFY(manifest.open(QIODevice::ReadOnly));
        // One header line and five rows: the two from before the interruption and three new ones.
        QCOMPARE(manifest.readAll().count('\n'), 6);
        QFile record(QDir(dir).filePath("session.json"));
        QVERIFY(record.open(QIODevice::ReadOnly));
        const QJsonObject session = QJsonDocument::fromJson(record.readAll()).object();
        // The default of true makes a missing key fail the check instead of passing as not
        // canceled.
        QCOMPARE(session.value("canceled").toBool(true), false);
        // One entry for the part that was interrupted and one for the resume.
        QCOMPARE(session.value("history").toArray().size(), 2);
        // Three and not five: the two rejected rows were kept as they were, and the three new
        // lookups each found a frame.
        QCOMPARE(session.value("sources").toArray().at(0).toObject().value("acceptedFrames").toInt(), 3);

        // Resuming it again has nothing to do: the library shows it completed and offers no resume.
        child<QAction>(&window, "actionResumeSession")->trigger();
        // The dialog found earlier is the one that opens again, so the pointer is still good.
        QCOMPARE(library->selectedSession(), dir);
        const int row = library->model()->rowOf(dir);
        QCOMPARE(library->model()->index(row, SessionLibraryModel::StatusColumn).data().toString(),
            QStringLiteral("completed"));
        QVERIFY(!child<QPushButton>(library, "resumeButton")->isEnabled());
        // A session with nothing left to look up can still have its videos rendered.
        QVERIFY(child<QPushButton>(library, "renderButton")->isEnabled());
    }

    // The report of a completed session whose lookups all failed offers "Retry failed": it redoes them
    // through the engine, makes the video and extends the history; then there is nothing left to retry.
    void retryFailedFromTheSessionReport()
    {
        FakeHelioviewerServer server;
        QVERIFY(server.listen());
        server.addSourceWithCadence(10, "AIA 171", t0, 60, 5);
        TestEnvironment::resetSettings({ { "paths/curl", TestEnvironment::portableCurl() },
            { "paths/ffmpeg", TestEnvironment::portableFfmpeg() }, { "network/apiBase", server.baseUrl() } });
        // Written as completed, so all five rows stand as LOOKUP_ERROR and there is a session.json
        // to report on.
        const QString dir = writeInterruptedSession(true);

        MainWindow window;
        // Drops whatever was shown while the window was being built, so that the check after the
        // retry counts only boxes from the retry.
        MessageBox::takeShown();
        child<QAction>(&window, "actionSessionReport")->trigger();
        auto *dialog = window.findChild<SessionReportDialog *>();
        QVERIFY(dialog && dialog->isVisible());
        QCOMPARE(dialog->sessionDirectory(), dir);
        QCOMPARE(dialog->failedLookups(), 5);
        auto *retry = child<QPushButton>(dialog, "retryFailedButton");
        QVERIFY(retry->isEnabled());

        auto *engine = window.findChild<AcquisitionController *>();
        QSignalSpy finished(engine, &AcquisitionController::finished);
        retry->click();
        // A retry that has already ended would no longer be running, hence the second half.
        QVERIFY(engine->isRunning() || !finished.isEmpty());
        // While the retry runs the report offers no second one.
        QVERIFY(!retry->isEnabled() || !finished.isEmpty());
        QVERIFY(finished.wait(60000) || !finished.isEmpty());
        QCOMPARE(finished.first().at(0).toBool(), false);
        QVERIFY(MessageBox::takeShown().isEmpty());
        // One request for each failed row, and none repeated.
        QCOMPARE(server.requestCount("getClosestImage"), 5);

        QFile manifest(QDir(dir).filePath("manifest.csv"));
        QVERIFY(manifest.open(QIODevice::ReadOnly));
        const QByteArray rows = manifest.readAll();
        // The commas on both sides tie the match to a whole field. Five OK and no LOOKUP_ERROR
        // show that no failed row was left standing beside its new result.
        QCOMPARE(rows.count(",OK,"), 5);
        QCOMPARE(rows.count(",LOOKUP_ERROR,"), 0);
        QFile record(QDir(dir).filePath("session.json"));
        QVERIFY(record.open(QIODevice::ReadOnly));
        const QJsonObject session = QJsonDocument::fromJson(record.readAll()).object();
        // The completed run and the retry.
        QCOMPARE(session.value("history").toArray().size(), 2);
        QCOMPARE(session.value("sources").toArray().at(0).toObject().value("acceptedFrames").toInt(), 5);
        QVERIFY(QFileInfo::exists(QDir(dir).filePath(archive + "/" + archive + ".mp4")));

        // The report shown at the end is the new one: nothing failed, nothing to retry.
        QCOMPARE(dialog->failedLookups(), 0);
        QVERIFY(!retry->isEnabled());
    }

    // File > Sessions... lists the session; its Report and ROI tool buttons open the window's own dialogs on it.
    void sessionsFromTheFileMenu()
    {
        // No fake server is started, since this test only opens dialogs on files that are already
        // there.
        TestEnvironment::resetSettings();
        const QString dir = writeInterruptedSession(true);
        MainWindow window;
        MessageBox::takeShown();
        child<QAction>(&window, "actionSessions")->trigger();
        auto *library = window.findChild<SessionLibraryDialog *>();
        QVERIFY(library && library->isVisible());
        // Holds because init() cleared the output folder and the test wrote a single session.
        QCOMPARE(library->model()->rowCount(), 1);
        QCOMPARE(library->selectedSession(), dir);
        // The session ran to its end, yet its five lookup errors keep it from being listed as
        // plain "completed".
        QCOMPARE(library->model()->index(0, SessionLibraryModel::StatusColumn).data().toString(),
            QStringLiteral("failed lookups left"));
        QVERIFY(child<QPushButton>(library, "retryFailedButton")->isEnabled());

        child<QPushButton>(library, "reportButton")->click();
        auto *report = window.findChild<SessionReportDialog *>();
        QVERIFY(report && report->isVisible());
        QCOMPARE(report->sessionDirectory(), dir);

        QString roiSession;
        // The hook receives the dialog the tool button opens, notes its session and returns
        // Rejected, as if the user had closed it. It captures a local variable by reference, so it
        // is removed again straight after the click.
        DialogRunner::setHook([&roiSession](QDialog *dialog) {
            if (auto *roi = qobject_cast<RoiVideoDialog *>(dialog))
                roiSession = roi->sessionDirectory();
            return int(QDialog::Rejected);
        });
        child<QPushButton>(library, "roiToolButton")->click();
        DialogRunner::setHook({});
        // The tool has the session loaded (its frames failed, but the folder is the one chosen).
        QCOMPARE(QDir(roiSession).absolutePath(), dir);
        QVERIFY(MessageBox::takeShown().isEmpty());
    }

    // Another writer holds the session (here a lock of our own, as a zel-cli resume would): the
    // window says so in a box and changes nothing.
    void anotherWriterIsRefusedWithABox()
    {
        FakeHelioviewerServer server;
        QVERIFY(server.listen());
        TestEnvironment::resetSettings({ { "paths/curl", TestEnvironment::portableCurl() },
            { "paths/ffmpeg", TestEnvironment::portableFfmpeg() }, { "network/apiBase", server.baseUrl() } });
        const QString dir = writeInterruptedSession();
        QFile manifest(QDir(dir).filePath("manifest.csv"));
        QVERIFY(manifest.open(QIODevice::ReadOnly));
        // A copy of the bytes to compare with at the end. The file is closed afterwards so that
        // the same object can be opened again.
        const QByteArray before = manifest.readAll();
        manifest.close();
        // Declared before the window and kept until the test returns, so the lock is held during
        // the whole attempt to resume.
        SessionLock other;
        QVERIFY(other.acquire(dir, QStringLiteral("resume")));

        MainWindow window;
        MessageBox::takeShown();
        child<QAction>(&window, "actionResumeSession")->trigger();
        auto *library = window.findChild<SessionLibraryDialog *>();
        // Selects the session explicitly, so the test does not depend on which one the library
        // picks while a session is locked.
        QVERIFY(library && library->selectSession(dir));
        child<QPushButton>(library, "resumeButton")->click();
        const QList<MessageBox::Shown> shown = MessageBox::takeShown();
        // Exactly one box: the refusal is not followed by a question or a second message.
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.last().icon, QMessageBox::Warning);
        QCOMPARE(shown.last().title, QStringLiteral("Resume session"));
        QVERIFY2(shown.last().text.startsWith(QStringLiteral("The session %1 is being written by another Zel process")
                                                  .arg(QDir::toNativeSeparators(dir))),
            qPrintable(shown.last().text));
        // The refusal comes before the engine starts, so there is no running session to stop
        // afterwards.
        QVERIFY(!window.findChild<AcquisitionController *>()->isRunning());
        QCOMPARE(server.requestCount(), 0);
        QVERIFY(manifest.open(QIODevice::ReadOnly));
        // Compares the whole content, so a row added or rewritten despite the lock would show.
        QCOMPARE(manifest.readAll(), before);
    }
};

ZEL_UI_TEST_MAIN(TestMainWindowResume)
#include "tst_mainwindowresume.moc"
