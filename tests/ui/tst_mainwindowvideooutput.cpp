/*
 * Follows the choices of the Video tab from the controls to the files they lead to. Most tests
 * build a window and read or set its widgets by object name; those about memory close and destroy
 * it, then build a second one that can know the choices only from the native store. The last test
 * goes the other way: it writes the choices into the store, lets the window pick them up, runs a
 * session against a fake server and checks the videos and session.json. init() clears the store,
 * so the defaults hold unless a test changes them.
 */
#include "acquisition/AcquisitionController.h"
#include "app/RuntimeSettings.h"
#include "support/FakeHelioviewerServer.h"
#include "support/TestEnvironment.h"
#include "ui/MainWindow.h"
#include "ui/MessageBox.h"
#include "ui/UiTestMain.h"
#include "ui/WindowTestHelpers.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTreeWidget>

#include <memory>

using namespace WindowTest;

// The Video tab's format and difference choices: their controls, their memory in the native store,
// and a session started from the window that writes the chosen videos.
class TestMainWindowVideoOutput : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void choicesAndTheirDependentFields();
    void choicesAreRemembered();
    void jp2OriginalsChoice();
    void rotationLawStartsFromTheConfiguredOne();
    void sessionWritesTheChosenVideos();

private:
    // Held by pointer so that a test can destroy the window and build a new one halfway through,
    // and so that cleanup() also removes it after a failed check.
    std::unique_ptr<MainWindow> window;
};

void TestMainWindowVideoOutput::init()
{
    clearNativeStore();
    // A missing curl makes the catalog request fail at once, without a process or a network.
    TestEnvironment::resetSettings({ { QStringLiteral("paths/curl"), QStringLiteral("bin/no-such-curl") },
        { QStringLiteral("network/apiBase"), QStringLiteral("http://127.0.0.1:9") } });
    // No catalog of an earlier run may fill the source tree.
    QFile::remove(catalogPath());
    MessageBox::setRecording(true);
}

void TestMainWindowVideoOutput::cleanup()
{
    // The window is destroyed while recording is still on, so that a box shown on the way out is
    // recorded too.
    window.reset();
    MessageBox::setRecording(false);
}

void TestMainWindowVideoOutput::choicesAndTheirDependentFields()
{
    window = std::make_unique<MainWindow>();
    auto *format = child<QComboBox>(window.get(), "videoFormatCombo");
    auto *gifWidth = child<QSpinBox>(window.get(), "gifWidthSpin");
    auto *difference = child<QComboBox>(window.get(), "differenceCombo");
    auto *step = child<QSpinBox>(window.get(), "differenceStepSpin");
    QCOMPARE(format->count(), 3);
    QCOMPARE(format->itemText(0), QStringLiteral("MP4 (H.264)"));
    QCOMPARE(format->itemText(1), QStringLiteral("WebM (VP9)"));
    QCOMPARE(format->itemText(2), QStringLiteral("Animated GIF"));
    // The visible text is for the user; the item data is the short name that goes into the native
    // store and session.json.
    QCOMPARE(format->currentData().toString(), QStringLiteral("mp4"));
    QCOMPARE(difference->count(), 4);
    QCOMPARE(difference->itemText(1), QStringLiteral("Running difference"));
    QCOMPARE(difference->itemText(3), QStringLiteral("Base ratio"));
    // The data need not resemble the text: "Base ratio" is kept as "ratio".
    QCOMPARE(difference->itemData(3).toString(), QStringLiteral("ratio"));
    QCOMPARE(difference->currentData().toString(), QStringLiteral("none"));
    // These defaults can be expected only because init() cleared the stored values.
    QCOMPARE(gifWidth->value(), 800);
    QCOMPARE(gifWidth->minimum(), 480);
    QCOMPARE(step->value(), 1);
    QCOMPARE(step->maximum(), 100);

    // Each dependent field is usable only with the choice it belongs to.
    QVERIFY(!gifWidth->isEnabled());
    QVERIFY(!step->isEnabled());
    format->setCurrentIndex(2);
    QVERIFY(gifWidth->isEnabled());
    // Moving from GIF to another format has to disable the width again; checking only the way in
    // would miss a field that stays enabled.
    format->setCurrentIndex(1);
    QVERIFY(!gifWidth->isEnabled());
    difference->setCurrentIndex(1);
    QVERIFY(step->isEnabled());
    // Still a difference video, but not the running one: the step belongs to the running
    // difference alone.
    difference->setCurrentIndex(2);
    QVERIFY(!step->isEnabled());
}

