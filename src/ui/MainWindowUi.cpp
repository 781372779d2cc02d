/*
 * Builds the main window's widgets, menus, tool bar and docks in code and gives them their texts.
 * setupUi creates the actions first, then the central area, the menus and the docks that use them,
 * and ends by calling retranslateUi, which needs the finished widgets. fitScrollAreaWidths is a
 * separate later step, because it measures sizes that depend on the final texts and fonts. Widgets
 * belong to their Qt parents, or to the layout, tab or scroll area they are handed to, so the
 * members kept here are plain access pointers. No signals are connected here.
 */
#include "ui/MainWindowUi.h"

#include "app/ValueLimits.h"
#include "roi/VideoOptionsWidget.h"
#include "ui/BoundedSpinBox.h"
#include "ui/LogView.h"
#include "ui/OutputFolderField.h"
#include "ui/SessionProgressView.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTimeEdit>
#include <QDockWidget>
#include <QFont>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPalette>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSizePolicy>
#include <QSpacerItem>
#include <QSpinBox>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTextBrowser>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Returns the pointer it was given with its exact type, so creating, naming and storing a widget
// fit in one expression. The names matter beyond debugging: QMainWindow's saveState and
// restoreState match docks and tool bars by object name, so renaming one makes a previously saved
// layout lose track of it.
template <typename T> T *named(T *object, const char *name)
{
    object->setObjectName(QLatin1String(name));
    return object;
}

// The window becomes the parent and deletes the action. Its text stays empty until retranslateUi
// sets it.
QAction *newAction(QMainWindow *window, const char *name, const char *icon)
{
    auto *action = named(new QAction(window), name);
    // A null icon name leaves the action without an icon, as for actionRefreshCatalog.
    if (icon)
        action->setIcon(QIcon(QLatin1String(icon)));
    return action;
}

// A newly built QSizePolicy has its height-for-width flag cleared and its stretch factors at 0.
// The flag is copied from the widget's present policy before that policy is replaced, so a widget
// whose height depends on its width, such as a wrapping label, goes on being laid out that way.
// Stretch factors are not carried over.
void setPolicy(QWidget *widget, QSizePolicy::Policy horizontal, QSizePolicy::Policy vertical)
{
    QSizePolicy policy(horizontal, vertical);
    policy.setHeightForWidth(widget->sizePolicy().hasHeightForWidth());
    widget->setSizePolicy(policy);
}

// Setting the range also pulls the current value into it. A new spin box holds 0, so with a range
// of 1 to 10 it starts at 1.
QSpinBox *newSpin(QWidget *parent, const char *name, int minimum, int maximum)
{
    auto *spin = named(new QSpinBox(parent), name);
    spin->setRange(minimum, maximum);
    return spin;
}

// Shows a 24-hour clock with seconds and treats the fields as UTC.
QDateTimeEdit *newDateTimeEdit(QWidget *parent, const char *name)
{
    auto *edit = named(new QDateTimeEdit(parent), name);
    edit->setCalendarPopup(true);
    edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // Without this the typed fields would count as local time: on a computer two hours ahead of
    // UTC, 12:00 would mean 10:00 UTC. It also avoids the hours that local time skips or repeats
    // when daylight saving changes.
    edit->setTimeSpec(Qt::UTC);
    return edit;
}

// Looks texts up under the context "MainWindow", which has to match the context in the translation
// files. If no translation is found, the source text comes back unchanged.
QString tr(const char *text)
{
    return QCoreApplication::translate("MainWindow", text);
}

} // namespace

