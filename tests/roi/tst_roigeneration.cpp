// The Generate ROI video(s) button of the ROI tool, with the real ffmpeg.
#include "roi/RoiPrompt.h"
#include "roi/RoiVideoDialog.h"
#include "roi/RoiVideoProbe.h"
#include "support/SessionFixture.h"
#include "support/TestEnvironment.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>

namespace {

// Builds one entry for the "rois" array of rois.json. The rectangle is given as fractions of the
// frame, not pixels: QRectF(0, 0, 0.5, 0.5) on the 64 x 64 test frames is the top-left 32 x 32
// block.
QJsonObject roiElement(const QString &name, const QRectF &rect, int rotation = 0, bool enabled = true)
{
    return { { "name", name }, { "x", rect.x() }, { "y", rect.y() }, { "width", rect.width() },
        { "height", rect.height() }, { "rotation", rotation }, { "enabled", enabled } };
}

// One prompt as the hook set in init() receives it. The tests compare the recorded list, so its
// size also shows that no second message came up.
struct Message {
    RoiPrompt::Kind kind;
    QString title;
    QString text;
};

} // namespace

// The tests share one path: makeSession() writes a session to disk, open() shows a dialog on it,
// generate() clicks the button and waits, and the checks then read the recorded messages, the log
// and the files. init() and cleanup() run around each test function, so every test gets its own
// directory and its own dialog.
class TestRoiGeneration : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void needsALoadedSession();
    void needsACheckedRoi();
    void needsOriginalFrames();
    void generatesEveryCheckedRoiBehindAProgressDialog();
    void commitsAPendingNameEdit();
    void keepsTheNameWhileTheEditorsAreOff();
    void skipsDatasourcesWithoutOriginals();
    void logsTheIntroAndRotationSuffixes();
    void cancelEndsTheRunWithoutAVideo();
    void showsTheMissingFfmpegInTheFailureMessage();

private:
    // One datasource "AIA 171" with `frames` frames of 64 x 64, optionally a second without originals.
    QString makeSession(int frames, const QJsonArray &rois, bool secondWithoutOriginals = false);
    void open(const QString &directory);
    void generate();
    // Runs `watch` on the progress dialog at every event-loop turn of the run.
    void watchProgress(const std::function<void(QProgressDialog *)> &watch);
    // Looks a widget up by object name and type. findChild() gives null when either does not
    // match, and the callers use the result directly, so these names have to follow the ones set
    // in the dialog.
    template <typename T> T *child(const char *name) const { return m_dialog->findChild<T *>(name); }
    QStringList logLines() const;
    QStringList videos(const QString &archiveName) const;

    // Not reset in cleanup(): the directory stays until the next init() replaces it, which removes
    // the old one from disk.
    QScopedPointer<QTemporaryDir> m_dir;
    QScopedPointer<RoiVideoDialog> m_dialog;
    QScopedPointer<QSignalSpy> m_log;
    // Null unless the test called watchProgress().
    QScopedPointer<QTimer> m_watcher;
    QVector<Message> m_messages;
    // Set by makeSession(). videos() and the path checks build on it, so they need a session made
    // first.
    QString m_session;
};

void TestRoiGeneration::init()
{
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
    // Puts the ffmpeg path back to the working one, since the missing-ffmpeg test stores a broken
    // path in the settings.
    TestEnvironment::resetSettings({ { QStringLiteral("paths/ffmpeg"), TestEnvironment::portableFfmpeg() } });
    m_messages.clear();
    // The lambda holds this and writes to m_messages, so the hook has to be cleared again in
    // cleanup().
    RoiPrompt::setMessageHook([this](RoiPrompt::Kind kind, const QString &title, const QString &text) {
        m_messages.append({ kind, title, text });
    });
}

void TestRoiGeneration::cleanup()
{
    // The order matters: the timer's lambda looks into m_dialog, so the timer goes first, then the
    // spy, then the dialog. The message hook stays until the dialog is gone, so a prompt raised
    // while it closes would still be recorded here.
    m_watcher.reset();
    m_log.reset();
    m_dialog.reset();
    RoiPrompt::setMessageHook({});
}

