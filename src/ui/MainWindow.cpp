/*
 * Connects the form to the catalogue client, the acquisition engine and the helpers for sessions,
 * combined videos and solar events, and keeps the state they share. A session goes from
 * startAcquisition, which copies the form into settings, through the engine's signals for log,
 * progress, timing and preview, to onAcquisitionFinished, which unlocks the form. The source tree
 * is filled from the cached catalogue or a download, and buildSourceTree carries the checked
 * sources over. Settings are loaded before the first tree is built, because they hold the
 * selection it restores.
 */
#include "ui/MainWindow.h"

#include "acquisition/AcquisitionController.h"
#include "acquisition/AcquisitionSettings.h"
#include "acquisition/PlanEstimate.h"
#include "acquisition/SessionResume.h"
#include "app/LogLine.h"
#include "app/RuntimeSettings.h"
#include "app/SafeWrite.h"
#include "app/ValueLimits.h"
#include "app/WindowFit.h"
#include "catalog/CatalogWalk.h"
#include "catalog/DatasourceDetails.h"
#include "client/HelioviewerClient.h"
#include "roi/RoiVideoDialog.h"
#include "roi/VideoOptionsWidget.h"
#include "ui/AcquisitionEstimate.h"
#include "ui/BoundedSpinBox.h"
#include "ui/CatalogFailure.h"
#include "ui/CatalogTree.h"
#include "ui/CombinedVideoActions.h"
#include "ui/CombinedVideoBox.h"
#include "ui/DialogRunner.h"
#include "ui/FileDialog.h"
#include "ui/FramePreview.h"
#include "ui/LicenseDialog.h"
#include "ui/LogView.h"
#include "ui/MainWindowUi.h"
#include "ui/MessageBox.h"
#include "ui/OutputFolderField.h"
#include "ui/SessionActions.h"
#include "ui/SessionProgressView.h"
#include "ui/SolarEventsActions.h"
#include "ui/VideoFinder.h"
#include "ui/WindowSettings.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDesktopServices>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QJsonDocument>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QSaveFile>
#include <QScreen>
#include <QScrollArea>
#include <QShowEvent>
#include <QSpinBox>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTextBrowser>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <QVariant>
#include <QWindow>

