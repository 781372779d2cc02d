#pragma once

#include "acquisition/VideoFormat.h"
#include "annotation/DifferenceImage.h"
#include "app/LogLine.h"
#include "roi/RoiDefinition.h"
#include "roi/SessionSource.h"

#include <QDialog>
#include <QJsonObject>
#include <QPixmap>
#include <QPointF>
#include <QSize>
#include <QVector>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGraphicsPixmapItem;
class QGraphicsRectItem;
class QGraphicsScene;
class QGraphicsView;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QMouseEvent;
class QPushButton;
class QScrollArea;
class QSlider;
class QSpinBox;
class VideoOptionsWidget;

// The ROI video tool: opens a stored session, shows its original frames and
// lets the user draw, name, adjust and save regions of interest.
class RoiVideoDialog : public QDialog {
    Q_OBJECT

public:
    // sessionPath may be empty, a session folder or its session.json.
    explicit RoiVideoDialog(const QString &sessionPath, QWidget *parent = nullptr);
    ~RoiVideoDialog() override;

    // Replaces the loaded session only on success; otherwise *errorText says why.
    bool loadSession(const QString &directory, QString *errorText = nullptr);

    QString sessionDirectory() const { return m_sessionDirectory; }
    const QVector<SessionSource> &sources() const { return m_sources; }
    const QVector<RoiDefinition> &rois() const { return m_rois; }
    QSize frameSize() const { return m_frameSize; }
    bool isCreatingRoi() const { return m_creatingRoi; }

signals:
    void logMessage(const QString &text);
    // Every line of logMessage again, with its severity: what the window's log shows and counts.
    void logLine(const LogLine &line);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private slots:
    void browseSession();
    void onSourceChanged(int index);
    void onFrameChanged(int value);
    void beginNewRoi();
    void deleteSelectedRoi();
    void onRoiSelectionChanged();
    void onRoiGeometryChanged();
    void onRoiNameEdited();
    void onRoiRotationChanged(int index);
    void onFollowRotationToggled(bool checked);
    void onRoiItemChanged(QListWidgetItem *item);
    void fitImage();
    void saveRois();
    void generateVideos();

private:
    void buildUi();
    void log(const LogLine &line);
    bool commitsOnReturn(const QObject *watched) const;
    void fitToScreen();
    static QString videoFoldersText(const QStringList &files);
    void restoreOutputControls(const QJsonObject &record);
    void redrawScene(bool fit);
    void updateRoiEditors();
    void updateScaleLabel();
    void refreshRoiList();
    void loadRois();
    bool writeRois(QString *errorText = nullptr);
    void leaveRoiMode();
    void clearScene();
    void zoomAt(const QPoint &viewportPosition, double factor);
    void handleRoiMouse(QMouseEvent *event);
    QRectF dragRectangle(const QPoint &viewportPosition) const;
    bool hasCurrentSource() const;
    int currentRoiRow() const;
    // The frame the slider shows, or null when the current datasource has none.
    const SessionFrame *shownFrame() const;
    // Where a ROI lies on the shown frame: moved with the Sun when it follows solar rotation.
    QRect shownRect(const RoiDefinition &roi) const;

    // Session model
    QString m_sessionDirectory;
    QVector<SessionSource> m_sources;
    QVector<RoiDefinition> m_rois;

    // Preview state
    QGraphicsScene *m_scene = nullptr;
    QGraphicsPixmapItem *m_pixmapItem = nullptr;
    QGraphicsRectItem *m_rubberBandItem = nullptr;
    QPixmap m_currentPixmap;
    QSize m_frameSize;
    bool m_creatingRoi = false;
    bool m_updatingEditors = false;
    bool m_pendingFit = false;
    bool m_shownOnce = false;
    QPointF m_dragStart;

    // Widgets
    QLineEdit *m_sessionEdit = nullptr;
    QPushButton *m_browseButton = nullptr;
    QComboBox *m_sourceCombo = nullptr;
    QPushButton *m_fitButton = nullptr;
    QGraphicsView *m_graphicsView = nullptr;
    QSlider *m_frameSlider = nullptr;
    QLabel *m_frameLabel = nullptr;
    QLabel *m_frameMetaLabel = nullptr;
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
    VideoOptionsWidget *m_outputOptions = nullptr;
    QSpinBox *m_fpsSpin = nullptr;
    QSpinBox *m_crfSpin = nullptr;
    QSpinBox *m_gifWidthSpin = nullptr;
    QSpinBox *m_differenceStepSpin = nullptr;
    QCheckBox *m_timestampCheck = nullptr;
    QCheckBox *m_sourceCheck = nullptr;
    QCheckBox *m_scaleCheck = nullptr;
    QCheckBox *m_allSourcesCheck = nullptr;
    QCheckBox *m_zoomIntroCheck = nullptr;
    QDoubleSpinBox *m_zoomDurationSpin = nullptr;
    QLabel *m_scaleInfoLabel = nullptr;
    QLabel *m_statusLabel = nullptr;
    QPushButton *m_generateButton = nullptr;
    QScrollArea *m_controlsScrollArea = nullptr;
    QPushButton *m_closeButton = nullptr;
};