// Meant to run once per window: each call creates a new set of widgets and overwrites the member
// pointers. Texts are left empty on the way and filled in by the retranslateUi call near the end.
void MainWindowUi::setupUi(QMainWindow *window)
{
    window->setObjectName(QStringLiteral("MainWindow"));
    window->resize(1415, 1031);
    window->setWindowIcon(QIcon(QStringLiteral(":/Zel/images/icon.png")));

    // Actions come before the menus and the tool bar, which add them by pointer. One action may
    // sit in several places: actionOpenOutputFolder is in the File menu and on the tool bar, so a
    // new text or enabled state shows in both.
    actionOpenOutputFolder = newAction(window, "actionOpenOutputFolder", ":/Zel/images/fileopen.png");
    actionPlayLatestVideo = newAction(window, "actionPlayLatestVideo", ":/Zel/images/video.png");
    actionPlaySelectedVideo = newAction(window, "actionPlaySelectedVideo", ":/Zel/images/fileopen.png");
    actionCreateRoiVideo = newAction(window, "actionCreateRoiVideo", ":/Zel/images/ciak.png");
    actionStartAcquisition = newAction(window, "actionStartAcquisition", ":/Zel/images/ciak.png");
    actionStopAcquisition = newAction(window, "actionStopAcquisition", ":/Zel/images/stop.png");
    // Nothing is running at start, so only Start is available at first.
    actionStopAcquisition->setEnabled(false);
    actionExit = newAction(window, "actionExit", ":/Zel/images/out.png");
    actionRefreshCatalog = newAction(window, "actionRefreshCatalog", nullptr);
    actionHelpZel = newAction(window, "actionHelpZel", ":/Zel/images/help.png");
    actionLicense = newAction(window, "actionLicense", ":/Zel/images/license.png");

    // Central area: catalog and preview side by side, the acquisition status below. On a small screen the tree
    // and the preview scroll inside their boxes, so the catalog's buttons stay in view with the status and the log.
    centralWidget = named(new QWidget(window), "centralWidget");
    verticalLayout_6 = named(new QVBoxLayout(centralWidget), "verticalLayout_6");

    catalogSplitter = named(new QSplitter(centralWidget), "catalogSplitter");
    catalogSplitter->setOrientation(Qt::Horizontal);
    setPolicy(catalogSplitter, QSizePolicy::Expanding, QSizePolicy::Expanding);

    sourceBox = named(new QGroupBox(catalogSplitter), "sourceBox");
    // With the Minimum policy the size hint is also the smallest width, so the splitter cannot
    // squeeze the row of buttons below it.
    setPolicy(sourceBox, QSizePolicy::Minimum, QSizePolicy::Expanding);
    sourceLayout = named(new QVBoxLayout(sourceBox), "sourceLayout");
    // Tight margins and a low floor for the tree: on a 720 px screen every pixel goes to rows, not frames.
    sourceLayout->setContentsMargins(6, 4, 6, 6);
    sourceLayout->setSpacing(4);
    sourcesTree = named(new QTreeWidget(sourceBox), "sourcesTree");
    sourcesTree->setColumnCount(1);
    sourcesTree->setAlternatingRowColors(true);
    setPolicy(sourcesTree, QSizePolicy::Minimum, QSizePolicy::Expanding);
    // An explicit minimum takes the place of the tree's own minimum size hint, which lets the tree
    // shrink to 40 px before the rest of the box has to give way.
    sourcesTree->setMinimumHeight(40);
    // Fusion outlines check boxes with a darkened Window colour, which vanishes on the dark base.
    QPalette treePalette = sourcesTree->palette();
    // Only this role is changed on a copy of the palette, so the tree keeps its other colours.
    treePalette.setColor(QPalette::Window, QColor(135, 135, 140));
    sourcesTree->setPalette(treePalette);
    sourceLayout->addWidget(sourcesTree);
    // Created without a parent: addLayout below hands it to sourceLayout, which then owns it.
    sourceButtonsLayout = named(new QHBoxLayout(), "sourceButtonsLayout");
    refreshButton = named(new QPushButton(sourceBox), "refreshButton");
    aiaButton = named(new QPushButton(sourceBox), "aiaButton");
    clearButton = named(new QPushButton(sourceBox), "clearButton");
    sourceButtonsLayout->addWidget(refreshButton);
    sourceButtonsLayout->addWidget(aiaButton);
    sourceButtonsLayout->addWidget(clearButton);
    // The expanding spacer takes the spare width, so the buttons stay at the left in their natural
    // size. The layout owns the spacer.
    sourceButtonsLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    sourceLayout->addLayout(sourceButtonsLayout);
    // The splitter already takes the box in as its child, and adding it again moves it to the end.
    // The order of the two addWidget calls therefore decides the sides: catalog left, preview
    // right.
    catalogSplitter->addWidget(sourceBox);

    // No parent yet, because the scroll area takes the box over in setWidget below.
    previewBox = named(new QGroupBox(), "previewBox");
    setPolicy(previewBox, QSizePolicy::Preferred, QSizePolicy::Expanding);
    previewLayout = named(new QVBoxLayout(previewBox), "previewLayout");
    // Narrow margins: at 1366 px the preview's half of the splitter then holds the frame box without a side scroll.
    previewLayout->setContentsMargins(4, 4, 4, 4);
    previewLabel = named(new QLabel(previewBox), "previewLabel");
    setPolicy(previewLabel, QSizePolicy::Preferred, QSizePolicy::Expanding);
    // A label showing a pixmap otherwise claims the pixmap's size as its minimum. With this fixed
    // floor, a label showing a frame 1024 px wide can still shrink to 280 px.
    previewLabel->setMinimumSize(280, 220);
    previewLabel->setFrameShape(QFrame::StyledPanel);
    previewLabel->setFrameShadow(QFrame::Sunken);
    previewLabel->setAlignment(Qt::AlignCenter);
    previewLayout->addWidget(previewLabel);
    previewMeta = named(new QLabel(previewBox), "previewMeta");
    // Wrapping makes the height depend on the width, which is why fitScrollAreaWidths later
    // reserves room for this label.
    previewMeta->setWordWrap(true);
    previewLayout->addWidget(previewMeta);
    previewScrollArea = named(new QScrollArea(catalogSplitter), "previewScrollArea");
    previewScrollArea->setFrameShape(QFrame::NoFrame);
    // The box then grows and shrinks with the scroll area, and scroll bars appear once the area is
    // smaller than the box's minimum. Otherwise the box would keep its own size and leave the
    // extra space unused.
    previewScrollArea->setWidgetResizable(true);
    previewScrollArea->setWidget(previewBox);
    catalogSplitter->addWidget(previewScrollArea);
    // The stretch of 1 against 0 for the status box gives spare height to the splitter, while the
    // status box keeps its natural height.
    verticalLayout_6->addWidget(catalogSplitter, 1);

    statusBox = named(new QGroupBox(centralWidget), "statusBox");
    statusLayout = named(new QVBoxLayout(statusBox), "statusLayout");
    statusLayout->setContentsMargins(6, 4, 6, 6);
    statusLayout->setSpacing(4);
    statusStateLayout = named(new QHBoxLayout(), "statusStateLayout");
    statusCaptionLabel = named(new QLabel(statusBox), "statusCaptionLabel");
    stateLabel = named(new QLabel(statusBox), "stateLabel");
    statusStateLayout->addWidget(statusCaptionLabel);
    statusStateLayout->addWidget(stateLabel);
    statusStateLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    // Placed after the spacer, so it sits at the right end of the state line. It has to exist
    // before progressView, which receives it in its constructor.
    progressPaceLabel = named(new QLabel(statusBox), "progressPaceLabel");
    statusStateLayout->addWidget(progressPaceLabel);
    statusLayout->addLayout(statusStateLayout);
    progress = named(new QProgressBar(statusBox), "progress");
    // A range of 0 to 1 with value 0 draws an empty bar. A range of 0 to 0 would make Qt show its
    // busy animation instead.
    progress->setMaximum(1);
    progress->setValue(0);
    statusLayout->addWidget(progress);
    progressView = new SessionProgressView(progressPaceLabel, statusBox);
    statusLayout->addWidget(progressView);
    // Where the next session goes, in view beside the state: the settings dock may be scrolled away.
    auto *outputFolderLayout = named(new QHBoxLayout(), "outputFolderLayout");
    outputFolderLabel = named(new QLabel(statusBox), "outputFolderLabel");
    outputFolderField = new OutputFolderField(statusBox);
    // The buddy is the edit inside the field, not the field itself, so accessibility tools and a
    // mnemonic in the caption lead to the place where text is typed.
    outputFolderLabel->setBuddy(outputFolderField->edit());
    outputFolderLayout->addWidget(outputFolderLabel);
    // The stretch gives the field the width that the caption leaves.
    outputFolderLayout->addWidget(outputFolderField, 1);
    statusLayout->addLayout(outputFolderLayout);
    pathsLabel = named(new QLabel(statusBox), "pathsLabel");
    pathsLabel->setWordWrap(true);
    statusLayout->addWidget(pathsLabel);
    verticalLayout_6->addWidget(statusBox);
    window->setCentralWidget(centralWidget);

    // Menus, status bar and tool bar.
    menuBar = named(new QMenuBar(window), "menuBar");
    menuBar->setGeometry(QRect(0, 0, 1415, 20));
    menuFile = named(new QMenu(menuBar), "menuFile");
    menuPlayVideo = named(new QMenu(menuFile), "menuPlayVideo");
    menuPlayVideo->setIcon(QIcon(QStringLiteral(":/Zel/images/video.png")));
    menuTools = named(new QMenu(menuBar), "menuTools");
    menuHelp = named(new QMenu(menuBar), "menuHelp");
    window->setMenuBar(menuBar);
    statusBar = named(new QStatusBar(window), "statusBar");
    window->setStatusBar(statusBar);
    mainToolBar = named(new QToolBar(window), "mainToolBar");
    mainToolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    window->addToolBar(Qt::TopToolBarArea, mainToolBar);

    // Making the bar a menu's parent does not put the menu on it; its menuAction() has to be
    // added. The order of the addAction calls here is the order on screen, and the same holds for
    // the Play video submenu inside File.
    menuBar->addAction(menuFile->menuAction());
    menuBar->addAction(menuTools->menuAction());
    menuBar->addAction(menuHelp->menuAction());
    menuFile->addAction(actionOpenOutputFolder);
    menuFile->addAction(menuPlayVideo->menuAction());
    menuFile->addAction(actionCreateRoiVideo);
    menuFile->addSeparator();
    menuFile->addAction(actionExit);
    menuPlayVideo->addAction(actionPlayLatestVideo);
    menuPlayVideo->addAction(actionPlaySelectedVideo);
    menuTools->addAction(actionRefreshCatalog);
    menuHelp->addAction(actionHelpZel);
    menuHelp->addAction(actionLicense);
    mainToolBar->addAction(actionStartAcquisition);
    mainToolBar->addAction(actionStopAcquisition);
    mainToolBar->addSeparator();
    mainToolBar->addAction(actionOpenOutputFolder);

    // Docks, in this order: details, log, settings.
    infoDockWidget = named(new QDockWidget(window), "infoDockWidget");
    // Dock contents are created without a parent, and the dock takes ownership in setWidget. The
    // other two docks are filled in the same way.
    dockWidgetContents = named(new QWidget(), "dockWidgetContents");
    verticalLayout_3 = named(new QVBoxLayout(dockWidgetContents), "verticalLayout_3");
    infoBox = named(new QGroupBox(dockWidgetContents), "infoBox");
    infoLayout = named(new QVBoxLayout(infoBox), "infoLayout");
    catalogInfo = named(new QTextBrowser(infoBox), "catalogInfo");
    // A clicked web link opens in the desktop's browser instead of being loaded as a page inside
    // this view.
    catalogInfo->setOpenExternalLinks(true);
    infoLayout->addWidget(catalogInfo);
    verticalLayout_3->addWidget(infoBox);
    infoDockWidget->setWidget(dockWidgetContents);
    // The right column runs down beside the log, so the details and the settings get the full height.
    window->setCorner(Qt::BottomRightCorner, Qt::RightDockWidgetArea);
    window->addDockWidget(Qt::RightDockWidgetArea, infoDockWidget);

    logWidget = named(new QDockWidget(window), "logWidget");
    dockWidgetContents_3 = named(new QWidget(), "dockWidgetContents_3");
    horizontalLayout = named(new QHBoxLayout(dockWidgetContents_3), "horizontalLayout");
    horizontalLayout->setContentsMargins(4, 0, 4, 4);
    log = named(new LogView(dockWidgetContents_3), "log");
    log->setReadOnly(true);
    // "Courier New" is a Windows font; DejaVu Sans Mono is what Debian ships.
    QFont logFont(QStringLiteral("DejaVu Sans Mono"), 9);
    // If the named font is missing, the hint steers Qt to another fixed-width font, so columns in
    // the log still line up.
    logFont.setStyleHint(QFont::Monospace);
    log->setFont(logFont);
    setPolicy(log, QSizePolicy::Expanding, QSizePolicy::Minimum);
    // This explicit height overrides the floor that the Minimum policy above would take from the
    // size hint.
    log->setMinimumHeight(180);
    horizontalLayout->addWidget(log);
    logWidget->setWidget(dockWidgetContents_3);
    window->addDockWidget(Qt::BottomDockWidgetArea, logWidget);

    dockWidget = named(new QDockWidget(window), "dockWidget");
    dockWidgetContents_4 = named(new QWidget(), "dockWidgetContents_4");
    verticalLayout_4 = named(new QVBoxLayout(dockWidgetContents_4), "verticalLayout_4");
    settimgsTab = named(new QTabWidget(dockWidgetContents_4), "settimgsTab");

    // Created without a parent, as addTab takes the page over.
    Interval = named(new QWidget(), "Interval");
    verticalLayout_2 = named(new QVBoxLayout(Interval), "verticalLayout_2");
    timeBox = named(new QGroupBox(Interval), "timeBox");
    timeForm = named(new QFormLayout(timeBox), "timeForm");
    startLabel = named(new QLabel(timeBox), "startLabel");
    startEdit = newDateTimeEdit(timeBox, "startEdit");
    endLabel = named(new QLabel(timeBox), "endLabel");
    endEdit = newDateTimeEdit(timeBox, "endEdit");
    cadenceLabel = named(new QLabel(timeBox), "cadenceLabel");
    cadenceSpin = named(new BoundedSpinBox(timeBox), "cadenceSpin");
    // The limits come from ValueLimits, so other code that uses those constants agrees with what
    // the form accepts.
    cadenceSpin->setRange(ValueLimits::cadenceSeconds.minimum, ValueLimits::cadenceSeconds.maximum);
    // Says why a typed cadence was not taken; hidden until one is refused.
    cadenceNoteLabel = named(new QLabel(timeBox), "cadenceNoteLabel");
    cadenceNoteLabel->setWordWrap(true);
    // A widget hidden explicitly stays hidden when its parent is shown, and the form layout gives
    // it no space meanwhile.
    cadenceNoteLabel->setVisible(false);
    QPalette notePalette = cadenceNoteLabel->palette();
    // WindowText is the role a label draws its text with, so the note appears in orange while its
    // background stays as it was.
    notePalette.setColor(QPalette::WindowText, QColor(255, 170, 90));
    cadenceNoteLabel->setPalette(notePalette);
    timeErrorLabel = named(new QLabel(timeBox), "timeErrorLabel");
    timeErrorSpin = newSpin(
        timeBox, "timeErrorSpin", ValueLimits::toleranceSeconds.minimum, ValueLimits::toleranceSeconds.maximum);
    sourceTimingProfilesCheck = named(new QCheckBox(timeBox), "sourceTimingProfilesCheck");
    estimateLabel = named(new QLabel(timeBox), "estimateLabel");
    estimateLabel->setFrameShape(QFrame::StyledPanel);
    estimateLabel->setWordWrap(true);
    timeForm->setWidget(0, QFormLayout::LabelRole, startLabel);
    timeForm->setWidget(0, QFormLayout::FieldRole, startEdit);
    timeForm->setWidget(1, QFormLayout::LabelRole, endLabel);
    timeForm->setWidget(1, QFormLayout::FieldRole, endEdit);
    timeForm->setWidget(2, QFormLayout::LabelRole, cadenceLabel);
    timeForm->setWidget(2, QFormLayout::FieldRole, cadenceSpin);
    timeForm->setWidget(3, QFormLayout::LabelRole, timeErrorLabel);
    timeForm->setWidget(3, QFormLayout::FieldRole, timeErrorSpin);
    timeForm->setWidget(4, QFormLayout::SpanningRole, sourceTimingProfilesCheck);
    timeForm->setWidget(5, QFormLayout::SpanningRole, estimateLabel);
    // Inserted after the rows above were placed by number, which pushes the later ones down: the
    // time error goes from row 3 to 4, the profiles check from 4 to 5 and the estimate from 5 to
    // 6. The note thus lands directly under the cadence. If it were inserted earlier, the
    // setWidget calls for row 3 would meet the row it already fills.
    timeForm->insertRow(3, cadenceNoteLabel);
    startLabel->setBuddy(startEdit);
    endLabel->setBuddy(endEdit);
    cadenceLabel->setBuddy(cadenceSpin);
    timeErrorLabel->setBuddy(timeErrorSpin);
    verticalLayout_2->addWidget(timeBox);
    // The tab text is left empty and set in retranslateUi, which finds the tab by its page.
    settimgsTab->addTab(Interval, QIcon(QStringLiteral(":/Zel/images/clock.png")), QString());

    Video = named(new QWidget(), "Video");
    verticalLayout = named(new QVBoxLayout(Video), "verticalLayout");
    // Part of this page's controls belong to the options widget. The members fetched from it below
    // are further pointers to those controls, while the width, frame-keeping and video-creation
    // controls are created here and added to the form it returns.
    outputBox = new VideoOptionsWidget(VideoOptionsWidget::Kind::Session, Video);
    outputForm = outputBox->form();
    using Option = VideoOptionsWidget::Option;
    widthLabel = named(new QLabel(outputBox), "widthLabel");
    widthSpin = newSpin(outputBox, "widthSpin", ValueLimits::imageWidth.minimum, ValueLimits::imageWidth.maximum);
    // The step applies to the arrows and the wheel; a typed width inside the range is not rounded
    // to a multiple of it.
    widthSpin->setSingleStep(ValueLimits::imageWidthStep);
    widthLabel->setBuddy(widthSpin);
    fpsSpin = outputBox->fpsSpin();
    crfSpin = outputBox->crfSpin();
    keepFramesCheck = named(new QCheckBox(outputBox), "keepFramesCheck");
    sourceOverlayCheck = outputBox->sourceLabelCheck();
    scaleOverlayCheck = outputBox->scaleBarCheck();
    // Sets the starting state of the scale bar option for this form, whatever the options widget
    // chose.
    scaleOverlayCheck->setChecked(false);
    createVideosCheck = named(new QCheckBox(outputBox), "createVideosCheck");
    originalsOnlyCheck = named(new QCheckBox(outputBox), "originalsOnlyCheck");
    keepJp2Check = named(new QCheckBox(outputBox), "keepJp2Check");
    videoFormatCombo = outputBox->formatCombo();
    gifWidthSpin = outputBox->gifWidthSpin();
    differenceCombo = outputBox->differenceCombo();
    differenceStepSpin = outputBox->differenceStepSpin();
    // The form's own rows and the option rows are added in turn, so the order of these calls is
    // the order on the page. A check box added alone spans both columns.
    outputForm->addRow(widthLabel, widthSpin);
    outputBox->addOptionRows({ Option::Fps, Option::Crf });
    outputForm->addRow(keepFramesCheck);
    outputBox->addOptionRows({ Option::SourceLabel, Option::ScaleBar });
    outputForm->addRow(createVideosCheck);
    outputForm->addRow(originalsOnlyCheck);
    outputForm->addRow(keepJp2Check);
    outputBox->addOptionRows({ Option::Format, Option::GifWidth, Option::Difference, Option::DifferenceStep,
        Option::DifferenceLag, Option::RotationLaw });
    verticalLayout->addWidget(outputBox);
    settimgsTab->addTab(Video, QIcon(QStringLiteral(":/Zel/images/video.png")), QString());

    verticalLayout_4->addWidget(settimgsTab);
    // Takes the spare height below the tabs, so they stay at the top when the dock is taller than
    // they need.
    verticalLayout_4->addItem(new QSpacerItem(20, 19, QSizePolicy::Minimum, QSizePolicy::Expanding));
    // The settings scroll inside the dock, so they never force the window taller than the screen.
    settingsScrollArea = named(new QScrollArea(dockWidget), "settingsScrollArea");
    settingsScrollArea->setFrameShape(QFrame::NoFrame);
    settingsScrollArea->setWidgetResizable(true);
    // With no horizontal bar, content wider than the area would be cut off out of reach.
    // fitScrollAreaWidths sets the minimum width that prevents this, so the two belong together.
    settingsScrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    settingsScrollArea->setWidget(dockWidgetContents_4);
    dockWidget->setWidget(settingsScrollArea);
    // Joins the right area after infoDockWidget, so Qt places it below that dock. Both must be in
    // place before their heights are shared out in the next call.
    window->addDockWidget(Qt::RightDockWidgetArea, dockWidget);
    // The settings need little height; the details page is the one that scrolls.
    window->resizeDocks({ infoDockWidget, dockWidget }, { 620, 300 }, Qt::Vertical);

    // Runs after the last widget exists, since it uses the member pointers without checking them.
    retranslateUi(window);
    // The tab pages were laid out before their texts were set, and the layouts of a hidden page miss that:
    // without this the settings dock was sized for a Video page one row shorter than it is.
    timeBox->updateGeometry();
    outputBox->updateGeometry();
    // Drops the size hints these layouts have cached, so the next query measures the pages with
    // their texts in place.
    verticalLayout->invalidate();
    verticalLayout_2->invalidate();
    // The window opens on the interval page.
    settimgsTab->setCurrentIndex(0);
}

