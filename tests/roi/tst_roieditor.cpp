/*
 * Drives the ROI video dialog as a user would, with mouse, wheel and key events on widgets found
 * by object name, and checks both the widgets and the ROI list behind them. Before each test init
 * makes a fresh folder and hooks the message prompts; openSession then writes a session there and
 * shows a dialog on it, and cleanup takes the dialog and the hooks down again. Tests name
 * positions in frame pixels, which helpers turn into view pixels, while ROIs are stored as
 * fractions of the frame. Two tests build their own dialog without a session.
 */
#include "roi/RoiPrompt.h"
#include "roi/RoiVideoDialog.h"
#include "support/SessionFixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGraphicsPixmapItem>
#include <QGraphicsRectItem>
#include <QGraphicsView>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <QtTest>

namespace {

// One entry of the "rois" array in rois.json. The rectangle is in fractions of the frame:
// QRectF(0.25, 0.25, 0.5, 0.5) on a 1024 x 1024 frame is 512 pixels wide and starts at pixel 256.
QJsonObject roiElement(const QString &name, const QRectF &rect, int rotation = 0)
{
    return { { "name", name }, { "x", rect.x() }, { "y", rect.y() }, { "width", rect.width() },
        { "height", rect.height() }, { "rotation", rotation }, { "enabled", true } };
}

} // namespace

class TestRoiEditor : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void buildsTheWidgetTree();
    void createsRoiByDraggingOnTheViewport();
    void clipsADragThatLeavesTheFrame();
    void cancelsTooSmallADrag();
    void pressOutsideTheFrameKeepsTheMode();
    void frameChangeLeavesTheNewRoiMode();
    void newRoiNeedsADecodedFrame();
    void newRoiNamesCountExistingRois();
    void geometryEditsClampToTheFrame();
    void showsAndStoresRotations();
    void namesRoiFromEditOrPattern();
    void returnInTheEditorsCommitsAndNeverBrowses();
    void fitsTheScreenAndScrollsItsControls();
    void deletesTheSelectedRoi();
    void keepsCheckStatesAcrossListRebuilds();
    void wheelZoomsUnderTheMouseAndBack();
    void fitsOnTheFirstFrameOnly();
    void outlinesScaleWithTheFrame_data();
    void outlinesScaleWithTheFrame();

private:
    // A shown dialog on a session of three frames of the given size; rois go into rois.json.
    RoiVideoDialog *openSession(const QSize &frameSize, const QJsonArray &rois = {});
    // Rounds to a whole view pixel, so framePointOf(viewPointOf(p)) is near p but seldom p itself.
    // Tests that compare stored coordinates exactly therefore map the rounded point back instead
    // of using p.
    QPoint viewPointOf(const QPointF &framePoint) const;
    QPointF framePointOf(const QPoint &viewPoint) const;
    void sendMove(const QPoint &viewPoint);
    void drag(const QPointF &fromFrame, const QPointF &toFrame);
    // Needs an open session, since it goes through m_dialog. A wrong name or type gives null,
    // which the callers use unchecked.
    template <typename T> T *child(const char *name) const { return m_dialog->findChild<T *>(name); }
    QString status() const { return child<QLabel>("statusLabel")->text(); }

    // Declared before m_dialog: members are destroyed in reverse order, so the dialog is gone
    // before its folder is removed.
    QScopedPointer<QTemporaryDir> m_dir;
    QScopedPointer<RoiVideoDialog> m_dialog;
    // Belongs to m_dialog; valid only while that dialog lives, which is why cleanup nulls it.
    QGraphicsView *m_view = nullptr;
    // Texts of the prompts raised in the current test, in order, as collected by the hook set in
    // init.
    QStringList m_messages;
};

// Qt Test runs this before each test function. The hook records a prompt's text where a message
// box would otherwise wait for a click, and it captures this, so cleanup has to remove it.
void TestRoiEditor::init()
{
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
    m_messages.clear();
    RoiPrompt::setMessageHook(
        [this](RoiPrompt::Kind, const QString &, const QString &text) { m_messages.append(text); });
}

// Runs after each test, also after a failed one. The directory hook is cleared here because the
// test that sets it captures a local counter by reference, which must not be called from a later
// test. The folder stays until the next init replaces it.
void TestRoiEditor::cleanup()
{
    m_dialog.reset();
    m_view = nullptr;
    RoiPrompt::setMessageHook({});
    RoiPrompt::setDirectoryHook({});
}

// The session has two datasources: index 0 with three frames, index 1 with an entry but no frames.
// The returned pointer stays owned by m_dialog; it is null when the window never gets exposed, so
// callers wrap the call in QVERIFY.
RoiVideoDialog *TestRoiEditor::openSession(const QSize &frameSize, const QJsonArray &rois)
{
    SessionFixture fixture(m_dir->filePath("session"));
    fixture.addSourceWithFrames(10, "AIA 171", "AIA", 3, frameSize);
    fixture.addSourceEntry(11, "AIA 193", "AIA193");
    fixture.writeAll();
    // Written after the session files and before the dialog is built on the folder. With an empty
    // array no rois.json is written here.
    if (!rois.isEmpty())
        fixture.writeText("rois.json", QJsonDocument(QJsonObject { { "rois", rois } }).toJson());
    m_dialog.reset(new RoiVideoDialog(fixture.directory()));
    m_view = m_dialog->findChild<QGraphicsView *>("graphicsView");
    m_dialog->show();
    // The view gets its real size, and with it the fitted scale, only once shown. Before that,
    // mapping between frame and view points would give positions that no longer hold later.
    if (!QTest::qWaitForWindowExposed(m_dialog.data()))
        return nullptr;
    return m_dialog.data();
}

