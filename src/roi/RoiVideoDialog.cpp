#include "roi/RoiVideoDialog.h"

#include "acquisition/RenderedImageCheck.h"
#include "annotation/SolarScale.h"
#include "app/RuntimeSettings.h"
#include "app/SessionLock.h"
#include "app/ValueLimits.h"
#include "app/WindowFit.h"
#include "roi/LoadedSession.h"
#include "roi/RoiFile.h"
#include "roi/RoiGeometry.h"
#include "roi/RoiPrompt.h"
#include "roi/RoiRendering.h"
#include "roi/RoiTrack.h"
#include "roi/RoiVideoRenderer.h"
#include "roi/SessionLoader.h"
#include "roi/VideoOptionsWidget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGraphicsPixmapItem>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPen>
#include <QProgressDialog>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QSlider>
#include <QSpacerItem>
#include <QSpinBox>
#include <QSplitter>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <memory>

namespace {

const QString kMessageTitle = QStringLiteral("ROI video");
constexpr double kWheelZoomStep = 1.15;

template <typename T> T *named(T *object, const char *name)
{
    object->setObjectName(QLatin1String(name));
    return object;
}

QLabel *namedLabel(const QString &text, const char *name)
{
    return named(new QLabel(text), name);
}

} // namespace

RoiVideoDialog::RoiVideoDialog(const QString &sessionPath, QWidget *parent)
    : QDialog(parent)
{
    buildUi();

    QString path = sessionPath;
    if (!path.isEmpty() && QFileInfo(path).isFile())
        path = QFileInfo(path).absolutePath();
    if (!path.isEmpty() && QFileInfo::exists(QDir(path).absoluteFilePath(QStringLiteral("session.json")))) {
        QString error;
        if (!loadSession(path, &error))
            m_statusLabel->setText(error);
    } else {
        m_sessionEdit->setText(path);
        m_statusLabel->setText(QStringLiteral("Select a Zel acquisition session containing the original PNG frames."));
    }
}

RoiVideoDialog::~RoiVideoDialog() = default;