void TestMainWindowVideoOutput::choicesAreRemembered()
{
    window = std::make_unique<MainWindow>();
    child<QComboBox>(window.get(), "videoFormatCombo")->setCurrentIndex(2);
    // The values chosen here differ from the defaults, 640 against 800 and 3 against 1, so a
    // window that forgot them could not pass by accident.
    child<QSpinBox>(window.get(), "gifWidthSpin")->setValue(640);
    child<QComboBox>(window.get(), "differenceCombo")->setCurrentIndex(1);
    child<QSpinBox>(window.get(), "differenceStepSpin")->setValue(3);
    child<QSpinBox>(window.get(), "differenceLagSpin")->setValue(900);
    auto *laws = child<QComboBox>(window.get(), "rotationLawCombo");
    // Looks the law up by its stored name, so the test does not depend on the order of the list.
    laws->setCurrentIndex(laws->findData(QStringLiteral("doppler")));
    window->close(); // saves the form
    // The first window is gone before the second is built, so nothing can pass between them except
    // through the store.
    window.reset();

    window = std::make_unique<MainWindow>();
    QCOMPARE(child<QComboBox>(window.get(), "videoFormatCombo")->currentData().toString(), QStringLiteral("gif"));
    QCOMPARE(child<QSpinBox>(window.get(), "gifWidthSpin")->value(), 640);
    QVERIFY(child<QSpinBox>(window.get(), "gifWidthSpin")->isEnabled());
    QCOMPARE(child<QComboBox>(window.get(), "differenceCombo")->currentData().toString(), QStringLiteral("running"));
    // The step keeps its value of 3 although the lag of 900 disables the field, so the number is
    // not lost while the lag is in use.
    QCOMPARE(child<QSpinBox>(window.get(), "differenceStepSpin")->value(), 3);
    QCOMPARE(child<QSpinBox>(window.get(), "differenceLagSpin")->value(), 900);
    QVERIFY(child<QSpinBox>(window.get(), "differenceLagSpin")->isEnabled());
    QVERIFY(!child<QSpinBox>(window.get(), "differenceStepSpin")->isEnabled()); // the lag rules
    QCOMPARE(child<QComboBox>(window.get(), "rotationLawCombo")->currentData().toString(), QStringLiteral("doppler"));
}

void TestMainWindowVideoOutput::rotationLawStartsFromTheConfiguredOne()
{
    // Has to come before the window is built. The store is empty after init(), so there is no
    // remembered law and the configured one decides.
    TestEnvironment::resetSettings({ { QStringLiteral("paths/curl"), QStringLiteral("bin/no-such-curl") },
        { QStringLiteral("network/apiBase"), QStringLiteral("http://127.0.0.1:9") },
        { QStringLiteral("tracking/rotationLaw"), QStringLiteral("carrington") } });
    window = std::make_unique<MainWindow>();
    QCOMPARE(
        child<QComboBox>(window.get(), "rotationLawCombo")->currentData().toString(), QStringLiteral("carrington"));
}

// Off by default, counted in the estimate's disk figure when on, remembered like the other choices.
void TestMainWindowVideoOutput::jp2OriginalsChoice()
{
    window = std::make_unique<MainWindow>();
    auto *check = child<QCheckBox>(window.get(), "keepJp2Check");
    QCOMPARE(check->text(), QStringLiteral("Keep JPEG 2000 originals"));
    QVERIFY(!check->isChecked());
    QVERIFY(check->toolTip().contains(QStringLiteral("sunpy.map.Map")));
    auto *estimate = child<QLabel>(window.get(), "estimateLabel");
    // Checked before the box is ticked, so that the match afterwards is known to come from the
    // tick.
    QVERIFY(!estimate->toolTip().contains(QStringLiteral("JPEG 2000")));
    check->setChecked(true);
    // Read straight after the tick without polling: the estimate has to follow the box at once.
    QVERIFY(estimate->toolTip().contains(QStringLiteral("and its JPEG 2000 original")));
    window->close();
    window.reset();

    window = std::make_unique<MainWindow>();
    QVERIFY(child<QCheckBox>(window.get(), "keepJp2Check")->isChecked());
    // The restored choice must reach the estimate as well, without anyone touching the box in the
    // new window.
    QVERIFY(child<QLabel>(window.get(), "estimateLabel")->toolTip().contains(QStringLiteral("JPEG 2000 original")));
}

