/*
 * Builds one group box of video controls in two variants, chosen by kind, and keeps the dependent
 * controls enabled or disabled to match the choices. The constructor creates the controls and
 * labels but places none of them in the form layout; addOptionRows does that afterwards, in its
 * caller's order. The combo boxes carry string keys as item data, so the getters parse a key back
 * into an enum and the setters search for one. A control that one variant lacks stays a null
 * pointer there, and the methods that touch it check for that. A change of format, difference or
 * lag, and a lock or unlock, all end in updateDependentOptions.
 */
#include "roi/VideoOptionsWidget.h"

#include "app/ValueLimits.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QSpinBox>

namespace {

// Returns the object with its own type, so that a control can be created, named and assigned in
// one expression.
template <typename T> T *named(T *object, const char *name)
{
    object->setObjectName(QLatin1String(name));
    return object;
}

// The range comes before the value because QSpinBox clamps setValue to the range it has at that
// moment, 0 to 99 in a new box. In the other order a default of 500 would be cut to 99.
QSpinBox *newSpin(QWidget *parent, const char *name, const IntLimits &limits)
{
    auto *spin = named(new QSpinBox(parent), name);
    spin->setRange(limits.minimum, limits.maximum);
    spin->setValue(limits.defaultValue);
    return spin;
}

// QFormLayout makes a buddy itself only for labels it creates from a string. These labels are
// finished widgets when addRow gets them, so the link to the control is set here.
QLabel *newLabel(QWidget *parent, const char *name, const QString &text, QWidget *buddy)
{
    auto *label = named(new QLabel(text, parent), name);
    label->setBuddy(buddy);
    return label;
}

} // namespace