void RoiVideoDialog::buildUi()
{
    setObjectName(QStringLiteral("RoiVideoDialog"));
    setWindowTitle(QStringLiteral("Zel - ROI video"));
    resize(1260, 820);
    setModal(true);

    auto *mainLayout = named(new QVBoxLayout(this), "mainLayout");

    auto *sessionLayout = named(new QHBoxLayout, "sessionLayout");
    sessionLayout->addWidget(namedLabel(QStringLiteral("Session:"), "sessionLabel"));
    m_sessionEdit = named(new QLineEdit, "sessionEdit");
    m_sessionEdit->setToolTip(
        QStringLiteral("Zel acquisition session containing session.json, manifest.csv and the original PNG frames."));
    m_sessionEdit->setReadOnly(true);
    sessionLayout->addWidget(m_sessionEdit);
    m_browseButton = named(new QPushButton(QStringLiteral("Browse...")), "browseButton");
    m_browseButton->setToolTip(QStringLiteral("Select another Zel acquisition session under ./out."));
    sessionLayout->addWidget(m_browseButton);
    mainLayout->addLayout(sessionLayout);

    auto *mainSplitter = named(new QSplitter(Qt::Horizontal), "mainSplitter");
    mainLayout->addWidget(mainSplitter);

    // Left pane: datasource, preview and frame slider.
    auto *previewPanel = named(new QWidget, "previewPanel");
    auto *previewLayout = named(new QVBoxLayout(previewPanel), "previewLayout");
    previewLayout->setContentsMargins(0, 0, 0, 0);

    auto *sourceLayout = named(new QHBoxLayout, "sourceLayout");
    sourceLayout->addWidget(namedLabel(QStringLiteral("Datasource:"), "sourceLabel"));
    m_sourceCombo = named(new QComboBox, "sourceCombo");
    m_sourceCombo->setToolTip(QStringLiteral(
        "Select the datasource used for ROI definition and preview. ROI coordinates are stored normalized to the full "
        "frame so they can be reused on other datasources in the same session."));
    sourceLayout->addWidget(m_sourceCombo, 1);
    m_fitButton = named(new QPushButton(QStringLiteral("Fit")), "fitButton");
    m_fitButton->setToolTip(QStringLiteral("Fit the current full frame in the preview."));
    sourceLayout->addWidget(m_fitButton);
    previewLayout->addLayout(sourceLayout);

    m_scene = new QGraphicsScene(this);
    m_graphicsView = named(new QGraphicsView(m_scene), "graphicsView");
    m_graphicsView->setToolTip(QStringLiteral(
        "Mouse wheel: zoom. Drag the image to pan. Press New ROI, then drag a rectangle on the full frame."));
    m_graphicsView->setDragMode(QGraphicsView::ScrollHandDrag);
    m_graphicsView->setTransformationAnchor(QGraphicsView::AnchorUnderMouse);
    m_graphicsView->setResizeAnchor(QGraphicsView::AnchorViewCenter);
    m_graphicsView->setMouseTracking(true);
    m_graphicsView->setBackgroundBrush(QBrush(Qt::black, Qt::SolidPattern));
    m_graphicsView->setFrameShape(QFrame::NoFrame);
    m_graphicsView->setCacheMode(QGraphicsView::CacheNone);
    m_graphicsView->setRenderHint(QPainter::SmoothPixmapTransform);
    m_graphicsView->viewport()->installEventFilter(this);
    previewLayout->addWidget(m_graphicsView, 1);

    auto *frameLayout = named(new QHBoxLayout, "frameLayout");
    frameLayout->addWidget(namedLabel(QStringLiteral("Frame:"), "frameTitleLabel"));
    m_frameSlider = named(new QSlider(Qt::Horizontal), "frameSlider");
    m_frameSlider->setToolTip(QStringLiteral("Browse the original captured frames before choosing the ROI. The ROI "
                                             "remains fixed for the generated sequence."));
    m_frameSlider->setRange(0, 0);
    frameLayout->addWidget(m_frameSlider, 1);
    m_frameLabel = namedLabel(QStringLiteral("0 / 0"), "frameLabel");
    m_frameLabel->setMinimumSize(150, 0);
    frameLayout->addWidget(m_frameLabel);
    previewLayout->addLayout(frameLayout);

    m_frameMetaLabel
        = namedLabel(QStringLiteral("Open a session to inspect the captured full frames."), "frameMetaLabel");
    m_frameMetaLabel->setWordWrap(true);
    previewLayout->addWidget(m_frameMetaLabel);

    // Right pane: ROI list and editors, output options, status and buttons.
    auto *controlPanel = named(new QWidget, "controlPanel");
    controlPanel->setMinimumSize(390, 0);
    auto *controlsLayout = named(new QVBoxLayout(controlPanel), "controlsLayout");
    controlsLayout->setContentsMargins(0, 0, 0, 0);

    auto *roiGroup = named(new QGroupBox(QStringLiteral("Regions of interest")), "roiGroup");
    auto *roiLayout = named(new QVBoxLayout(roiGroup), "roiLayout");
    m_roiList = named(new QListWidget, "roiList");
    m_roiList->setToolTip(QStringLiteral("Checked ROIs are generated. Coordinates are normalized to the full frame and "
                                         "can therefore be applied to every datasource of the session."));
    roiLayout->addWidget(m_roiList);

    auto *roiButtonsLayout = named(new QHBoxLayout, "roiButtonsLayout");
    m_newRoiButton = named(new QPushButton(QStringLiteral("New ROI")), "newRoiButton");
    m_newRoiButton->setToolTip(QStringLiteral("Click, then drag a rectangle on the image."));
    roiButtonsLayout->addWidget(m_newRoiButton);
    m_deleteRoiButton = named(new QPushButton(QStringLiteral("Delete")), "deleteRoiButton");
    roiButtonsLayout->addWidget(m_deleteRoiButton);
    m_saveRoisButton = named(new QPushButton(QStringLiteral("Save ROIs")), "saveRoisButton");
    m_saveRoisButton->setToolTip(QStringLiteral("Save the ROI set as rois.json inside this acquisition session."));
    roiButtonsLayout->addWidget(m_saveRoisButton);
    roiLayout->addLayout(roiButtonsLayout);

    auto *roiGeometryLayout = named(new QFormLayout, "roiGeometryLayout");
    m_roiNameEdit = named(new QLineEdit, "roiNameEdit");
    m_roiNameEdit->setToolTip(QStringLiteral("Descriptive name used in rois.json and in the generated MP4 filename."));
    roiGeometryLayout->addRow(namedLabel(QStringLiteral("Name:"), "roiNameLabel"), m_roiNameEdit);
    auto pixelSpin = [](const char *name, int minimum) {
        auto *spin = named(new QSpinBox, name);
        spin->setRange(minimum, ValueLimits::roiPixelMaximum);
        spin->setSuffix(QStringLiteral(" px"));
        return spin;
    };
    m_xSpin = pixelSpin("xSpin", 0);
    m_ySpin = pixelSpin("ySpin", 0);
    m_roiWidthSpin = pixelSpin("roiWidthSpin", 2);
    m_roiHeightSpin = pixelSpin("roiHeightSpin", 2);
    roiGeometryLayout->addRow(namedLabel(QStringLiteral("X:"), "xLabel"), m_xSpin);
    roiGeometryLayout->addRow(namedLabel(QStringLiteral("Y:"), "yLabel"), m_ySpin);
    roiGeometryLayout->addRow(namedLabel(QStringLiteral("Width:"), "widthLabel"), m_roiWidthSpin);
    roiGeometryLayout->addRow(namedLabel(QStringLiteral("Height:"), "heightLabel"), m_roiHeightSpin);
    m_rotationCombo = named(new QComboBox, "rotationCombo");
    m_rotationCombo->addItems({ QStringLiteral("None"), QStringLiteral("90 deg clockwise"),
        QStringLiteral("90 deg counter-clockwise"), QStringLiteral("180 deg") });
    m_rotationCombo->setToolTip(
        QStringLiteral("Rotate this ROI video after cropping. The setting is stored with the ROI in rois.json."));
    roiGeometryLayout->addRow(namedLabel(QStringLiteral("Rotation:"), "rotationLabel"), m_rotationCombo);
    m_followRotationCheck = named(new QCheckBox(QStringLiteral("Follow solar rotation")), "followRotationCheck");
    m_followRotationCheck->setToolTip(
        QStringLiteral("Move the crop with the solar surface under its centre (differential rotation), starting "
                       "from the frame shown when the ROI was drawn or last moved. The crop keeps its size and "
                       "stops at the limb."));
    roiGeometryLayout->addRow(m_followRotationCheck);
    roiLayout->addLayout(roiGeometryLayout);
    controlsLayout->addWidget(roiGroup);

    m_outputOptions = new VideoOptionsWidget(VideoOptionsWidget::Kind::Roi);
    using Option = VideoOptionsWidget::Option;
    m_outputOptions->addOptionRows({ Option::Fps, Option::Crf, Option::Format, Option::GifWidth, Option::Difference,
        Option::DifferenceStep, Option::Timestamp, Option::SourceLabel, Option::ScaleBar });
    auto *outputLayout = m_outputOptions->form();
    m_fpsSpin = m_outputOptions->fpsSpin();
    m_crfSpin = m_outputOptions->crfSpin();
    m_gifWidthSpin = m_outputOptions->gifWidthSpin();
    m_differenceStepSpin = m_outputOptions->differenceStepSpin();
    m_timestampCheck = m_outputOptions->timestampCheck();
    m_sourceCheck = m_outputOptions->sourceLabelCheck();
    m_scaleCheck = m_outputOptions->scaleBarCheck();
    m_allSourcesCheck = named(
        new QCheckBox(QStringLiteral("Generate checked ROIs for all datasources in this session")), "allSourcesCheck");
    m_allSourcesCheck->setToolTip(QStringLiteral(
        "Apply the same normalized ROI coordinates to every datasource that still has its original PNG frames."));
    outputLayout->addRow(m_allSourcesCheck);
    m_zoomIntroCheck
        = named(new QCheckBox(QStringLiteral("Intro: full disk to ROI continuous zoom")), "zoomIntroCheck");
    m_zoomIntroCheck->setToolTip(QStringLiteral(
        "Prepend a smooth pan/zoom from the complete full-disk frame to the selected ROI, then continue with the "
        "normal ROI sequence. Original PNGs are never modified."));
    outputLayout->addRow(m_zoomIntroCheck);
    m_zoomDurationSpin = named(new QDoubleSpinBox, "zoomDurationSpin");
    m_zoomDurationSpin->setToolTip(
        QStringLiteral("Duration of the optional introductory zoom. The first generated "
                       "frame shows the complete full disk; the last reaches the exact ROI."));
    m_zoomDurationSpin->setDecimals(ValueLimits::zoomSeconds.decimals);
    m_zoomDurationSpin->setRange(ValueLimits::zoomSeconds.minimum, ValueLimits::zoomSeconds.maximum);
    m_zoomDurationSpin->setSingleStep(ValueLimits::zoomSeconds.step);
    m_zoomDurationSpin->setValue(ValueLimits::zoomSeconds.defaultValue);
    m_zoomDurationSpin->setSuffix(QStringLiteral(" s"));
    m_zoomDurationSpin->setEnabled(false);
    outputLayout->addRow(namedLabel(QStringLiteral("Zoom duration:"), "zoomDurationLabel"), m_zoomDurationSpin);
    controlsLayout->addWidget(m_outputOptions);

    m_scaleInfoLabel = namedLabel(QStringLiteral("Scale: --"), "scaleInfoLabel");
    m_scaleInfoLabel->setWordWrap(true);
    controlsLayout->addWidget(m_scaleInfoLabel);
    m_statusLabel = namedLabel(QStringLiteral("Ready."), "statusLabel");
    m_statusLabel->setWordWrap(true);
    controlsLayout->addWidget(m_statusLabel);
    controlsLayout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));

    auto *bottomButtonsLayout = named(new QHBoxLayout, "bottomButtonsLayout");
    m_generateButton = named(new QPushButton(QStringLiteral("Generate ROI video(s)")), "generateButton");
    m_generateButton->setToolTip(
        QStringLiteral("Create one MP4 for every checked ROI without modifying the original captured PNG files."));
    bottomButtonsLayout->addWidget(m_generateButton);
    m_closeButton = named(new QPushButton(QStringLiteral("Close")), "closeButton");
    bottomButtonsLayout->addWidget(m_closeButton);
    controlsLayout->addLayout(bottomButtonsLayout);

    // The controls scroll on a screen lower than they are, so Generate and Close stay reachable.
    m_controlsScrollArea = named(new QScrollArea, "controlsScrollArea");
    m_controlsScrollArea->setFrameShape(QFrame::NoFrame);
    m_controlsScrollArea->setWidgetResizable(true);
    m_controlsScrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_controlsScrollArea->setWidget(controlPanel);
    mainSplitter->addWidget(previewPanel);
    mainSplitter->addWidget(m_controlsScrollArea);
    // Only a button that already lives in the dialog is recorded as its default; made default while its panel
    // had no parent, a focused Browse... kept the default for good and Return in the name edit opened it.
    m_generateButton->setDefault(true);
    // Return in a ROI field commits that field and goes no further (see eventFilter).
    for (QWidget *field :
        std::initializer_list<QWidget *> { m_roiNameEdit, m_xSpin, m_ySpin, m_roiWidthSpin, m_roiHeightSpin })
        field->installEventFilter(this);
    mainSplitter->setStretchFactor(0, 3);
    mainSplitter->setStretchFactor(1, 1);
    // Wider fonts than the layout was drawn for would clip the longest check box at 390;
    // the preview gives up what the controls need beyond that.
    const int controlsWidth = std::max(390, controlPanel->sizeHint().width())
        + m_controlsScrollArea->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    m_controlsScrollArea->setMinimumWidth(controlsWidth);
    mainSplitter->setSizes({ 850 - (controlsWidth - 390), controlsWidth });

    connect(m_browseButton, &QPushButton::clicked, this, &RoiVideoDialog::browseSession);
    connect(m_sourceCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &RoiVideoDialog::onSourceChanged);
    connect(m_fitButton, &QPushButton::clicked, this, &RoiVideoDialog::fitImage);
    connect(m_frameSlider, &QSlider::valueChanged, this, &RoiVideoDialog::onFrameChanged);
    connect(m_roiList, &QListWidget::currentRowChanged, this, &RoiVideoDialog::onRoiSelectionChanged);
    connect(m_roiList, &QListWidget::itemChanged, this, &RoiVideoDialog::onRoiItemChanged);
    connect(m_newRoiButton, &QPushButton::clicked, this, &RoiVideoDialog::beginNewRoi);
    connect(m_deleteRoiButton, &QPushButton::clicked, this, &RoiVideoDialog::deleteSelectedRoi);
    connect(m_saveRoisButton, &QPushButton::clicked, this, &RoiVideoDialog::saveRois);
    connect(m_roiNameEdit, &QLineEdit::editingFinished, this, &RoiVideoDialog::onRoiNameEdited);
    for (QSpinBox *spin : { m_xSpin, m_ySpin, m_roiWidthSpin, m_roiHeightSpin })
        connect(spin, QOverload<int>::of(&QSpinBox::valueChanged), this, &RoiVideoDialog::onRoiGeometryChanged);
    connect(m_rotationCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
        &RoiVideoDialog::onRoiRotationChanged);
    connect(m_followRotationCheck, &QCheckBox::toggled, this, &RoiVideoDialog::onFollowRotationToggled);
    connect(m_zoomIntroCheck, &QCheckBox::toggled, m_zoomDurationSpin, &QDoubleSpinBox::setEnabled);
    connect(m_generateButton, &QPushButton::clicked, this, &RoiVideoDialog::generateVideos);
    connect(m_closeButton, &QPushButton::clicked, this, &QDialog::accept);

    // Without a session there is no ROI to edit: start with the editors off.
    updateRoiEditors();
}