namespace {

// For text shown or logged only; the calls that open files get the path with Qt's forward slashes.
QString nativePath(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

} // namespace

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
    , form(std::make_unique<MainWindowUi>())
{
    catalogClient = new HelioviewerClient(this);
    engine = new AcquisitionController(this);
    // A negative id means that no leaf was current; buildSourceTree tests for it.
    pendingCurrentId = -1;

    // Comes before the helpers below, which are handed the log, the menus and the layout that it
    // creates.
    form->setupUi(this);
    // The helper gets a callback instead of a path because the output folder can change while the
    // window is open; each call reads the present setting.
    sessionActions = new SessionActions(
        engine, form->log, [this] { return outputRoot(); }, this);
    sessionActions->addToMenu(form->menuFile, form->actionCreateRoiVideo);
    combinedVideos = new CombinedVideoActions([this] { return outputRoot(); }, this);
    form->verticalLayout->addWidget(combinedVideos->optionsBox());
    combinedVideos->addToMenu(form->menuTools);
    connect(combinedVideos, &CombinedVideoActions::logLine, this, &MainWindow::appendLog);
    solarEvents = new SolarEventsActions(
        this,
        [this] {
            return qMakePair(
                form->startEdit->dateTime().toTimeSpec(Qt::UTC), form->endEdit->dateTime().toTimeSpec(Qt::UTC));
        },
        this);
    form->verticalLayout->addWidget(solarEvents->optionWidget());
    solarEvents->addToMenu(form->menuTools);
    connect(solarEvents, &SolarEventsActions::logLine, this, &MainWindow::appendLog);
    connect(
        solarEvents, &SolarEventsActions::intervalChosen, this, [this](const QDateTime &start, const QDateTime &end) {
            // Each call that changes its field runs onIntervalChanged, so for a moment the new
            // start stands beside the old end. The estimate must therefore cope with a start that
            // lies after the end.
            form->startEdit->setDateTime(start.toTimeSpec(form->startEdit->timeSpec()));
            form->endEdit->setDateTime(end.toTimeSpec(form->endEdit->timeSpec()));
        });

    form->sourcesTree->header()->setStretchLastSection(true);
    form->catalogSplitter->setStretchFactor(0, 2);
    form->catalogSplitter->setStretchFactor(1, 1);
    // The same two to one as the stretch factors above, so the first sizes and the sharing of
    // extra space agree.
    form->catalogSplitter->setSizes({ 700, 350 });

    // The fields count in UTC before loadSettings fills them. Readers that convert to UTC then get
    // the same clock time as the one shown.
    form->startEdit->setTimeSpec(Qt::UTC);
    form->endEdit->setTimeSpec(Qt::UTC);

    form->outputFolderField->showFolder(outputRoot());
    showOutputRoot();

    connectWidgets();
    statusBar()->showMessage(tr("Ready"));
    // The form's own signals are already connected here, so restored values run through the same
    // slots as typed ones.
    loadSettings();
    // Comes before the catalogue request below, whose answer would otherwise reach no slot. The
    // toggle of createVideosCheck is connected here too, after the settings were restored, which
    // is why the next line brings the dependent box up to date by hand.
    connectWorkers();
    updateOriginalsOnlyCheck();

    // The network is asked only when no usable cache exists. By now loadSettings has left the
    // remembered ids in the pending members, from which the first tree takes its check marks.
    if (!loadCachedCatalog())
        refreshSources();
    sessionActions->noteResumableSession();
}

// Defined where MainWindowUi is a complete type, which the unique_ptr needs in order to delete it.
MainWindow::~MainWindow() = default;

void MainWindow::connectWidgets()
{
    connect(form->refreshButton, &QPushButton::clicked, this, &MainWindow::refreshSources);
    connect(form->aiaButton, &QPushButton::clicked, this, &MainWindow::selectAiaBands);
    connect(form->clearButton, &QPushButton::clicked, this, &MainWindow::clearSelection);
    connect(form->sourcesTree, &QTreeWidget::currentItemChanged, this, &MainWindow::onSourceCurrentChanged);
    connect(form->actionStartAcquisition, &QAction::triggered, this, &MainWindow::startAcquisition);
    connect(form->actionStopAcquisition, &QAction::triggered, this, &MainWindow::stopAcquisition);
    connect(form->actionOpenOutputFolder, &QAction::triggered, this, &MainWindow::openOutputFolder);
    connect(form->actionPlayLatestVideo, &QAction::triggered, this, &MainWindow::playLatestVideo);
    connect(form->actionPlaySelectedVideo, &QAction::triggered, this, &MainWindow::selectAndPlayVideo);
    connect(form->actionCreateRoiVideo, &QAction::triggered, this, &MainWindow::createRoiVideo);
    // Goes through closeEvent, so leaving by the menu asks the same question about a running
    // session as closing the window does.
    connect(form->actionExit, &QAction::triggered, this, &MainWindow::close);
    connect(form->actionRefreshCatalog, &QAction::triggered, this, &MainWindow::refreshSources);
    connect(form->actionHelpZel, &QAction::triggered, this, &MainWindow::showHelp);
    connect(form->actionLicense, &QAction::triggered, this, &MainWindow::showLicense);
    connect(form->startEdit, &QDateTimeEdit::dateTimeChanged, this, &MainWindow::onIntervalChanged);
    connect(form->endEdit, &QDateTimeEdit::dateTimeChanged, this, &MainWindow::onIntervalChanged);
    connect(form->cadenceSpin, qOverload<int>(&QSpinBox::valueChanged), this, &MainWindow::onIntervalChanged);
    connect(form->cadenceSpin, &BoundedSpinBox::outOfRange, this, &MainWindow::onCadenceRefused);
    // A refused number leaves the spin box's value as it was and raises no change, so the note
    // stays until the cadence really changes.
    connect(form->cadenceSpin, qOverload<int>(&QSpinBox::valueChanged), form->cadenceNoteLabel, &QLabel::hide);
    connect(form->outputFolderField, &OutputFolderField::folderChanged, this, &MainWindow::onOutputFolderChanged);
    connect(form->fpsSpin, qOverload<int>(&QSpinBox::valueChanged), this, &MainWindow::updateEstimate);
    // The second estimate line follows the checked leaves and the width as well.
    connect(form->widthSpin, qOverload<int>(&QSpinBox::valueChanged), this, &MainWindow::updateEstimate);
    connect(form->sourcesTree, &QTreeWidget::itemChanged, this, &MainWindow::updateEstimate);
}

void MainWindow::connectWorkers()
{
    connect(catalogClient, &HelioviewerClient::catalogReceived, this, &MainWindow::onCatalogReceived);
    // The typed report comes first; the advice of the plain one that follows depends on its kind.
    connect(catalogClient, &HelioviewerClient::requestFailed, this,
        [this](const RequestError &error) { catalogFailureKind = error.kind; });
    connect(catalogClient, &HelioviewerClient::requestError, this, &MainWindow::onCatalogError);
    // The client reports only its curl command lines so far; they are tool output.
    connect(catalogClient, &HelioviewerClient::logMessage, this,
        [this](const QString &text) { appendLog(LogLine::tool(text)); });
    connect(engine, &AcquisitionController::logLine, this, &MainWindow::appendLog);
    connect(engine, &AcquisitionController::progressChanged, this, &MainWindow::onProgressChanged);
    connect(engine, &AcquisitionController::stateChanged, form->stateLabel, &QLabel::setText);
    connect(engine, &AcquisitionController::stateChanged, this, &MainWindow::onStateChanged);
    connect(engine, &AcquisitionController::sourceTimingAnalyzed, this, &MainWindow::onSourceTimingAnalyzed);
    connect(engine, &AcquisitionController::previewReady, this, &MainWindow::onPreviewReady);
    connect(engine, &AcquisitionController::progressUpdated, form->progressView, &SessionProgressView::showProgress);
    connect(engine, &AcquisitionController::finished, this, &MainWindow::onAcquisitionFinished);
    connect(form->createVideosCheck, &QCheckBox::toggled, this, &MainWindow::updateOriginalsOnlyCheck);
    connect(form->keepJp2Check, &QCheckBox::toggled, this, &MainWindow::updateEstimate);
    connect(sessionActions, &SessionActions::logLine, this, &MainWindow::appendLog);
    connect(sessionActions, &SessionActions::resumed, this, &MainWindow::onSessionResumed);
    connect(sessionActions, &SessionActions::openFolderRequested, this, &MainWindow::openWithDesktop);
    connect(sessionActions, &SessionActions::playVideoRequested, this, &MainWindow::playVideo);
    connect(sessionActions, &SessionActions::roiToolRequested, this, &MainWindow::openRoiTool);
}

// ---------------------------------------------------------------------------------------------------------------
// Window events and persisted state

void MainWindow::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    // Scaled again from the kept full-size pixmap, not from the one on the label, so shrinking and
    // then enlarging the window loses no detail.
    updatePreviewPixmap();
}

void MainWindow::showEvent(QShowEvent *event)
{
    // Spontaneous show events come from the window system, for instance when a minimised window
    // returns. Only the first show made by the program itself fits the window, so a size the user
    // has set since is left alone.
    if (!shownOnce && !event->spontaneous()) {
        shownOnce = true;
        form->fitScrollAreaWidths();
        fitFirstShowToScreen();
    }
    QMainWindow::showEvent(event);
}

