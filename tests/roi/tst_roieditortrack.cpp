/*
 * Drives the ROI editor dialog through its widgets against small sessions written to a temporary
 * folder, and checks what the spin boxes, scene outlines, log lines and files show. A test calls
 * openSession first, since the helpers work on the dialog and session folder it sets up. Expected
 * positions of tracked ROIs come from RoiTrack run on the same session read back from disk, so the
 * editor is held to the tracking code rather than to fixed pixel numbers. Saved state is judged
 * from rois.json, and rendering runs are awaited through the dialog's child objects.
 */
#include "roi/RoiPrompt.h"
#include "roi/RoiTrack.h"
#include "roi/RoiVideoDialog.h"
#include "roi/SessionLoader.h"
#include "support/SessionFixture.h"
#include "support/TestEnvironment.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGraphicsPixmapItem>
#include <QGraphicsRectItem>
#include <QGraphicsView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Time of frame 0. The referenceUtc strings in the tests are written to match it: frame 1 is 12:00
// the same day, frame 2 is 00:00 the next day.
const QDateTime kStart(QDate(2026, 9, 7), QTime(0, 0), Qt::UTC);
// Square, so one factor of 256 turns the fractions in rois.json into pixels on both axes: x 0.4 is
// 102.4.
const QSize kFrame(256, 256);

// An unreadable file gives an empty array. Since at(0) on that yields an undefined value and then
// an empty object, a missing file shows up as a failed comparison, not a crash.
QJsonArray roisOnDisk(const QString &directory)
{
    QFile file(QDir(directory).absoluteFilePath("rois.json"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object().value("rois").toArray();
}

} // namespace

// The "Follow solar rotation" check box of the ROI editor and where a tracked ROI shows on each frame.
class TestRoiEditorTrack : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void checkBoxFollowsTheCurrentRoi();
    void trackedRoiMovesWithTheFramesAndRestartsWhereItIsMoved();
    void olderRoiTakesTheShownFrameWhenTrackingIsSwitchedOn();
    void generationFollowsTheSun();
    void lawChoicePerRoiReachesRoisJson();
    void runningDifferenceByTheLagChosen();

private:
    // Three 256-pixel frames 12 h apart, disk centre (128, 128), radius 100.
    void openSession(const QJsonArray &rois = {}, const QString &sessionLaw = QString());
    // Looks the widget up by its objectName, so renaming one in the dialog breaks the tests. The
    // result is null when nothing matches, and callers mostly use it without a check.
    template <typename T> T *child(const char *name) const { return m_dialog->findChild<T *>(name); }
    QRect outline(int index) const;
    QRect spinRect() const;
    // Where RoiTrack puts the ROI on frame f of the loaded session.
    QRect expectedCrop(const RoiDefinition &roi, int f) const;
    // Presses Generate and collects the log lines until the run has ended.
    void generate(QStringList *lines);

    // Declared before m_dialog so that it is destroyed after it: members go in reverse order, and
    // the dialog works on a session inside this folder.
    QScopedPointer<QTemporaryDir> m_dir;
    QScopedPointer<RoiVideoDialog> m_dialog;
    QString m_session;
};

void TestRoiEditorTrack::init()
{
    // A new folder for each test keeps the rois.json of one from reaching the next. Replacing the
    // pointer also deletes the previous QTemporaryDir, which removes its folder.
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
    RoiPrompt::setMessageHook([](RoiPrompt::Kind, const QString &, const QString &) {});
}

void TestRoiEditorTrack::cleanup()
{
    // The dialog goes first, while the silent message hook is still set, so a message raised
    // during its destruction would still meet that hook.
    m_dialog.reset();
    RoiPrompt::setMessageHook({});
}

void TestRoiEditorTrack::openSession(const QJsonArray &rois, const QString &sessionLaw)
{
    SessionFixture fixture(m_dir->filePath("session"));
    // The law has to be in the record before writeAll puts the session on disk. With an empty
    // string the record is left as the fixture makes it.
    if (!sessionLaw.isEmpty())
        fixture.setRecordValue(QStringLiteral("rotationLaw"), sessionLaw);
    fixture.addSourceEntry(10, "AIA 171", "AIA");
    for (int i = 0; i < 3; ++i)
        fixture.addOkRow(10, "AIA 171", fixture.writeFrame("AIA", i, kFrame), kStart.addSecs(i * 12 * 3600));
    fixture.writeAll();
    // Written before the dialog is built, because the ROIs are expected in its list right after
    // construction. Without ROIs no file is written here.
    if (!rois.isEmpty())
        fixture.writeText("rois.json", QJsonDocument(QJsonObject { { "rois", rois } }).toJson());
    m_session = fixture.directory();
    m_dialog.reset(new RoiVideoDialog(m_session));
    m_dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dialog.data()));
}