// ---------------------------------------------------------------------------
// Session loading

void RoiVideoDialog::browseSession()
{
    QString startDirectory = m_sessionDirectory;
    if (startDirectory.isEmpty() || !QFileInfo::exists(startDirectory))
        startDirectory = outputPath();
    const QString chosen
        = RoiPrompt::existingDirectory(this, QStringLiteral("Select Zel acquisition session"), startDirectory);
    if (chosen.isEmpty())
        return;
    QString error;
    if (!loadSession(chosen, &error))
        RoiPrompt::warning(this, kMessageTitle, error);
}

// Where the new videos are: their folders, each once, in the order the videos were made.
QString RoiVideoDialog::videoFoldersText(const QStringList &files)
{
    QStringList folders;
    for (const QString &file : files) {
        const QString folder = QDir::toNativeSeparators(QFileInfo(file).absolutePath());
        if (!folders.contains(folder))
            folders.append(folder);
    }
    if (folders.isEmpty())
        return QString();
    return QStringLiteral("\n\nThe videos are in:\n") + folders.join(QLatin1Char('\n'));
}

bool RoiVideoDialog::loadSession(const QString &directory, QString *errorText)
{
    LoadedSession session;
    if (!Roi::readSessionFolder(directory, &session, errorText))
        return false;

    m_sources = session.sources;
    m_sessionDirectory = session.directory;
    m_sessionEdit->setText(QDir::toNativeSeparators(m_sessionDirectory));

    m_sourceCombo->blockSignals(true);
    m_sourceCombo->clear();
    for (const SessionSource &source : qAsConst(m_sources)) {
        const QString suffix = source.frames.isEmpty() ? QStringLiteral("  [no original PNGs]")
                                                       : QStringLiteral("  [%1 frames]").arg(source.frames.size());
        m_sourceCombo->addItem(source.nickname + suffix, source.sourceId);
    }
    m_sourceCombo->blockSignals(false);

    restoreOutputControls(session.record);

    loadRois();
    refreshRoiList();

    int current = 0;
    int withFrames = 0;
    for (int i = m_sources.size() - 1; i >= 0; --i) {
        if (!m_sources.at(i).frames.isEmpty()) {
            current = i;
            ++withFrames;
        }
    }
    // One explicit call shows the first frame; the combo's own signal would repeat it.
    m_sourceCombo->blockSignals(true);
    m_sourceCombo->setCurrentIndex(current);
    m_sourceCombo->blockSignals(false);
    onSourceChanged(current);

    QString status = QStringLiteral("Session loaded: %1 datasource(s), %2 with original PNG frames.")
                         .arg(m_sources.size())
                         .arg(withFrames);
    // A stopped session is usable, but its frames end where it was stopped.
    if (session.record.value(QStringLiteral("canceled")).toBool())
        status += QStringLiteral("\nThis session was canceled: its frames end where the acquisition was stopped.");
    m_statusLabel->setText(status);
    return true;
}