// The built-in first size must not push the log and the status off a small screen (a restored geometry
// is already fitted by Qt); the settings dock gets the height its tabs ask for, the details the rest.
void MainWindow::fitFirstShowToScreen()
{
    if (geometryRestored)
        return;
    // No screen is found when the centre of the window lies outside all of them; the window's own
    // screen and then the primary one take its place.
    QScreen *screen = QGuiApplication::screenAt(geometry().center());
    if (!screen)
        screen
            = windowHandle() && windowHandle()->screen() ? windowHandle()->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // The frame is the distance between the two rectangles on each side: an inner top of 130 under
    // an outer top of 100 gives a top margin of 30.
    const QRect inner = geometry();
    const QRect outer = frameGeometry();
    QMargins frame(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
        outer.bottom() - inner.bottom());
    // Before the window is mapped its frame is unknown; leave room for a title bar.
    if (frame.isNull())
        frame.setTop(style()->pixelMetric(QStyle::PM_TitleBarHeight) + 8);
    // Without a remembered place the window opens in the middle of the screen, not in its corner.
    const QRect fitted = centreWindowOnScreen(geometry(), screen->availableGeometry(), frame);
    if (fitted != geometry())
        setGeometry(fitted);
    // A zero timer runs the slot once control is back in the event loop, after the show and its
    // layout. Restored dock sizes are the user's and are not replaced.
    if (!windowStateRestored)
        QTimer::singleShot(0, this, &MainWindow::sizeDocksToScreen);
}

// Docks take their sizes only once the window has its final geometry.
void MainWindow::sizeDocksToScreen()
{
    // The log gets 28 percent of the window height, but never less than its minimum: 280 of 1000
    // pixels.
    const int logHeight = qMax(form->logWidget->minimumSizeHint().height(), height() * 28 / 100);
    resizeDocks({ form->logWidget }, { logHeight }, Qt::Vertical);
    // The settings dock asks for its tabs' full height plus its own title and margins.
    const QWidget *tabs = form->dockWidgetContents_4;
    // What the dock needs besides the visible part of the tabs: a dock 430 high around a viewport
    // of 400 gives 30.
    const int chrome = form->dockWidget->height() - form->settingsScrollArea->viewport()->height();
    const int wanted = qMax(tabs->sizeHint().height(), tabs->minimumSizeHint().height()) + chrome + 4;
    const int rightColumn = form->infoDockWidget->height() + form->dockWidget->height();
    // The settings dock takes two thirds of the column at most, so that the details stay readable.
    // In a column of 900 a wish for 700 is cut to 600 and leaves 300; a wish for 500 is granted
    // and leaves 400.
    const int settingsHeight = qMin(wanted, rightColumn * 2 / 3);
    resizeDocks(
        { form->infoDockWidget, form->dockWidget }, { rightColumn - settingsHeight, settingsHeight }, Qt::Vertical);
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // No is the default button, so pressing Enter by accident keeps both the session and the
    // window.
    if (engine->isRunning()) {
        if (MessageBox::question(this, QStringLiteral("Zel"),
                QStringLiteral("An acquisition is running: stop it and quit?"), QMessageBox::Yes | QMessageBox::No,
                QMessageBox::No)
            != QMessageBox::Yes) {
            event->ignore();
            return;
        }
        // Stopped as the Stop button does: the records are written and the session can be resumed.
        quitting = true;
        // The quitting flag has to be set before this call: if finished is emitted inside it,
        // onAcquisitionFinished must already know not to open a report over a closing window.
        engine->stop();
    }
    saveSettings();
    QMainWindow::closeEvent(event);
}

void MainWindow::loadSettings()
{
    const WindowSettings::Restored restored = WindowSettings::load(*form, this);
    // A restored value equal to the one already shown raises no change signal, so the estimate is
    // computed here in any case.
    updateEstimate();
    geometryRestored = restored.geometry;
    windowStateRestored = restored.windowState;
    // The tree is still empty at this point; the ids wait here until buildSourceTree has leaves to
    // check.
    pendingSelectedIds = restored.selectedIds;
    pendingCurrentId = restored.currentId;
}

void MainWindow::saveSettings()
{
    WindowSettings::save(*form, this, selectedSourceIds());
}

// The status box and the Open action name the output root the next session goes to.
void MainWindow::showOutputRoot()
{
    // One arg call with three texts fills all places in a single pass. Chained calls would take a
    // "%2" or "%3" inside a path for a place still to be filled.
    form->pathsLabel->setText(QStringLiteral("curl: %1    |    ffmpeg: %2    |    output: %3")
                                  .arg(nativePath(curlPath()), nativePath(ffmpegPath()), nativePath(outputRoot())));
    form->actionOpenOutputFolder->setText(OutputFolderField::openActionText(outputRoot(), applicationDirectory()));
}

void MainWindow::onOutputFolderChanged(const QString &absolutePath)
{
    // Reads the setting again and does not use absolutePath, so the field has to store the folder
    // before it emits folderChanged.
    showOutputRoot();
    appendLog(LogLine::info(QStringLiteral("Output folder: %1 (paths/output in %2).")
                                .arg(nativePath(absolutePath), nativePath(settingsFilePath()))));
}

// The typed number is wider than the spin box's int, so an entry far beyond the range can still be
// quoted as typed. The spin box already holds the kept value when this runs.
void MainWindow::onCadenceRefused(qlonglong typed)
{
    const QString text = QStringLiteral("Cadence %1 s refused: it must be %2 to %3 s; %4 s kept.")
                             .arg(typed)
                             .arg(form->cadenceSpin->minimum())
                             .arg(form->cadenceSpin->maximum())
                             .arg(form->cadenceSpin->value());
    form->cadenceNoteLabel->setText(text);
    form->cadenceNoteLabel->show();
    statusBar()->showMessage(text, 10000);
}