QRect TestRoiEditorTrack::outline(int index) const
{
    // Takes rectangle items from the bottom of the stacking order upwards and treats that order as
    // the order of the ROI list. Any other QGraphicsRectItem added to the scene below or between
    // them would shift the index. An index past the end gives a null pointer from value(), and so
    // an empty QRect.
    QList<QGraphicsRectItem *> outlines;
    for (QGraphicsItem *item : child<QGraphicsView>("graphicsView")->scene()->items(Qt::AscendingOrder)) {
        if (auto *rect = qgraphicsitem_cast<QGraphicsRectItem *>(item))
            outlines.append(rect);
    }
    return outlines.value(index) ? outlines.value(index)->rect().toRect() : QRect();
}

QRect TestRoiEditorTrack::spinRect() const
{
    return QRect(child<QSpinBox>("xSpin")->value(), child<QSpinBox>("ySpin")->value(),
        child<QSpinBox>("roiWidthSpin")->value(), child<QSpinBox>("roiHeightSpin")->value());
}

QRect TestRoiEditorTrack::expectedCrop(const RoiDefinition &roi, int f) const
{
    // Reads the session anew from disk, so the result depends on nothing the dialog holds.
    // openSession adds one source, hence at(0).
    LoadedSession loaded;
    Roi::readSessionFolder(m_session, &loaded);
    return RoiTrack(roi, loaded.sources.at(0)).cropFor(loaded.sources.at(0).frames.at(f), kFrame);
}

void TestRoiEditorTrack::generate(QStringList *lines)
{
    // The spy is connected before the click so that lines logged while the click is being handled
    // are caught too. On a timeout the macro below leaves this function before anything is copied,
    // and lines stays as it was.
    QSignalSpy log(m_dialog.data(), &RoiVideoDialog::logMessage);
    child<QPushButton>("generateButton")->click();
    // The rendering goes on in the event loop; the run has ended when its renderer is gone.
    QTRY_VERIFY_WITH_TIMEOUT(!m_dialog->findChild<QObject *>(QStringLiteral("roiVideoRenderer"))
            && !m_dialog->findChild<QObject *>(QStringLiteral("roiProgressDialog")),
        120000);
    for (const QList<QVariant> &arguments : qAsConst(log))
        *lines << arguments.at(0).toString();
}

void TestRoiEditorTrack::checkBoxFollowsTheCurrentRoi()
{
    // Both ROIs lie at the same place and differ in tracking, so the check box can only be right
    // if it reads the selected ROI.
    QJsonArray rois;
    rois.append(QJsonObject { { "name", "Fixed" }, { "x", 0.4 }, { "y", 0.4 }, { "width", 0.1 }, { "height", 0.1 } });
    rois.append(QJsonObject { { "name", "Tracked" }, { "x", 0.4 }, { "y", 0.4 }, { "width", 0.1 }, { "height", 0.1 },
        { "followRotation", true }, { "referenceUtc", "2026-09-07T00:00:00Z" } });
    openSession(rois);
    auto *check = child<QCheckBox>("followRotationCheck");
    QVERIFY(check);
    QCOMPARE(check->text(), QStringLiteral("Follow solar rotation"));
    auto *list = child<QListWidget>("roiList");
    list->setCurrentRow(0);
    QVERIFY(check->isEnabled());
    QVERIFY(!check->isChecked());
    list->setCurrentRow(1);
    QVERIFY(check->isChecked());
    // Showing the state is no edit: the first ROI stays fixed.
    list->setCurrentRow(0);
    QVERIFY(child<QPushButton>("saveRoisButton"));
    child<QPushButton>("saveRoisButton")->click();
    const QJsonArray saved = roisOnDisk(m_session);
    QCOMPARE(saved.size(), 2);
    // The default passed to toBool is the opposite of the value wanted, so a missing key fails
    // here as well as a wrong one.
    QCOMPARE(saved.at(0).toObject().value("followRotation").toBool(true), false);
    QCOMPARE(saved.at(1).toObject().value("followRotation").toBool(false), true);
}