void RoiVideoDialog::restoreOutputControls(const QJsonObject &record)
{
    m_fpsSpin->setValue(ValueLimits::videoFps.clamp(
        record.value(QStringLiteral("videoFps")).toInt(ValueLimits::videoFps.defaultValue)));
    m_crfSpin->setValue(ValueLimits::videoCrf.clamp(
        record.value(QStringLiteral("videoCrf")).toInt(ValueLimits::videoCrf.defaultValue)));
    m_outputOptions->setFormat(recordedVideoFormat(record));
    m_gifWidthSpin->setValue(recordedGifMaxWidth(record));
    m_sourceCheck->setChecked(record.value(QStringLiteral("sourceOverlay")).toBool(true));
    m_scaleCheck->setChecked(record.value(QStringLiteral("scaleOverlay")).toBool(true));
}

// ---------------------------------------------------------------------------
// Preview

bool RoiVideoDialog::hasCurrentSource() const
{
    const int index = m_sourceCombo->currentIndex();
    return index >= 0 && index < m_sources.size();
}

void RoiVideoDialog::clearScene()
{
    m_pixmapItem = nullptr;
    m_rubberBandItem = nullptr;
    m_scene->clear();
}

void RoiVideoDialog::onSourceChanged(int index)
{
    if (index < 0 || index >= m_sources.size()) {
        m_frameSlider->setRange(0, 0);
        clearScene();
        return;
    }
    m_frameSlider->blockSignals(true);
    m_frameSlider->setRange(0, std::max(0, int(m_sources.at(index).frames.size()) - 1));
    m_frameSlider->setValue(0);
    m_frameSlider->blockSignals(false);
    onFrameChanged(0);
}

void RoiVideoDialog::leaveRoiMode()
{
    m_creatingRoi = false;
    delete m_rubberBandItem;
    m_rubberBandItem = nullptr;
    m_graphicsView->setDragMode(QGraphicsView::ScrollHandDrag);
    m_graphicsView->viewport()->unsetCursor();
}

void RoiVideoDialog::onFrameChanged(int value)
{
    if (m_creatingRoi)
        leaveRoiMode();
    if (!hasCurrentSource())
        return;
    const SessionSource &source = m_sources.at(m_sourceCombo->currentIndex());
    if (source.frames.isEmpty()) {
        clearScene();
        m_currentPixmap = QPixmap();
        m_frameSize = QSize();
        m_frameLabel->setText(QStringLiteral("0 / 0"));
        m_frameMetaLabel->setText(QStringLiteral("The original PNG frames are not present for this datasource."));
        updateRoiEditors();
        updateScaleLabel();
        return;
    }

    const int index = std::clamp(value, 0, int(source.frames.size()) - 1);
    const SessionFrame &frame = source.frames.at(index);
    // The same header check as the renderer's: an oversized or non-PNG file is never decoded.
    m_currentPixmap = QPixmap::fromImage(loadRendering(frame.file, 0, frame.metadata));
    if (m_currentPixmap.isNull()) {
        m_frameSize = QSize();
        m_frameMetaLabel->setText(QStringLiteral("Cannot decode %1").arg(QDir::toNativeSeparators(frame.file)));
        return;
    }
    m_frameSize = m_currentPixmap.size();
    m_frameLabel->setText(QStringLiteral("%1 / %2").arg(index + 1).arg(source.frames.size()));
    const QString when = frame.actualUtc.isValid()
        ? frame.actualUtc.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss 'UTC'"))
        : QFileInfo(frame.file).fileName();
    m_frameMetaLabel->setText(
        QStringLiteral("%1   |   %2 x %3").arg(when).arg(m_frameSize.width()).arg(m_frameSize.height()));

    // Only the first frame of a datasource fits; later frames keep the user's zoom and scroll.
    redrawScene(index == 0);
    updateRoiEditors();
    updateScaleLabel();
}