QString TestRoiGeneration::makeSession(int frames, const QJsonArray &rois, bool secondWithoutOriginals)
{
    SessionFixture fixture(m_dir->filePath(QStringLiteral("session")));
    // The entry without frames is added before AIA 171, which is why the tests reach it with combo
    // index 0.
    if (secondWithoutOriginals)
        fixture.addSourceEntry(11, QStringLiteral("AIA 193"), QStringLiteral("AIA_193"));
    fixture.addSourceWithFrames(10, QStringLiteral("AIA 171"), QStringLiteral("AIA_171"), frames, QSize(64, 64));
    // The ROIs sit in an object under "rois", the same shape commitsAPendingNameEdit() reads back
    // after a run.
    fixture.writeText(QStringLiteral("rois.json"), QJsonDocument(QJsonObject { { "rois", rois } }).toJson());
    fixture.writeAll();
    m_session = fixture.directory();
    return m_session;
}

void TestRoiGeneration::open(const QString &directory)
{
    // The spy needs an existing dialog, so it is attached after the constructor. Lines logged
    // during construction are therefore not part of logLines().
    m_dialog.reset(new RoiVideoDialog(directory));
    m_log.reset(new QSignalSpy(m_dialog.data(), &RoiVideoDialog::logMessage));
    m_dialog->show();
}

void TestRoiGeneration::generate()
{
    // click() runs the connected slots before it returns. A run that is refused at once leaves
    // neither a renderer nor a progress dialog, so the wait below ends right away. If the wait
    // times out, QTRY_VERIFY returns from this helper only, and the calling test carries on with
    // its own checks.
    child<QPushButton>("generateButton")->click();
    // The rendering goes on in the event loop; the run has ended when its renderer is gone.
    QTRY_VERIFY_WITH_TIMEOUT(!m_dialog->findChild<QObject *>(QStringLiteral("roiVideoRenderer"))
            && !m_dialog->findChild<QObject *>(QStringLiteral("roiProgressDialog")),
        120000);
}

void TestRoiGeneration::watchProgress(const std::function<void(QProgressDialog *)> &watch)
{
    // Call this after open() and before generate(), because the timer looks for the progress
    // dialog inside m_dialog.
    m_watcher.reset(new QTimer);
    // With an interval of 0 the timer fires whenever the event loop has handled its pending
    // events, so short-lived states of the progress dialog can be seen too.
    m_watcher->setInterval(0);
    // The function object is captured by copy because the parameter ends with this call while the
    // timer runs on. Turns in which no progress dialog exists are passed over.
    connect(m_watcher.data(), &QTimer::timeout, this, [this, watch]() {
        if (auto *progress = m_dialog->findChild<QProgressDialog *>("roiProgressDialog"))
            watch(progress);
    });
    m_watcher->start();
}

QStringList TestRoiGeneration::logLines() const
{
    QStringList lines;
    // Each spy entry holds the arguments of one emission; the text is the first of them.
    for (const QList<QVariant> &arguments : qAsConst(*m_log))
        lines << arguments.at(0).toString();
    return lines;
}

QStringList TestRoiGeneration::videos(const QString &archiveName) const
{
    // Sorted by name, so the result can be compared with a fixed list. A folder that does not
    // exist gives an empty list, the same as a folder without videos.
    return QDir(QDir(m_session).absoluteFilePath(archiveName))
        .entryList({ QStringLiteral("*.mp4") }, QDir::Files, QDir::Name);
}

void TestRoiGeneration::needsALoadedSession()
{
    // An empty directory stands for no session; makeSession() is not called here, so m_session
    // must not be used.
    open(QString());
    generate();
    QCOMPARE(m_messages.size(), 1);
    QCOMPARE(m_messages.at(0).kind, RoiPrompt::Kind::Warning);
    QCOMPARE(m_messages.at(0).title, QStringLiteral("ROI video"));
    QCOMPARE(m_messages.at(0).text, QStringLiteral("Load a Zel acquisition session first."));
}

void TestRoiGeneration::needsACheckedRoi()
{
    // The session has frames, but its only ROI is unchecked, so the missing selection is the one
    // reason left to refuse the run.
    open(makeSession(2, { roiElement("A", QRectF(0, 0, 0.5, 0.5), 0, false) }));
    generate();
    QCOMPARE(m_messages.size(), 1);
    QCOMPARE(m_messages.at(0).kind, RoiPrompt::Kind::Information);
    QCOMPARE(m_messages.at(0).text, QStringLiteral("Create and check at least one ROI."));
    QVERIFY(videos("AIA_171").isEmpty());
}

