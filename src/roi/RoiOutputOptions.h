#pragma once

#include "roi/RoiRenderJob.h"
#include "roi/VideoOptionsWidget.h"

class QDoubleSpinBox;
class QJsonObject;

// The ROI tool's "ROI video output" box: the shared video options, then whether every datasource is rendered
// and the zoom intro from the full disk to the region.
class RoiOutputOptions : public VideoOptionsWidget {
    Q_OBJECT

public:
    explicit RoiOutputOptions(QWidget *parent = nullptr);

    // A session's own choices (session.json) are the first offer for its ROI videos.
    void restoreFrom(const QJsonObject &sessionRecord);
    RoiRenderOptions renderOptions() const;
    bool allSources() const;
    // The law of the session's ROIs that name none: the session's own, else the configured one.
    RotationLaw sessionRotationLaw() const { return m_sessionLaw; }

private:
    QCheckBox *m_allSourcesCheck = nullptr;
    QCheckBox *m_zoomIntroCheck = nullptr;
    QDoubleSpinBox *m_zoomDurationSpin = nullptr;
    RotationLaw m_sessionLaw = kDefaultRotationLaw;
};
