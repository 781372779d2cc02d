/*
 * Builds a modal dialog that opens a recorded session folder, shows its captured frames, lets the
 * user define ROIs on them and renders the checked ROIs to videos. Loading a session fills
 * m_sources and the datasource combo, and choosing a datasource or moving the slider leads to
 * onFrameChanged, which decodes the frame and sets the pixmap and frame size that drawing,
 * outlines and the scale line depend on. The ROI list lives in the list editor; this code reads it
 * back to draw outlines, to write rois.json and to fill a render job. Rendering runs in a child
 * object while the event loop keeps going, under a session lock that is held until the run
 * finishes. Closing passes through a check that compares the ROIs with the document last loaded or
 * written.
 */
#include "roi/RoiVideoDialog.h"

#include "acquisition/RenderedImageCheck.h"
#include "annotation/SolarScale.h"
#include "app/RuntimeSettings.h"
#include "app/SessionLock.h"
#include "app/ValueLimits.h"
#include "app/WindowFit.h"
#include "roi/EventRoiButton.h"
#include "roi/LoadedSession.h"
#include "roi/RoiCanvas.h"
#include "roi/RoiFile.h"
#include "roi/RoiGeometry.h"
#include "roi/RoiListEditor.h"
#include "roi/RoiOutputOptions.h"
#include "roi/RoiPrompt.h"
#include "roi/RoiRendering.h"
#include "roi/RoiSessionBrowser.h"
#include "roi/RoiTrack.h"
#include "roi/RoiVideoRenderer.h"
#include "roi/SessionLoader.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QShowEvent>
#include <QSlider>
#include <QSpacerItem>
#include <QSplitter>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace {

const QString kMessageTitle = QStringLiteral("ROI video");

// Hands the same pointer back, so a widget or layout can be created, named and stored in one
// expression. The name is read as Latin-1, so keep it to plain characters.
template <typename T> T *named(T *object, const char *name)
{
    object->setObjectName(QLatin1String(name));
    return object;
}

// The label is made without a parent; the layout it is added to passes it to the widget that the
// layout manages, which then owns it.
QLabel *namedLabel(const QString &text, const char *name)
{
    return named(new QLabel(text), name);
}

} // namespace

