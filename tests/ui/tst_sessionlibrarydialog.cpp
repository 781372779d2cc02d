/*
 * Builds three small session folders on disk and drives the Sessions dialog over them through its
 * model, buttons and signals. The trash location and the ffmpeg path are set once for the whole
 * run, while the folders are rebuilt before every test because some tests delete or rewrite them.
 * Most tests set the output root, pick a session by path, click a button by object name and then
 * check signals, recorded message boxes or files on disk. Message boxes and option dialogs are
 * answered by process-wide hooks, so these are reset after each test. The expected row order,
 * button states and render results all follow from how the three fixtures differ.
 */
#include "acquisition/RenderPlan.h"
#include "acquisition/ResumeRecord.h"
#include "acquisition/SessionReport.h"
#include "acquisition/SessionResume.h"
#include "app/RuntimeSettings.h"
#include "support/SessionFixture.h"
#include "support/TestEnvironment.h"
#include "ui/DarkTheme.h"
#include "ui/DialogRunner.h"
#include "ui/MessageBox.h"
#include "ui/RenderOptionsDialog.h"
#include "ui/SessionLibraryDialog.h"
#include "ui/SessionLibraryModel.h"
#include "ui/UiTestMain.h"
#include "ui/WindowTestHelpers.h"

#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableView>
#include <QtTest>

using namespace WindowTest;

namespace {

// The dates in the names rise in the same order as the times recorded in the fixtures, so a
// newest-first list is the reverse of this declaration order.
const QString completedName = QStringLiteral("20240101_000000__20240101_010000");
const QString canceledName = QStringLiteral("20240102_000000__20240102_010000");
const QString interruptedName = QStringLiteral("20240103_000000__20240103_010000");
// Used both as the subfolder name and as the base name of the video inside it, which is why paths
// below repeat it as archive/archive.mp4.
const QString archive = QStringLiteral("AIA_171_20240101_000000");

// Has ffprobe decode the first video stream and count the frames really read, rather than trusting
// container metadata. A process that cannot start or takes over 30 seconds gives -2, and output
// that is not a number gives 0, so neither can pass for an expected count such as 4.
int videoFrameCount(const QString &file)
{
    QProcess probe;
    // The csv=p=0 format drops the section name, so the output is just the number and converts
    // directly after trimming.
    probe.start(TestEnvironment::ffprobe(),
        { "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries", "stream=nb_read_frames", "-of",
            "csv=p=0", file });
    if (!probe.waitForFinished(30000))
        return -2;
    return QString::fromUtf8(probe.readAllStandardOutput()).trimmed().toInt();
}

// Writes a session that has a session.json, finished or canceled depending on the flag. The
// completion time is passed in separately from the interval, since a session may be recorded long
// after the hour it covers.
void writeEndedSession(const QString &dir, const QString &completedUtc, bool canceled, int frames)
{
    SessionFixture fixture(dir);
    fixture.setRecordValue("completedUtc", completedUtc);
    fixture.setRecordValue("canceled", canceled);
    fixture.setRecordValue("cadenceSeconds", 60);
    // The re-render test expects the options dialog to open with this 5 before changing it to 9;
    // change both together.
    fixture.setRecordValue("videoFps", 5);
    fixture.addSourceWithFrames(10, "AIA 171", archive, frames, QSize(64, 64));
    fixture.writeAll();
}

// A session killed after its first lookups: resume.json and manifest.csv, no session.json.
void writeInterruptedSession(const QString &dir)
{
    // Creates the session folder and its archive subfolder in one call. It has to come first
    // because QFile does not create parent folders for the two files written below.
    QDir().mkpath(dir + "/" + archive);
    ResumeRecord record;
    record.settings.startUtc = QDateTime(QDate(2024, 1, 3), QTime(0, 0), Qt::UTC);
    // One hour after midnight, so the settings cover the same interval that interruptedName spells
    // out.
    record.settings.endUtc = record.settings.startUtc.addSecs(3600);
    record.settings.cadenceSeconds = 600;
    SelectedSource source;
    source.sourceId = 10;
    source.nickname = "AIA 171";
    source.path = "SDO/AIA/171";
    record.settings.sources.append(source);
    record.archiveNames.append(archive);
    SessionPartRecord part;
    part.kind = "start";
    // Later than both completion times given to the ended sessions, 1 January and 1 February,
    // which is consistent with this session being listed first.
    part.startedUtc = QDateTime(QDate(2024, 3, 1), QTime(0, 0), Qt::UTC);
    record.parts.append(part);
    // QVERIFY returns only from this helper when it fails; init continues with its next statement,
    // though the failure is recorded.
    QVERIFY(writeResumeRecord(QDir(dir).filePath("resume.json"), record));
    ManifestRow row;
    row.sourceId = 10;
    row.nickname = "AIA 171";
    row.requestIndex = 0;
    row.requestedUtc = record.settings.startUtc;
    // The only row is a failed lookup. The button test expects Retry to be enabled for this
    // session and disabled for the other two.
    row.status = ManifestStatus::LookupError;
    QFile manifest(QDir(dir).filePath("manifest.csv"));
    QVERIFY(manifest.open(QIODevice::WriteOnly));
    // The data reaches the disk when the QFile is destroyed at the end of the helper, before any
    // dialog reads the folder.
    manifest.write(manifestText({ row }));
}

} // namespace