void TestRoiGeneration::needsOriginalFrames()
{
    open(makeSession(1, { roiElement("A", QRectF(0, 0, 0.5, 0.5)) }, true));
    // The datasource without originals is current; the other is not rendered without "all datasources".
    child<QComboBox>("sourceCombo")->setCurrentIndex(0);
    // Removes the file the fixture wrote. Without this, finding rois.json afterwards would not
    // show that the run saved it.
    QFile::remove(QDir(m_session).absoluteFilePath("rois.json"));
    generate();
    QCOMPARE(m_messages.size(), 1);
    QCOMPARE(m_messages.at(0).kind, RoiPrompt::Kind::Warning);
    QCOMPARE(
        m_messages.at(0).text, QStringLiteral("No original PNG frames are available for the selected datasource(s)."));
    // rois.json is written before the datasources are looked at.
    QVERIFY(QFileInfo::exists(QDir(m_session).absoluteFilePath("rois.json")));
    QVERIFY(videos("AIA_171").isEmpty());
}

void TestRoiGeneration::generatesEveryCheckedRoiBehindAProgressDialog()
{
    // The unchecked ROI stands between two checked ones, so the test can tell numbering by
    // position in the list from numbering by videos made.
    open(makeSession(10,
        { roiElement("Active region #1", QRectF(0, 0, 0.5, 0.5)), roiElement("Off", QRectF(0, 0, 1, 1), 0, false),
            roiElement("Limb", QRectF(0.5, 0.5, 0.5, 0.5)) }));
    // Taken after the dialog is open, so the comparison at the end covers only what the run itself
    // changes.
    const auto before = RoiVideoProbe::checksums(m_session);
    int maximum = -1;
    QString title;
    Qt::WindowModality modality = Qt::NonModal;
    bool visible = false;
    QStringList labels;
    // The maximum, title and modality keep the last value seen, while visible stays true once set.
    // A label is stored only when it differs from the previous one, which keeps the list short
    // although the watcher fires many times per frame.
    watchProgress([&](QProgressDialog *progress) {
        maximum = progress->maximum();
        title = progress->windowTitle();
        modality = progress->windowModality();
        visible = visible || progress->isVisible();
        if (labels.isEmpty() || labels.constLast() != progress->labelText())
            labels << progress->labelText();
    });
    generate();

    // Two checked ROIs with ten frames each plus one encoding step each: 2 x (10 + 1) = 22.
    QCOMPARE(maximum, 22);
    QCOMPARE(title, QStringLiteral("Zel - ROI video"));
    QCOMPARE(modality, Qt::WindowModal);
    QVERIFY(visible);
    QVERIFY(labels.contains(QStringLiteral("AIA 171 - Active region #1\nframe 1 / 10")));
    QVERIFY(labels.contains(QStringLiteral("Encoding AIA 171 - Limb...")));
    // The progress dialog lives only during the run.
    QVERIFY(!m_dialog->findChild<QProgressDialog *>("roiProgressDialog"));

    QCOMPARE(m_messages.size(), 1);
    QCOMPARE(m_messages.at(0).kind, RoiPrompt::Kind::Information);
    QCOMPARE(m_messages.at(0).title, QStringLiteral("ROI video"));
    // The box says where the videos are.
    QCOMPARE(m_messages.at(0).text,
        QStringLiteral("Created 2 ROI video(s).\n\nOriginal PNG frames were not modified.\n\nThe videos are in:\n%1")
            .arg(QDir::toNativeSeparators(QDir(m_session).absoluteFilePath("AIA_171"))));
    QCOMPARE(child<QLabel>("statusLabel")->text(), QStringLiteral("Completed: 2 ROI video(s) created."));
    // The unchecked ROI keeps its place in the numbering.
    QCOMPARE(videos("AIA_171"), (QStringList { "AIA_171__ROI_01_Active_region_1.mp4", "AIA_171__ROI_03_Limb.mp4" }));
    // One video frame per original frame, so no intro was added.
    QCOMPARE(RoiVideoProbe::probe(QDir(m_session).absoluteFilePath("AIA_171/AIA_171__ROI_03_Limb.mp4")).frames, 10);
    QVERIFY(!QFileInfo::exists(QDir(m_session).absoluteFilePath("AIA_171/.roi_video_frames")));

    // rois.json holds the ROIs of this run; everything else in the session is as it was.
    auto after = RoiVideoProbe::checksums(m_session);
    // remove() returns how many entries it took out, so the 1 also proves that the video was
    // there.
    QCOMPARE(after.remove("AIA_171/AIA_171__ROI_01_Active_region_1.mp4"), 1);
    QCOMPARE(after.remove("AIA_171/AIA_171__ROI_03_Limb.mp4"), 1);
    QVERIFY(after.contains("rois.json"));
    // Taken out of both maps because the run may rewrite it. What is left must match exactly, so a
    // changed PNG or a leftover file fails the comparison.
    after.remove("rois.json");
    auto original = before;
    original.remove("rois.json");
    QCOMPARE(after, original);
}