void RoiVideoDialog::redrawScene(bool fit)
{
    if (!hasCurrentSource() || m_sources.at(m_sourceCombo->currentIndex()).frames.isEmpty() || m_currentPixmap.isNull())
        return;

    clearScene();
    m_pixmapItem = m_scene->addPixmap(m_currentPixmap);
    m_pixmapItem->setZValue(0);
    m_scene->setSceneRect(0, 0, m_currentPixmap.width(), m_currentPixmap.height());

    // Outlines grow with the frame so they stay visible on 4096-pixel frames.
    const double penWidth = std::max(1.0, m_currentPixmap.width() / 1000.0);
    const int currentRow = m_roiList->currentRow();
    for (int i = 0; i < m_rois.size(); ++i) {
        auto *outline = new QGraphicsRectItem(shownRect(m_rois.at(i)), m_pixmapItem);
        QPen pen(i == currentRow ? Qt::yellow : Qt::green);
        pen.setWidthF(penWidth);
        outline->setPen(pen);
        outline->setBrush(Qt::NoBrush);
        outline->setZValue(10);
    }

    if (fit) {
        if (isVisible())
            fitImage();
        else
            m_pendingFit = true;
    }
}

void RoiVideoDialog::fitImage()
{
    if (!m_scene->items().isEmpty())
        m_graphicsView->fitInView(m_scene->sceneRect(), Qt::KeepAspectRatio);
}

void RoiVideoDialog::showEvent(QShowEvent *event)
{
    if (!m_shownOnce && !event->spontaneous()) {
        m_shownOnce = true;
        fitToScreen();
    }
    QDialog::showEvent(event);
    if (m_pendingFit) {
        m_pendingFit = false;
        // Deferred until the layout has given the view its real size.
        QTimer::singleShot(0, this, &RoiVideoDialog::fitImage);
    }
}

// The first size (1260 x 820) is taller than a laptop screen; the dialog is fitted to the available area.
void RoiVideoDialog::fitToScreen()
{
    QScreen *screen = QGuiApplication::screenAt(geometry().center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QMargins frame(geometry().left() - frameGeometry().left(), geometry().top() - frameGeometry().top(),
        frameGeometry().right() - geometry().right(), frameGeometry().bottom() - geometry().bottom());
    if (frame.isNull())
        frame.setTop(style()->pixelMetric(QStyle::PM_TitleBarHeight) + 8);
    const QRect fitted = fitWindowToScreen(geometry(), screen->availableGeometry(), frame);
    if (fitted != geometry())
        setGeometry(fitted);
}

void RoiVideoDialog::zoomAt(const QPoint &viewportPosition, double factor)
{
    // Keep the scene point under the mouse in place; the view's own anchor
    // depends on the global cursor, which a wheel event does not move.
    const QPointF anchor = m_graphicsView->mapToScene(viewportPosition);
    const QGraphicsView::ViewportAnchor previous = m_graphicsView->transformationAnchor();
    m_graphicsView->setTransformationAnchor(QGraphicsView::NoAnchor);
    m_graphicsView->scale(factor, factor);
    m_graphicsView->setTransformationAnchor(previous);
    const QPoint drift = m_graphicsView->mapFromScene(anchor) - viewportPosition;
    m_graphicsView->horizontalScrollBar()->setValue(m_graphicsView->horizontalScrollBar()->value() + drift.x());
    m_graphicsView->verticalScrollBar()->setValue(m_graphicsView->verticalScrollBar()->value() + drift.y());
}

bool RoiVideoDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && commitsOnReturn(watched)) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (watched == m_roiNameEdit)
                onRoiNameEdited();
            else
                static_cast<QSpinBox *>(watched)->interpretText();
            return true;
        }
    }
    if (watched != m_graphicsView->viewport())
        return QDialog::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Wheel: {
        auto *wheel = static_cast<QWheelEvent *>(event);
        zoomAt(wheel->position().toPoint(), wheel->angleDelta().y() > 0 ? kWheelZoomStep : 1.0 / kWheelZoomStep);
        wheel->accept();
        return true;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease:
        if (!m_creatingRoi)
            break;
        handleRoiMouse(static_cast<QMouseEvent *>(event));
        return true;
    default:
        break;
    }
    return QDialog::eventFilter(watched, event);
}

bool RoiVideoDialog::commitsOnReturn(const QObject *watched) const
{
    return watched == m_roiNameEdit || watched == m_xSpin || watched == m_ySpin || watched == m_roiWidthSpin
        || watched == m_roiHeightSpin;
}

// ---------------------------------------------------------------------------
// New ROI by dragging

void RoiVideoDialog::beginNewRoi()
{
    if (m_frameSize.isEmpty()) {
        RoiPrompt::information(
            this, kMessageTitle, QStringLiteral("Load a datasource with original PNG frames first."));
        return;
    }
    m_creatingRoi = true;
    delete m_rubberBandItem;
    m_rubberBandItem = nullptr;
    m_graphicsView->setDragMode(QGraphicsView::NoDrag);
    m_graphicsView->viewport()->setCursor(Qt::CrossCursor);
    m_statusLabel->setText(QStringLiteral("Drag a rectangle on the image to define the new ROI."));
}