// The controls become children of this box at once, so Qt deletes them with it whether or not they
// ever get a row. One that gets no row is still shown with the box, outside the layout, so the
// owner has to add a row for each option its kind has.
VideoOptionsWidget::VideoOptionsWidget(Kind kind, QWidget *parent)
    : QGroupBox(parent)
{
    const bool session = kind == Kind::Session;
    setObjectName(session ? QStringLiteral("outputBox") : QStringLiteral("outputGroup"));
    setTitle(session ? tr("Frames and video") : tr("ROI video output"));
    // Constructing the layout with this box as parent also installs it. Inside this class the
    // member name hides QWidget::layout().
    layout = named(new QFormLayout(this), session ? "outputForm" : "outputLayout");

    fps = newSpin(this, "fpsSpin", ValueLimits::videoFps);
    fpsLabel = newLabel(this, "fpsLabel", session ? tr("Video FPS:") : tr("FPS:"), fps);

    crf = newSpin(this, "crfSpin", ValueLimits::videoCrf);
    crfLabel = newLabel(this, "crfLabel", tr("H.264 CRF:"), crf);
    if (session)
        crf->setToolTip(tr("H.264 quality. Lower values mean higher quality/larger files. 18 is visually "
                           "near-lossless."));

    // The key stored with each item is what format() and setFormat() work with; the visible title
    // plays no part in the choice.
    formats = named(new QComboBox(this), session ? "videoFormatCombo" : "formatCombo");
    for (VideoFormat format : videoFormats())
        formats->addItem(videoFormatTitle(format), videoFormatKey(format));
    formats->setToolTip(session
            ? tr("MP4 plays everywhere; WebM (VP9 at the same quality setting) suits web pages; an animated GIF "
                 "suits slides and chats, with one colour palette per video.")
            : tr("MP4 plays everywhere; WebM (VP9 at the same quality setting) suits web pages; an animated GIF "
                 "suits slides, with one palette per video."));
    formatLabel = newLabel(
        this, session ? "videoFormatLabel" : "formatLabel", session ? tr("Video format:") : tr("Format:"), formats);

    gifWidth = newSpin(this, "gifWidthSpin", ValueLimits::gifMaxWidth);
    // The step applies to the arrows and the wheel; widths between two steps can still be typed.
    gifWidth->setSingleStep(ValueLimits::gifMaxWidthStep);
    gifWidth->setSuffix(tr(" px"));
    gifWidth->setToolTip(session ? tr("Wider frames are scaled down to this width in GIF videos; the overlays scale "
                                      "with them and stay readable.")
                                 : tr("Wider ROI frames are scaled down to this width in GIF videos."));
    gifWidthLabel = newLabel(this, "gifWidthLabel", tr("GIF width limit:"), gifWidth);

    // The first item added to an empty combo box becomes the current one, so the choice starts at
    // None. None is also where setDifference lands for a mode it can't find.
    differences = named(new QComboBox(this), "differenceCombo");
    differences->addItem(tr("None"), differenceModeKey(DifferenceMode::None));
    differences->addItem(tr("Running difference"), differenceModeKey(DifferenceMode::Running));
    differences->addItem(tr("Base difference"), differenceModeKey(DifferenceMode::Base));
    differences->addItem(tr("Base ratio"), differenceModeKey(DifferenceMode::Ratio));
    differences->setToolTip(session
            ? tr("An extra video per datasource (file name ending _RD, _BD or _BR): each frame's brightness minus "
                 "that of the frame N steps (or the lag) earlier (running) or of the first frame turned with the Sun "
                 "to the frame's time (base), or divided by it (ratio); mid grey for no change, white brighter, "
                 "black darker. Made from the service's display renderings, not calibrated data.")
            : tr("Also render a difference video of each ROI (file name ending _RD, _BD or _BR): brightness minus "
                 "that of the frame N steps (or the lag) earlier or of the first frame turned with the Sun, or divided "
                 "by it (ratio); mid grey for no change. Made from display renderings, not calibrated data."));
    differenceLabel = newLabel(this, "differenceLabel", tr("Difference video:"), differences);

    differenceStep = newSpin(this, "differenceStepSpin", ValueLimits::differenceStep);
    differenceStep->setToolTip(session
            ? tr("How many frames earlier the subtracted frame of a running difference lies.")
            : tr("How many frames earlier the subtracted frame lies."));
    differenceStepLabel = newLabel(this, "differenceStepLabel", tr("Running difference step:"), differenceStep);

    differenceLag = newSpin(this, "differenceLagSpin", IntLimits { 0, kMaxDifferenceLagSeconds, 0 });
    // The arrows move by a minute, but a lag such as 90 s can be typed.
    differenceLag->setSingleStep(60);
    differenceLag->setSuffix(tr(" s"));
    // Qt shows this text instead of the number at the minimum of the range, so 0 reads as "By
    // step". With a higher minimum the text would hide a real lag, and updateDependentOptions,
    // which tests for 0, would never free the step.
    differenceLag->setSpecialValueText(tr("By step"));
    differenceLag->setToolTip(
        tr("A running difference by time instead of by frames: each frame minus the nearest earlier frame at least "
           "this many seconds back, so a gap in the archive does not change the lag. The lags used are %1.")
            .arg(session ? tr("recorded in session.json") : tr("written in the log")));
    differenceLagLabel = newLabel(this, "differenceLagLabel", tr("Running difference lag:"), differenceLag);

    // In the ROI variant the combo and its label stay null, and rotationLaw() answers with the
    // default law.
    if (session) {
        rotationLaws = named(new QComboBox(this), "rotationLawCombo");
        // The laws' full names would widen the settings dock past a small screen.
        rotationLaws->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        // With this size policy the width asked for follows from these 12 characters plus room for
        // an icon, not from the longest title.
        rotationLaws->setMinimumContentsLength(12);
        // The leading :: is needed because the member of the same name hides the free function
        // that lists the laws.
        for (RotationLaw law : ::rotationLaws()) {
            rotationLaws->addItem(rotationLawTitle(law), rotationLawKey(law));
            // The item just added is the last one, hence count() - 1. Its tip shows the whole
            // title where the narrow box cuts it off.
            rotationLaws->setItemData(rotationLaws->count() - 1, rotationLawTitle(law), Qt::ToolTipRole);
        }
        rotationLaws->setToolTip(
            tr("How the solar surface turns, for the derotated base difference and ratio and for ROIs of the session "
               "that name no law of their own: Howard et al. 1990 for active regions, sunspots and magnetograms; "
               "Snodgrass & Ulrich 1990 magnetic for small magnetic features; the rigid Carrington rate for coronal "
               "holes and filaments; the Doppler rate for supergranulation. Recorded in session.json."));
        rotationLawLabel = newLabel(this, "rotationLawLabel", tr("Rotation law:"), rotationLaws);
    }

    // Both branches have to create sourceLabel and scaleBar, since addOptionRows uses these two
    // without a null check. The timestamp box exists in the ROI variant alone.
    if (session) {
        sourceLabel = named(new QCheckBox(tr("Print datasource on frames (bottom right)"), this), "sourceOverlayCheck");
        sourceLabel->setToolTip(tr("Print the Helioviewer datasource nickname (for example AIA 131 or AIA 1600) in "
                                   "the bottom-right corner of timestamped/video frames."));
        scaleBar = named(new QCheckBox(tr("Print metric scale on frames (top right)"), this), "scaleOverlayCheck");
        scaleBar->setToolTip(tr("Draw a metric scale bar in the top-right corner of video frames. The projected "
                                "km/pixel value is calculated from Helioviewer image metadata (rsun and source width) "
                                "and the nominal solar radius."));
    } else {
        timestamp = named(new QCheckBox(tr("Timestamp (bottom left)"), this), "timestampCheck");
        timestamp->setChecked(true);
        sourceLabel = named(new QCheckBox(tr("Datasource (bottom right)"), this), "sourceCheck");
        scaleBar = named(new QCheckBox(tr("Metric scale (top right)"), this), "scaleCheck");
        scaleBar->setToolTip(tr("Draw a dynamically sized projected-distance bar using Helioviewer rsun metadata and "
                                "the nominal solar radius."));
        // The scale bar starts checked in this variant; in the main window it keeps the unchecked
        // state of a new QCheckBox until a caller sets it.
        scaleBar->setChecked(true);
    }
    sourceLabel->setChecked(true);

    // The signals are connected after all controls exist and the lists are filled. Adding the
    // first item to a combo box already emits currentIndexChanged, which would otherwise run
    // updateDependentOptions while the later controls are still null.
    connect(formats, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
        &VideoOptionsWidget::updateDependentOptions);
    connect(differences, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
        &VideoOptionsWidget::updateDependentOptions);
    connect(
        differenceLag, QOverload<int>::of(&QSpinBox::valueChanged), this, &VideoOptionsWidget::updateDependentOptions);
    // No signal has reached the slot yet, so the first state is set by hand: with None chosen, the
    // lag and the step start disabled.
    updateDependentOptions();
}