QPoint TestRoiEditor::viewPointOf(const QPointF &framePoint) const
{
    return m_view->mapFromScene(framePoint);
}

QPointF TestRoiEditor::framePointOf(const QPoint &viewPoint) const
{
    return m_view->mapToScene(viewPoint);
}

void TestRoiEditor::sendMove(const QPoint &viewPoint)
{
    // QTest::mouseMove only moves the cursor for widgets; a held button needs a real event.
    QMouseEvent move(QEvent::MouseMove, viewPoint, m_view->viewport()->mapToGlobal(viewPoint), Qt::NoButton,
        Qt::LeftButton, Qt::NoModifier);
    // sendEvent delivers at once and does not take ownership, so the event can live on the stack
    // and the caller can check the result on the next line.
    QCoreApplication::sendEvent(m_view->viewport(), &move);
}

// Both ends are mapped before the press, so nothing the dialog does during the drag can shift the
// target. The ends may lie outside the frame; the events still go straight to the viewport.
void TestRoiEditor::drag(const QPointF &fromFrame, const QPointF &toFrame)
{
    const QPoint from = viewPointOf(fromFrame);
    const QPoint to = viewPointOf(toFrame);
    QTest::mousePress(m_view->viewport(), Qt::LeftButton, Qt::NoModifier, from);
    sendMove((from + to) / 2);
    sendMove(to);
    QTest::mouseRelease(m_view->viewport(), Qt::LeftButton, Qt::NoModifier, to);
}

