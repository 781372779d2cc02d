#pragma once

#include "acquisition/AcquisitionSettings.h"
#include "acquisition/RenderPlan.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QSpinBox;

// The settings of a re-render, filled with those the session's videos were made with.
class RenderOptionsDialog : public QDialog {
    Q_OBJECT

public:
    RenderOptionsDialog(const QString &sessionName, const AcquisitionSettings &recorded, QWidget *parent = nullptr);

    // Every value as the dialog holds it.
    RenderRequest request() const;

private:
    QSpinBox *fpsSpin = nullptr;
    QSpinBox *crfSpin = nullptr;
    QComboBox *formatCombo = nullptr;
    QComboBox *differenceCombo = nullptr;
    QSpinBox *differenceStepSpin = nullptr;
    QCheckBox *timestampCheck = nullptr;
    QCheckBox *sourceLabelCheck = nullptr;
    QCheckBox *scaleBarCheck = nullptr;
};