void TestRoiEditorTrack::trackedRoiMovesWithTheFramesAndRestartsWhereItIsMoved()
{
    openSession();
    auto *slider = child<QSlider>("frameSlider");
    auto *view = child<QGraphicsView>("graphicsView");
    // Without a ROI there is nothing to switch.
    QVERIFY(!child<QCheckBox>("followRotationCheck")->isEnabled());
    // Draw on the first frame, then switch tracking on.
    QMetaObject::invokeMethod(m_dialog.data(), "beginNewRoi");
    // Scene coordinates are frame pixels, but mouse events need viewport positions. mapFromScene
    // rounds to whole view pixels, so the 32-pixel drag is checked below as at least 30 wide.
    const QPoint from = view->mapFromScene(QPointF(100, 100));
    const QPoint to = view->mapFromScene(QPointF(132, 132));
    QTest::mousePress(view->viewport(), Qt::LeftButton, Qt::NoModifier, from);
    // Built by hand to state the left button as held during the move. The button argument is
    // NoButton because a move is not caused by a press.
    QMouseEvent move(
        QEvent::MouseMove, to, view->viewport()->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view->viewport(), &move);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, Qt::NoModifier, to);
    QCOMPARE(child<QListWidget>("roiList")->count(), 1);
    const QRect drawn = spinRect();
    QVERIFY(drawn.width() >= 30);

    child<QCheckBox>("followRotationCheck")->setChecked(true);
    child<QPushButton>("saveRoisButton")->click();
    QJsonObject saved = roisOnDisk(m_session).at(0).toObject();
    QCOMPARE(saved.value("followRotation").toBool(), true);
    QCOMPARE(saved.value("referenceUtc").toString(), QStringLiteral("2026-09-07T00:00:00Z"));
    RoiDefinition roi;
    // The rectangle is taken from the file as fractions of the frame, not from the rounded spin
    // boxes, so that expectedCrop starts from the same numbers as the editor.
    roi.rect = QRectF(saved.value("x").toDouble(), saved.value("y").toDouble(), saved.value("width").toDouble(),
        saved.value("height").toDouble());
    roi.followRotation = true;
    roi.referenceUtc = kStart;

    // A day later the outline and the editors show it moved westwards (to the right).
    slider->setValue(2);
    const QRect dayLater = expectedCrop(roi, 2);
    // Seen from Earth the Sun turns about 13 degrees a day. Near the centre of a disk of radius
    // 100 that is roughly 100 * sin(13°), or 22 pixels, so a margin of 10 holds whichever law
    // applies.
    QVERIFY2(dayLater.x() > drawn.x() + 10, qPrintable(QString::number(dayLater.x())));
    QCOMPARE(spinRect(), dayLater);
    QCOMPARE(outline(0), dayLater);
    slider->setValue(0);
    // Back on the reference frame the rectangle must be exactly the drawn one: stepping through
    // frames may not write shown positions back or add up rounding.
    QCOMPARE(spinRect(), drawn);
    QCOMPARE(outline(0), drawn);

    // Moved on the middle frame: that frame becomes the reference.
    slider->setValue(1);
    // Only y is edited, yet the x shown on this frame must be stored with it, since position and
    // reference time belong together.
    child<QSpinBox>("ySpin")->setValue(spinRect().y() + 10);
    const QRect moved = spinRect();
    child<QPushButton>("saveRoisButton")->click();
    saved = roisOnDisk(m_session).at(0).toObject();
    QCOMPARE(saved.value("referenceUtc").toString(), QStringLiteral("2026-09-07T12:00:00Z"));
    QCOMPARE(QRectF(saved.value("x").toDouble() * 256, saved.value("y").toDouble() * 256,
                 saved.value("width").toDouble() * 256, saved.value("height").toDouble() * 256)
                 .toRect(),
        moved);
    QCOMPARE(outline(0), moved);
    slider->setValue(0);
    // Frame 0 is now 12 hours before the reference, so the ROI lies about 11 pixels to the left.
    QVERIFY(spinRect().x() < moved.x() - 5);
    slider->setValue(1);
    QCOMPARE(spinRect(), moved);

    // Off again: the ROI stays where it was last placed, on every frame.
    child<QCheckBox>("followRotationCheck")->setChecked(false);
    slider->setValue(2);
    // Frame 2 is 12 hours after the last placement, so a ROI still tracked would have moved right
    // here.
    QCOMPARE(spinRect(), moved);
}

