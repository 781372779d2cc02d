/*
 * Builds the ROI video output form and turns its widgets into a RoiRenderOptions. The constructor
 * adds the shared option rows first and its own three rows below them. restoreFrom() then loads a
 * session record into the widgets, and renderOptions() reads them back when it is called, so edits
 * made in between count. The rotation law has no widget here: it travels from the record to the
 * options through m_sessionLaw.
 */
#include "roi/RoiOutputOptions.h"

#include "app/ValueLimits.h"
#include "roi/RoiTrack.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QJsonObject>
#include <QLabel>
#include <QSpinBox>

#include <algorithm>

RoiOutputOptions::RoiOutputOptions(QWidget *parent)
    : VideoOptionsWidget(Kind::Roi, parent)
{
    addOptionRows({ Option::Fps, Option::Crf, Option::Format, Option::GifWidth, Option::Difference,
        Option::DifferenceStep, Option::DifferenceLag, Option::Timestamp, Option::SourceLabel, Option::ScaleBar });

    m_allSourcesCheck = new QCheckBox(tr("Generate checked ROIs for all datasources in this session"), this);
    m_allSourcesCheck->setObjectName(QStringLiteral("allSourcesCheck"));
    m_allSourcesCheck->setToolTip(
        tr("Apply the same normalized ROI coordinates to every datasource that still has its original PNG frames."));
    form()->addRow(m_allSourcesCheck);
    m_zoomIntroCheck = new QCheckBox(tr("Intro: full disk to ROI continuous zoom"), this);
    m_zoomIntroCheck->setObjectName(QStringLiteral("zoomIntroCheck"));
    m_zoomIntroCheck->setToolTip(tr("Prepend a smooth pan/zoom from the complete full-disk frame to the selected ROI, "
                                    "then continue with the normal ROI sequence. Original PNGs are never modified."));
    form()->addRow(m_zoomIntroCheck);
    m_zoomDurationSpin = new QDoubleSpinBox(this);
    m_zoomDurationSpin->setObjectName(QStringLiteral("zoomDurationSpin"));
    m_zoomDurationSpin->setToolTip(tr("Duration of the optional introductory zoom. The first generated frame shows "
                                      "the complete full disk; the last reaches the exact ROI."));
    // Decimals come before the range and the value because QDoubleSpinBox rounds both to the
    // precision in force. The value follows the range, since a value outside it would be pulled to
    // the nearest bound.
    m_zoomDurationSpin->setDecimals(ValueLimits::zoomSeconds.decimals);
    m_zoomDurationSpin->setRange(ValueLimits::zoomSeconds.minimum, ValueLimits::zoomSeconds.maximum);
    m_zoomDurationSpin->setSingleStep(ValueLimits::zoomSeconds.step);
    m_zoomDurationSpin->setValue(ValueLimits::zoomSeconds.defaultValue);
    m_zoomDurationSpin->setSuffix(tr(" s"));
    // The intro box starts unchecked and toggled fires only on a change, so the initial disabled
    // state has to be set by hand to match the connection below.
    m_zoomDurationSpin->setEnabled(false);
    auto *zoomDurationLabel = new QLabel(tr("Zoom duration:"), this);
    zoomDurationLabel->setObjectName(QStringLiteral("zoomDurationLabel"));
    form()->addRow(zoomDurationLabel, m_zoomDurationSpin);
    connect(m_zoomIntroCheck, &QCheckBox::toggled, m_zoomDurationSpin, &QDoubleSpinBox::setEnabled);
}

// Leaves the difference mode, its step, the timestamp, the zoom intro and the all-datasources box
// untouched. Missing or wrongly typed entries fall back to defaults, and numbers out of range are
// clamped: a recorded lag of -5 becomes 0.
void RoiOutputOptions::restoreFrom(const QJsonObject &record)
{
    fpsSpin()->setValue(ValueLimits::videoFps.clamp(
        record.value(QStringLiteral("videoFps")).toInt(ValueLimits::videoFps.defaultValue)));
    crfSpin()->setValue(ValueLimits::videoCrf.clamp(
        record.value(QStringLiteral("videoCrf")).toInt(ValueLimits::videoCrf.defaultValue)));
    setFormat(recordedVideoFormat(record));
    gifWidthSpin()->setValue(recordedGifMaxWidth(record));
    sourceLabelCheck()->setChecked(record.value(QStringLiteral("sourceOverlay")).toBool(true));
    scaleBarCheck()->setChecked(record.value(QStringLiteral("scaleOverlay")).toBool(true));
    // A session made with a lag offers the same lag for its ROIs' running differences.
    differenceLagSpin()->setValue(
        std::clamp(record.value(QStringLiteral("differenceLagSeconds")).toInt(0), 0, kMaxDifferenceLagSeconds));
    // Resolved once here, with the configured law as fallback. Until the first restore,
    // m_sessionLaw is kDefaultRotationLaw, whatever zel.ini says.
    m_sessionLaw = RoiTrack::sessionDefaultLaw(record);
}

// Copies values even when another choice makes them idle: zoomSeconds is filled with the intro
// off, and gifMaxWidth for any format. The reader of the options has to check zoomIntro and format
// first.
RoiRenderOptions RoiOutputOptions::renderOptions() const
{
    RoiRenderOptions options;
    options.fps = fpsSpin()->value();
    options.crf = crfSpin()->value();
    options.format = format();
    options.gifMaxWidth = gifWidthSpin()->value();
    options.difference = difference();
    options.differenceStep = differenceStepSpin()->value();
    options.differenceLagSeconds = differenceLagSpin()->value();
    // Always set, so options from this form never leave the optional law empty.
    options.rotationLaw = m_sessionLaw;
    options.drawTimestamp = timestampCheck()->isChecked();
    options.drawLabel = sourceLabelCheck()->isChecked();
    options.drawScale = scaleBarCheck()->isChecked();
    options.zoomIntro = m_zoomIntroCheck->isChecked();
    options.zoomSeconds = m_zoomDurationSpin->value();
    return options;
}

bool RoiOutputOptions::allSources() const
{
    return m_allSourcesCheck->isChecked();
}
