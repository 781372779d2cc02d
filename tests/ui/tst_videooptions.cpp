/*
 * Checks the video options form inside the main window and the ROI dialog, and on its own in both
 * of its kinds. Ranges and defaults are compared with the shared limit constants, so the expected
 * values have a single source. Stored settings are cleared before each test, because a remembered
 * value would replace the default a fresh form is expected to show. The other tests change the
 * format, difference mode, lag and lock, then look at which controls are enabled, since one
 * control can depend on several of these at once.
 */
#include "app/ValueLimits.h"
#include "roi/RoiVideoDialog.h"
#include "roi/VideoOptionsWidget.h"
#include "support/TestEnvironment.h"
#include "ui/MainWindow.h"
#include "ui/MessageBox.h"
#include "ui/UiTestMain.h"
#include "ui/WindowTestHelpers.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QSpinBox>
#include <QtTest>

#include <memory>

using namespace WindowTest;

// Lets IntLimits travel in a QVariant, which the test data column and QFETCH need. It has to stand
// at global scope, before the first use of the type as a column.
Q_DECLARE_METATYPE(IntLimits)

class TestVideoOptions : public QObject {
    Q_OBJECT

private slots:
    void init();
    void spinBoxesTakeTheSharedLimits_data();
    void spinBoxesTakeTheSharedLimits();
    void dependentOptionsFollowTheirChoice_data();
    void dependentOptionsFollowTheirChoice();
    void lagInSecondsReplacesTheStep();
    void rotationLawOnlyInTheMainWindow();
    void lockingKeepsTheChoices();
    void eachWindowKeepsItsNames();
};

void TestVideoOptions::init()
{
    clearNativeStore();
    // Points the API at the local machine, so a main window created by a test does not reach the
    // real service.
    TestEnvironment::resetSettings({ { QStringLiteral("network/apiBase"), QStringLiteral("http://127.0.0.1:9") } });
    MessageBox::setRecording(true);
}

// The first column chooses the window, because names such as fpsSpin exist in both. Cadence,
// tolerance and width have rows for the main window only.
void TestVideoOptions::spinBoxesTakeTheSharedLimits_data()
{
    QTest::addColumn<bool>("roi");
    QTest::addColumn<QString>("name");
    QTest::addColumn<IntLimits>("limits");
    QTest::newRow("cadence") << false << "cadenceSpin" << ValueLimits::cadenceSeconds;
    QTest::newRow("tolerance") << false << "timeErrorSpin" << ValueLimits::toleranceSeconds;
    QTest::newRow("width") << false << "widthSpin" << ValueLimits::imageWidth;
    QTest::newRow("fps") << false << "fpsSpin" << ValueLimits::videoFps;
    QTest::newRow("crf") << false << "crfSpin" << ValueLimits::videoCrf;
    QTest::newRow("gif width") << false << "gifWidthSpin" << ValueLimits::gifMaxWidth;
    QTest::newRow("difference step") << false << "differenceStepSpin" << ValueLimits::differenceStep;
    QTest::newRow("roi fps") << true << "fpsSpin" << ValueLimits::videoFps;
    QTest::newRow("roi crf") << true << "crfSpin" << ValueLimits::videoCrf;
    QTest::newRow("roi gif width") << true << "gifWidthSpin" << ValueLimits::gifMaxWidth;
    QTest::newRow("roi difference step") << true << "differenceStepSpin" << ValueLimits::differenceStep;
    // Zero means no lag and is shown as "By step", so it is both the lower bound and the value a
    // fresh form starts with.
    QTest::newRow("difference lag") << false << "differenceLagSpin" << IntLimits { 0, kMaxDifferenceLagSeconds, 0 };
    QTest::newRow("roi difference lag") << true << "differenceLagSpin" << IntLimits { 0, kMaxDifferenceLagSeconds, 0 };
}