void TestRoiEditorTrack::olderRoiTakesTheShownFrameWhenTrackingIsSwitchedOn()
{
    QJsonArray rois;
    // Has neither followRotation nor referenceUtc. Its centre is at x (0.45 + 0.05) * 256 = 128,
    // the middle of the disk, where rotation shows as the largest sideways shift.
    rois.append(QJsonObject { { "name", "Old" }, { "x", 0.45 }, { "y", 0.4 }, { "width", 0.1 }, { "height", 0.1 } });
    openSession(rois);
    child<QListWidget>("roiList")->setCurrentRow(0);
    // The frame is chosen before tracking is switched on, because the frame shown at that moment
    // becomes the reference.
    child<QSlider>("frameSlider")->setValue(1);
    const QRect before = spinRect();
    child<QCheckBox>("followRotationCheck")->setChecked(true);
    // It stays where it is on the shown frame and moves on the others.
    QCOMPARE(spinRect(), before);
    child<QSlider>("frameSlider")->setValue(2);
    QVERIFY(spinRect().x() > before.x() + 5);
    child<QPushButton>("saveRoisButton")->click();
    QCOMPARE(roisOnDisk(m_session).at(0).toObject().value("referenceUtc").toString(),
        QStringLiteral("2026-09-07T12:00:00Z"));
}

void TestRoiEditorTrack::generationFollowsTheSun()
{
    // Set before openSession builds the dialog, so the ffmpeg path is in the settings for the
    // dialog's whole life.
    TestEnvironment::resetSettings({ { QStringLiteral("paths/ffmpeg"), TestEnvironment::portableFfmpeg() } });
    QJsonArray rois;
    rois.append(QJsonObject { { "name", "AR" }, { "x", 0.4 }, { "y", 0.4 }, { "width", 0.125 }, { "height", 0.125 },
        { "followRotation", true }, { "referenceUtc", "2026-09-07T00:00:00Z" } });
    openSession(rois);
    QStringList lines;
    generate(&lines);
    // A failed check inside generate returns from generate alone, so the test has to stop itself
    // here.
    if (QTest::currentTestFailed())
        return;
    // Neither the ROI nor openSession sets a law, so the line names the one used by default.
    QVERIFY2(lines.contains("ROI AIA 171 / AR follows solar rotation from 2026-09-07T00:00:00Z (Howard et al. 1990 "
                            "magnetic features)."),
        qPrintable(lines.join('\n')));
    QVERIFY(QFileInfo::exists(QDir(m_session).absoluteFilePath("AIA/AIA__ROI_01_AR.mp4")));
    // What was generated is on disk with the ROI.
    QCOMPARE(roisOnDisk(m_session).at(0).toObject().value("followRotation").toBool(), true);
}