// The Sessions dialog offscreen: its model under QAbstractItemModelTester, its actions through their
// buttons, a re-render with the real ffmpeg and a delete into a trash of the test's own.
class TestSessionLibraryDialog : public QObject {
    Q_OBJECT

private:
    // Lives as long as the test object, so the path put in the environment stays valid for all
    // tests and is removed afterwards.
    QTemporaryDir dataHome; // the desktop's trash lives here
    QString root;

    // Returns an absolute path with forward slashes. The tests compare it as a plain string with
    // what the dialog reports, so both sides must use this form.
    QString sessionPath(const QString &name) const { return QDir(root).absoluteFilePath(name); }

private slots:
    void initTestCase()
    {
        QVERIFY(dataHome.isValid());
        // Must be set before anything is moved to the trash. On freedesktop systems the trash is
        // the Trash folder below this directory, and the delete test looks for its files there.
        qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome.path()));
        TestEnvironment::resetSettings({ { "paths/ffmpeg", TestEnvironment::portableFfmpeg() } });
    }

    // Runs before every test function and every data row. The old tree is removed here rather than
    // in cleanup, so the folders of the last test remain on disk for inspection.
    void init()
    {
        root = QDir(outputPath()).absolutePath();
        QDir(root).removeRecursively();
        writeEndedSession(sessionPath(completedName), "2024-01-01T02:00:00Z", false, 4);
        writeEndedSession(sessionPath(canceledName), "2024-02-01T02:00:00Z", true, 2);
        writeInterruptedSession(sessionPath(interruptedName));
        // Its own timeline and a video for the completed one.
        SessionReport report;
        QString error;
        QVERIFY2(readSessionReport(sessionPath(completedName), &report, &error), qPrintable(error));
        // Only the completed session gets a timeline. The list test relies on this: row 2 must
        // have a thumbnail and row 1 must have none.
        QVERIFY(writeTimelinePng(report, sessionPath(completedName) + "/timeline.png", 1200, &error));
        // The text is enough for the Play button, which needs no decodable video here. The
        // re-render test later counts 4 frames at this same path, which proves that the
        // placeholder was replaced.
        QFile video(sessionPath(completedName) + "/" + archive + "/" + archive + ".mp4");
        QVERIFY(video.open(QIODevice::WriteOnly));
        video.write("not really a video");
        MessageBox::setRecording(true);
    }

    // Also runs after a failed test. A hook or queued box left behind would otherwise answer or be
    // counted in the next test.
    void cleanup()
    {
        MessageBox::setRecording(false);
        MessageBox::takeShown();
        DialogRunner::setHook({});
    }

    void listsTheSessionsNewestFirst()
    {
        SessionLibraryDialog dialog;
        // Attached before the root is set, so it watches the model while it fills. In QtTest mode
        // a broken model rule becomes a test failure.
        QAbstractItemModelTester tester(dialog.model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        dialog.setOutputRoot(root);
        SessionLibraryModel *model = dialog.model();
        QCOMPARE(model->rowCount(), 3);
        const auto text = [model](int row, int column) { return model->index(row, column).data().toString(); };
        QCOMPARE(text(0, SessionLibraryModel::SessionColumn), interruptedName);
        QCOMPARE(text(1, SessionLibraryModel::SessionColumn), canceledName);
        QCOMPARE(text(2, SessionLibraryModel::SessionColumn), completedName);
        QCOMPARE(text(0, SessionLibraryModel::StatusColumn), QStringLiteral("interrupted"));
        QCOMPARE(text(1, SessionLibraryModel::StatusColumn), QStringLiteral("canceled"));
        QCOMPARE(text(2, SessionLibraryModel::StatusColumn), QStringLiteral("completed"));
        // The completed fixture was written with 4 frames and none missing, hence 4 of 4.
        QCOMPARE(text(2, SessionLibraryModel::FramesColumn), QStringLiteral("4 / 4"));
        QCOMPARE(text(2, SessionLibraryModel::DatasourcesColumn), QStringLiteral("AIA 171"));
        QCOMPARE(
            text(2, SessionLibraryModel::IntervalColumn), QStringLiteral("2024-01-01T00:00:00Z\n2024-01-01T01:00:00Z"));
        const QPixmap thumbnail
            = model->index(2, SessionLibraryModel::TimelineColumn).data(Qt::DecorationRole).value<QPixmap>();
        QCOMPARE(thumbnail.width(), SessionLibraryModel::THUMBNAIL_WIDTH);
        // The model must return an invalid variant here, not an empty pixmap.
        QVERIFY(!model->index(1, SessionLibraryModel::TimelineColumn).data(Qt::DecorationRole).isValid());
        QCOMPARE(model->index(2, 0).data(SessionLibraryModel::DirectoryRole).toString(), sessionPath(completedName));
        // Newest first: the newest session is selected when the dialog opens.
        QCOMPARE(dialog.selectedSession(), sessionPath(interruptedName));
    }

    // Only the completed session has an mp4 to play. The canceled one can still be rendered from
    // its frames but not resumed, and the interrupted one, which has no session.json, is the
    // reverse.
    void buttonsFollowTheSelection_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("playable");
        QTest::addColumn<bool>("resumable");
        QTest::addColumn<bool>("retryable");
        QTest::addColumn<bool>("renderable");

        QTest::newRow("completed") << completedName << true << false << false << true;
        QTest::newRow("canceled") << canceledName << false << false << false << true;
        QTest::newRow("interrupted") << interruptedName << false << true << true << false;
    }

    void buttonsFollowTheSelection()
    {
        QFETCH(QString, name);
        QFETCH(bool, playable);
        QFETCH(bool, resumable);
        QFETCH(bool, retryable);
        QFETCH(bool, renderable);
        SessionLibraryDialog dialog;
        dialog.setOutputRoot(root);
        // Replaces the default selection, which is the newest session. The root must be set first,
        // or there is no row to select.
        QVERIFY(dialog.selectSession(sessionPath(name)));
        QCOMPARE(child<QPushButton>(&dialog, "playVideoButton")->isEnabled(), playable);
        QCOMPARE(child<QPushButton>(&dialog, "resumeButton")->isEnabled(), resumable);
        QCOMPARE(child<QPushButton>(&dialog, "retryFailedButton")->isEnabled(), retryable);
        QCOMPARE(child<QPushButton>(&dialog, "renderButton")->isEnabled(), renderable);
        QVERIFY(child<QPushButton>(&dialog, "deleteButton")->isEnabled());
        // While the window's engine runs nothing may write a session.
        dialog.setEngineRunning(true);
        QVERIFY(!child<QPushButton>(&dialog, "resumeButton")->isEnabled());
        QVERIFY(!child<QPushButton>(&dialog, "renderButton")->isEnabled());
        QVERIFY(!child<QPushButton>(&dialog, "deleteButton")->isEnabled());
        // The report button stays enabled, unlike the three above. For the completed row, Render
        // and Delete go from on to off while Resume was off already.
        QVERIFY(child<QPushButton>(&dialog, "reportButton")->isEnabled());
    }

    void actionsNameTheSelectedSession()
    {
        SessionLibraryDialog dialog;
        dialog.setOutputRoot(root);
        QVERIFY(dialog.selectSession(sessionPath(completedName)));
        QSignalSpy folder(&dialog, &SessionLibraryDialog::openFolderRequested);
        QSignalSpy video(&dialog, &SessionLibraryDialog::playVideoRequested);
        QSignalSpy report(&dialog, &SessionLibraryDialog::reportRequested);
        QSignalSpy roi(&dialog, &SessionLibraryDialog::roiToolRequested);
        QSignalSpy resume(&dialog, &SessionLibraryDialog::resumeRequested);
        child<QPushButton>(&dialog, "openFolderButton")->click();
        child<QPushButton>(&dialog, "playVideoButton")->click();
        child<QPushButton>(&dialog, "reportButton")->click();
        child<QPushButton>(&dialog, "roiToolButton")->click();
        // QList::value gives a default value when the index is missing, so a signal that never
        // came shows up as an empty string and a failed comparison, not as an out-of-range access.
        QCOMPARE(folder.value(0).value(0).toString(), sessionPath(completedName));
        // Play passes the path of the video file, while the other signals pass the session folder.
        QCOMPARE(
            video.value(0).value(0).toString(), sessionPath(completedName) + "/" + archive + "/" + archive + ".mp4");
        QCOMPARE(report.value(0).value(0).toString(), sessionPath(completedName));
        QCOMPARE(roi.value(0).value(0).toString(), sessionPath(completedName));
        // The selection moves because click() does nothing on a disabled button, and both resume
        // buttons are disabled for a completed session.
        QVERIFY(dialog.selectSession(sessionPath(interruptedName)));
        child<QPushButton>(&dialog, "resumeButton")->click();
        child<QPushButton>(&dialog, "retryFailedButton")->click();
        // Guards the at() calls below, which need both entries to exist.
        QCOMPARE(resume.size(), 2);
        // Both buttons share one signal; the flag tells them apart, false for Resume and true for
        // Retry.
        QCOMPARE(resume.at(0), (QVariantList { sessionPath(interruptedName), false }));
        QCOMPARE(resume.at(1), (QVariantList { sessionPath(interruptedName), true }));
    }

    void deleteAsksAndMovesToTheTrash()
    {
        SessionLibraryDialog dialog;
        dialog.setOutputRoot(root);
        QVERIFY(dialog.selectSession(sessionPath(canceledName)));
        // The answer has to be queued before the click, since the box is asked for while click()
        // runs.
        MessageBox::setNextAnswer(QMessageBox::No);
        child<QPushButton>(&dialog, "deleteButton")->click();
        QVERIFY(QFileInfo(sessionPath(canceledName)).isDir());
        QCOMPARE(dialog.model()->rowCount(), 3);

        // Drops the box from the refused delete, so that the count of 1 below covers the second
        // click only.
        MessageBox::takeShown();
        MessageBox::setNextAnswer(QMessageBox::Yes);
        child<QPushButton>(&dialog, "deleteButton")->click();
        const QList<MessageBox::Shown> shown = MessageBox::takeShown();
        QCOMPARE(shown.size(), 1);
        QVERIFY2(shown.first().text.contains(QDir::toNativeSeparators(sessionPath(canceledName))),
            qPrintable(shown.first().text));
        QVERIFY(!QFileInfo::exists(sessionPath(canceledName)));
        // A missing folder alone would also fit a permanent delete; finding session.json below
        // Trash/files shows that it was moved whole.
        QVERIFY(QFileInfo(dataHome.filePath("Trash/files/" + canceledName + "/session.json")).isFile());
        QCOMPARE(dialog.model()->rowCount(), 2);
        QCOMPARE(dialog.model()->rowOf(sessionPath(canceledName)), -1);
    }

    void reRenderFromTheDialog()
    {
        SessionLibraryDialog dialog;
        dialog.setOutputRoot(root);
        QVERIFY(dialog.selectSession(sessionPath(completedName)));
        QSignalSpy lines(&dialog, &SessionLibraryDialog::logLine);
        // The options come filled with the session's own; the user turns the scale bar off and asks for 9 fps.
        DialogRunner::setHook([](QDialog *options) {
            // If the dialog opens with another rate, the hook rejects it, no render starts and the
            // isRendering check after the click fails.
            if (child<QSpinBox>(options, "renderFpsSpin")->value() != 5)
                return int(QDialog::Rejected);
            child<QSpinBox>(options, "renderFpsSpin")->setValue(9);
            child<QCheckBox>(options, "renderScaleBarCheck")->setChecked(false);
            return int(QDialog::Accepted);
        });
        child<QPushButton>(&dialog, "renderButton")->click();
        QVERIFY(dialog.isRendering());
        QVERIFY(!child<QPushButton>(&dialog, "renderButton")->isEnabled());
        // Keeps the event loop running for up to 60 seconds, since the render goes on after the
        // click returns.
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.isRendering(), 60000);
        QStringList texts;
        for (const QList<QVariant> &line : qAsConst(lines))
            texts << line.at(0).value<LogLine>().text;
        QVERIFY2(texts.contains("Re-render completed: 1 video(s)."), qPrintable(texts.join('\n')));
        // The rate changes from 5 to 9 fps but the frame count stays 4: each source frame is still
        // shown once, only faster.
        QCOMPARE(videoFrameCount(sessionPath(completedName) + "/" + archive + "/" + archive + ".mp4"), 4);
        QFile record(sessionPath(completedName) + "/session.json");
        QVERIFY(record.open(QIODevice::ReadOnly));
        const QJsonObject session = QJsonDocument::fromJson(record.readAll()).object();
        QCOMPARE(session.value("videoFps").toInt(), 9);
        // The default of true makes a missing key fail, so the record must hold an explicit false.
        QCOMPARE(session.value("scaleOverlay").toBool(true), false);
        QCOMPARE(
            session.value("history").toArray().last().toObject().value("kind").toString(), QStringLiteral("render"));
        QVERIFY(child<QPushButton>(&dialog, "renderButton")->isEnabled());
        QCOMPARE(dialog.selectedSession(), sessionPath(completedName));
        QVERIFY(MessageBox::takeShown().isEmpty());

        // Seen once by a person: ZEL_SCREENSHOT_DIR keeps a picture of the dialog.
        const QByteArray shots = qgetenv("ZEL_SCREENSHOT_DIR");
        // Skipped unless the variable is set. It stands after the checks because the dark theme is
        // applied to the whole application.
        if (!shots.isEmpty()) {
            applyDarkTheme(*qApp);
            dialog.resize(1220, 620);
            dialog.show();
            // Gives the event loop time to lay out and paint the window before it is grabbed.
            QTest::qWait(50);
            QVERIFY(dialog.grab().save(QDir(QString::fromLocal8Bit(shots)).filePath("sessions-dialog.png")));
            RenderPlan plan;
            QVERIFY(planSessionRender(sessionPath(completedName), RenderRequest(), &plan, nullptr));
            RenderOptionsDialog options(completedName, plan.recorded, &dialog);
            options.show();
            QTest::qWait(50);
            QVERIFY(options.grab().save(QDir(QString::fromLocal8Bit(shots)).filePath("render-options.png")));
        }
    }

    void renderRefusalIsABox()
    {
        SessionLibraryDialog dialog;
        dialog.setOutputRoot(root);
        // Calls startRender directly because the Render button is disabled for an interrupted
        // session. The refusal must show up twice, as a false return and as exactly one box.
        QVERIFY(!dialog.startRender(sessionPath(interruptedName), RenderRequest()));
        const QList<MessageBox::Shown> shown = MessageBox::takeShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.first().title, QStringLiteral("Re-render"));
        QVERIFY2(shown.first().text.contains("Resume it first"), qPrintable(shown.first().text));
    }
};

ZEL_UI_TEST_MAIN(TestSessionLibraryDialog)
#include "tst_sessionlibrarydialog.moc"