QRectF RoiVideoDialog::dragRectangle(const QPoint &viewportPosition) const
{
    const QPointF current = m_pixmapItem->mapFromScene(m_graphicsView->mapToScene(viewportPosition));
    return QRectF(m_dragStart, current).normalized().intersected(m_pixmapItem->boundingRect());
}

void RoiVideoDialog::handleRoiMouse(QMouseEvent *event)
{
    if (!m_pixmapItem)
        return;
    if (event->type() == QEvent::MouseButtonPress && event->button() == Qt::LeftButton) {
        m_dragStart = m_pixmapItem->mapFromScene(m_graphicsView->mapToScene(event->pos()));
        if (!m_pixmapItem->boundingRect().contains(m_dragStart)) {
            m_statusLabel->setText(QStringLiteral("Start the ROI selection inside the image."));
            return;
        }
        delete m_rubberBandItem;
        m_rubberBandItem = new QGraphicsRectItem(QRectF(m_dragStart, m_dragStart), m_pixmapItem);
        QPen pen(Qt::yellow, 0, Qt::DashLine);
        m_rubberBandItem->setPen(pen);
        m_rubberBandItem->setBrush(Qt::NoBrush);
        m_rubberBandItem->setZValue(1000);
        m_rubberBandItem->setAcceptedMouseButtons(Qt::NoButton);
        return;
    }
    if (event->type() == QEvent::MouseMove && (event->buttons() & Qt::LeftButton)) {
        if (m_rubberBandItem)
            m_rubberBandItem->setRect(dragRectangle(event->pos()));
        return;
    }
    // A release after a press outside the frame started no rectangle: the mode stays for another try.
    if (event->type() != QEvent::MouseButtonRelease || event->button() != Qt::LeftButton || !m_rubberBandItem)
        return;

    const QRectF rectangle = dragRectangle(event->pos());
    leaveRoiMode();
    if (rectangle.width() < 2.0 || rectangle.height() < 2.0) {
        m_statusLabel->setText(QStringLiteral("ROI creation canceled: rectangle too small."));
        redrawScene(false);
        return;
    }
    const double frameWidth = m_frameSize.width();
    const double frameHeight = m_frameSize.height();
    RoiDefinition roi;
    roi.name = QStringLiteral("ROI %1").arg(m_rois.size() + 1);
    roi.rect = QRectF(rectangle.x() / frameWidth, rectangle.y() / frameHeight, rectangle.width() / frameWidth,
        rectangle.height() / frameHeight);
    if (const SessionFrame *frame = shownFrame())
        roi.referenceUtc = frame->actualUtc;
    m_rois.append(roi);
    refreshRoiList();
    m_roiList->setCurrentRow(m_rois.size() - 1);
    redrawScene(false);
    m_statusLabel->setText(QStringLiteral("Created %1. Adjust X/Y/Width/Height or rotation if needed.").arg(roi.name));
}

// ---------------------------------------------------------------------------
// ROI list and editors

int RoiVideoDialog::currentRoiRow() const
{
    const int row = m_roiList->currentRow();
    return row >= 0 && row < m_rois.size() ? row : -1;
}

