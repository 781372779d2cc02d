/*
 * Asks how a recorded session's videos should be made again. The constructor fills the controls
 * from the recorded settings, and request() packs their current values into a RenderRequest.
 * Nothing is rendered here: the caller runs the dialog, checks that it was accepted and then reads
 * the request while the dialog still exists.
 */
#include "ui/RenderOptionsDialog.h"

#include "app/ValueLimits.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

QSpinBox *spinBox(QWidget *parent, const QString &name, const IntLimits &limits, int value)
{
    auto *spin = new QSpinBox(parent);
    spin->setObjectName(name);
    // The range has to come before the value, because a new QSpinBox accepts 0 to 99 and would cut
    // 150 down to 99. A recorded value outside the limits is moved to the nearest one, so the
    // dialog can open with a different number than the session had.
    spin->setRange(limits.minimum, limits.maximum);
    spin->setValue(value);
    return spin;
}

QCheckBox *checkBox(QWidget *parent, const QString &name, const QString &text, bool checked)
{
    auto *check = new QCheckBox(text, parent);
    check->setObjectName(name);
    check->setChecked(checked);
    return check;
}

} // namespace

// The recorded settings give only the starting values; request() reads the controls, so untouched
// controls carry over what was shown at the start.
RenderOptionsDialog::RenderOptionsDialog(
    const QString &sessionName, const AcquisitionSettings &recorded, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("RenderOptionsDialog"));
    setWindowTitle(tr("Re-render %1").arg(sessionName));
    auto *layout = new QVBoxLayout(this);
    auto *intro = new QLabel(tr("The videos are made again from the frames the session keeps; nothing is "
                                "downloaded. Changed overlays make the timestamped copies anew."),
        this);
    intro->setWordWrap(true);
    layout->addWidget(intro);

    // Created without a parent; addLayout below hands it to the dialog's layout, which then owns
    // it.
    auto *form = new QFormLayout;
    fpsSpin = spinBox(this, QStringLiteral("renderFpsSpin"), ValueLimits::videoFps, recorded.videoFps);
    form->addRow(tr("Frame rate (fps):"), fpsSpin);
    crfSpin = spinBox(this, QStringLiteral("renderCrfSpin"), ValueLimits::videoCrf, recorded.videoCrf);
    crfSpin->setToolTip(tr("H.264 quality, 0 to 51, lower is better; WebM uses the same scale."));
    form->addRow(tr("Quality (CRF):"), crfSpin);
    formatCombo = new QComboBox(this);
    formatCombo->setObjectName(QStringLiteral("renderFormatCombo"));
    // Each entry shows a title and carries the format's key as item data. Selection and request()
    // go by the key, so titles can be reworded freely.
    for (VideoFormat format : videoFormats())
        formatCombo->addItem(videoFormatTitle(format), videoFormatKey(format));
    // findData returns -1 for a key that is not in the list, which leaves the combo box with
    // nothing selected.
    formatCombo->setCurrentIndex(formatCombo->findData(videoFormatKey(recorded.videoFormat)));
    form->addRow(tr("Format:"), formatCombo);
    differenceCombo = new QComboBox(this);
    differenceCombo->setObjectName(QStringLiteral("renderDifferenceCombo"));
    // The modes are listed by hand, so a new one has to be added here to be offered, whereas the
    // formats above follow videoFormats(). None gets its own "none" text instead of a
    // differenceTitle.
    for (DifferenceMode mode :
        { DifferenceMode::None, DifferenceMode::Running, DifferenceMode::Base, DifferenceMode::PlainBase })
        differenceCombo->addItem(
            mode == DifferenceMode::None ? tr("none") : differenceTitle(mode), differenceModeKey(mode));
    differenceCombo->setCurrentIndex(differenceCombo->findData(differenceModeKey(recorded.differenceVideo)));
    form->addRow(tr("Difference video:"), differenceCombo);
    // Stays enabled whichever difference mode is chosen, and request() copies the step in every
    // case.
    differenceStepSpin = spinBox(
        this, QStringLiteral("renderDifferenceStepSpin"), ValueLimits::differenceStep, recorded.differenceStep);
    form->addRow(tr("Running difference step:"), differenceStepSpin);
    layout->addLayout(form);

    timestampCheck = checkBox(
        this, QStringLiteral("renderTimestampCheck"), tr("Observation time (bottom left)"), recorded.timestampOverlay);
    sourceLabelCheck = checkBox(
        this, QStringLiteral("renderSourceLabelCheck"), tr("Datasource label (bottom right)"), recorded.sourceOverlay);
    scaleBarCheck = checkBox(
        this, QStringLiteral("renderScaleBarCheck"), tr("Metric scale bar (top right)"), recorded.scaleOverlay);
    layout->addWidget(timestampCheck);
    layout->addWidget(sourceLabelCheck);
    layout->addWidget(scaleBarCheck);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("renderButtonBox"));
    // Only the text changes. The button keeps its accept role, so clicking it still emits
    // accepted.
    buttons->button(QDialogButtonBox::Ok)->setText(tr("Re-render"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

// Reads the controls without asking how the dialog was closed, so after a cancel it still returns
// a filled request.
RenderRequest RenderOptionsDialog::request() const
{
    RenderRequest request;
    request.fps = fpsSpin->value();
    request.crf = crfSpin->value();
    VideoFormat format = VideoFormat::Mp4;
    // The key is turned back into the enum here. If the parser refuses it, request.format keeps
    // the default from RenderRequest, not the Mp4 that the local variable starts with. The
    // difference mode below works the same way.
    if (parseVideoFormat(formatCombo->currentData().toString(), &format))
        request.format = format;
    DifferenceMode mode = DifferenceMode::None;
    if (parseDifferenceMode(differenceCombo->currentData().toString(), &mode))
        request.difference = mode;
    request.differenceStep = differenceStepSpin->value();
    request.timestamp = timestampCheck->isChecked();
    request.sourceLabel = sourceLabelCheck->isChecked();
    request.scaleBar = scaleBarCheck->isChecked();
    return request;
}