void TestRoiGeneration::commitsAPendingNameEdit()
{
    open(makeSession(2, { roiElement("A", QRectF(0, 0, 0.5, 0.5)) }));
    // Typed but not yet confirmed: generation takes it first.
    child<QLineEdit>("roiNameEdit")->setText(QStringLiteral("  Renamed here "));
    generate();
    QCOMPARE(videos("AIA_171"), QStringList { QStringLiteral("AIA_171__ROI_01_Renamed_here.mp4") });
    // The QFile is local to the lambda, so the file is closed again before the JSON is parsed.
    const QJsonObject saved = QJsonDocument::fromJson([this] {
        QFile file(QDir(m_session).absoluteFilePath("rois.json"));
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }())
                                  .object();
    // The outer blanks are trimmed in the saved name, but the inner one stays; only the file name
    // turns it into an underscore.
    QCOMPARE(saved.value("rois").toArray().at(0).toObject().value("name").toString(), QStringLiteral("Renamed here"));
}

void TestRoiGeneration::keepsTheNameWhileTheEditorsAreOff()
{
    open(makeSession(2, { roiElement("Flare", QRectF(0, 0, 0.5, 0.5)) }, true));
    // Showing the datasource without originals turns the editors off and empties the name edit.
    child<QComboBox>("sourceCombo")->setCurrentIndex(0);
    QVERIFY(!child<QLineEdit>("roiNameEdit")->isEnabled());
    // The current datasource has no originals, so AIA 171 is rendered only because all datasources
    // are included.
    child<QCheckBox>("allSourcesCheck")->setChecked(true);
    generate();
    // Had the emptied edit been taken as the new name, the file would end in "_ROI", the fallback
    // for an empty name.
    QCOMPARE(videos("AIA_171"), QStringList { QStringLiteral("AIA_171__ROI_01_Flare.mp4") });
    QCOMPARE(m_dialog->rois().at(0).name, QStringLiteral("Flare"));
}

void TestRoiGeneration::skipsDatasourcesWithoutOriginals()
{
    open(makeSession(2, { roiElement("A", QRectF(0, 0, 0.5, 0.5)) }, true));
    child<QCheckBox>("allSourcesCheck")->setChecked(true);
    generate();
    QCOMPARE(m_messages.size(), 1);
    // Only the datasource with frames counts and has its folder listed; the skipped one raises no
    // message of its own.
    QCOMPARE(m_messages.at(0).text,
        QStringLiteral("Created 1 ROI video(s).\n\nOriginal PNG frames were not modified.\n\nThe videos are in:\n%1")
            .arg(QDir::toNativeSeparators(QDir(m_session).absoluteFilePath("AIA_171"))));
    QCOMPARE(videos("AIA_171"), QStringList { QStringLiteral("AIA_171__ROI_01_A.mp4") });
    // Skipping must not create a folder for the datasource either.
    QVERIFY(!QFileInfo::exists(QDir(m_session).absoluteFilePath("AIA_193")));
}

void TestRoiGeneration::logsTheIntroAndRotationSuffixes()
{
    // On a 64 x 64 frame this ROI is 32 x 16 pixels. The quarter turn swaps the sides, so the
    // video has to be 16 x 32.
    open(makeSession(2, { roiElement("Turned", QRectF(0, 0, 0.5, 0.25), -90) }));
    child<QCheckBox>("zoomIntroCheck")->setChecked(true);
    // The duration can be edited only once the intro is switched on, so the checkbox comes first.
    QVERIFY(child<QDoubleSpinBox>("zoomDurationSpin")->isEnabled());
    child<QDoubleSpinBox>("zoomDurationSpin")->setValue(2.5);
    child<QSpinBox>("fpsSpin")->setValue(10);
    QStringList withSeverity;
    connect(m_dialog.data(), &RoiVideoDialog::logLine, this,
        [&withSeverity](const LogLine &line) { withSeverity << line.text; });
    generate();
    const QString video
        = QDir::toNativeSeparators(QDir(m_session).absoluteFilePath("AIA_171/AIA_171__ROI_01_Turned.mp4"));
    QCOMPARE(logLines(),
        (QStringList {
            "ROI ffmpeg: " + video, "ROI video completed: " + video + "; intro zoom 2.5 s; rotation -90 deg" }));
    // The main window's log takes the lines with their severity: the renderer's reach it as well.
    QCOMPARE(withSeverity, logLines());
    // The path was given native separators to match the log text, so it is turned back before it
    // is used as a file path.
    const RoiVideoProbe::Info info = RoiVideoProbe::probe(QDir::fromNativeSeparators(video));
    QCOMPARE(info.size, QSize(16, 32));
    // 2.5 s at 10 fps make 25 intro frames, followed by the two original frames.
    QCOMPARE(info.frames, 25 + 2);
}

