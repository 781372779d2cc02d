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

class QComboBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QSlider;
class RoiCanvas;
class RoiListEditor;
class RoiSessionBrowser;
class RoiOutputOptions;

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
    const QVector<RoiDefinition> &rois() const;
    QSize frameSize() const { return m_frameSize; }
    bool isCreatingRoi() const;

signals:
    void logMessage(const QString &text);
    // Every line of logMessage again, with its severity: what the window's log shows and counts.
    void logLine(const LogLine &line);

protected:
    void showEvent(QShowEvent *event) override;
    // Close, Esc and the window's close button all end here: changed ROIs are saved or dropped first.
    void done(int result) override;

private slots:
    void openChosenSession(const QString &directory);
    void onSourceChanged(int index);
    void onFrameChanged(int value);
    void beginNewRoi();
    void fitImage();
    // False when rois.json could not be written (the user was told why).
    bool saveRois();
    void generateVideos();

private:
    void buildUi();
    void log(const LogLine &line);
    void fitToScreen();
    static QString videoFoldersText(const QStringList &files);
    void redrawScene(bool fit);
    void updateScaleLabel();
    bool writeRois(QString *errorText = nullptr);
    QJsonObject roisDocument() const;
    // True when nothing is unsaved, or the user saved or dropped it; false to stay open.
    bool settleUnsavedRois();
    void onRoiDrawn(const QRectF &rectangle);
    bool hasCurrentSource() const;
    // The frame the slider shows, or null when the current datasource has none.
    const SessionFrame *shownFrame() const;
    // Where a ROI lies on the shown frame: moved with the Sun when it follows solar rotation.
    QRect shownRect(const RoiDefinition &roi) const;

    // Session model
    QString m_sessionDirectory;
    QVector<SessionSource> m_sources;
    QJsonObject m_savedRois; // what rois.json holds as the editor would write it, once a session is loaded

    // Preview state
    QPixmap m_currentPixmap;
    QSize m_frameSize;
    bool m_shownOnce = false;

    // Widgets
    RoiSessionBrowser *m_sessionBrowser = nullptr;
    QComboBox *m_sourceCombo = nullptr;
    QPushButton *m_fitButton = nullptr;
    RoiCanvas *m_canvas = nullptr;
    RoiListEditor *m_roiEditor = nullptr;
    QSlider *m_frameSlider = nullptr;
    QLabel *m_frameLabel = nullptr;
    QLabel *m_frameMetaLabel = nullptr;
    RoiOutputOptions *m_outputOptions = nullptr;
    QLabel *m_scaleInfoLabel = nullptr;
    QLabel *m_statusLabel = nullptr;
    QPushButton *m_generateButton = nullptr;
    QScrollArea *m_controlsScrollArea = nullptr;
    QPushButton *m_closeButton = nullptr;
};