void RoiVideoDialog::refreshRoiList()
{
    const int remembered = m_roiList->currentRow();
    m_roiList->blockSignals(true);
    m_roiList->clear();
    for (const RoiDefinition &roi : qAsConst(m_rois)) {
        auto *item = new QListWidgetItem(roi.name, m_roiList);
        item->setFlags(item->flags() | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
        item->setCheckState(roi.enabled ? Qt::Checked : Qt::Unchecked);
    }
    m_roiList->blockSignals(false);
    if (m_rois.isEmpty())
        updateRoiEditors();
    else
        m_roiList->setCurrentRow(std::clamp(remembered, 0, int(m_rois.size()) - 1));
}

void RoiVideoDialog::onRoiSelectionChanged()
{
    updateRoiEditors();
    redrawScene(false);
}

void RoiVideoDialog::onRoiItemChanged(QListWidgetItem *item)
{
    // The check is the user's choice; keeping it in the record lets it survive list rebuilds.
    const int row = m_roiList->row(item);
    if (row >= 0 && row < m_rois.size())
        m_rois[row].enabled = item->checkState() == Qt::Checked;
}

void RoiVideoDialog::updateRoiEditors()
{
    m_updatingEditors = true;
    const int row = currentRoiRow();
    const bool editable = row >= 0 && !m_frameSize.isEmpty();
    for (QWidget *editor : std::initializer_list<QWidget *> {
             m_roiNameEdit, m_xSpin, m_ySpin, m_roiWidthSpin, m_roiHeightSpin, m_rotationCombo, m_followRotationCheck })
        editor->setEnabled(editable);
    m_deleteRoiButton->setEnabled(row >= 0);

    if (!editable) {
        m_roiNameEdit->clear();
    } else {
        const RoiDefinition &roi = m_rois.at(row);
        const QRect pixels = shownRect(roi);
        const int frameWidth = m_frameSize.width();
        const int frameHeight = m_frameSize.height();
        m_roiNameEdit->setText(roi.name);
        m_xSpin->setMaximum(std::max(0, frameWidth - 2));
        m_ySpin->setMaximum(std::max(0, frameHeight - 2));
        m_roiWidthSpin->setMaximum(frameWidth);
        m_roiHeightSpin->setMaximum(frameHeight);
        m_xSpin->setValue(pixels.x());
        m_ySpin->setValue(pixels.y());
        m_roiWidthSpin->setValue(pixels.width());
        m_roiHeightSpin->setValue(pixels.height());
        // An unusual stored angle shows as "None" but is kept as stored.
        m_rotationCombo->setCurrentIndex(Roi::rotationComboIndex(roi.rotation));
        m_followRotationCheck->setChecked(roi.followRotation);
    }
    m_updatingEditors = false;
}

void RoiVideoDialog::onRoiGeometryChanged()
{
    const int row = currentRoiRow();
    if (m_updatingEditors || m_frameSize.isEmpty() || row < 0)
        return;
    const int frameWidth = m_frameSize.width();
    const int frameHeight = m_frameSize.height();
    const int x = std::clamp(m_xSpin->value(), 0, std::max(0, frameWidth - 2));
    const int y = std::clamp(m_ySpin->value(), 0, std::max(0, frameHeight - 2));
    int w = std::max(2, std::min(m_roiWidthSpin->value(), frameWidth - x));
    int h = std::max(2, std::min(m_roiHeightSpin->value(), frameHeight - y));
    if (w % 2 != 0)
        --w;
    if (h % 2 != 0)
        --h;

    m_updatingEditors = true;
    m_roiWidthSpin->setValue(w);
    m_roiHeightSpin->setValue(h);
    m_updatingEditors = false;

    m_rois[row].rect
        = QRectF(double(x) / frameWidth, double(y) / frameHeight, double(w) / frameWidth, double(h) / frameHeight);
    // Moved on this frame: a tracked ROI now starts from here.
    if (const SessionFrame *frame = shownFrame())
        m_rois[row].referenceUtc = frame->actualUtc;
    redrawScene(false);
}

void RoiVideoDialog::onRoiNameEdited()
{
    const int row = currentRoiRow();
    if (row < 0)
        return;
    QString name = m_roiNameEdit->text().trimmed();
    if (name.isEmpty())
        name = QStringLiteral("ROI %1").arg(row + 1);
    m_rois[row].name = name;
    if (QListWidgetItem *item = m_roiList->item(row))
        item->setText(name);
}

void RoiVideoDialog::onRoiRotationChanged(int index)
{
    const int row = currentRoiRow();
    if (m_updatingEditors || row < 0)
        return;
    m_rois[row].rotation = Roi::rotationForComboIndex(index);
}

void RoiVideoDialog::onFollowRotationToggled(bool checked)
{
    const int row = currentRoiRow();
    if (m_updatingEditors || row < 0)
        return;
    RoiDefinition &roi = m_rois[row];
    roi.followRotation = checked;
    // A ROI from an older rois.json has no time of its own: it was placed where the frame now shown has it.
    if (checked && !roi.referenceUtc.isValid()) {
        if (const SessionFrame *frame = shownFrame())
            roi.referenceUtc = frame->actualUtc;
    }
    updateRoiEditors();
    redrawScene(false);
}

const SessionFrame *RoiVideoDialog::shownFrame() const
{
    if (!hasCurrentSource())
        return nullptr;
    const SessionSource &source = m_sources.at(m_sourceCombo->currentIndex());
    if (source.frames.isEmpty())
        return nullptr;
    return &source.frames.at(std::clamp(m_frameSlider->value(), 0, int(source.frames.size()) - 1));
}

QRect RoiVideoDialog::shownRect(const RoiDefinition &roi) const
{
    const SessionFrame *frame = shownFrame();
    if (!roi.followRotation || !frame)
        return Roi::pixelRect(roi.rect, m_frameSize);
    const SessionSource &source = m_sources.at(m_sourceCombo->currentIndex());
    return RoiTrack(roi, source, source.scaleMetadata).cropFor(*frame, m_frameSize);
}

void RoiVideoDialog::deleteSelectedRoi()
{
    const int row = currentRoiRow();
    if (row < 0)
        return;
    m_rois.remove(row);
    refreshRoiList();
    redrawScene(false);
}

// ---------------------------------------------------------------------------
// rois.json

void RoiVideoDialog::loadRois()
{
    m_rois = Roi::readRoisFile(QDir(m_sessionDirectory).absoluteFilePath(QStringLiteral("rois.json")));
}

bool RoiVideoDialog::writeRois(QString *errorText)
{
    if (m_sessionDirectory.isEmpty()) {
        if (errorText)
            *errorText = QStringLiteral("No session is loaded.");
        return false;
    }
    // The file takes the list's check states; the records keep their own flags.
    QVector<RoiDefinition> written = m_rois;
    for (int i = 0; i < written.size(); ++i) {
        if (QListWidgetItem *item = m_roiList->item(i))
            written[i].enabled = item->checkState() == Qt::Checked;
    }
    const QJsonObject document = Roi::roisDocument(written, QFileInfo(m_sessionDirectory).fileName());
    return Roi::writeRoisFile(
        QDir(m_sessionDirectory).absoluteFilePath(QStringLiteral("rois.json")), document, errorText);
}

void RoiVideoDialog::saveRois()
{
    QString error;
    if (!writeRois(&error)) {
        RoiPrompt::warning(this, kMessageTitle, error);
        return;
    }
    m_statusLabel->setText(QStringLiteral("ROI definitions saved to rois.json."));
    log(LogLine::success(
        QStringLiteral("ROI definitions saved: %1")
            .arg(QDir::toNativeSeparators(QDir(m_sessionDirectory).absoluteFilePath(QStringLiteral("rois.json"))))));
}

void RoiVideoDialog::log(const LogLine &line)
{
    emit logMessage(line.text);
    emit logLine(line);
}

// ---------------------------------------------------------------------------
// Scale line

void RoiVideoDialog::updateScaleLabel()
{
    if (!hasCurrentSource() || m_sources.at(m_sourceCombo->currentIndex()).frames.isEmpty()) {
        m_scaleInfoLabel->setText(QStringLiteral("Scale: --"));
        return;
    }
    const SessionSource &source = m_sources.at(m_sourceCombo->currentIndex());
    const int index = std::clamp(m_frameSlider->value(), 0, int(source.frames.size()) - 1);
    // Only what the session stored counts here; a lookup made for generation does not change this line.
    const QJsonObject &metadata = source.frames.at(index).metadata;
    if (!hasScaleMetadata(metadata)) {
        m_scaleInfoLabel->setText(QStringLiteral("Scale: metadata not stored in this session; Zel will query "
                                                 "Helioviewer once per datasource when needed."));
        return;
    }
    const double km = kmPerPixel(metadata, m_frameSize.width());
    m_scaleInfoLabel->setText(km > 0.0
            ? QStringLiteral("Projected scale: %1 km/pixel at the captured PNG resolution.").arg(km, 0, 'f', 1)
            : QStringLiteral("Scale: unavailable."));
}

// ---------------------------------------------------------------------------
// Generation

void RoiVideoDialog::generateVideos()
{
    if (findChild<RoiVideoRenderer *>(QStringLiteral("roiVideoRenderer")))
        return; // one run at a time
    if (m_sessionDirectory.isEmpty() || m_sources.isEmpty()) {
        RoiPrompt::warning(this, kMessageTitle, QStringLiteral("Load a Zel acquisition session first."));
        return;
    }
    // A disabled name edit was emptied, not edited: committing it would rename the ROI to its default.
    if (m_roiNameEdit->isEnabled())
        onRoiNameEdited();

    QVector<int> selectedRois;
    for (int i = 0; i < m_rois.size(); ++i) {
        const QListWidgetItem *item = m_roiList->item(i);
        m_rois[i].enabled = item && item->checkState() == Qt::Checked;
        if (m_rois.at(i).enabled)
            selectedRois.append(i);
    }
    if (selectedRois.isEmpty()) {
        RoiPrompt::information(this, kMessageTitle, QStringLiteral("Create and check at least one ROI."));
        return;
    }
    QString error;
    // One writer per session: refused at once, with nothing written, while an acquisition or a
    // resume in another process changes the folder.
    auto lock = std::make_shared<SessionLock>();
    if (!lock->acquire(m_sessionDirectory, QStringLiteral("ROI rendering"), &error)) {
        RoiPrompt::warning(this, kMessageTitle, error);
        return;
    }
    if (!writeRois(&error)) {
        RoiPrompt::warning(this, kMessageTitle, error);
        return;
    }
    const QVector<int> selectedSources
        = Roi::renderableSources(m_sources, m_allSourcesCheck->isChecked(), m_sourceCombo->currentIndex());
    if (selectedSources.isEmpty()) {
        RoiPrompt::warning(this, kMessageTitle,
            QStringLiteral("No original PNG frames are available for the selected datasource(s)."));
        return;
    }

    RoiRenderJob job;
    job.sessionDirectory = m_sessionDirectory;
    job.sources = m_sources;
    job.sourceIndexes = selectedSources;
    job.rois = m_rois;
    job.roiIndexes = selectedRois;
    job.options.fps = m_fpsSpin->value();
    job.options.crf = m_crfSpin->value();
    job.options.format = m_outputOptions->format();
    job.options.gifMaxWidth = m_gifWidthSpin->value();
    job.options.difference = m_outputOptions->difference();
    job.options.differenceStep = m_differenceStepSpin->value();
    job.options.drawTimestamp = m_timestampCheck->isChecked();
    job.options.drawLabel = m_sourceCheck->isChecked();
    job.options.drawScale = m_scaleCheck->isChecked();
    job.options.zoomIntro = m_zoomIntroCheck->isChecked();
    job.options.zoomSeconds = m_zoomDurationSpin->value();

    // The renderer works while the event loop runs; the window-modal progress keeps the form still.
    auto *renderer = new RoiVideoRenderer(this);
    renderer->setObjectName(QStringLiteral("roiVideoRenderer"));
    renderer->setJob(job);

    auto *progress = new QProgressDialog(QStringLiteral("Preparing ROI video frames..."), QStringLiteral("Cancel"), 0,
        std::max(1, renderer->totalSteps()), this);
    progress->setObjectName(QStringLiteral("roiProgressDialog"));
    progress->setWindowTitle(QStringLiteral("Zel - ROI video"));
    progress->setWindowModality(Qt::WindowModal);
    progress->setMinimumDuration(0);
    progress->setAutoClose(false);
    progress->setAutoReset(false);
    progress->setValue(0);

    connect(renderer, &RoiVideoRenderer::progressChanged, progress, &QProgressDialog::setValue);
    connect(renderer, &RoiVideoRenderer::progressLabelChanged, progress, &QProgressDialog::setLabelText);
    connect(progress, &QProgressDialog::canceled, renderer, &RoiVideoRenderer::cancel);
    connect(renderer, &RoiVideoRenderer::logMessage, this, &RoiVideoDialog::logMessage);
    connect(renderer, &RoiVideoRenderer::scaleLookupStarted, this, [this](const QString &nickname) {
        m_statusLabel->setText(QStringLiteral("Looking up scale metadata for %1...").arg(nickname));
    });
    connect(renderer, &RoiVideoRenderer::finished, this,
        [this, renderer, progress, lock](RoiVideoRenderer::Outcome outcome) {
            lock->release(); // the videos are written: the session is free for the next writer
            // Lookups made during the run serve the rest of this dialog's life.
            const QVector<SessionSource> &rendered = renderer->job().sources;
            for (int i = 0; i < m_sources.size() && i < rendered.size(); ++i)
                m_sources[i].scaleMetadata = rendered.at(i).scaleMetadata;
            const QStringList createdFiles = renderer->createdFiles();
            const QString errorText = renderer->errorText();
            renderer->deleteLater();
            progress->deleteLater();

            const int created = createdFiles.size();
            switch (outcome) {
            case RoiVideoRenderer::Outcome::Completed:
                progress->setValue(progress->maximum());
                progress->hide();
                m_statusLabel->setText(QStringLiteral("Completed: %1 ROI video(s) created.").arg(created));
                RoiPrompt::information(this, kMessageTitle,
                    QStringLiteral("Created %1 ROI video(s).\n\nOriginal PNG frames were not modified.").arg(created)
                        + videoFoldersText(createdFiles));
                break;
            case RoiVideoRenderer::Outcome::Canceled:
                progress->setValue(progress->maximum());
                progress->hide();
                m_statusLabel->setText(
                    QStringLiteral("ROI video generation canceled. Original frames were not modified."));
                break;
            case RoiVideoRenderer::Outcome::Failed:
                progress->hide(); // the message stands alone, not over a stalled progress bar
                RoiPrompt::warning(this, kMessageTitle, errorText);
                break;
            }
        });
    renderer->start();
}