// Call it after setupUi, and again if fonts or texts change: each call measures afresh and
// replaces the earlier minimums. For the preview text, a line spacing of 17 px gives 4 * 17 + 4 =
// 72 px of reserved height.
void MainWindowUi::fitScrollAreaWidths()
{
    // The settings scroll vertically only, so their dock is never narrower than the widest row. Measured
    // once the widgets are polished and filled, as their texts decide the width.
    const int scrollBarExtent = settingsScrollArea->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    // Room for the vertical bar is added whether or not it is showing, so its appearance does not
    // cover the fields. With contents 380 px wide and a bar of 14 px, the minimum becomes 380 + 14
    // + 2 = 396 px.
    settingsScrollArea->setMinimumWidth(dockWidgetContents_4->minimumSizeHint().width() + scrollBarExtent + 2);
    // A splitter ignores how tall wrapped text gets: the frame's two metadata lines wrap to four in a narrow
    // preview, and without this room they were drawn over the frame.
    previewMeta->setMinimumHeight(4 * previewMeta->fontMetrics().lineSpacing() + 4);
}

// Sets texts and creates no widgets, so it can be repeated, for example after a language change. A
// repeat also puts back the starting texts of labels that change at run time, such as the state,
// the preview and the catalog page, so the caller would have to restore their current contents
// afterwards.
void MainWindowUi::retranslateUi(QMainWindow *window)
{
    window->setWindowTitle(tr("Zel - Helioviewer Time-lapse Downloader"));

    // The window puts the output root it reads from sys/zel.ini into this text.
    actionOpenOutputFolder->setText(tr("Open ./out"));
    actionOpenOutputFolder->setToolTip(tr("Open the Zel output directory."));
    actionPlayLatestVideo->setText(tr("Play latest created"));
    actionPlayLatestVideo->setToolTip(tr(
        "Open the most recently modified video (MP4, WebM or GIF) found recursively under the Zel output directory."));
    actionPlaySelectedVideo->setText(tr("Select video..."));
    actionPlaySelectedVideo->setToolTip(
        tr("Select a video (MP4, WebM or GIF) and open it with the system video player."));
    actionCreateRoiVideo->setText(tr("Create ROI video..."));
    actionCreateRoiVideo->setToolTip(tr("Create one or more cropped MP4 videos from the original PNG frames of an "
                                        "existing Zel acquisition session. Original frames are never modified."));
    actionStartAcquisition->setText(tr("Start acquisition"));
    actionStartAcquisition->setToolTip(
        tr("Start the acquisition using the selected datasources and current settings."));
    actionStopAcquisition->setText(tr("Stop"));
    actionStopAcquisition->setToolTip(tr("Stop the current acquisition."));
    actionExit->setText(tr("Exit"));
    actionRefreshCatalog->setText(tr("Refresh Helioviewer catalog"));
    actionHelpZel->setText(tr("Zel help"));
    actionLicense->setText(tr("Freeware license"));

    sourceBox->setTitle(tr("Helioviewer datasources"));
    // The tree has a single column, so column 0 of the header item is the whole header.
    sourcesTree->headerItem()->setText(0, tr("Observatory / instrument / measurement"));
    refreshButton->setText(tr("Refresh catalog"));
    refreshButton->setToolTip(tr("Fetch the datasource catalog from Helioviewer again and keep a copy of it."));
    aiaButton->setText(tr("Select SDO/AIA bands"));
    aiaButton->setToolTip(tr("Check the seven SDO/AIA EUV bands (94, 131, 171, 193, 211, 304 and 335 \u00c5) and "
                             "uncheck every other datasource."));
    clearButton->setText(tr("Clear selection"));
    clearButton->setToolTip(tr("Uncheck every datasource."));
    previewBox->setTitle(tr("Downloaded frame preview"));
    previewLabel->setToolTip(tr("Preview of the latest accepted frame. The timestamp uses the actual UTC time "
                                "returned by Helioviewer."));
    // A QLabel holds either text or a pixmap, so setting this text removes a frame that is being
    // shown.
    previewLabel->setText(tr("No frame downloaded yet."));
    previewMeta->setText(tr("The original downloaded PNG is preserved. Zel creates a separate timestamped copy for "
                            "preview and video encoding."));
    statusBox->setTitle(tr("Acquisition status"));
    statusCaptionLabel->setText(tr("State:"));
    stateLabel->setText(tr("Idle"));
    pathsLabel->setText(tr("Runtime paths"));

    menuFile->setTitle(tr("File"));
    menuPlayVideo->setTitle(tr("Play video"));
    menuTools->setTitle(tr("Tools"));
    menuHelp->setTitle(tr("Help"));
    // Titles of the tool bar and the docks also name their entries in the main window's context
    // menu, where they can be shown or hidden.
    mainToolBar->setWindowTitle(tr("Main toolbar"));

    infoDockWidget->setWindowTitle(tr("Informations"));
    infoBox->setTitle(tr("Catalog information"));
    catalogInfo->setHtml(tr("<h2>Helioviewer catalog</h2><p>Select a datasource on the left. Zel shows its "
                            "identity, availability and the effective cadence measured during the acquisition "
                            "preflight.</p><p><b>Important:</b> Cadence is measured for the selected date interval "
                            "because real archive availability can vary.</p>"));
    logWidget->setWindowTitle(tr("Log"));
    dockWidget->setWindowTitle(tr("Settimgs"));

    timeBox->setTitle(tr("UTC interval"));
    outputFolderLabel->setText(tr("Output folder:"));
    startLabel->setText(tr("Start UTC:"));
    endLabel->setText(tr("End UTC:"));
    cadenceLabel->setText(tr("Cadence:"));
    // The suffix is display only: value() still returns the plain number of seconds. The leading
    // space belongs to the text.
    cadenceSpin->setSuffix(tr(" s"));
    // The bounds are written out in this text while the spin box takes its own from ValueLimits,
    // so a change to the limits has to be carried over here and into the translations.
    cadenceSpin->setToolTip(tr("Desired sampling interval: one frame is requested every this many seconds "
                               "(1 to 86400). Before downloading, Zel asks Helioviewer for the frame "
                               "timestamps available in the selected interval and removes redundant requests "
                               "automatically."));
    // Read back from the spin box, so one translated text serves both widgets. It has to follow
    // the setToolTip call, or the label would get an empty tip. The time error label below is
    // handled alike.
    cadenceLabel->setToolTip(cadenceSpin->toolTip());
    timeErrorLabel->setText(tr("Default max time error:"));
    timeErrorSpin->setSuffix(tr(" s"));
    timeErrorSpin->setToolTip(tr("Default rejection tolerance: a frame whose actual time lies further than this "
                                 "from the requested instant is rejected (REJECTED_TIME). When source timing "
                                 "profiles are enabled, known instruments may override it using ./sys/zel.ini."));
    timeErrorLabel->setToolTip(timeErrorSpin->toolTip());
    sourceTimingProfilesCheck->setText(tr("Use source timing profiles"));
    sourceTimingProfilesCheck->setToolTip(tr("Use instrument-specific tolerances from ./sys/zel.ini. AIA and SUVI "
                                             "profiles can override the default tolerance above."));
    estimateLabel->setText(tr("Estimated acquisition: --"));
    // The paragraph tags make Qt treat the tip as rich text, which it wraps; a plain tip of this
    // length would run in one long line.
    estimateLabel->setToolTip(tr("<p>Nominal estimate based on the requested UTC interval and cadence. The actual "
                                 "number of downloaded frames may be lower because Zel adapts to the effective archive "
                                 "cadence, removes duplicate image IDs and applies timing tolerances.</p>"));
    // Looking the tab up by its page keeps the text on the right tab if the order of the addTab
    // calls changes.
    settimgsTab->setTabText(settimgsTab->indexOf(Interval), tr("UTC Interval"));

    widthLabel->setText(tr("PNG width:"));
    // A check box does not wrap its caption, so a long one here, or a longer translation of it,
    // can decide the minimum width that fitScrollAreaWidths gives the settings.
    keepFramesCheck->setText(tr("Keep original and timestamped PNG frames"));
    keepFramesCheck->setToolTip(tr("Keep the original full-resolution PNG archive and the annotated video frames. "
                                   "Original PNGs are required for later ROI video creation."));
    createVideosCheck->setText(tr("Create MP4 with ffmpeg"));
    originalsOnlyCheck->setText(tr("Originals only (no timestamped copies)"));
    originalsOnlyCheck->setToolTip(tr("Without MP4 creation, keep only the PNGs as Helioviewer rendered them and skip "
                                      "the timestamped copies in video_frames, which take most of the local work."));
    createVideosCheck->setToolTip(tr("Encode one video per datasource with ffmpeg, in the format chosen below."));
    keepJp2Check->setText(tr("Keep JPEG 2000 originals"));
    keepJp2Check->setToolTip(tr("Also download each accepted frame's JPEG 2000 original (frame_NNNNNN.jp2 beside its "
                                "PNG) with its full FITS header, which sunpy.map.Map opens (with glymur)."));
    settimgsTab->setTabText(settimgsTab->indexOf(Video), tr("Video"));
}