QString MainWindow::outputRoot() const
{
    // Read from the settings at each call, never stored here. A relative path is resolved against
    // the current directory of the process, and the folder need not exist.
    return QDir(outputPath()).absolutePath();
}

// ---------------------------------------------------------------------------------------------------------------
// Catalog tree

void MainWindow::refreshSources()
{
    // One request at a time, and none during a session: its answer would rebuild the tree, in
    // which onSourceTimingAnalyzed looks up the session's leaves.
    if (catalogClient->isBusy() || engine->isRunning())
        return;
    appendLog(LogLine::info(QStringLiteral("Refreshing Helioviewer datasource catalog...")));
    // Enabled again by onCatalogReceived or onCatalogError, whichever answers the request.
    form->refreshButton->setEnabled(false);
    catalogClient->getDataSources();
}

void MainWindow::onCatalogReceived(const QJsonObject &catalog)
{
    form->refreshButton->setEnabled(true);
    // The tree is built before the cache is written, so a failed write costs only the cache and
    // this run still has its catalogue.
    buildSourceTree(catalog);

    // Written through a temporary file: a cut-off write must not replace a good cache with half a catalog.
    if (writeFileAtomically(catalogPath(), QJsonDocument(catalog).toJson(QJsonDocument::Indented))) {
        appendLog(LogLine::success(QStringLiteral("Helioviewer datasource catalog updated.")));
        return;
    }
    appendLog(LogLine::warning(QStringLiteral("WARNING: unable to save catalog cache in ./sys.")));
}

void MainWindow::onCatalogError(const QString &operation, const QString &message)
{
    form->refreshButton->setEnabled(true);
    const std::optional<RequestError::Kind> kind = catalogFailureKind;
    // Taken once and cleared, so that a later error without a typed report does not get the advice
    // meant for this one.
    catalogFailureKind.reset();
    // curl's retry warnings announce the error the last line states: it is said once.
    const QString error = lastErrorLine(message);
    appendLog(LogLine::error(QStringLiteral("ERROR %1: %2").arg(operation, error)));
    const bool haveCatalog = form->sourcesTree->topLevelItemCount() > 0;
    const QString advice = catalogFailureAdvice(kind, haveCatalog, apiBaseUrl(), curlPath());
    QString text = QStringLiteral("%1 failed:\n%2").arg(operation, error);
    if (!advice.isEmpty()) {
        appendLog(LogLine::info(advice));
        text += QStringLiteral("\n\n") + advice;
    }
    // Without a catalog the window is empty: the details pane says why, right under its title.
    if (!haveCatalog && !advice.isEmpty()) {
        QString html = catalogHelpHtml();
        // The closing tag is 5 characters long, so the title position plus 5 lies right behind it.
        // Without a title indexOf gives -1 and the advice goes to the very start. It is escaped
        // because it is plain text going into HTML.
        const int title = html.indexOf(QLatin1String("</h3>"));
        html.insert(title < 0 ? 0 : title + 5, QStringLiteral("<p><b>%1</b></p>").arg(advice.toHtmlEscaped()));
        form->catalogInfo->setHtml(html);
    }
    // The box comes last because it waits for the user; the log and the details pane already tell
    // of the failure behind it.
    MessageBox::warning(this, QStringLiteral("Helioviewer"), text);
}

// A missing file, broken JSON and an unusable catalogue all end in a plain false without a log
// line; the constructor then asks the service instead.
bool MainWindow::loadCachedCatalog()
{
    const QString path = catalogPath();
    QFile cache(path);
    if (!cache.open(QIODevice::ReadOnly))
        return false;
    const QJsonDocument document = QJsonDocument::fromJson(cache.readAll());
    if (!document.isObject() || !isUsableCatalog(document.object()))
        return false;
    buildSourceTree(document.object());
    appendLog(LogLine::info(QStringLiteral("Loaded cached catalog: %1").arg(nativePath(path))));
    return true;
}

void MainWindow::buildSourceTree(const QJsonObject &catalog)
{
    // On a rebuild the check marks on screen replace the pending ids, and they must be read before
    // populate replaces the items. On the first build the tree is empty and the ids from the
    // settings stand.
    if (form->sourcesTree->topLevelItemCount() > 0) {
        pendingSelectedIds.clear();
        const QList<SelectedSource> checked = checkedSources();
        for (const SelectedSource &source : checked)
            pendingSelectedIds.insert(source.sourceId);
        pendingCurrentId = CatalogTree::currentLeafId(form->sourcesTree);
    }
    CatalogTree::populate(form->sourcesTree, catalog);
    // With nothing checked and no current leaf remembered, the new tree stays as populate left it.
    if (pendingSelectedIds.isEmpty() && pendingCurrentId < 0)
        return;
    CatalogTree::restoreSelection(form->sourcesTree, pendingSelectedIds, pendingCurrentId);
}

void MainWindow::addCatalogNode(
    QTreeWidgetItem *parent, const QString &key, const QJsonObject &object, const QString &path)
{
    CatalogTree::addCatalogNode(form->sourcesTree, parent, key, object, path);
}

// Built anew from the check marks at each call and reduced to id, nickname and path. Saving,
// estimating and starting all read the selection this way, so none of them works from an old copy.
QList<SelectedSource> MainWindow::checkedSources() const
{
    QList<SelectedSource> sources;
    const QList<DatasourceInfo> leaves = CatalogTree::checkedLeaves(form->sourcesTree);
    for (const DatasourceInfo &leaf : leaves) {
        SelectedSource source;
        source.sourceId = leaf.sourceId;
        source.nickname = leaf.nickname;
        source.path = leaf.path;
        sources.append(source);
    }
    return sources;
}