RoiVideoDialog::RoiVideoDialog(const QString &sessionPath, QWidget *parent)
    : QDialog(parent)
{
    // The widgets must exist before the session is looked at, because both branches below write to
    // the status label or the session browser.
    buildUi();

    QString path = sessionPath;
    // A path to a file stands for its folder, so passing .../run1/session.json opens run1.
    if (!path.isEmpty() && QFileInfo(path).isFile())
        path = QFileInfo(path).absolutePath();
    // A folder without session.json is not an error here: the browser is pointed at it and the
    // user chooses from there. An empty path takes the same way.
    if (!path.isEmpty() && QFileInfo::exists(QDir(path).absoluteFilePath(QStringLiteral("session.json")))) {
        QString error;
        if (!loadSession(path, &error))
            m_statusLabel->setText(error);
    } else {
        m_sessionBrowser->showPath(path);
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

    m_sessionBrowser = new RoiSessionBrowser;
    mainLayout->addWidget(m_sessionBrowser);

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

    m_canvas = new RoiCanvas;
    previewLayout->addWidget(m_canvas, 1);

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

    // The editor gets functions instead of values, so that it sees the frame size, frame and crop
    // of the moment it asks, not those of the moment it was built.
    m_roiEditor = new RoiListEditor({ [this] { return m_frameSize; }, [this] { return shownFrame(); },
        [this](const RoiDefinition &roi) { return shownRect(roi); } });
    controlsLayout->addWidget(m_roiEditor);
    // The second function gives a pointer into m_sources, or null while no datasource is chosen.
    // The pointer holds only as long as that list is unchanged.
    auto *eventRoiButton = new EventRoiButton([this] { return m_sessionDirectory; },
        [this]() -> const SessionSource * {
            return hasCurrentSource() ? &m_sources.at(m_sourceCombo->currentIndex()) : nullptr;
        },
        controlPanel);
    controlsLayout->addWidget(eventRoiButton);
    connect(eventRoiButton, &EventRoiButton::roiMade, m_roiEditor, &RoiListEditor::addRoi);
    connect(
        eventRoiButton, &EventRoiButton::problem, this, [this](const QString &text) { m_statusLabel->setText(text); });

    m_outputOptions = new RoiOutputOptions;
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
    bottomButtonsLayout->addStretch(1);
    bottomButtonsLayout->addWidget(m_generateButton);
    m_closeButton = named(new QPushButton(QStringLiteral("Close")), "closeButton");
    bottomButtonsLayout->addWidget(m_closeButton);

    // The controls scroll on a screen lower than they are; Generate and Close stay below them, always in view.
    m_controlsScrollArea = named(new QScrollArea, "controlsScrollArea");
    m_controlsScrollArea->setFrameShape(QFrame::NoFrame);
    m_controlsScrollArea->setWidgetResizable(true);
    // With no horizontal bar, controls wider than the area would be cut off with no way to reach
    // them; the minimum width set further down prevents that.
    m_controlsScrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_controlsScrollArea->setWidget(controlPanel);
    mainSplitter->addWidget(previewPanel);
    mainSplitter->addWidget(m_controlsScrollArea);
    mainLayout->addLayout(bottomButtonsLayout);
    // Only a button that already lives in the dialog is recorded as its default; made default while its panel
    // had no parent, a focused Browse... kept the default for good and Return in the name edit opened it.
    m_generateButton->setDefault(true);
    // When the dialog is widened, the preview takes three parts of the extra width for one part of
    // the controls.
    mainSplitter->setStretchFactor(0, 3);
    mainSplitter->setStretchFactor(1, 1);
    // Wider fonts than the layout was drawn for would clip the longest check box at 390;
    // the preview gives up what the controls need beyond that.
    const int controlsWidth = std::max(390, controlPanel->sizeHint().width())
        + m_controlsScrollArea->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    // The width of the vertical scroll bar is added on top, so the controls keep their full width
    // when the bar appears.
    m_controlsScrollArea->setMinimumWidth(controlsWidth);
    // The two sizes add up to 1240 whatever the controls need. With a controlsWidth of 420 the
    // preview gets 850 - 30 = 820; with 390 it would get the full 850.
    mainSplitter->setSizes({ 850 - (controlsWidth - 390), controlsWidth });

    connect(m_sessionBrowser, &RoiSessionBrowser::sessionChosen, this, &RoiVideoDialog::openChosenSession);
    connect(m_sourceCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &RoiVideoDialog::onSourceChanged);
    connect(m_fitButton, &QPushButton::clicked, this, &RoiVideoDialog::fitImage);
    connect(m_canvas, &RoiCanvas::roiDrawn, this, &RoiVideoDialog::onRoiDrawn);
    connect(m_canvas, &RoiCanvas::roiStartedOutside, this,
        [this] { m_statusLabel->setText(QStringLiteral("Start the ROI selection inside the image.")); });
    connect(m_frameSlider, &QSlider::valueChanged, this, &RoiVideoDialog::onFrameChanged);
    connect(m_roiEditor, &RoiListEditor::newRoiRequested, this, &RoiVideoDialog::beginNewRoi);
    connect(m_roiEditor, &RoiListEditor::saveRequested, this, &RoiVideoDialog::saveRois);
    // Redrawing without a fit keeps the user's zoom and scroll while ROI values are edited.
    connect(m_roiEditor, &RoiListEditor::outlinesChanged, this, [this] { redrawScene(false); });
    connect(m_generateButton, &QPushButton::clicked, this, &RoiVideoDialog::generateVideos);
    // QDialog::accept ends in done(), so Close also asks about unsaved ROIs.
    connect(m_closeButton, &QPushButton::clicked, this, &QDialog::accept);

    // Without a session there is no ROI to edit: start with the editors off.
    m_roiEditor->updateEditors();
}

// ---------------------------------------------------------------------------
// Session loading

void RoiVideoDialog::openChosenSession(const QString &directory)
{
    // A failed load leaves the session that was open before in place, so the warning is the whole
    // reaction.
    QString error;
    if (!loadSession(directory, &error))
        RoiPrompt::warning(this, kMessageTitle, error);
}

// Where the new videos are: their folders, each once, in the order the videos were made.
QString RoiVideoDialog::videoFoldersText(const QStringList &files)
{
    // For a/1.mp4, b/2.mp4 and a/3.mp4 the list becomes a, b: a folder keeps the place of its
    // first video.
    QStringList folders;
    for (const QString &file : files) {
        const QString folder = QDir::toNativeSeparators(QFileInfo(file).absolutePath());
        if (!folders.contains(folder))
            folders.append(folder);
    }
    // An empty text lets the caller append the result without asking whether there were videos.
    if (folders.isEmpty())
        return QString();
    return QStringLiteral("\n\nThe videos are in:\n") + folders.join(QLatin1Char('\n'));
}

// Replaces the open session by the one in the directory. The order matters: the sources come
// first, then the options and the law they yield, then the ROIs, and last the first frame, whose
// drawing uses them all. Returns false with errorText filled in by the reader when the folder
// cannot be read.
bool RoiVideoDialog::loadSession(const QString &directory, QString *errorText)
{
    LoadedSession session;
    // The session is read into a local object first, so members and widgets still describe the old
    // session if this fails.
    if (!Roi::readSessionFolder(directory, &session, errorText))
        return false;

    m_sources = session.sources;
    m_sessionDirectory = session.directory;
    m_sessionBrowser->setSessionDirectory(m_sessionDirectory);

    // Adding the first item to an empty combo makes it current and would signal that, which would
    // run onSourceChanged while the list is still being filled.
    m_sourceCombo->blockSignals(true);
    m_sourceCombo->clear();
    for (const SessionSource &source : qAsConst(m_sources)) {
        const QString suffix = source.frames.isEmpty() ? QStringLiteral("  [no original PNGs]")
                                                       : QStringLiteral("  [%1 frames]").arg(source.frames.size());
        // Datasources without frames are listed too, so a combo index is also the index into
        // m_sources. The rest of the dialog relies on that match; do not skip or sort entries
        // here.
        m_sourceCombo->addItem(source.nickname + suffix, source.sourceId);
    }
    m_sourceCombo->blockSignals(false);

    // The options take the session's record before they are asked for its rotation law, which the
    // editor then uses for ROIs that name none.
    m_outputOptions->restoreFrom(session.record);
    m_roiEditor->setDefaultLaw(m_outputOptions->sessionRotationLaw());

    // The ROIs are set before a frame is shown, so the first drawing already has their outlines.
    m_roiEditor->setRois(Roi::readRoisFile(QDir(m_sessionDirectory).absoluteFilePath(QStringLiteral("rois.json"))));

    int current = 0;
    int withFrames = 0;
    // Counting down leaves current at the lowest index that has frames. With 0, 40 and 12 frames
    // it goes from 2 to 1 and stays there, and withFrames ends at 2. If no datasource has frames,
    // current stays 0 and the preview says so.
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
    // The baseline for the unsaved-changes check is built from the editor and not taken from the
    // file, so a difference in how the file was written does not count as a change by the user.
    m_savedRois = roisDocument();
    return true;
}

// ---------------------------------------------------------------------------
// Preview

bool RoiVideoDialog::hasCurrentSource() const
{
    // The index is -1 while the combo is empty.
    const int index = m_sourceCombo->currentIndex();
    return index >= 0 && index < m_sources.size();
}

// Sets the slider up for the datasource and shows its first frame. The slider is silent meanwhile,
// and onFrameChanged is called directly: a slider already at 0 would send no signal, and the old
// datasource's frame would stay on screen.
void RoiVideoDialog::onSourceChanged(int index)
{
    if (index < 0 || index >= m_sources.size()) {
        m_frameSlider->setRange(0, 0);
        m_canvas->clearFrame();
        return;
    }
    m_frameSlider->blockSignals(true);
    // Forty frames give the range 0 to 39; no frames give 0 to 0, not an upper end of -1.
    m_frameSlider->setRange(0, std::max(0, int(m_sources.at(index).frames.size()) - 1));
    m_frameSlider->setValue(0);
    m_frameSlider->blockSignals(false);
    onFrameChanged(0);
}

void RoiVideoDialog::onFrameChanged(int value)
{
    // A drag belongs to the frame it was begun on. The canvas leaves ROI mode before the frame
    // size changes, since onRoiDrawn divides by that size.
    if (m_canvas->isCreatingRoi())
        m_canvas->leaveRoiMode();
    if (!hasCurrentSource())
        return;
    const SessionSource &source = m_sources.at(m_sourceCombo->currentIndex());
    if (source.frames.isEmpty()) {
        // Pixmap and size are emptied together with the canvas: redrawScene then draws nothing,
        // and beginNewRoi refuses to start on an empty size.
        m_canvas->clearFrame();
        m_currentPixmap = QPixmap();
        m_frameSize = QSize();
        m_frameLabel->setText(QStringLiteral("0 / 0"));
        m_frameMetaLabel->setText(QStringLiteral("The original PNG frames are not present for this datasource."));
        m_roiEditor->updateEditors();
        updateScaleLabel();
        return;
    }

    // The list is known to have frames here, so the upper bound is at least 0, as clamp requires.
    const int index = std::clamp(value, 0, int(source.frames.size()) - 1);
    const SessionFrame &frame = source.frames.at(index);
    // The same header check as the renderer's: an oversized or non-PNG file is never decoded.
    m_currentPixmap = QPixmap::fromImage(loadRendering(frame.file, 0, frame.metadata));
    if (m_currentPixmap.isNull()) {
        // The empty size marks that there is no frame to draw on, so a new ROI cannot be begun on
        // a file that failed to decode.
        m_frameSize = QSize();
        m_frameMetaLabel->setText(QStringLiteral("Cannot decode %1").arg(QDir::toNativeSeparators(frame.file)));
        return;
    }
    // The size comes from the decoded image; pixel rectangles of ROIs and the scale line are
    // worked out from it.
    m_frameSize = m_currentPixmap.size();
    m_frameLabel->setText(QStringLiteral("%1 / %2").arg(index + 1).arg(source.frames.size()));
    const QString when = frame.actualUtc.isValid()
        ? frame.actualUtc.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss 'UTC'"))
        : QFileInfo(frame.file).fileName();
    m_frameMetaLabel->setText(
        QStringLiteral("%1   |   %2 x %3").arg(when).arg(m_frameSize.width()).arg(m_frameSize.height()));

    // Only the first frame of a datasource fits; later frames keep the user's zoom and scroll.
    redrawScene(index == 0);
    m_roiEditor->updateEditors();
    updateScaleLabel();
}

// Draws the current pixmap with the ROI outlines again, without decoding the frame a second time.
// With fit false the view keeps its zoom and scroll.
void RoiVideoDialog::redrawScene(bool fit)
{
    if (!hasCurrentSource() || m_sources.at(m_sourceCombo->currentIndex()).frames.isEmpty() || m_currentPixmap.isNull())
        return;

    // There is one outline per ROI, in list order, because the canvas is given the current row as
    // an index into them.
    QVector<QRect> outlines;
    for (const RoiDefinition &roi : m_roiEditor->rois())
        outlines.append(shownRect(roi));
    m_canvas->showFrame(m_currentPixmap, outlines, m_roiEditor->currentRow(), fit);
}

void RoiVideoDialog::fitImage()
{
    m_canvas->fitFrame();
}

bool RoiVideoDialog::isCreatingRoi() const
{
    return m_canvas->isCreatingRoi();
}

const QVector<RoiDefinition> &RoiVideoDialog::rois() const
{
    return m_roiEditor->rois();
}

void RoiVideoDialog::showEvent(QShowEvent *event)
{
    // Spontaneous show events come from the window system, for example when a minimized window is
    // restored. Skipping them, and fitting a single time, keeps a size the user has chosen since.
    if (!m_shownOnce && !event->spontaneous()) {
        m_shownOnce = true;
        fitToScreen();
    }
    QDialog::showEvent(event);
}

// The first size (1260 x 820) is taller than a laptop screen; the dialog is fitted to the available area.
void RoiVideoDialog::fitToScreen()
{
    // No screen is found when the dialog's centre lies outside all of them; the primary screen
    // then serves.
    QScreen *screen = QGuiApplication::screenAt(geometry().center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // The margins are the thickness of the window frame on each side: with the contents starting
    // at y = 130 and the frame at y = 100, the top margin is 30.
    QMargins frame(geometry().left() - frameGeometry().left(), geometry().top() - frameGeometry().top(),
        frameGeometry().right() - geometry().right(), frameGeometry().bottom() - geometry().bottom());
    // Before the window system has added a frame, both rectangles are equal and the margins are
    // zero. An estimate for the title bar keeps the fitted window from being too tall once the
    // frame appears.
    if (frame.isNull())
        frame.setTop(style()->pixelMetric(QStyle::PM_TitleBarHeight) + 8);
    const QRect fitted = fitWindowToScreen(geometry(), screen->availableGeometry(), frame);
    if (fitted != geometry())
        setGeometry(fitted);
}

// ---------------------------------------------------------------------------
// New ROI by dragging

void RoiVideoDialog::beginNewRoi()
{
    // The size is empty before a session is loaded, for a datasource without frames and after a
    // frame that could not be decoded.
    if (m_frameSize.isEmpty()) {
        RoiPrompt::information(
            this, kMessageTitle, QStringLiteral("Load a datasource with original PNG frames first."));
        return;
    }
    m_canvas->beginRoi();
    m_statusLabel->setText(QStringLiteral("Drag a rectangle on the image to define the new ROI."));
}

// Turns the drawn rectangle, in pixels of the shown frame, into a ROI stored as fractions of that
// frame.
void RoiVideoDialog::onRoiDrawn(const QRectF &rectangle)
{
    // Both sides must reach 2 pixels, so a plain click or a 40 x 1 stroke makes no ROI. The redraw
    // brings the canvas back to the existing outlines.
    if (rectangle.width() < 2.0 || rectangle.height() < 2.0) {
        m_statusLabel->setText(QStringLiteral("ROI creation canceled: rectangle too small."));
        redrawScene(false);
        return;
    }
    const double frameWidth = m_frameSize.width();
    const double frameHeight = m_frameSize.height();
    RoiDefinition roi;
    roi.name = QStringLiteral("ROI %1").arg(m_roiEditor->rois().size() + 1);
    // In a frame 4096 pixels wide, x = 1024 and width = 512 are stored as 0.25 and 0.125. On a
    // datasource 2048 pixels wide the same ROI then starts at 512 and is 256 wide.
    roi.rect = QRectF(rectangle.x() / frameWidth, rectangle.y() / frameHeight, rectangle.width() / frameWidth,
        rectangle.height() / frameHeight);
    // The rectangle was drawn on this frame, so its time is the one the rectangle holds for if the
    // ROI is later made to follow the rotation.
    if (const SessionFrame *frame = shownFrame())
        roi.referenceUtc = frame->actualUtc;
    m_roiEditor->addRoi(roi);
    redrawScene(false);
    m_statusLabel->setText(QStringLiteral("Created %1. Adjust X/Y/Width/Height or rotation if needed.").arg(roi.name));
}

// ---------------------------------------------------------------------------
// ROI list and editors

const SessionFrame *RoiVideoDialog::shownFrame() const
{
    // The result points into m_sources and is null when there is nothing to show. Use it at once:
    // loading a session or writing to the list can leave it dangling.
    if (!hasCurrentSource())
        return nullptr;
    const SessionSource &source = m_sources.at(m_sourceCombo->currentIndex());
    if (source.frames.isEmpty())
        return nullptr;
    return &source.frames.at(std::clamp(m_frameSlider->value(), 0, int(source.frames.size()) - 1));
}

// Where the ROI lies in the shown frame, in pixels. The outlines and the list editor both get
// their rectangles from here, so they agree on a ROI that moves.
QRect RoiVideoDialog::shownRect(const RoiDefinition &roi) const
{
    const SessionFrame *frame = shownFrame();
    // A ROI that does not follow the rotation has the same fractions in every frame, so scaling
    // them to the frame size is enough.
    if (!roi.followRotation || !frame)
        return Roi::pixelRect(roi.rect, m_frameSize);
    const SessionSource &source = m_sources.at(m_sourceCombo->currentIndex());
    // A new track is made for each call and carries no crop over from an earlier frame, so the
    // slider can be moved in either direction without changing the result for a frame. The
    // datasource's scale metadata fills in for a frame without a disk of its own.
    return RoiTrack(roi, source, source.scaleMetadata, m_outputOptions->sessionRotationLaw())
        .cropFor(*frame, m_frameSize);
}

// ---------------------------------------------------------------------------
// rois.json

bool RoiVideoDialog::writeRois(QString *errorText)
{
    // Without this test the file name would be built from an empty folder, which means the working
    // directory.
    if (m_sessionDirectory.isEmpty()) {
        if (errorText)
            *errorText = QStringLiteral("No session is loaded.");
        return false;
    }
    // The same document is written and then kept as the baseline, so the two cannot differ.
    const QJsonObject document = roisDocument();
    if (!Roi::writeRoisFile(
            QDir(m_sessionDirectory).absoluteFilePath(QStringLiteral("rois.json")), document, errorText))
        return false;
    // The baseline moves on only after a successful write; after a failed one the changes still
    // count as unsaved.
    m_savedRois = document;
    return true;
}

QJsonObject RoiVideoDialog::roisDocument() const
{
    // The file takes the list's check states; the records keep their own flags.
    return Roi::roisDocument(m_roiEditor->checkedRois(), QFileInfo(m_sessionDirectory).fileName());
}

// Returns true when closing may go on: nothing has changed, the changes were saved, or the user
// discards them.
bool RoiVideoDialog::settleUnsavedRois()
{
    if (m_sessionDirectory.isEmpty())
        return true;
    // A name still being typed is not in the list yet. It has to be taken over before the
    // comparison, or closing would lose it without a question.
    m_roiEditor->commitPendingName();
    // Whole documents are compared, not a changed flag: a value edited and then set back counts as
    // unchanged, while a different check state counts as a change.
    if (roisDocument() == m_savedRois)
        return true;
    switch (RoiPrompt::askToSave(this, kMessageTitle,
        QStringLiteral("The ROIs were changed since rois.json was last saved.\n\nSave the changes before closing?"))) {
    case RoiPrompt::SaveChoice::Save:
        // If saving fails, saveRois has shown the reason and its false keeps the dialog open with
        // the changes intact.
        return saveRois();
    case RoiPrompt::SaveChoice::Discard:
        return true;
    case RoiPrompt::SaveChoice::Cancel:
        break;
    }
    return false;
}

// accept(), reject() and closing the window of a QDialog end here, so one override covers the
// Close button, Escape and the title bar. Returning without calling the base class keeps the
// dialog open.
void RoiVideoDialog::done(int result)
{
    if (!settleUnsavedRois())
        return;
    QDialog::done(result);
}

// Saves with a message to the user on success or failure; writeRois does the work silently, so
// that generateVideos can use it too.
bool RoiVideoDialog::saveRois()
{
    QString error;
    if (!writeRois(&error)) {
        RoiPrompt::warning(this, kMessageTitle, error);
        return false;
    }
    m_statusLabel->setText(QStringLiteral("ROI definitions saved to rois.json."));
    log(LogLine::success(
        QStringLiteral("ROI definitions saved: %1")
            .arg(QDir::toNativeSeparators(QDir(m_sessionDirectory).absoluteFilePath(QStringLiteral("rois.json"))))));
    return true;
}

// Each line goes out on two signals, as plain text and with its severity. Connect a receiver to
// one of them, or it gets the line twice.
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
    // The captured PNG may be scaled down from the source image, so the scale is worked out for
    // the width of the shown frame. A result of 0 or less is shown as unavailable.
    const double km = kmPerPixel(metadata, m_frameSize.width());
    m_scaleInfoLabel->setText(km > 0.0
            ? QStringLiteral("Projected scale: %1 km/pixel at the captured PNG resolution.").arg(km, 0, 'f', 1)
            : QStringLiteral("Scale: unavailable."));
}

// ---------------------------------------------------------------------------
// Generation

void RoiVideoDialog::generateVideos()
{
    // The running renderer is found by its object name among the dialog's children, so this name
    // must stay the same as the one given to it further down.
    if (findChild<RoiVideoRenderer *>(QStringLiteral("roiVideoRenderer")))
        return; // one run at a time
    if (m_sessionDirectory.isEmpty() || m_sources.isEmpty()) {
        RoiPrompt::warning(this, kMessageTitle, QStringLiteral("Load a Zel acquisition session first."));
        return;
    }
    m_roiEditor->commitPendingName();
    // The returned indexes refer to the editor's ROI list and go into the job together with that
    // list.
    const QVector<int> selectedRois = m_roiEditor->applyCheckStates();
    if (selectedRois.isEmpty()) {
        RoiPrompt::information(this, kMessageTitle, QStringLiteral("Create and check at least one ROI."));
        return;
    }
    QString error;
    // One writer per session: refused at once, with nothing written, while an acquisition or a
    // resume in another process changes the folder.
    auto lock = std::make_shared<SessionLock>();
    // The lock is shared with the finished handler, which keeps it alive after this function
    // returns; the rendering goes on in the event loop long after that.
    if (!lock->acquire(m_sessionDirectory, QStringLiteral("ROI rendering"), &error)) {
        RoiPrompt::warning(this, kMessageTitle, error);
        return;
    }
    // The ROIs are saved under the lock and before the datasources are checked, so rois.json is up
    // to date even if there turns out to be nothing to render.
    if (!writeRois(&error)) {
        RoiPrompt::warning(this, kMessageTitle, error);
        return;
    }
    const QVector<int> selectedSources
        = Roi::renderableSources(m_sources, m_outputOptions->allSources(), m_sourceCombo->currentIndex());
    if (selectedSources.isEmpty()) {
        RoiPrompt::warning(this, kMessageTitle,
            QStringLiteral("No original PNG frames are available for the selected datasource(s)."));
        return;
    }

    RoiRenderJob job;
    // The job holds its own copies of sources and ROIs. That is why the scale metadata found
    // during the run has to be copied back at the end.
    job.sessionDirectory = m_sessionDirectory;
    job.sources = m_sources;
    job.sourceIndexes = selectedSources;
    job.rois = m_roiEditor->rois();
    job.roiIndexes = selectedRois;
    job.options = m_outputOptions->renderOptions();

    // The renderer works while the event loop runs; the window-modal progress keeps the form still.
    auto *renderer = new RoiVideoRenderer(this);
    renderer->setObjectName(QStringLiteral("roiVideoRenderer"));
    renderer->setJob(job);

    // A range of 0 to 0 would turn the bar into a busy indicator, so a job without steps still
    // gets 0 to 1.
    auto *progress = new QProgressDialog(QStringLiteral("Preparing ROI video frames..."), QStringLiteral("Cancel"), 0,
        std::max(1, renderer->totalSteps()), this);
    progress->setObjectName(QStringLiteral("roiProgressDialog"));
    progress->setWindowTitle(QStringLiteral("Zel - ROI video"));
    progress->setWindowModality(Qt::WindowModal);
    // Without this the dialog would wait for Qt's default delay before showing itself, and the
    // form would stay usable in the meantime.
    progress->setMinimumDuration(0);
    // By default the dialog resets and hides itself at its maximum. Both are turned off so that it
    // stays until the finished handler hides it.
    progress->setAutoClose(false);
    progress->setAutoReset(false);
    progress->setValue(0);

    connect(renderer, &RoiVideoRenderer::progressChanged, progress, &QProgressDialog::setValue);
    connect(renderer, &RoiVideoRenderer::progressLabelChanged, progress, &QProgressDialog::setLabelText);
    connect(progress, &QProgressDialog::canceled, renderer, &RoiVideoRenderer::cancel);
    // The renderer's lines come without a severity yet: information, whatever their words.
    connect(renderer, &RoiVideoRenderer::logMessage, this, [this](const QString &text) { log(LogLine::info(text)); });
    connect(renderer, &RoiVideoRenderer::scaleLookupStarted, this, [this](const QString &nickname) {
        m_statusLabel->setText(QStringLiteral("Looking up scale metadata for %1...").arg(nickname));
    });
    // Runs once the renderer has ended, whatever the outcome. The lock is released first because
    // the prompts below wait for the user, and the session would stay blocked until they were
    // closed.
    connect(renderer, &RoiVideoRenderer::finished, this,
        [this, renderer, progress, lock](RoiVideoRenderer::Outcome outcome) {
            lock->release(); // the videos are written: the session is free for the next writer
            // Lookups made during the run serve the rest of this dialog's life.
            const QVector<SessionSource> &rendered = renderer->job().sources;
            // The job's list was copied from m_sources, so equal indexes mean the same datasource;
            // the double bound guards against lists of different length.
            for (int i = 0; i < m_sources.size() && i < rendered.size(); ++i)
                m_sources[i].scaleMetadata = rendered.at(i).scaleMetadata;
            // The results are copied out before the renderer is handed to deleteLater, because the
            // messages below still need them.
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
    // Starting comes last, after the signals are connected, so that no progress, log line or early
    // finish is missed.
    renderer->start();
}