void TestVideoOptions::spinBoxesTakeTheSharedLimits()
{
    QFETCH(bool, roi);
    QFETCH(QString, name);
    QFETCH(IntLimits, limits);
    // Holds either window through the common base class; the lookup by object name then works the
    // same for both.
    std::unique_ptr<QWidget> window;
    if (roi)
        window = std::make_unique<RoiVideoDialog>(QString());
    else
        window = std::make_unique<MainWindow>();
    auto *spin = window->findChild<QSpinBox *>(name);
    QVERIFY(spin);
    QCOMPARE(spin->minimum(), limits.minimum);
    QCOMPARE(spin->maximum(), limits.maximum);
    // A fresh form shows the default where nothing stored says otherwise.
    QCOMPARE(spin->value(), limits.defaultValue);
    // The zoom duration belongs to the ROI dialog alone and is a double, so it does not fit the
    // integer table. It is checked again with every ROI row.
    if (roi) {
        auto *zoom = window->findChild<QDoubleSpinBox *>("zoomDurationSpin");
        QCOMPARE(zoom->minimum(), ValueLimits::zoomSeconds.minimum);
        QCOMPARE(zoom->maximum(), ValueLimits::zoomSeconds.maximum);
        QCOMPARE(zoom->value(), ValueLimits::zoomSeconds.defaultValue);
    }
}

void TestVideoOptions::dependentOptionsFollowTheirChoice_data()
{
    // The enum is passed as an int and cast back in the test, so it needs no metatype registration
    // of its own.
    QTest::addColumn<int>("kind");
    QTest::newRow("session") << int(VideoOptionsWidget::Kind::Session);
    QTest::newRow("roi") << int(VideoOptionsWidget::Kind::Roi);
}

void TestVideoOptions::dependentOptionsFollowTheirChoice()
{
    QFETCH(int, kind);
    VideoOptionsWidget options(static_cast<VideoOptionsWidget::Kind>(kind));
    // A fresh form starts with a format other than GIF and a difference mode that uses no step, so
    // both dependent fields begin disabled.
    QVERIFY(!options.gifWidthSpin()->isEnabled());
    QVERIFY(!options.differenceStepSpin()->isEnabled());
    options.setFormat(VideoFormat::Gif);
    QCOMPARE(options.format(), VideoFormat::Gif);
    QVERIFY(options.gifWidthSpin()->isEnabled());
    // Leaving GIF must disable the width again; checking only the way in would miss a field that
    // stays enabled.
    options.setFormat(VideoFormat::WebM);
    QVERIFY(!options.gifWidthSpin()->isEnabled());
    options.setDifference(DifferenceMode::Running);
    QCOMPARE(options.difference(), DifferenceMode::Running);
    QVERIFY(options.differenceStepSpin()->isEnabled());
    options.setDifference(DifferenceMode::Base);
    QVERIFY(!options.differenceStepSpin()->isEnabled());
}

void TestVideoOptions::lagInSecondsReplacesTheStep()
{
    // Each pass builds a new widget, so the lag and mode set for one kind cannot leak into the
    // other.
    for (VideoOptionsWidget::Kind kind : { VideoOptionsWidget::Kind::Session, VideoOptionsWidget::Kind::Roi }) {
        VideoOptionsWidget options(kind);
        QSpinBox *lag = options.differenceLagSpin();
        QVERIFY(lag);
        QCOMPARE(lag->objectName(), QStringLiteral("differenceLagSpin"));
        // A spin box shows its special text only at its minimum, so 0 reads "By step" while 600
        // reads "600 s".
        QCOMPARE(lag->text(), QStringLiteral("By step"));
        QVERIFY(!lag->isEnabled());
        options.setDifference(DifferenceMode::Running);
        QVERIFY(lag->isEnabled());
        QVERIFY(options.differenceStepSpin()->isEnabled());
        // With a lag the step has no say.
        lag->setValue(600);
        QCOMPARE(lag->text(), QStringLiteral("600 s"));
        // The step needs two conditions: a mode that uses it and a lag of 0. With Running
        // selected, a lag of 600 disables it and going back to 0 enables it.
        QVERIFY(!options.differenceStepSpin()->isEnabled());
        lag->setValue(0);
        QVERIFY(options.differenceStepSpin()->isEnabled());
        // The lag follows the mode too: Running enabled it, and Ratio turns it off.
        options.setDifference(DifferenceMode::Ratio);
        QVERIFY(!lag->isEnabled());
    }
}

