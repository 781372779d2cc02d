#pragma once

#include "acquisition/VideoFormat.h"
#include "annotation/DifferenceImage.h"
#include "annotation/SolarRotation.h"

#include <QGroupBox>
#include <initializer_list>

class QCheckBox;
class QComboBox;
class QFormLayout;
class QLabel;
class QSpinBox;

// The video options of the main window ("Frames and video") and of the ROI tool ("ROI video output"): frame
// rate, quality, format, GIF width, difference video and the overlays, with the ranges of ValueLimits. Each
// window keeps its own object names, texts and row order, and adds its own rows to form() between the options.
// Lives beside the ROI tool because the window library already builds on it, not the other way round.
class VideoOptionsWidget : public QGroupBox {
    Q_OBJECT

public:
    enum class Kind {
        Session, // the main window: every session's videos
        Roi, // the ROI tool: the videos of the regions
    };
    enum class Option {
        Fps,
        Crf,
        Format,
        GifWidth,
        Difference,
        DifferenceStep,
        DifferenceLag,
        RotationLaw, // the main window only
        Timestamp,
        SourceLabel,
        ScaleBar
    };

    explicit VideoOptionsWidget(Kind kind, QWidget *parent = nullptr);

    QFormLayout *form() const { return layout; }
    // Appends the rows of these options to form(), in this order.
    void addOptionRows(std::initializer_list<Option> options);

    VideoFormat format() const;
    void setFormat(VideoFormat format);
    DifferenceMode difference() const;
    void setDifference(DifferenceMode mode);
    // The law of the session's derotated differences and of its ROIs that name none (the main window only;
    // the ROI tool chooses it per ROI).
    RotationLaw rotationLaw() const;
    void setRotationLaw(RotationLaw law);
    // Locks or unlocks every option; the GIF width and the difference step follow their choice as well.
    void setOptionsEnabled(bool enabled);

    QSpinBox *fpsSpin() const { return fps; }
    QSpinBox *crfSpin() const { return crf; }
    QComboBox *formatCombo() const { return formats; }
    QSpinBox *gifWidthSpin() const { return gifWidth; }
    QComboBox *differenceCombo() const { return differences; }
    QSpinBox *differenceStepSpin() const { return differenceStep; }
    QSpinBox *differenceLagSpin() const { return differenceLag; } // seconds; 0: by the step
    QComboBox *rotationLawCombo() const { return rotationLaws; } // null in the ROI tool
    QCheckBox *timestampCheck() const { return timestamp; } // null in the main window: its frames always have one
    QCheckBox *sourceLabelCheck() const { return sourceLabel; }
    QCheckBox *scaleBarCheck() const { return scaleBar; }

private:
    void updateDependentOptions();

    QFormLayout *layout = nullptr;
    QLabel *fpsLabel = nullptr;
    QSpinBox *fps = nullptr;
    QLabel *crfLabel = nullptr;
    QSpinBox *crf = nullptr;
    QLabel *formatLabel = nullptr;
    QComboBox *formats = nullptr;
    QLabel *gifWidthLabel = nullptr;
    QSpinBox *gifWidth = nullptr;
    QLabel *differenceLabel = nullptr;
    QComboBox *differences = nullptr;
    QLabel *differenceStepLabel = nullptr;
    QSpinBox *differenceStep = nullptr;
    QLabel *differenceLagLabel = nullptr;
    QSpinBox *differenceLag = nullptr;
    QLabel *rotationLawLabel = nullptr;
    QComboBox *rotationLaws = nullptr;
    QCheckBox *timestamp = nullptr;
    QCheckBox *sourceLabel = nullptr;
    QCheckBox *scaleBar = nullptr;
};