QStringList MainWindow::selectedSourceIds() const
{
    QStringList ids;
    const QList<SelectedSource> sources = checkedSources();
    for (const SelectedSource &source : sources)
        ids.append(QString::number(source.sourceId));
    return ids;
}

QTreeWidgetItem *MainWindow::findSourceItem(int sourceId) const
{
    return CatalogTree::findSourceItem(form->sourcesTree, sourceId);
}

void MainWindow::selectAiaBands()
{
    const QList<QTreeWidgetItem *> bands = CatalogTree::selectAiaBands(form->sourcesTree);
    // An empty result means the catalogue has no such band. The return also protects first()
    // below, which must not be called on an empty list.
    if (bands.isEmpty()) {
        appendLog(LogLine::warning(QStringLiteral("WARNING: the catalog holds no SDO/AIA band to select.")));
        return;
    }
    // The checked bands are shown: their branches open, the observatory node at the top of the view.
    QTreeWidgetItem *top = bands.first();
    for (QTreeWidgetItem *band : bands) {
        for (QTreeWidgetItem *node = band->parent(); node; node = node->parent())
            node->setExpanded(true);
    }
    // Climbs from the first band to its root. The branches are opened before the scroll, because
    // opening them moves the rows in the view.
    while (top->parent())
        top = top->parent();
    form->sourcesTree->scrollToItem(top, QAbstractItemView::PositionAtTop);
    appendLog(LogLine::info(QStringLiteral("Selected %1 SDO/AIA band(s).").arg(bands.size())));
}

void MainWindow::clearSelection()
{
    CatalogTree::uncheckAll(form->sourcesTree);
}

// ---------------------------------------------------------------------------------------------------------------
// Details panel

void MainWindow::onSourceCurrentChanged(QTreeWidgetItem *current, QTreeWidgetItem *previous)
{
    Q_UNUSED(previous)
    if (!form->catalogInfo)
        return;
    // Nothing may be selected, and a branch has no datasource of its own; both get the general
    // help, and the leaf's data is read only after this test.
    if (!CatalogTree::isLeaf(current)) {
        form->catalogInfo->setHtml(catalogHelpHtml());
        return;
    }
    const DatasourceInfo info = CatalogTree::leafInfo(current);
    // The text depends on the interval and the cadence as well as on the leaf, which is why
    // onIntervalChanged calls this slot again for the unchanged item.
    form->catalogInfo->setHtml(
        datasourceDetailsHtml(info.sourceId, info.nickname, info.path, info.leaf, CatalogTree::timing(current),
            form->startEdit->dateTime(), form->endEdit->dateTime(), form->cadenceSpin->value()));
}

void MainWindow::onSourceTimingAnalyzed(
    int sourceId, int uniqueFrames, int medianSeconds, int minSeconds, int maxSeconds)
{
    QTreeWidgetItem *leaf = findSourceItem(sourceId);
    // The timing of a source that is not in the tree is dropped.
    if (!leaf)
        return;
    CatalogTree::setTiming(leaf, uniqueFrames, medianSeconds, minSeconds, maxSeconds);
    // The details pane shows only the current leaf, so timings for the other leaves are stored in
    // the tree without redrawing it.
    if (leaf == form->sourcesTree->currentItem())
        onSourceCurrentChanged(leaf, nullptr);
}

void MainWindow::resetSourceTiming()
{
    CatalogTree::resetTiming(form->sourcesTree);
}

void MainWindow::onIntervalChanged()
{
    // Timings measured for the old interval say nothing about the new one. They are cleared first,
    // so that the details drawn next no longer show them.
    resetSourceTiming();
    onSourceCurrentChanged(form->sourcesTree->currentItem(), nullptr);
    updateEstimate();
}

// ---------------------------------------------------------------------------------------------------------------
// Acquisition control