void TestRoiEditorTrack::lawChoicePerRoiReachesRoisJson()
{
    TestEnvironment::resetSettings({ { QStringLiteral("paths/ffmpeg"), TestEnvironment::portableFfmpeg() } });
    QJsonArray rois;
    rois.append(QJsonObject { { "name", "Hole" }, { "x", 0.3 }, { "y", 0.4 }, { "width", 0.125 }, { "height", 0.125 },
        { "followRotation", true }, { "referenceUtc", "2026-09-07T00:00:00Z" }, { "rotationLaw", "carrington" } });
    rois.append(QJsonObject { { "name", "AR" }, { "x", 0.4 }, { "y", 0.4 }, { "width", 0.125 }, { "height", 0.125 },
        { "followRotation", true }, { "referenceUtc", "2026-09-07T00:00:00Z" } });
    rois.append(QJsonObject { { "name", "Fixed" }, { "x", 0.4 }, { "y", 0.4 }, { "width", 0.1 }, { "height", 0.1 } });
    openSession(rois, QStringLiteral("snodgrass"));
    auto *laws = child<QComboBox>("rotationLawCombo");
    auto *list = child<QListWidget>("roiList");
    QVERIFY(laws);
    // The session default plus four laws to choose from.
    QCOMPARE(laws->count(), 5);
    // The first entry is the session's law, named as the session recorded it.
    QCOMPARE(laws->itemText(0), QStringLiteral("Session default (Snodgrass & Ulrich 1990 magnetic features)"));
    list->setCurrentRow(0);
    QCOMPARE(laws->currentData().toString(), QStringLiteral("carrington"));
    QVERIFY(laws->isEnabled());
    list->setCurrentRow(1);
    // A ROI without a rotationLaw key shows the first entry rather than the session's own law
    // picked out further down.
    QCOMPARE(laws->currentIndex(), 0);
    // The law matters only to a tracked ROI.
    list->setCurrentRow(2);
    QVERIFY(!laws->isEnabled());

    // The outline on a later frame moves by the chosen law.
    list->setCurrentRow(1);
    laws->setCurrentIndex(laws->findData(QStringLiteral("doppler")));
    child<QSlider>("frameSlider")->setValue(2);
    RoiDefinition roi;
    roi.rect = QRectF(0.4, 0.4, 0.125, 0.125);
    roi.followRotation = true;
    roi.referenceUtc = kStart;
    roi.rotationLaw = RotationLaw::SnodgrassDoppler;
    QCOMPARE(spinRect(), expectedCrop(roi, 2));
    QCOMPARE(outline(1), expectedCrop(roi, 2));
    child<QPushButton>("saveRoisButton")->click();
    QJsonArray saved = roisOnDisk(m_session);
    QCOMPARE(saved.at(0).toObject().value("rotationLaw").toString(), QStringLiteral("carrington"));
    QCOMPARE(saved.at(1).toObject().value("rotationLaw").toString(), QStringLiteral("doppler"));
    QVERIFY(!saved.at(2).toObject().contains("rotationLaw"));

    // Back to the session's law: rois.json names none, and generation follows the session's.
    laws->setCurrentIndex(0);
    // Leaves AR as the one ROI checked for the run.
    list->item(0)->setCheckState(Qt::Unchecked);
    list->item(2)->setCheckState(Qt::Unchecked);
    QStringList lines;
    generate(&lines);
    if (QTest::currentTestFailed())
        return;
    // Save was not pressed after the law was set back, so the file can only have changed through
    // the run itself.
    saved = roisOnDisk(m_session);
    QVERIFY(!saved.at(1).toObject().contains("rotationLaw"));
    // The law was changed with frame 2 on show, yet the reference is still the first frame:
    // choosing a law does not restart the track.
    QVERIFY2(lines.contains("ROI AIA 171 / AR follows solar rotation from 2026-09-07T00:00:00Z (Snodgrass & Ulrich "
                            "1990 magnetic features)."),
        qPrintable(lines.join('\n')));
}

void TestRoiEditorTrack::runningDifferenceByTheLagChosen()
{
    TestEnvironment::resetSettings({ { QStringLiteral("paths/ffmpeg"), TestEnvironment::portableFfmpeg() } });
    QJsonArray rois;
    rois.append(QJsonObject { { "name", "AR" }, { "x", 0.4 }, { "y", 0.4 }, { "width", 0.125 }, { "height", 0.125 } });
    openSession(rois);
    auto *difference = child<QComboBox>("differenceCombo");
    difference->setCurrentIndex(difference->findData(QStringLiteral("running")));
    // Frames 12 h apart: a day back pairs the last frame with the first, whatever the step says.
    child<QSpinBox>("differenceLagSpin")->setValue(86400);
    // A step of 1 would pair neighbours 43200 s apart. The log line checked below gives 86400 s as
    // both ends of the range used, which shows that the lag decided.
    child<QSpinBox>("differenceStepSpin")->setValue(1);
    QStringList lines;
    generate(&lines);
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(lines.contains("Running difference of AIA 171 by time: lag 86400 s asked, 86400 to 86400 s used."),
        qPrintable(lines.join('\n')));
    QVERIFY(QFileInfo::exists(QDir(m_session).absoluteFilePath("AIA/AIA__ROI_01_AR_RD.mp4")));
}

// Supplies main() and runs the private slots. The moc include after it is needed because the
// Q_OBJECT class is defined in a source file, not a header.
QTEST_MAIN(TestRoiEditorTrack)
#include "tst_roieditortrack.moc"