void TestRoiEditor::buildsTheWidgetTree()
{
    // An empty session path and no show(): the size below is the dialog's own, not yet fitted to a
    // screen.
    RoiVideoDialog dialog(QString(), nullptr);
    QCOMPARE(dialog.objectName(), QStringLiteral("RoiVideoDialog"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Zel - ROI video"));
    QVERIFY(dialog.isModal());
    QCOMPARE(dialog.size(), QSize(1260, 820));
    const char *names[] = { "mainLayout", "sessionLayout", "sessionLabel", "sessionEdit", "browseButton",
        "mainSplitter", "previewPanel", "previewLayout", "sourceLayout", "sourceLabel", "sourceCombo", "fitButton",
        "graphicsView", "frameLayout", "frameTitleLabel", "frameSlider", "frameLabel", "frameMetaLabel", "controlPanel",
        "controlsLayout", "roiGroup", "roiLayout", "roiList", "roiButtonsLayout", "newRoiButton", "deleteRoiButton",
        "saveRoisButton", "roiGeometryLayout", "roiNameLabel", "roiNameEdit", "xLabel", "xSpin", "yLabel", "ySpin",
        "widthLabel", "roiWidthSpin", "heightLabel", "roiHeightSpin", "rotationLabel", "rotationCombo", "outputGroup",
        "outputLayout", "fpsLabel", "fpsSpin", "crfLabel", "crfSpin", "timestampCheck", "sourceCheck", "scaleCheck",
        "allSourcesCheck", "zoomIntroCheck", "zoomDurationLabel", "zoomDurationSpin", "scaleInfoLabel", "statusLabel",
        "bottomButtonsLayout", "generateButton", "closeButton" };
    // Looked up as QObject because the list mixes widgets and layouts. The name doubles as the
    // failure message, which tells which one is absent.
    for (const char *name : names)
        QVERIFY2(dialog.findChild<QObject *>(name), name);

    auto *view = dialog.findChild<QGraphicsView *>("graphicsView");
    QCOMPARE(view->dragMode(), QGraphicsView::ScrollHandDrag);
    QCOMPARE(view->transformationAnchor(), QGraphicsView::AnchorUnderMouse);
    QCOMPARE(view->resizeAnchor(), QGraphicsView::AnchorViewCenter);
    QCOMPARE(view->frameShape(), QFrame::NoFrame);
    QCOMPARE(view->backgroundBrush().color(), QColor(Qt::black));
    auto *xSpin = dialog.findChild<QSpinBox *>("xSpin");
    QCOMPARE(xSpin->suffix(), QStringLiteral(" px"));
    // The limit without a frame. Once a frame is loaded the maximum follows its size, as
    // geometryEditsClampToTheFrame checks.
    QCOMPARE(xSpin->maximum(), 32768);
    QCOMPARE(dialog.findChild<QSpinBox *>("roiWidthSpin")->minimum(), 2);
    auto *rotation = dialog.findChild<QComboBox *>("rotationCombo");
    QCOMPARE(rotation->count(), 4);
    QCOMPARE(rotation->itemText(2), QStringLiteral("90 deg counter-clockwise"));
    QVERIFY(dialog.findChild<QPushButton *>("generateButton")->isDefault());
    QCOMPARE(dialog.findChild<QLabel *>("scaleInfoLabel")->text(), QStringLiteral("Scale: --"));
    // No session: nothing to edit.
    QVERIFY(!dialog.findChild<QLineEdit *>("roiNameEdit")->isEnabled());
    QVERIFY(!dialog.findChild<QPushButton *>("deleteRoiButton")->isEnabled());

    auto *intro = dialog.findChild<QCheckBox *>("zoomIntroCheck");
    auto *duration = dialog.findChild<QDoubleSpinBox *>("zoomDurationSpin");
    QVERIFY(!duration->isEnabled());
    QCOMPARE(duration->value(), 2.5);
    intro->setChecked(true);
    QVERIFY(duration->isEnabled());
}

// The drag is spelled out instead of using drag(), so that the rubber band can be examined between
// move and release. From (8, 4) to (40, 20) on a 64 x 32 frame gives a ROI of 32 x 16 pixels, half
// the frame each way.
void TestRoiEditor::createsRoiByDraggingOnTheViewport()
{
    QVERIFY(openSession(QSize(64, 32)));
    child<QPushButton>("newRoiButton")->click();
    QVERIFY(m_dialog->isCreatingRoi());
    QCOMPARE(m_view->dragMode(), QGraphicsView::NoDrag);
    QCOMPARE(m_view->viewport()->cursor().shape(), Qt::CrossCursor);
    QCOMPARE(status(), QStringLiteral("Drag a rectangle on the image to define the new ROI."));

    const QPoint from = viewPointOf(QPointF(8, 4));
    const QPoint to = viewPointOf(QPointF(40, 20));
    const QTransform before = m_view->transform();
    QTest::mousePress(m_view->viewport(), Qt::LeftButton, Qt::NoModifier, from);
    sendMove(to);
    // While dragging, the dashed rubber band follows the mouse and the view does not pan.
    QGraphicsRectItem *band = nullptr;
    // The scene also holds the frame's picture and may hold outlines; the dashed pen is what tells
    // the band from other rectangles.
    for (QGraphicsItem *item : m_view->scene()->items()) {
        auto *rect = dynamic_cast<QGraphicsRectItem *>(item);
        if (rect && rect->pen().style() == Qt::DashLine)
            band = rect;
    }
    QVERIFY(band);
    QCOMPARE(band->zValue(), 1000.0);
    // The tolerance of half a frame pixel covers the rounding of both ends to whole view pixels.
    QVERIFY(qAbs(band->rect().width() - 32) < 0.5);
    QTest::mouseRelease(m_view->viewport(), Qt::LeftButton, Qt::NoModifier, to);
    QCOMPARE(m_view->transform(), before);

    QVERIFY(!m_dialog->isCreatingRoi());
    QCOMPARE(m_view->dragMode(), QGraphicsView::ScrollHandDrag);
    QCOMPARE(m_dialog->rois().size(), 1);
    const RoiDefinition roi = m_dialog->rois().at(0);
    // Mapped back from the view pixels really pressed, not from 8 and 40. This works after the
    // release only because the view has not moved since the press.
    const QPointF start = framePointOf(from);
    const QPointF end = framePointOf(to);
    QCOMPARE(roi.name, QStringLiteral("ROI 1"));
    QVERIFY(roi.enabled);
    QCOMPARE(roi.rotation, 0);
    // Stored unrounded, as fractions of the frame.
    QCOMPARE(roi.rect.x(), start.x() / 64);
    QCOMPARE(roi.rect.y(), start.y() / 32);
    QCOMPARE(roi.rect.width(), (end.x() - start.x()) / 64);
    QCOMPARE(roi.rect.height(), (end.y() - start.y()) / 32);
    QCOMPARE(status(), QStringLiteral("Created ROI 1. Adjust X/Y/Width/Height or rotation if needed."));
    QCOMPARE(child<QListWidget>("roiList")->currentRow(), 0);
    QCOMPARE(child<QLineEdit>("roiNameEdit")->text(), QStringLiteral("ROI 1"));
    // The spin boxes show whole pixels, while the stored fractions keep the rounding of the view
    // points.
    QCOMPARE(child<QSpinBox>("roiWidthSpin")->value(), 32);
    QCOMPARE(child<QSpinBox>("roiHeightSpin")->value(), 16);
}

// The first drag starts at (40, 30) and ends beyond the right and bottom edges of a 64 x 64 frame,
// so both far edges must land on exactly 1.0 while the start stays where it was pressed.
void TestRoiEditor::clipsADragThatLeavesTheFrame()
{
    QVERIFY(openSession(QSize(64, 64)));
    child<QPushButton>("newRoiButton")->click();
    const QPoint from = viewPointOf(QPointF(40, 30));
    drag(QPointF(40, 30), QPointF(90, 100));
    QCOMPARE(m_dialog->rois().size(), 1);
    const QRectF rect = m_dialog->rois().at(0).rect;
    QCOMPARE(rect.x(), framePointOf(from).x() / 64);
    QCOMPARE(rect.right(), 1.0);
    QCOMPARE(rect.bottom(), 1.0);

    // Dragging up and left past the corner clips at 0 and normalizes.
    child<QPushButton>("newRoiButton")->click();
    drag(QPointF(20, 20), QPointF(-30, -10));
    QCOMPARE(m_dialog->rois().size(), 2);
    QCOMPARE(m_dialog->rois().at(1).rect.topLeft(), QPointF(0, 0));
    // Clipped, the drag runs from (20, 20) to (0, 0), so the width is about 20 / 64 = 0.3125. The
    // bound of 0.3 leaves room for view pixel rounding.
    QVERIFY(m_dialog->rois().at(1).rect.width() > 0.3);
}

void TestRoiEditor::cancelsTooSmallADrag()
{
    QVERIFY(openSession(QSize(64, 64)));
    // At this scale the 1.5 frame pixels dragged below are more than 6 view pixels. The drag is
    // thus a clear mouse movement, and it is its size in the frame that gets it refused.
    QVERIFY(m_view->transform().m11() > 4); // a frame pixel spans several view pixels
    child<QPushButton>("newRoiButton")->click();
    drag(QPointF(10, 10), QPointF(11.5, 30));
    QVERIFY(!m_dialog->isCreatingRoi());
    QVERIFY(m_dialog->rois().isEmpty());
    QCOMPARE(status(), QStringLiteral("ROI creation canceled: rectangle too small."));
    QCOMPARE(m_view->dragMode(), QGraphicsView::ScrollHandDrag);

    // The same with the sides swapped: 20 pixels wide but 1.5 high. One short side is enough to
    // cancel.
    child<QPushButton>("newRoiButton")->click();
    drag(QPointF(10, 10), QPointF(30, 11.5));
    QVERIFY(m_dialog->rois().isEmpty());
}

void TestRoiEditor::pressOutsideTheFrameKeepsTheMode()
{
    QVERIFY(openSession(QSize(64, 64)));
    child<QPushButton>("newRoiButton")->click();
    // The press falls 5 pixels left of the image. Although the release is inside, no ROI comes of
    // it, and the mode stays on so that the next drag works without another click on the button.
    drag(QPointF(-5, 10), QPointF(30, 30));
    QCOMPARE(status(), QStringLiteral("Start the ROI selection inside the image."));
    QVERIFY(m_dialog->rois().isEmpty());
    QVERIFY(m_dialog->isCreatingRoi());
    drag(QPointF(5, 10), QPointF(30, 30));
    QCOMPARE(m_dialog->rois().size(), 1);
}

// A new frame ends the mode silently: the cursor and the pan mode come back but the status text
// stays. The drag at the end proves that the viewport no longer creates ROIs.
void TestRoiEditor::frameChangeLeavesTheNewRoiMode()
{
    QVERIFY(openSession(QSize(64, 64)));
    child<QPushButton>("newRoiButton")->click();
    const QString before = status();
    child<QSlider>("frameSlider")->setValue(1);
    QVERIFY(!m_dialog->isCreatingRoi());
    QCOMPARE(m_view->dragMode(), QGraphicsView::ScrollHandDrag);
    QCOMPARE(m_view->viewport()->cursor().shape(), Qt::ArrowCursor);
    QCOMPARE(status(), before);
    drag(QPointF(5, 5), QPointF(30, 30));
    QVERIFY(m_dialog->rois().isEmpty());
}

void TestRoiEditor::newRoiNeedsADecodedFrame()
{
    QVERIFY(openSession(QSize(64, 64)));
    child<QComboBox>("sourceCombo")->setCurrentIndex(1); // the datasource without originals
    child<QPushButton>("newRoiButton")->click();
    QCOMPARE(m_messages, QStringList({ "Load a datasource with original PNG frames first." }));
    QVERIFY(!m_dialog->isCreatingRoi());

    // An undecodable frame behaves the same and says so under the preview.
    child<QComboBox>("sourceCombo")->setCurrentIndex(0);
    // The slider is on frame 0, so frame 1 is spoiled on disk before it is chosen. Closing the
    // file matters: the bytes must be written out before the dialog reads them.
    QFile broken(m_dialog->sources().at(0).frames.at(1).file);
    QVERIFY(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
    broken.write("not a png");
    broken.close();
    child<QSlider>("frameSlider")->setValue(1);
    QCOMPARE(child<QLabel>("frameMetaLabel")->text(),
        QStringLiteral("Cannot decode %1").arg(QDir::toNativeSeparators(broken.fileName())));
    QVERIFY(m_dialog->frameSize().isEmpty());
    child<QPushButton>("newRoiButton")->click();
    // One refusal from each of the two clicks so far; the list is not emptied in between.
    QCOMPARE(m_messages.size(), 2);

    // A JPEG under the frame's PNG name is not shown either: the tool reads PNG frames only.
    child<QSlider>("frameSlider")->setValue(0);
    // The step back to frame 0 is needed. A slider already at 1 emits nothing for setValue(1), and
    // the replaced file would not be read again.
    QVERIFY(!m_dialog->frameSize().isEmpty());
    QImage picture(QSize(64, 64), QImage::Format_RGB32);
    picture.fill(Qt::gray);
    // The explicit format wins over the .png suffix, so the file holds a valid JPEG under a PNG
    // name.
    QVERIFY(picture.save(broken.fileName(), "JPG"));
    child<QSlider>("frameSlider")->setValue(1);
    QCOMPARE(child<QLabel>("frameMetaLabel")->text(),
        QStringLiteral("Cannot decode %1").arg(QDir::toNativeSeparators(broken.fileName())));
    QVERIFY(m_dialog->frameSize().isEmpty());
}

// The number in a default name is the count of ROIs plus one, whatever the others are called:
// three named ROIs are followed by "ROI 4". The new one is appended and selected, at row 3
// counting from 0.
void TestRoiEditor::newRoiNamesCountExistingRois()
{
    const QJsonArray rois = { roiElement("Spot", QRectF(0.1, 0.1, 0.2, 0.2)),
        roiElement("Loop", QRectF(0.3, 0.3, 0.2, 0.2)), roiElement("Limb", QRectF(0.5, 0.5, 0.2, 0.2)) };
    QVERIFY(openSession(QSize(64, 64), rois));
    QCOMPARE(m_dialog->rois().size(), 3);
    child<QPushButton>("newRoiButton")->click();
    drag(QPointF(5, 5), QPointF(30, 30));
    QCOMPARE(m_dialog->rois().size(), 4);
    QCOMPARE(m_dialog->rois().at(3).name, QStringLiteral("ROI 4"));
    QCOMPARE(child<QListWidget>("roiList")->currentRow(), 3);
}

// Sizes are even and at least 2 pixels, and a ROI never reaches past the frame. On a 1024 pixel
// frame the largest x is therefore 1024 - 2 = 1022. Each step below builds on the values the
// previous one left.
void TestRoiEditor::geometryEditsClampToTheFrame()
{
    QVERIFY(openSession(QSize(1024, 1024), { roiElement("Spot", QRectF(0.25, 0.25, 0.5, 0.5)) }));
    auto *x = child<QSpinBox>("xSpin");
    auto *y = child<QSpinBox>("ySpin");
    auto *width = child<QSpinBox>("roiWidthSpin");
    auto *height = child<QSpinBox>("roiHeightSpin");
    QCOMPARE(x->value(), 256);
    QCOMPARE(width->value(), 512);
    QCOMPARE(x->maximum(), 1022);
    QCOMPARE(y->maximum(), 1022);
    QCOMPARE(width->maximum(), 1024);

    // An odd size goes down to the next even one, both in the stored rectangle and in the spin
    // box.
    width->setValue(101);
    QCOMPARE(m_dialog->rois().at(0).rect.width(), 100.0 / 1024);
    QCOMPARE(width->value(), 100);

    // Moving x keeps the position asked for and gives up width: from 1000 only 1024 - 1000 = 24 of
    // the 100 pixels remain.
    x->setValue(1000);
    QCOMPARE(m_dialog->rois().at(0).rect.x(), 1000.0 / 1024);
    QCOMPARE(m_dialog->rois().at(0).rect.width(), 24.0 / 1024);
    QCOMPARE(width->value(), 24);

    // The spin box itself stops at 1022, which leaves the smallest width of 2.
    x->setValue(5000);
    QCOMPARE(x->value(), 1022);
    QCOMPARE(m_dialog->rois().at(0).rect.width(), 2.0 / 1024);

    // 256 + 76 stays inside the frame, so the height is only made even and y does not move.
    height->setValue(77);
    QCOMPARE(height->value(), 76);
    QCOMPARE(m_dialog->rois().at(0).rect.height(), 76.0 / 1024);
    QCOMPARE(m_dialog->rois().at(0).rect.y(), 256.0 / 1024);
}

// Showing a ROI must not rewrite its rotation. A stored 270 appears as the counter-clockwise entry
// and stays 270; 45 has no entry, appears as "None" and stays 45 until the user picks something.
void TestRoiEditor::showsAndStoresRotations()
{
    QVERIFY(openSession(QSize(64, 64),
        { roiElement("A", QRectF(0.1, 0.1, 0.2, 0.2), 270), roiElement("B", QRectF(0.3, 0.3, 0.2, 0.2), 45) }));
    auto *list = child<QListWidget>("roiList");
    auto *rotation = child<QComboBox>("rotationCombo");
    QCOMPARE(list->currentRow(), 0);
    QCOMPARE(rotation->currentText(), QStringLiteral("90 deg counter-clockwise"));
    QCOMPARE(m_dialog->rois().at(0).rotation, 270);
    list->setCurrentRow(1);
    QCOMPARE(rotation->currentText(), QStringLiteral("None"));
    QCOMPARE(m_dialog->rois().at(1).rotation, 45);

    // The stored values for combo indices 1, 2, 3 and 0, in the order visited. Index 0 comes last
    // because the combo already stands there, and setting the current index again would emit no
    // change.
    const int expected[] = { 90, -90, 180, 0 };
    for (int index : { 1, 2, 3, 0 }) {
        rotation->setCurrentIndex(index);
        QCOMPARE(m_dialog->rois().at(1).rotation, expected[index == 0 ? 3 : index - 1]);
    }
    // Rotations were picked for the second ROI only. The first keeps its 270, although picking the
    // same entry by hand stores -90.
    QCOMPARE(m_dialog->rois().at(0).rotation, 270);
}

void TestRoiEditor::namesRoiFromEditOrPattern()
{
    QVERIFY(openSession(
        QSize(64, 64), { roiElement("A", QRectF(0.1, 0.1, 0.2, 0.2)), roiElement("B", QRectF(0.3, 0.3, 0.2, 0.2)) }));
    auto *list = child<QListWidget>("roiList");
    auto *name = child<QLineEdit>("roiNameEdit");
    list->setCurrentRow(1);
    QCOMPARE(name->text(), QStringLiteral("B"));
    // setText does not emit editingFinished, so the signal is raised by hand. A name of blanks
    // falls back to the pattern with the row counted from 1, here "ROI 2", while the edit keeps
    // the blanks as typed.
    name->setText("   ");
    emit name->editingFinished();
    QCOMPARE(m_dialog->rois().at(1).name, QStringLiteral("ROI 2"));
    QCOMPARE(list->item(1)->text(), QStringLiteral("ROI 2"));
    QCOMPARE(name->text(), QStringLiteral("   "));

    // Blanks around a name are trimmed before it is stored and listed; those inside it stay.
    name->setText("  Active region #1 ");
    emit name->editingFinished();
    QCOMPARE(m_dialog->rois().at(1).name, QStringLiteral("Active region #1"));
    QCOMPARE(list->item(1)->text(), QStringLiteral("Active region #1"));
    QCOMPARE(m_dialog->rois().at(0).name, QStringLiteral("A"));
}

// Return in an edit field of a dialog can press the default button. Here it must commit the value
// and nothing else, so the test counts clicks on Browse and Generate as well as folder prompts.
void TestRoiEditor::returnInTheEditorsCommitsAndNeverBrowses()
{
    QVERIFY(openSession(QSize(64, 64), { roiElement("A", QRectF(0.125, 0.125, 0.25, 0.25)) }));
    int folderDialogs = 0;
    // Counts the folder prompts and answers with an empty path, so that no real folder dialog
    // opens and blocks the test.
    RoiPrompt::setDirectoryHook([&folderDialogs](const QString &, const QString &) {
        ++folderDialogs;
        return QString();
    });
    auto *browse = child<QPushButton>("browseButton");
    auto *generate = child<QPushButton>("generateButton");
    QSignalSpy browseClicks(browse, &QPushButton::clicked);
    QSignalSpy generateClicks(generate, &QPushButton::clicked);

    // A button that had the focus does not stay the default once the focus moves on.
    browse->setFocus();
    QTRY_VERIFY(browse->hasFocus());
    auto *name = child<QLineEdit>("roiNameEdit");
    name->setFocus();
    // Focus may change only after events are processed, hence the waiting form of the check. Keys
    // sent earlier could miss the state under test.
    QTRY_VERIFY(name->hasFocus());
    QVERIFY(generate->isDefault());
    QVERIFY(!browse->isDefault());

    name->selectAll();
    QTest::keyClicks(name, "Spot");
    QTest::keyClick(name, Qt::Key_Return);
    QCOMPARE(m_dialog->rois().at(0).name, QStringLiteral("Spot"));
    QCOMPARE(child<QListWidget>("roiList")->item(0)->text(), QStringLiteral("Spot"));

    auto *x = child<QSpinBox>("xSpin");
    x->setFocus();
    QTRY_VERIFY(x->hasFocus());
    // Selecting first makes the typed digits replace the old value. The ROI is 16 pixels wide, so
    // x = 20 ends at 36 and the clamping to the 64 pixel frame plays no part.
    x->selectAll();
    QTest::keyClicks(x, "20");
    QTest::keyClick(x, Qt::Key_Enter);
    QCOMPARE(m_dialog->rois().at(0).rect.x(), 20.0 / 64.0);

    auto *height = child<QSpinBox>("roiHeightSpin");
    height->setFocus();
    QTRY_VERIFY(height->hasFocus());
    height->selectAll();
    QTest::keyClicks(height, "40");
    // The top is at 8 and 40 is even, so the ROI ends at 48 and the height is stored as typed.
    QTest::keyClick(height, Qt::Key_Return);
    QCOMPARE(m_dialog->rois().at(0).rect.height(), 40.0 / 64.0);

    QCOMPARE(folderDialogs, 0);
    QCOMPARE(browseClicks.count(), 0);
    QCOMPARE(generateClicks.count(), 0);
    QVERIFY(m_dialog->isVisible());
}

void TestRoiEditor::fitsTheScreenAndScrollsItsControls()
{
    RoiVideoDialog dialog(QString(), nullptr);
    QCOMPARE(dialog.size(), QSize(1260, 820));
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    // The test needs a screen with less than 820 pixels of usable height. On a taller one it stops
    // here, as the dialog would fit without being shrunk and nothing would be proved.
    QVERIFY(available.height() < 820);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QVERIFY(dialog.frameGeometry().height() <= available.height());
    // What does not fit scrolls, the controls; Generate and Close stay whole in view without any scrolling.
    auto *controls = dialog.findChild<QScrollArea *>("controlsScrollArea");
    QVERIFY(controls);
    for (const char *name : { "generateButton", "closeButton" }) {
        auto *button = dialog.findChild<QPushButton *>(QLatin1String(name));
        QVERIFY2(button, name);
        QVERIFY2(!controls->isAncestorOf(button), name);
        // The visible region equals the whole button only if no parent clips it and no sibling
        // covers it.
        QCOMPARE(button->visibleRegion().boundingRect(), button->rect());
        QVERIFY2(dialog.rect().contains(QRect(button->mapTo(&dialog, QPoint()), button->size())), name);
    }
    // The controls may scroll but must not be squeezed: their panel keeps at least its minimum
    // width.
    QVERIFY(controls->widget()->width() >= controls->widget()->minimumSizeHint().width());
}

// The selection stays on the same row, which then shows the next ROI, and moves up when the last
// row goes. Deleting B from A, B, C selects C at row 1, deleting C selects A at row 0, and
// deleting A leaves nothing to edit.
void TestRoiEditor::deletesTheSelectedRoi()
{
    QVERIFY(openSession(QSize(64, 64),
        { roiElement("A", QRectF(0.1, 0.1, 0.2, 0.2)), roiElement("B", QRectF(0.3, 0.3, 0.2, 0.2)),
            roiElement("C", QRectF(0.5, 0.5, 0.2, 0.2)) }));
    auto *list = child<QListWidget>("roiList");
    auto *remove = child<QPushButton>("deleteRoiButton");
    list->setCurrentRow(1);
    remove->click();
    QCOMPARE(m_dialog->rois().size(), 2);
    QCOMPARE(m_dialog->rois().at(1).name, QStringLiteral("C"));
    QCOMPARE(list->count(), 2);
    QCOMPARE(list->currentRow(), 1);
    QCOMPARE(child<QLineEdit>("roiNameEdit")->text(), QStringLiteral("C"));
    remove->click();
    QCOMPARE(list->currentRow(), 0);
    QCOMPARE(child<QLineEdit>("roiNameEdit")->text(), QStringLiteral("A"));
    remove->click();
    QVERIFY(m_dialog->rois().isEmpty());
    QVERIFY(!remove->isEnabled());
    QVERIFY(!child<QLineEdit>("roiNameEdit")->isEnabled());
    QVERIFY(child<QLineEdit>("roiNameEdit")->text().isEmpty());
    // The file is untouched until the user saves.
    QVERIFY(QFile(m_dir->filePath("session/rois.json")).size() > 0);
}

// Adding a ROI refreshes the list. The mark taken off A must survive that, and B and the new ROI
// must be checked.
void TestRoiEditor::keepsCheckStatesAcrossListRebuilds()
{
    QVERIFY(openSession(
        QSize(64, 64), { roiElement("A", QRectF(0.1, 0.1, 0.2, 0.2)), roiElement("B", QRectF(0.3, 0.3, 0.2, 0.2)) }));
    auto *list = child<QListWidget>("roiList");
    list->item(0)->setCheckState(Qt::Unchecked);
    child<QPushButton>("newRoiButton")->click();
    drag(QPointF(5, 5), QPointF(30, 30));
    QCOMPARE(list->count(), 3);
    QCOMPARE(list->item(0)->checkState(), Qt::Unchecked);
    QCOMPARE(list->item(1)->checkState(), Qt::Checked);
    QCOMPARE(list->item(2)->checkState(), Qt::Checked);
}

void TestRoiEditor::wheelZoomsUnderTheMouseAndBack()
{
    QVERIFY(openSession(QSize(64, 64)));
    const double scale = m_view->transform().m11();
    const QPoint mouse = viewPointOf(QPointF(20, 44));
    // Sends a vertical wheel turn at the fixed mouse point. A failed QVERIFY in here leaves only
    // the lambda; the test goes on, though it is marked as failed.
    auto wheel = [&](int delta) {
        QWheelEvent event(QPointF(mouse), QPointF(m_view->viewport()->mapToGlobal(mouse)), QPoint(), QPoint(0, delta),
            Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(m_view->viewport(), &event);
        QVERIFY(event.isAccepted());
    };
    wheel(120);
    // One step up multiplies the scale by 1.15 and one step down divides by it, so equal numbers
    // of both return to the start apart from floating point error.
    QCOMPARE(m_view->transform().m11(), scale * 1.15);
    QCOMPARE(m_view->transform().m22(), scale * 1.15);
    wheel(-120);
    QVERIFY(qAbs(m_view->transform().m11() - scale) < 1e-9);

    // Once the frame outgrows the view, the frame point under the mouse stays there.
    for (int i = 0; i < 6; ++i)
        wheel(120);
    // Six steps enlarge the frame about 2.3 times (1.15 to the sixth power). Only with a scroll
    // range can the view shift to hold a point under the mouse.
    QVERIFY(m_view->horizontalScrollBar()->maximum() > 0);
    const QPointF under = framePointOf(mouse);
    wheel(120);
    // Scroll bars move in whole view pixels, so the point may drift a little; two view pixels,
    // converted to frame pixels, are allowed.
    QVERIFY((framePointOf(mouse) - under).manhattanLength() < 2.0 / m_view->transform().m11());
    wheel(-120);
    QVERIFY((framePointOf(mouse) - under).manhattanLength() < 2.0 / m_view->transform().m11());
    for (int i = 0; i < 5; ++i)
        wheel(-120);
    // This makes the count come out even: six steps up, a further pair that cancels, five down,
    // and this one as the sixth down.
    wheel(0); // no vertical delta zooms out too
    QVERIFY(qAbs(m_view->transform().m11() - scale) < 1e-9);
    QVERIFY(qAbs(m_view->transform().m22() - scale) < 1e-9);
}

// Does not use openSession, because the view has to be examined between building the dialog and
// showing it.
void TestRoiEditor::fitsOnTheFirstFrameOnly()
{
    SessionFixture fixture(m_dir->filePath("session"));
    fixture.addSourceWithFrames(10, "AIA 171", "AIA", 3, QSize(64, 64));
    fixture.writeAll();
    m_dialog.reset(new RoiVideoDialog(fixture.directory()));
    m_view = m_dialog->findChild<QGraphicsView *>("graphicsView");
    // Not yet shown: the fit waits for the real size.
    QCOMPARE(m_view->transform().m11(), 1.0);
    m_dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dialog.data()));
    // The fit may come some time after the window is exposed, so it is awaited.
    QTRY_VERIFY_WITH_TIMEOUT(m_view->transform().m11() > 4, 5000);
    const double fitted = m_view->transform().m11();
    const QRectF visible = m_view->mapToScene(m_view->viewport()->rect()).boundingRect();
    QVERIFY(visible.contains(QRectF(0, 0, 64, 64)));

    child<QPushButton>("fitButton")->click();
    QCOMPARE(m_view->transform().m11(), fitted);

    // A zoom and a scroll position as the user might have set them. They must survive the change
    // to another frame.
    m_view->scale(2, 2);
    m_view->horizontalScrollBar()->setValue(m_view->horizontalScrollBar()->maximum());
    const int scrolled = m_view->horizontalScrollBar()->value();
    QVERIFY(scrolled > 0);
    child<QSlider>("frameSlider")->setValue(2);
    QCOMPARE(child<QLabel>("frameLabel")->text(), QStringLiteral("3 / 3"));
    QCOMPARE(m_view->transform().m11(), fitted * 2);
    QCOMPARE(m_view->horizontalScrollBar()->value(), scrolled);
    child<QSlider>("frameSlider")->setValue(0);
    // Coming back to frame index 0 fits the view again, even though that frame was shown before.
    QCOMPARE(m_view->transform().m11(), fitted);

    m_view->scale(2, 2);
    child<QPushButton>("fitButton")->click();
    QCOMPARE(m_view->transform().m11(), fitted);
}

// The wide frame expects a thousandth of its width, 2048 / 1000 = 2.048. For 512 pixels that would
// be 0.512, and the expected pen is 1.0 instead.
void TestRoiEditor::outlinesScaleWithTheFrame_data()
{
    QTest::addColumn<int>("frameWidth");
    QTest::addColumn<double>("penWidth");
    QTest::newRow("512 pixels") << 512 << 1.0;
    QTest::newRow("2048 pixels") << 2048 << 2.048;
}

void TestRoiEditor::outlinesScaleWithTheFrame()
{
    QFETCH(int, frameWidth);
    QFETCH(double, penWidth);
    QVERIFY(openSession(QSize(frameWidth, 64),
        { roiElement("A", QRectF(0.1, 0.1, 0.2, 0.2)), roiElement("B", QRectF(0.5, 0.5, 0.25, 0.25)) }));
    // Row 0 is selected after loading, so B is chosen to have the selected outline be the one
    // examined below.
    child<QListWidget>("roiList")->setCurrentRow(1);
    QList<QGraphicsRectItem *> outlines;
    for (QGraphicsItem *item : m_view->scene()->items(Qt::AscendingOrder)) {
        if (auto *rect = dynamic_cast<QGraphicsRectItem *>(item))
            outlines << rect;
    }
    QCOMPARE(outlines.size(), 2);
    // The scene's order need not be that of the ROIs. Sorted by left edge, A at 0.1 comes before
    // the selected B at 0.5.
    std::sort(outlines.begin(), outlines.end(),
        [](QGraphicsRectItem *a, QGraphicsRectItem *b) { return a->rect().x() < b->rect().x(); });
    QCOMPARE(outlines.at(0)->pen().color(), QColor(Qt::green));
    QCOMPARE(outlines.at(1)->pen().color(), QColor(Qt::yellow));
    QCOMPARE(outlines.at(1)->pen().widthF(), penWidth);
    // B's fractions are halves and quarters, so they give whole pixels: on the 512 x 64 frame x =
    // 256, y = 32, width 128 and height 16.
    QCOMPARE(outlines.at(1)->rect(), QRectF(frameWidth / 2, 32, frameWidth / 4, 16));
    QCOMPARE(outlines.at(1)->zValue(), 10.0);
    // As a child of the frame's picture the outline uses that item's coordinates, which is why its
    // rectangle is in frame pixels.
    QVERIFY(dynamic_cast<QGraphicsPixmapItem *>(outlines.at(1)->parentItem()));
}

QTEST_MAIN(TestRoiEditor)
#include "tst_roieditor.moc"
