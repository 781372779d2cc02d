#pragma once

#include "roi/RoiDefinition.h"

#include <QGroupBox>
#include <QRect>
#include <QSize>
#include <QVector>

#include <functional>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QSpinBox;
struct SessionFrame;

// The ROI tool's "Regions of interest" box: the list of ROIs (checked ones are generated) with New ROI, Delete
// and Save ROIs, and the editors of the current ROI in pixels of the frame on screen. It holds the ROI records.
class RoiListEditor : public QGroupBox {
    Q_OBJECT

public:
    // What the frame on screen tells the editors: its size (empty without a decoded frame), the frame itself
    // (null without one) and where a ROI lies on it, moved with the Sun when it follows solar rotation.
    struct FrameView {
        std::function<QSize()> size;
        std::function<const SessionFrame *()> frame;
        std::function<QRect(const RoiDefinition &)> rect;
    };

    explicit RoiListEditor(const FrameView &view, QWidget *parent = nullptr);

    const QVector<RoiDefinition> &rois() const { return m_rois; }
    // Replaces the list, as loading a session does.
    void setRois(const QVector<RoiDefinition> &rois);
    // Appends a ROI and makes it current.
    void addRoi(const RoiDefinition &roi);
    // The list's current row as it is, -1 or beyond the records included.
    int currentRow() const;
    // Shows the current ROI on the frame now on screen, or turns the editors off.
    void updateEditors();
    // The law of the ROIs that name none (the session's), as the law choice names it.
    void setDefaultLaw(RotationLaw law);

    // Takes a name still being typed, as leaving the edit would.
    void commitPendingName();
    // The records as the list's check boxes choose them, for rois.json; the records keep their own flags.
    QVector<RoiDefinition> checkedRois() const;
    // Copies the check boxes into the records and returns the positions of the checked ROIs.
    QVector<int> applyCheckStates();

signals:
    void newRoiRequested();
    void saveRequested();
    // The outlines on the frame no longer show the records: a ROI moved, went, or became the current one.
    void outlinesChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    int currentRoiRow() const;
    void refreshList();
    void onSelectionChanged();
    void onItemChanged(QListWidgetItem *item);
    void onGeometryChanged();
    void onNameEdited();
    void onRotationChanged(int index);
    void onFollowRotationToggled(bool checked);
    void onLawChanged(int index);
    void deleteSelected();

    FrameView m_view;
    QVector<RoiDefinition> m_rois;
    bool m_updatingEditors = false;

    QListWidget *m_roiList = nullptr;
    QPushButton *m_newRoiButton = nullptr;
    QPushButton *m_deleteRoiButton = nullptr;
    QPushButton *m_saveRoisButton = nullptr;
    QLineEdit *m_roiNameEdit = nullptr;
    QSpinBox *m_xSpin = nullptr;
    QSpinBox *m_ySpin = nullptr;
    QSpinBox *m_roiWidthSpin = nullptr;
    QSpinBox *m_roiHeightSpin = nullptr;
    QComboBox *m_rotationCombo = nullptr;
    QCheckBox *m_followRotationCheck = nullptr;
    QComboBox *m_rotationLawCombo = nullptr;
};