void MainWindow::startAcquisition()
{
    AcquisitionSettings settings;
    settings.startUtc = form->startEdit->dateTime().toTimeSpec(Qt::UTC);
    settings.endUtc = form->endEdit->dateTime().toTimeSpec(Qt::UTC);
    settings.cadenceSeconds = form->cadenceSpin->value();
    settings.maxTimeErrorSeconds = form->timeErrorSpin->value();
    settings.useSourceTimingProfiles = form->sourceTimingProfilesCheck->isChecked();
    settings.imageWidth = form->widthSpin->value();
    settings.videoFps = form->fpsSpin->value();
    settings.videoCrf = form->crfSpin->value();
    settings.keepFrames = form->keepFramesCheck->isChecked();
    settings.sourceOverlay = form->sourceOverlayCheck->isChecked();
    settings.scaleOverlay = form->scaleOverlayCheck->isChecked();
    settings.createVideos = form->createVideosCheck->isChecked();
    // The box keeps its check mark while it is disabled, so the mark alone is not enough: with
    // videos on, this is false whatever the box shows.
    settings.originalsOnly = !settings.createVideos && form->originalsOnlyCheck->isChecked();
    settings.keepJp2 = form->keepJp2Check->isChecked();
    settings.videoFormat = form->outputBox->format();
    settings.gifMaxWidth = form->gifWidthSpin->value();
    settings.differenceVideo = form->outputBox->difference();
    settings.differenceStep = form->differenceStepSpin->value();
    settings.differenceLagSeconds = form->outputBox->differenceLagSpin()->value();
    settings.rotationLaw = form->outputBox->rotationLaw();
    settings.sources = checkedSources();

    // Without stored frames and without videos the session would leave no pictures behind, so it
    // is turned down before any question is asked.
    if (!settings.keepFrames && !settings.createVideos) {
        MessageBox::warning(this, QStringLiteral("Zel"), QStringLiteral("Enable PNG frame storage or MP4 creation."));
        return;
    }
    const QString combinedRefusal = combinedVideos->refusal(settings);
    if (!combinedRefusal.isEmpty()) {
        MessageBox::warning(this, QStringLiteral("Zel"), combinedRefusal);
        return;
    }

    // A plan of many lookups runs for days and fills disks: the user sees the figures first.
    const PlanEstimate estimate = PlanEstimate::forSettings(settings);
    // A plan above the maximum is not put to the user here; it goes on to the engine's start, and
    // an error from there is shown below. For the others No is the default answer.
    if (estimate.needsConfirmation() && !estimate.exceedsMaximum()
        && MessageBox::question(this, QStringLiteral("Zel"),
               estimate.confirmationText() + QStringLiteral("\n\nStart this acquisition?"),
               QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
            != QMessageBox::Yes)
        return;

    // Reached only when none of the checks above ended the start, so an attempt given up there
    // leaves the stored settings untouched.
    saveSettings();
    settings.markEvents = solarEvents->markEvents();
    if (settings.markEvents)
        settings.eventRecord = solarEvents->recordFor(settings.startUtc, settings.endUtc);

    // Everything the engine logs from here on belongs to the new session.
    form->log->beginSession();
    QString error;
    if (!engine->start(settings, &error)) {
        // The lines of the last session survive a failed start. Only after the engine has accepted
        // does keepOnlySession drop them.
        form->log->forgetSession();
        MessageBox::warning(this, QStringLiteral("Zel"), error);
        return;
    }

    form->log->keepOnlySession();
    updateLogTitle();

    // The kept pixmap is emptied along with the label; otherwise the next resize would draw the
    // last session's frame over the waiting text.
    previewPixmap = QPixmap();
    form->previewLabel->setPixmap(QPixmap());
    form->previewLabel->setText(QStringLiteral("Waiting for the first accepted frame..."));
    form->previewMeta->setText(QStringLiteral("Actual UTC timestamp will appear on the downloaded frame preview."));

    appendLog(LogLine::info(QStringLiteral("Acquisition started.")));
    // A session whose every request failed at once has already finished inside start.
    if (engine->isRunning()) {
        // Comes before showRunningStatus, which stays silent until the Stop action is enabled.
        setRunning(true);
        // Started only for a session that is still running; onAcquisitionFinished takes the pace
        // from it.
        sessionClock.start();
        showRunningStatus();
    }
}

void MainWindow::stopAcquisition()
{
    // The form is not unlocked here. That is left to the finished signal, so it stays locked for
    // as long as the engine still has work to end.
    engine->stop();
}

// The videos are encoded from the timestamped copies, so they can be skipped only without videos.
void MainWindow::updateOriginalsOnlyCheck()
{
    // The enabled state of createVideosCheck counts too: a running session disables that box, and
    // this one must be locked with it even when videos are off.
    form->originalsOnlyCheck->setEnabled(form->createVideosCheck->isEnabled() && !form->createVideosCheck->isChecked());
}

void MainWindow::setRunning(bool running)
{
    const QList<QWidget *> widgets = {
        form->sourcesTree,
        form->refreshButton,
        form->aiaButton,
        form->clearButton,
        form->startEdit,
        form->endEdit,
        form->cadenceSpin,
        form->timeErrorSpin,
        form->sourceTimingProfilesCheck,
        form->widthSpin,
        form->keepFramesCheck,
        form->createVideosCheck,
        form->keepJp2Check,
        form->outputFolderField,
    };
    for (QWidget *widget : widgets)
        widget->setEnabled(!running);
    form->outputBox->setOptionsEnabled(!running);
    // Has to follow the loop, because it reads whether createVideosCheck is enabled; called
    // earlier it would act on the state before the switch.
    updateOriginalsOnlyCheck();
    form->actionCreateRoiVideo->setEnabled(!running);
    sessionActions->setRunning(running);
    combinedVideos->setRunning(running);
    solarEvents->setRunning(running);
    combinedVideos->optionsBox()->setEnabled(!running);
    form->actionStartAcquisition->setEnabled(!running);
    // Besides serving the menu, this state tells showRunningStatus whether the window has entered
    // its running mode.
    form->actionStopAcquisition->setEnabled(running);
}

void MainWindow::onProgressChanged(int value, int maximum)
{
    // Qt shows a range of 0 to 0 as a busy indicator, so the maximum is at least 1. The range is
    // set first because setValue ignores a number outside the present one.
    form->progress->setRange(0, qMax(maximum, 1));
    form->progress->setValue(value);
    showRunningStatus();
}

void MainWindow::onStateChanged(const QString &text)
{
    // Kept because a progress step rewrites the whole status line and brings no state text of its
    // own.
    lastStateText = text;
    showRunningStatus();
}

// While a session runs the status bar says what it does; the form is locked, so this is where one looks.
void MainWindow::showRunningStatus()
{
    // The engine can already report from inside start, before setRunning(true). Until Stop is
    // enabled the status bar is left alone, since the start may still be refused.
    if (!engine->isRunning() || !form->actionStopAcquisition->isEnabled())
        return;
    statusBar()->showMessage(QStringLiteral("Acquisition running: %1  |  %2 / %3 steps")
                                 .arg(lastStateText.isEmpty() ? QStringLiteral("starting") : lastStateText)
                                 .arg(form->progress->value())
                                 .arg(form->progress->maximum()));
}

void MainWindow::onAcquisitionFinished(bool canceled, const QString &sessionDirectory)
{
    // With Stop disabled first, a late progress or state signal can no longer write over the
    // "Ready" message set next.
    setRunning(false);
    statusBar()->showMessage(canceled ? QStringLiteral("Ready  |  last session canceled")
                                      : QStringLiteral("Ready  |  last session completed"));
    // The pace of this session predicts the next one better than any default.
    if (sessionClock.isValid() && form->progress->value() > 0) {
        // 600000 ms over 300 steps give 600 / 300 = 2 seconds a step. The test above keeps out a
        // division by zero and a session for which the clock was never started.
        const double secondsPerStep = sessionClock.elapsed() / 1000.0 / form->progress->value();
        // Cleared once used, so that a later session ending inside start, which does not start the
        // clock, is not measured from this one's beginning.
        sessionClock.invalidate();
        if (secondsPerStep > 0.0) {
            // One progress step counts as one lookup here. The figure is stored first, because
            // updateEstimate reads it back from the settings.
            WindowSettings::setSecondsPerLookup(secondsPerStep);
            updateEstimate();
        }
    }
    appendLog(LogLine::info(QStringLiteral("Output: %1").arg(nativePath(sessionDirectory))));
    if (quitting)
        return; // the window is closing: no report to show
    // The form is unlocked by now, and the report is asked for before the combined videos get
    // their turn. They also receive the canceled flag, as this slot runs for stopped sessions too.
    sessionActions->showReportFor(sessionDirectory);
    combinedVideos->sessionFinished(sessionDirectory, canceled);
}

void MainWindow::updateEstimate()
{
    if (!form->estimateLabel || !form->startEdit || !form->endEdit || !form->cadenceSpin || !form->fpsSpin)
        return;
    const QDateTime start = form->startEdit->dateTime().toTimeSpec(Qt::UTC);
    const QDateTime end = form->endEdit->dateTime().toTimeSpec(Qt::UTC);
    const QString nominal = acquisitionEstimateText(start, end, form->cadenceSpin->value(), form->fpsSpin->value());
    const qint64 frames = nominalFrameCount(start, end, form->cadenceSpin->value());
    // Zero or less means that no session has been measured yet; the default pace is used then, and
    // the tooltip is told which of the two it describes.
    const double measured = WindowSettings::secondsPerLookup();
    const double secondsPerLookup = measured > 0.0 ? measured : PlanEstimate::defaultSecondsPerLookup;
    const int width = form->widthSpin ? form->widthSpin->value() : 0;
    const bool jp2 = form->keepJp2Check && form->keepJp2Check->isChecked();
    // A negative count or a frame rate below 1 gives no scale to work out, so only the first line
    // is shown.
    if (frames < 0 || form->fpsSpin->value() < 1 || !form->sourcesTree) {
        form->estimateLabel->setText(nominal);
    } else {
        // The first line covers one source; the second multiplies up with the number of checked
        // sources and also takes in the width, the pace and the kept JP2 files.
        form->estimateLabel->setText(nominal + QLatin1Char('\n')
            + acquisitionScaleText(checkedSources().size(), frames, width, secondsPerLookup, jp2));
    }
    form->estimateLabel->setToolTip(acquisitionEstimateToolTip(width, secondsPerLookup, measured > 0.0, jp2));
}

// ---------------------------------------------------------------------------------------------------------------
// Log panel

void MainWindow::reportStartupProblem(const QString &text)
{
    // What start-up could not do to sys/zel.ini: the settings may not be used as written.
    if (!text.isEmpty())
        appendLog(LogLine::error(text));
}

// Logged as information, so unlike a start-up problem it does not raise the error count in the log
// title.
void MainWindow::reportStartupNote(const QString &text)
{
    if (!text.isEmpty())
        appendLog(LogLine::info(text));
}

void MainWindow::appendLog(const LogLine &line)
{
    if (!form->log)
        return;
    // The connected logLine signals all end in this method, which keeps the counts in the dock
    // title in step with the lines.
    form->log->appendLine(line);
    updateLogTitle();
}

void MainWindow::updateLogTitle()
{
    if (!form->logWidget || !form->log)
        return;
    form->logWidget->setWindowTitle(
        QStringLiteral("Log  -  ERR %1 / WARN %2").arg(form->log->errorCount()).arg(form->log->warningCount()));
}

// ---------------------------------------------------------------------------------------------------------------
// Frame preview

void MainWindow::onPreviewReady(const QString &sourceName, const QString &imageFile, const QDateTime &requestedUtc,
    const QDateTime &actualUtc, qlonglong deltaSeconds, const QImage &image)
{
    // The engine hands over the decoded frame; reading the file again would stall the window.
    const QPixmap pixmap = image.isNull() ? QPixmap(imageFile) : QPixmap::fromImage(image);
    // An unreadable frame leaves the earlier picture and its metadata together on the panel, so
    // the two still describe the same frame.
    if (pixmap.isNull()) {
        appendLog(
            LogLine::warning(QStringLiteral("WARNING: unable to load preview image %1").arg(nativePath(imageFile))));
        return;
    }
    // Kept at full size as the source for each later scaling.
    previewPixmap = pixmap;
    updatePreviewPixmap();
    form->previewMeta->setText(previewMetaText(sourceName, requestedUtc, actualUtc, deltaSeconds));
}

void MainWindow::updatePreviewPixmap()
{
    // No frame yet: returning here keeps the waiting text on the label when the window is resized.
    if (!form->previewLabel || previewPixmap.isNull())
        return;
    // Contents of 404 by 304 give a target of 400 by 300. A square frame is then drawn 300 by 300,
    // as the aspect ratio is kept.
    const QSize target = previewTargetSize(form->previewLabel->contentsRect().size());
    form->previewLabel->setText(QString());
    form->previewLabel->setPixmap(previewPixmap.scaled(target, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

// ---------------------------------------------------------------------------------------------------------------
// Videos, folders, help and licence

// Files, folders and the help page go to the desktop's default handler for their type. A true answer only
// says that a launcher started, so the log says no more than that.
bool MainWindow::openWithDesktop(const QString &path)
{
    // fromLocalFile makes a proper file URL, so that a "#", a "%" or a drive letter in the path is
    // not read as URL syntax.
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path))) {
        appendLog(LogLine::warning(QStringLiteral("WARNING: the desktop could not open %1").arg(nativePath(path))));
        return false;
    }
    appendLog(LogLine::info(QStringLiteral("Asked the desktop to open: %1").arg(nativePath(path))));
    return true;
}

void MainWindow::openOutputFolder()
{
    // A missing folder is not created. Without a file manager the user gets the path to open it by hand.
    const QString path = outputRoot();
    if (!openWithDesktop(path)) {
        MessageBox::warning(this, QStringLiteral("Zel"),
            QStringLiteral("The desktop could not open the output folder:\n%1\n\nThe path can be selected and copied "
                           "from this box.")
                .arg(nativePath(path)));
    }
}

QString MainWindow::findLatestVideo() const
{
    return VideoFinder::latestVideo(outputRoot());
}

QString MainWindow::findLatestSessionDirectory() const
{
    return VideoFinder::latestSessionDirectory(outputRoot());
}

bool MainWindow::playVideo(const QString &filePath)
{
    const QFileInfo file(filePath);
    // isFile is false for a folder as well as for a file deleted since it was listed, so neither
    // reaches the desktop.
    if (filePath.isEmpty() || !file.isFile()) {
        MessageBox::warning(
            this, QStringLiteral("Play video"), QStringLiteral("Video file not found:\n%1").arg(nativePath(filePath)));
        return false;
    }
    // A relative path would not give a complete file URL, so the absolute one is handed on.
    const QString absolutePath = file.absoluteFilePath();
    if (!openWithDesktop(absolutePath)) {
        MessageBox::warning(this, QStringLiteral("Play video"),
            QStringLiteral("The system video player could not open:\n%1").arg(nativePath(absolutePath)));
        return false;
    }
    return true;
}

void MainWindow::playLatestVideo()
{
    // Searched at each call, so a video finished a moment ago, or a changed output folder, is
    // taken into account.
    const QString latest = findLatestVideo();
    if (!latest.isEmpty()) {
        playVideo(latest);
        return;
    }
    const QMessageBox::StandardButton answer = MessageBox::question(this, QStringLiteral("Play latest video"),
        QStringLiteral("No video (MP4, WebM or GIF) was found under:\n%1\n\nSelect a video manually?")
            .arg(nativePath(outputRoot())),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
    if (answer == QMessageBox::Yes)
        selectAndPlayVideo();
}

void MainWindow::selectAndPlayVideo()
{
    const QString startFolder
        = VideoFinder::videoStartFolder(outputRoot(), findLatestVideo(), WindowSettings::lastVideoDirectory());

    const QString chosen = FileDialog::getOpenFileName(
        this, QStringLiteral("Select video"), startFolder, VideoFinder::videoFileDialogFilter());
    if (chosen.isEmpty())
        return;

    // Stored before playing, so the folder is remembered even when the desktop cannot open the
    // file.
    WindowSettings::setLastVideoDirectory(QFileInfo(chosen).absolutePath());
    playVideo(chosen);
}

void MainWindow::createRoiVideo()
{
    QString startPath = findLatestSessionDirectory();
    // Without any session yet the tool starts at the output root.
    if (startPath.isEmpty())
        startPath = outputRoot();
    openRoiTool(startPath);
}

void MainWindow::openRoiTool(const QString &startPath)
{

    // Guarded: whatever runs inside the dialog's own event loop may take its parent, and the dialog, with it.
    QPointer<RoiVideoDialog> dialog = new RoiVideoDialog(startPath, this);
    connect(dialog.data(), &RoiVideoDialog::logLine, this, &MainWindow::appendLog);
    DialogRunner::exec(dialog.data());
    // The pointer is null if the dialog went with its parent, and deleting null does nothing.
    // Otherwise this frees a dialog that would stay a child of the window until it closes. No
    // member may be used after exec, as the window itself can be gone.
    delete dialog.data();
}

// ---------------------------------------------------------------------------------------------------------------
// Session report and resume

void MainWindow::onSessionResumed()
{
    // The session helper works on the log directly, past appendLog, so the counts in the title are
    // read again.
    updateLogTitle();
    appendLog(LogLine::info(QStringLiteral("Acquisition resumed.")));
    // A resumed session can be over before this slot runs. Locking the form then would leave it
    // locked, with no finished signal still to come.
    if (engine->isRunning()) {
        setRunning(true);
        sessionClock.start();
        showRunningStatus();
    }
}

void MainWindow::showHelp()
{
    // Looked up beside the program, not in the current directory, which depends on how the program
    // was started.
    const QString path
        = QDir::cleanPath(QDir(applicationDirectory()).absoluteFilePath(QStringLiteral("doc/help.html")));
    // Tested beforehand because a true answer from the desktop does not prove that the page was
    // found.
    if (!QFileInfo(path).isFile()) {
        MessageBox::warning(
            this, QStringLiteral("Zel help"), QStringLiteral("Help file not found:\n%1").arg(nativePath(path)));
        return;
    }
    if (!openWithDesktop(path)) {
        MessageBox::warning(this, QStringLiteral("Zel help"),
            QStringLiteral("The system browser could not open:\n%1").arg(nativePath(path)));
    }
}

void MainWindow::showLicense()
{
    QPointer<LicenseDialog> dialog = new LicenseDialog(this);
    DialogRunner::exec(dialog.data());
    // Frees the dialog after each showing, so closed ones do not pile up as children of the
    // window; the guarded pointer serves as in openRoiTool.
    delete dialog.data();
}