void TestVideoOptions::rotationLawOnlyInTheMainWindow()
{
    VideoOptionsWidget session(VideoOptionsWidget::Kind::Session);
    QComboBox *laws = session.rotationLawCombo();
    QVERIFY(laws);
    QCOMPARE(laws->count(), rotationLaws().size());
    // Items carry text keys as their data. The first key, howard, must match the law reported by a
    // form nobody has touched.
    QCOMPARE(laws->itemData(0).toString(), QStringLiteral("howard"));
    QCOMPARE(session.rotationLaw(), RotationLaw::HowardMagnetic);
    session.setRotationLaw(RotationLaw::Carrington);
    QCOMPARE(laws->currentData().toString(), QStringLiteral("carrington"));
    QCOMPARE(session.rotationLaw(), RotationLaw::Carrington);
    session.setOptionsEnabled(false);
    QVERIFY(!laws->isEnabled());
    // The ROI tool chooses the law per ROI; its output box has none.
    VideoOptionsWidget roi(VideoOptionsWidget::Kind::Roi);
    QVERIFY(!roi.rotationLawCombo());
    // Searching by name as well catches a combo box that was created but is not returned by the
    // accessor.
    QVERIFY(!roi.findChild<QComboBox *>(QStringLiteral("rotationLawCombo")));
    // Without a combo box the getter must still give a usable law, so it falls back to the
    // default.
    QCOMPARE(roi.rotationLaw(), kDefaultRotationLaw);
}

// GIF and Running are chosen so that the dependent fields are enabled too; otherwise the second
// loop would fail on the GIF width and the difference fields. The ROI kind is needed because the
// session kind has no timestamp box, and the loops dereference every pointer in the list.
void TestVideoOptions::lockingKeepsTheChoices()
{
    VideoOptionsWidget options(VideoOptionsWidget::Kind::Roi);
    options.setFormat(VideoFormat::Gif);
    options.setDifference(DifferenceMode::Running);
    options.setOptionsEnabled(false);
    const QList<QWidget *> all = { options.fpsSpin(), options.crfSpin(), options.formatCombo(), options.gifWidthSpin(),
        options.differenceCombo(), options.differenceStepSpin(), options.differenceLagSpin(), options.timestampCheck(),
        options.sourceLabelCheck(), options.scaleBarCheck() };
    for (QWidget *widget : all)
        QVERIFY2(!widget->isEnabled(), qPrintable(widget->objectName()));
    options.setOptionsEnabled(true);
    for (QWidget *widget : all)
        QVERIFY2(widget->isEnabled(), qPrintable(widget->objectName()));
    QCOMPARE(options.format(), VideoFormat::Gif);
    QCOMPARE(options.difference(), DifferenceMode::Running);
}

// Windows, settings code or tests that look a control up by name depend on these strings. The same
// control may be named differently in each kind, for example videoFormatCombo for a session and
// formatCombo for the ROI tool.
void TestVideoOptions::eachWindowKeepsItsNames()
{
    VideoOptionsWidget session(VideoOptionsWidget::Kind::Session);
    QCOMPARE(session.objectName(), QStringLiteral("outputBox"));
    QCOMPARE(session.title(), QStringLiteral("Frames and video"));
    QCOMPARE(session.formatCombo()->objectName(), QStringLiteral("videoFormatCombo"));
    QCOMPARE(session.sourceLabelCheck()->objectName(), QStringLiteral("sourceOverlayCheck"));
    QCOMPARE(session.scaleBarCheck()->objectName(), QStringLiteral("scaleOverlayCheck"));
    // The session kind has no timestamp box and returns null, so callers must check before using
    // it.
    QVERIFY(!session.timestampCheck());
    VideoOptionsWidget roi(VideoOptionsWidget::Kind::Roi);
    QCOMPARE(roi.objectName(), QStringLiteral("outputGroup"));
    QCOMPARE(roi.title(), QStringLiteral("ROI video output"));
    QCOMPARE(roi.formatCombo()->objectName(), QStringLiteral("formatCombo"));
    QCOMPARE(roi.timestampCheck()->objectName(), QStringLiteral("timestampCheck"));
    QCOMPARE(roi.sourceLabelCheck()->objectName(), QStringLiteral("sourceCheck"));
    QCOMPARE(roi.scaleBarCheck()->objectName(), QStringLiteral("scaleCheck"));
}

ZEL_UI_TEST_MAIN(TestVideoOptions)
#include "tst_videooptions.moc"