void TestMainWindowVideoOutput::sessionWritesTheChosenVideos()
{
    FakeHelioviewerServer server;
    QVERIFY(server.listen());
    const QDateTime start(QDate(2025, 3, 2), QTime(8, 0, 0), Qt::UTC);
    // Four frames 60 s apart cover 08:00 to 08:03. The session below is 180 s long at the same
    // cadence, so it makes 180 / 60 + 1 = 4 lookups, one for each frame.
    server.addSourceWithCadence(10, QStringLiteral("AIA 171"), start, 60, 4);
    TestEnvironment::resetSettings({ { QStringLiteral("paths/curl"), TestEnvironment::portableCurl() },
        { QStringLiteral("paths/ffmpeg"), TestEnvironment::portableFfmpeg() },
        { QStringLiteral("network/apiBase"), server.baseUrl() } });
    setNative(QStringLiteral("acquisition/startUtc"), start);
    setNative(QStringLiteral("acquisition/endUtc"), start.addSecs(180));
    setNative(QStringLiteral("acquisition/cadenceSeconds"), 60);
    setNative(QStringLiteral("acquisition/imageWidth"), 256);
    // The choices are stored under their short names before the window exists; it has to show them
    // and hand them on to the session.
    setNative(QStringLiteral("video/format"), QStringLiteral("webm"));
    setNative(QStringLiteral("video/difference"), QStringLiteral("base"));
    setNative(QStringLiteral("video/keepJp2"), true);
    setNative(QStringLiteral("video/rotationLaw"), QStringLiteral("snodgrass"));

    window = std::make_unique<MainWindow>();
    auto *tree = child<QTreeWidget>(window.get(), "sourcesTree");
    // The source to check exists only after the catalog has come in from the server.
    QTRY_VERIFY_WITH_TIMEOUT(tree->topLevelItemCount() > 0, 30000);
    itemById(tree, 10)->setCheckState(0, Qt::Checked);
    auto *engine = window->findChild<AcquisitionController *>();
    // Connected before the start, because the session folder is read from its second argument
    // further down.
    QSignalSpy finished(engine, &AcquisitionController::finished);
    child<QAction>(window.get(), "actionStartAcquisition")->trigger();
    QVERIFY(MessageBox::takeShown().isEmpty());
    // Locked with the rest of the form while the session runs.
    QVERIFY(!child<QComboBox>(window.get(), "videoFormatCombo")->isEnabled());
    QVERIFY(!child<QComboBox>(window.get(), "differenceCombo")->isEnabled());
    QVERIFY(!child<QCheckBox>(window.get(), "keepJp2Check")->isEnabled());
    QVERIFY(finished.wait(120000));
    // The form has to be usable again once the session is over.
    QVERIFY(child<QComboBox>(window.get(), "differenceCombo")->isEnabled());

    // The source's folder inside the session: "AIA 171" with an underscore, then the start,
    // 2025-03-02 08:00:00.
    const QDir folder(QDir(finished.first().at(1).toString()).filePath(QStringLiteral("AIA_171_20250302_080000")));
    // The filter includes mp4 so that a video in a format nobody chose would appear in the list
    // and fail the comparison. Two files are expected, the plain video and the base difference
    // marked _BD, sorted by name to fix their order.
    QCOMPARE(folder.entryList({ QStringLiteral("*.webm"), QStringLiteral("*.mp4") }, QDir::Files, QDir::Name),
        QStringList(
            { QStringLiteral("AIA_171_20250302_080000.webm"), QStringLiteral("AIA_171_20250302_080000_BD.webm") }));
    QFile record(QDir(finished.first().at(1).toString()).filePath(QStringLiteral("session.json")));
    QVERIFY(record.open(QIODevice::ReadOnly));
    const QJsonObject session = QJsonDocument::fromJson(record.readAll()).object();
    QCOMPARE(session.value("videoFormat").toString(), QStringLiteral("webm"));
    QCOMPARE(session.value("differenceVideo").toString(), QStringLiteral("base"));
    QCOMPARE(session.value("keepJp2Originals").toBool(), true);
    // One original for each of the four frames.
    QCOMPARE(folder.entryList({ QStringLiteral("*.jp2") }, QDir::Files).size(), 4);
    QCOMPARE(session.value("rotationLaw").toString(), QStringLiteral("snodgrass"));
}

ZEL_UI_TEST_MAIN(TestMainWindowVideoOutput)
#include "tst_mainwindowvideooutput.moc"