void TestRoiGeneration::cancelEndsTheRunWithoutAVideo()
{
    // Eight frames and one encoding step make nine steps, so a cancel at step 3 falls while frames
    // are still being written.
    open(makeSession(8, { roiElement("A", QRectF(0, 0, 0.5, 0.5)) }));
    // A marker text, so the status checked at the end must have been set by this run.
    child<QLabel>("statusLabel")->setText(QStringLiteral("before"));
    bool pressed = false;
    bool framesWritten = false;
    watchProgress([&](QProgressDialog *progress) {
        // The watcher may fire again after the click, so the flag makes sure that cancel is
        // pressed once.
        if (!pressed && progress->value() >= 3) {
            pressed = true;
            // Looked up before the click, because canceling removes the folder. Without this the
            // later check that it is gone would also pass if no frame had ever been written.
            framesWritten
                = !QDir(QDir(m_session).absoluteFilePath("AIA_171/.roi_video_frames/roi_000_A")).isEmpty(QDir::Files);
            QPushButton *cancel = progress->findChild<QPushButton *>();
            QVERIFY(cancel);
            cancel->click();
        }
    });
    generate();
    // Guards the checks below against a run that ended before step 3 was seen.
    QVERIFY(pressed);
    QVERIFY(framesWritten);
    // Canceling is reported in the status line only, without a message box.
    QVERIFY(m_messages.isEmpty());
    QCOMPARE(child<QLabel>("statusLabel")->text(),
        QStringLiteral("ROI video generation canceled. Original frames were not modified."));
    QVERIFY(!QFileInfo::exists(QDir(m_session).absoluteFilePath("AIA_171/.roi_video_frames")));
    QVERIFY(videos("AIA_171").isEmpty());
    QVERIFY(!m_dialog->findChild<QProgressDialog *>("roiProgressDialog"));
}

void TestRoiGeneration::showsTheMissingFfmpegInTheFailureMessage()
{
    // A path in the temporary directory that nothing creates, so ffmpeg cannot be started from it.
    const QString missing = m_dir->filePath(QStringLiteral("no/ffmpeg"));
    // Written before open(), so the dialog is created with the broken path already in the
    // settings.
    TestEnvironment::writeSettings({ { QStringLiteral("paths/ffmpeg"), missing } });
    open(makeSession(2, { roiElement("Active region #1", QRectF(0, 0, 0.5, 0.5)) }));
    // Kept to show that a failed run leaves the status text as it was, unlike a completed or
    // canceled one.
    const QString status = child<QLabel>("statusLabel")->text();
    generate();
    QCOMPARE(m_messages.size(), 1);
    QCOMPARE(m_messages.at(0).kind, RoiPrompt::Kind::Warning);
    QCOMPARE(m_messages.at(0).title, QStringLiteral("ROI video"));
    // The message names the ROI as the user typed it, with "#" and blanks, not in the form used
    // for file names.
    QCOMPARE(m_messages.at(0).text,
        QStringLiteral("FFmpeg failed for AIA 171 / Active region #1:\n\nffmpeg not found: %1")
            .arg(QDir::toNativeSeparators(missing)));
    QCOMPARE(child<QLabel>("statusLabel")->text(), status);
    // The frames are rendered for an encoder that never starts, and the temporary folder must be
    // gone in this case too.
    QVERIFY(!QFileInfo::exists(QDir(m_session).absoluteFilePath("AIA_171/.roi_video_frames")));
    QVERIFY(videos("AIA_171").isEmpty());
}

// Creates a QApplication, which the widgets of the dialog need. The moc include after it is
// required because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestRoiGeneration)
#include "tst_roigeneration.moc"