// Each call appends below the rows already there, so a caller can alternate calls with rows of its
// own added through form(). An option that this kind lacks is skipped.
void VideoOptionsWidget::addOptionRows(std::initializer_list<Option> options)
{
    for (Option option : options) {
        switch (option) {
        case Option::Fps:
            layout->addRow(fpsLabel, fps);
            break;
        case Option::Crf:
            layout->addRow(crfLabel, crf);
            break;
        case Option::Format:
            layout->addRow(formatLabel, formats);
            break;
        case Option::GifWidth:
            layout->addRow(gifWidthLabel, gifWidth);
            break;
        case Option::Difference:
            layout->addRow(differenceLabel, differences);
            break;
        case Option::DifferenceStep:
            layout->addRow(differenceStepLabel, differenceStep);
            break;
        case Option::DifferenceLag:
            layout->addRow(differenceLagLabel, differenceLag);
            break;
        case Option::RotationLaw:
            if (rotationLaws)
                layout->addRow(rotationLawLabel, rotationLaws);
            break;
        // A check box carries its own text, so it goes in without a label and spans both columns
        // of the form.
        case Option::Timestamp:
            if (timestamp)
                layout->addRow(timestamp);
            break;
        case Option::SourceLabel:
            layout->addRow(sourceLabel);
            break;
        case Option::ScaleBar:
            layout->addRow(scaleBar);
            break;
        }
    }
}

// Mp4 is set beforehand to cover a key for which the parser writes no format; the parser's return
// value is not looked at.
VideoFormat VideoOptionsWidget::format() const
{
    VideoFormat format = VideoFormat::Mp4;
    parseVideoFormat(formats->currentData().toString(), &format);
    return format;
}

// findData gives -1 for a key that is not in the list, and max turns that into 0, the first item.
// An index of -1 would clear the choice and leave format() without a key to parse. A changed index
// also updates the GIF width through the signal.
void VideoOptionsWidget::setFormat(VideoFormat format)
{
    formats->setCurrentIndex(std::max(0, formats->findData(videoFormatKey(format))));
}

DifferenceMode VideoOptionsWidget::difference() const
{
    DifferenceMode mode = DifferenceMode::None;
    parseDifferenceMode(differences->currentData().toString(), &mode);
    return mode;
}

// Running is the second item, so it selects index 1, and the signal then enables the lag.
void VideoOptionsWidget::setDifference(DifferenceMode mode)
{
    differences->setCurrentIndex(std::max(0, differences->findData(differenceModeKey(mode))));
}

// Can be called in both variants: without a combo the default law comes back, so callers need no
// check.
RotationLaw VideoOptionsWidget::rotationLaw() const
{
    RotationLaw law = kDefaultRotationLaw;
    if (rotationLaws)
        parseRotationLaw(rotationLaws->currentData().toString(), &law);
    return law;
}

// Does nothing in the ROI variant.
void VideoOptionsWidget::setRotationLaw(RotationLaw law)
{
    if (rotationLaws)
        rotationLaws->setCurrentIndex(std::max(0, rotationLaws->findData(rotationLawKey(law))));
}

void VideoOptionsWidget::setOptionsEnabled(bool enabled)
{
    // The casts give the list one element type, since the pointers are of different classes. The
    // GIF width, the step and the lag are left out on purpose: whether they are enabled depends on
    // the choices as well as on the lock.
    for (QWidget *option : { static_cast<QWidget *>(fps), static_cast<QWidget *>(crf), static_cast<QWidget *>(formats),
             static_cast<QWidget *>(differences), static_cast<QWidget *>(rotationLaws),
             static_cast<QWidget *>(timestamp), static_cast<QWidget *>(sourceLabel),
             static_cast<QWidget *>(scaleBar) }) {
        if (option)
            option->setEnabled(enabled);
    }
    // Has to follow the loop, because it reads whether the two combo boxes are enabled. After an
    // unlock it frees the GIF width again only if GIF is still chosen.
    updateDependentOptions();
}

void VideoOptionsWidget::updateDependentOptions()
{
    // The width limit applies to GIF only, the step and the lag to running differences, the step only without a lag.
    gifWidth->setEnabled(formats->isEnabled() && format() == VideoFormat::Gif);
    // With a running difference and a lag of 0 both boxes are enabled; with a lag of 90 the step
    // is disabled; with any other mode both are. isEnabled() is also false while a parent widget
    // is disabled.
    const bool running = differences->isEnabled() && difference() == DifferenceMode::Running;
    differenceLag->setEnabled(running);
    differenceStep->setEnabled(running && differenceLag->value() == 0);
}
