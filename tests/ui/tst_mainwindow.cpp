/*
 * Checks the main window from its widget names and texts to what it stores, logs and previews,
 * without a network. Every test prepares the settings, the native store and the catalog cache
 * first and then opens the window, because the window reads them while it is built. Replies of the
 * service and of the acquisition engine are imitated by emitting the signals of the
 * HelioviewerClient and AcquisitionController objects found inside the window. Message boxes are
 * recorded instead of shown, and tests take them to see what the user would have been told.
 */
#include "acquisition/AcquisitionController.h"
#include "app/RuntimeSettings.h"
#include "client/HelioviewerClient.h"
#include "support/LogLineCases.h"
#include "support/TestEnvironment.h"
#include "ui/MainWindow.h"
#include "ui/MessageBox.h"
#include "ui/UiTestMain.h"
#include "ui/WindowTestHelpers.h"

#include <QAction>
#include <QCheckBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSpinBox>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextBrowser>
#include <QToolBar>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <memory>

using namespace WindowTest;

namespace {

// Builds one datasource entry of the catalog. All leaves share the same dates and label, so the
// tests can expect the same details on any of them; the id and the nickname are what tells them
// apart.
QJsonObject leaf(int sourceId, const QString &nickname)
{
    QJsonObject object = QJsonDocument::fromJson(R"({"start":"2010-06-02 00:05:36","end":"2026-01-01 00:00:00",
        "uiLabels":[{"label":"Observatory","name":"SDO"}]})")
                             .object();
    object.insert(QStringLiteral("sourceId"), sourceId);
    object.insert(QStringLiteral("nickname"), nickname);
    return object;
}

// SDO/AIA with 171, 193, 211 and 1600, SDO/HMI/continuum and a leaf whose sourceId is not a number.
QJsonObject testCatalog(bool with193 = true)
{
    // insert() stores a copy of the object, so the catalog is filled from the inside out: a leaf
    // added to `aia` after it went into `sdo` would not appear in the result.
    QJsonObject aia;
    aia.insert(QStringLiteral("171"), leaf(171, QStringLiteral("AIA 171")));
    // Leaving 193 out imitates a datasource that vanished from the service between two refreshes.
    if (with193)
        aia.insert(QStringLiteral("193"), leaf(193, QStringLiteral("AIA 193")));
    aia.insert(QStringLiteral("211"), leaf(211, QStringLiteral("AIA 211")));
    aia.insert(QStringLiteral("1600"), leaf(1600, QStringLiteral("AIA 1600")));
    QJsonObject hmi;
    hmi.insert(QStringLiteral("continuum"), leaf(18, QStringLiteral("HMI Int")));
    QJsonObject sdo;
    sdo.insert(QStringLiteral("AIA"), aia);
    sdo.insert(QStringLiteral("HMI"), hmi);
    QJsonObject odd;
    QJsonObject zero = leaf(0, QStringLiteral("Zero"));
    // Read as a number this text gives 0, so this leaf is the one that a careless conversion of a
    // stored id would select.
    zero.insert(QStringLiteral("sourceId"), QStringLiteral("not a number"));
    odd.insert(QStringLiteral("zero"), zero);
    QJsonObject root;
    root.insert(QStringLiteral("SDO"), sdo);
    root.insert(QStringLiteral("Odd"), odd);
    // A text where the other entries hold objects; the tree must pass over it, which leaves two
    // top-level items, Odd and SDO.
    root.insert(QStringLiteral("comment"), QStringLiteral("ignored"));
    return root;
}

// Must be called after init has reset the settings and before the window is opened. A failed open
// marks the test as failed, but QVERIFY returns from this helper and not from its caller.
void writeCache(const QJsonObject &catalog)
{
    QFile file(catalogPath());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QJsonDocument(catalog).toJson());
}

// Opens the store anew for each question. QSettings objects of one process that use the same store
// share their changes, so values the window has just written are visible here.
QVariant nativeValue(const QString &key)
{
    return QSettings(QStringLiteral("Kavoline"), QStringLiteral("Zel")).value(key);
}

// Needed beside nativeValue because an absent key read as a number gives 0, which looks like a
// stored 0.
bool nativeContains(const QString &key)
{
    return QSettings(QStringLiteral("Kavoline"), QStringLiteral("Zel")).contains(key);
}

// Returns the ids in tree order from top to bottom, whatever the order in which they were checked.
// With the test catalog the AIA bands therefore come before HMI, so 193 stands before 18.
QList<int> checkedIds(QTreeWidget *tree)
{
    QList<int> ids;
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        // Branches carry no id in the user role, so they are passed over here even if they had a
        // check state.
        if ((*it)->data(0, Qt::UserRole).isValid() && (*it)->checkState(0) == Qt::Checked)
            ids << (*it)->data(0, Qt::UserRole).toInt();
    }
    return ids;
}

} // namespace

class TestMainWindow : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void widgetTreeAndTexts();
    void actionsMenusAndToolBar();
    void docksAndTabs();
    void firstRunTakesIniFallback();
    void nativeValueWins();
    void spinBoxesClamp_data();
    void spinBoxesClamp();
    void selectedIdsSkipNonNumbers();
    void groupCurrentRemovesCurrentId();
    void closeTwiceWritesSameValuesAndNeverTheIni();
    void layoutRestoredAfterClose();
    void noCacheRequestsCatalog();
    void corruptCacheRequestsCatalog_data();
    void corruptCacheRequestsCatalog();
    void refreshKeepsSelectionAndCurrent();
    void catalogErrorKeepsTree();
    void unwritableCacheStillBuildsTree();
    void startupProblemIsShownInTheLog();
    void exitActionSavesSettings();
    void aiaAndClearButtons();
    void detailsFollowCurrentItem();
    void timingReportAndIntervalChange();
    void logColoursAndTitle();
    void logCountsFollowSeverity();
    void estimateFollowsForm();
    void previewScalesFromFullSize();
    void previewTinyLabel();
    void previewMissingFile();
    void startWithNothingToProduce();
    void startWithoutSources();
    void progressRange();

private:
    std::unique_ptr<MainWindow> openWindow();
    // A member and not a local, so that cleanup destroys the window at a known point, also when a
    // failed check leaves the test function early.
    std::unique_ptr<MainWindow> window;
};

// Called after the cache and the stored values are in place; what is changed later in those places
// does not go through the window's start-up.
std::unique_ptr<MainWindow> TestMainWindow::openWindow()
{
    return std::make_unique<MainWindow>();
}

void TestMainWindow::init()
{
    // A missing curl makes any catalog request fail at once, without a process or a network.
    TestEnvironment::resetSettings({ { QStringLiteral("paths/curl"), QStringLiteral("bin/no-such-curl") },
        { QStringLiteral("network/apiBase"), QStringLiteral("http://127.0.0.1:9") } });
    // With an empty store and no catalog file, a test starts as a first run does. A test that
    // wants a filled tree writes the cache itself; one that does not gets a catalog request, a
    // failed one, at start-up.
    clearNativeStore();
    QFile::remove(catalogPath());
    MessageBox::setRecording(true);
}

void TestMainWindow::cleanup()
{
    // The window goes first, while message boxes are still recorded; a message raised while it is
    // destroyed must not wait for a click.
    window.reset();
    MessageBox::setRecording(false);
}

// Pins the object names, texts, sizes and ranges of the freshly opened window. The names are more
// than labels: the other tests find widgets by them, and Qt matches docks and toolbars by object
// name when it restores a saved window state.
void TestMainWindow::widgetTreeAndTexts()
{
    writeCache(testCatalog());
    window = openWindow();
    MainWindow *w = window.get();
    QCOMPARE(w->objectName(), QStringLiteral("MainWindow"));
    QCOMPARE(w->windowTitle(), QStringLiteral("Zel - Helioviewer Time-lapse Downloader"));
    QCOMPARE(w->size(), QSize(1415, 1031));
    // A pixmap is asked for because an icon made from a missing file can itself be non-null; an
    // empty pixmap shows that nothing was loaded. The checks on action, menu and tab icons work in
    // the same way.
    QVERIFY(!w->windowIcon().pixmap(16, 16).isNull());

    QVERIFY(child<QWidget>(w, "centralWidget"));
    auto *splitter = child<QSplitter>(w, "catalogSplitter");
    QCOMPARE(splitter->orientation(), Qt::Horizontal);
    QCOMPARE(splitter->widget(0), child<QGroupBox>(w, "sourceBox"));
    // The preview scrolls inside its half on a small screen; the catalog's buttons never do.
    QCOMPARE(splitter->widget(1), child<QScrollArea>(w, "previewScrollArea"));
    QCOMPARE(child<QScrollArea>(w, "previewScrollArea")->widget(), child<QGroupBox>(w, "previewBox"));
    QCOMPARE(child<QGroupBox>(w, "sourceBox")->title(), QStringLiteral("Helioviewer datasources"));
    QCOMPARE(child<QGroupBox>(w, "sourceBox")->sizePolicy().horizontalPolicy(), QSizePolicy::Minimum);

    auto *tree = child<QTreeWidget>(w, "sourcesTree");
    QCOMPARE(tree->columnCount(), 1);
    QCOMPARE(tree->headerItem()->text(0), QStringLiteral("Observatory / instrument / measurement"));
    QVERIFY(tree->alternatingRowColors());
    QVERIFY(tree->header()->stretchLastSection());
    QCOMPARE(child<QPushButton>(w, "refreshButton")->text(), QStringLiteral("Refresh catalog"));
    QCOMPARE(child<QPushButton>(w, "aiaButton")->text(), QStringLiteral("Select SDO/AIA bands"));
    QCOMPARE(child<QPushButton>(w, "clearButton")->text(), QStringLiteral("Clear selection"));
    // The controls a new user meets first explain themselves, on the label as on the field.
    QVERIFY(
        child<QPushButton>(w, "aiaButton")->toolTip().startsWith(QStringLiteral("Check the seven SDO/AIA EUV bands")));
    QVERIFY(child<QSpinBox>(w, "cadenceSpin")->toolTip().startsWith(QStringLiteral("Desired sampling interval")));
    // Comparing the two tooltips, and not two copies of the text, keeps label and field in step
    // when the wording changes.
    QCOMPARE(child<QLabel>(w, "cadenceLabel")->toolTip(), child<QSpinBox>(w, "cadenceSpin")->toolTip());
    QVERIFY(child<QSpinBox>(w, "timeErrorSpin")->toolTip().contains(QStringLiteral("REJECTED_TIME")));
    QCOMPARE(child<QLabel>(w, "timeErrorLabel")->toolTip(), child<QSpinBox>(w, "timeErrorSpin")->toolTip());
    QCOMPARE(child<QGroupBox>(w, "previewBox")->title(), QStringLiteral("Downloaded frame preview"));

    auto *preview = child<QLabel>(w, "previewLabel");
    QCOMPARE(preview->text(), QStringLiteral("No frame downloaded yet."));
    QCOMPARE(preview->minimumSize(), QSize(280, 220));
    QCOMPARE(preview->alignment(), Qt::AlignCenter);
    QCOMPARE(preview->frameShape(), QFrame::StyledPanel);
    QCOMPARE(preview->frameShadow(), QFrame::Sunken);
    QVERIFY(preview->toolTip().startsWith(QStringLiteral("Preview of the latest accepted frame.")));
    QVERIFY(child<QLabel>(w, "previewMeta")->wordWrap());
    QCOMPARE(child<QGroupBox>(w, "statusBox")->title(), QStringLiteral("Acquisition status"));
    QCOMPARE(child<QLabel>(w, "statusCaptionLabel")->text(), QStringLiteral("State:"));
    QCOMPARE(child<QLabel>(w, "stateLabel")->text(), QStringLiteral("Idle"));
    // The idle range is 0 to 1 with value 0. A QProgressBar whose minimum and maximum are both 0
    // shows a busy animation instead of an empty bar.
    QCOMPARE(child<QProgressBar>(w, "progress")->maximum(), 1);
    QCOMPARE(child<QProgressBar>(w, "progress")->value(), 0);
    // Relative paths are resolved against the application's folder, not the working directory. The
    // curl path is the one init sets; the ffmpeg path and the output folder are not given there.
    QCOMPARE(child<QLabel>(w, "pathsLabel")->text(),
        QStringLiteral("curl: %1    |    ffmpeg: %2    |    output: %3")
            .arg(QDir::toNativeSeparators(QDir(applicationDirectory()).absoluteFilePath("bin/no-such-curl")),
                QDir::toNativeSeparators(QDir(applicationDirectory()).absoluteFilePath("bin/ffmpeg")),
                QDir::toNativeSeparators(QDir(applicationDirectory()).absoluteFilePath("out"))));
    QCOMPARE(w->statusBar()->objectName(), QStringLiteral("statusBar"));
    QCOMPARE(w->statusBar()->currentMessage(), QStringLiteral("Ready"));

    // Every layout carries its name.
    for (const char *name : { "verticalLayout_6", "sourceLayout", "sourceButtonsLayout", "previewLayout",
             "statusLayout", "statusStateLayout", "verticalLayout_3", "infoLayout", "horizontalLayout",
             "verticalLayout_4", "verticalLayout_2", "timeForm", "verticalLayout", "outputForm" })
        QVERIFY2(w->findChild<QLayout *>(QLatin1String(name)), name);

    // Form fields, ranges and buddies.
    auto *startEdit = child<QDateTimeEdit>(w, "startEdit");
    QVERIFY(startEdit->calendarPopup());
    QCOMPARE(startEdit->displayFormat(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // Both edits must work in UTC. With local time the same digits would name another instant and
    // the request would be shifted by the zone's offset.
    QCOMPARE(startEdit->timeSpec(), Qt::UTC);
    QCOMPARE(child<QDateTimeEdit>(w, "endEdit")->timeSpec(), Qt::UTC);
    // The buddy is what lets a label's mnemonic move the focus to its field.
    QCOMPARE(child<QLabel>(w, "startLabel")->buddy(), startEdit);
    QCOMPARE(child<QLabel>(w, "timeErrorLabel")->text(), QStringLiteral("Default max time error:"));
    auto *cadence = child<QSpinBox>(w, "cadenceSpin");
    QCOMPARE(cadence->minimum(), 1);
    QCOMPARE(cadence->maximum(), 86400);
    QCOMPARE(cadence->suffix(), QStringLiteral(" s"));
    QCOMPARE(child<QSpinBox>(w, "widthSpin")->singleStep(), 128);
    QCOMPARE(child<QSpinBox>(w, "crfSpin")->maximum(), 51);
    QCOMPARE(child<QLabel>(w, "crfLabel")->buddy(), child<QSpinBox>(w, "crfSpin"));
    QCOMPARE(
        child<QCheckBox>(w, "keepFramesCheck")->text(), QStringLiteral("Keep original and timestamped PNG frames"));
    QCOMPARE(
        child<QCheckBox>(w, "scaleOverlayCheck")->text(), QStringLiteral("Print metric scale on frames (top right)"));
    QCOMPARE(child<QCheckBox>(w, "createVideosCheck")->text(), QStringLiteral("Create MP4 with ffmpeg"));
    QCOMPARE(child<QCheckBox>(w, "sourceTimingProfilesCheck")->text(), QStringLiteral("Use source timing profiles"));
    QCOMPARE(child<QLabel>(w, "estimateLabel")->frameShape(), QFrame::StyledPanel);

    auto *log = child<QPlainTextEdit>(w, "log");
    QVERIFY(log->isReadOnly());
    QCOMPARE(log->font().pointSize(), 9);
    QCOMPARE(log->minimumHeight(), 180);
    QVERIFY(child<QTextBrowser>(w, "catalogInfo")->openExternalLinks());
}

// Compares the actions, the menus and the toolbar with tables. Lists are compared whole and in
// order, so adding, removing or moving an entry in the window means changing the table here as
// well.
void TestMainWindow::actionsMenusAndToolBar()
{
    writeCache(testCatalog());
    window = openWindow();
    MainWindow *w = window.get();
    // A null toolTip skips that check: QAction then derives the tooltip from its text, so there is
    // nothing of its own to compare. `icon` and `enabled` are compared in both directions, so an
    // unexpected icon fails too.
    struct Expected {
        const char *name;
        const char *text;
        const char *toolTip;
        bool icon;
        bool enabled;
    };
    const Expected actions[] = {
        { "actionOpenOutputFolder", "Open ./out", "Open the Zel output directory.", true, true },
        { "actionPlayLatestVideo", "Play latest created",
            "Open the most recently modified video (MP4, WebM or GIF) found recursively under the Zel output "
            "directory.",
            true, true },
        { "actionPlaySelectedVideo", "Select video...",
            "Select a video (MP4, WebM or GIF) and open it with the system video player.", true, true },
        { "actionCreateRoiVideo", "Create ROI video...",
            "Create one or more cropped MP4 videos from the original PNG frames of an existing Zel acquisition "
            "session. "
            "Original frames are never modified.",
            true, true },
        { "actionStartAcquisition", "Start acquisition",
            "Start the acquisition using the selected datasources and current settings.", true, true },
        { "actionStopAcquisition", "Stop", "Stop the current acquisition.", true, false },
        { "actionExit", "Exit", nullptr, true, true },
        { "actionRefreshCatalog", "Refresh Helioviewer catalog", nullptr, false, true },
        { "actionHelpZel", "Zel help", nullptr, true, true },
        { "actionLicense", "Freeware license", nullptr, true, true },
    };
    for (const Expected &expected : actions) {
        auto *action = child<QAction>(w, expected.name);
        QVERIFY2(action, expected.name);
        // The window owns its actions, so they are destroyed with it and need no other owner.
        QCOMPARE(action->parent(), w);
        QCOMPARE(action->text(), QString::fromLatin1(expected.text));
        if (expected.toolTip)
            QCOMPARE(action->toolTip(), QString::fromLatin1(expected.toolTip));
        QCOMPARE(!action->icon().pixmap(16, 16).isNull(), expected.icon);
        QCOMPARE(action->isEnabled(), expected.enabled);
        // None of the actions in the table has a keyboard shortcut; giving one to any of them has
        // to be reflected here.
        QVERIFY(action->shortcut().isEmpty());
    }

    auto *menuBar = child<QMenuBar>(w, "menuBar");
    QCOMPARE(w->menuBar(), menuBar);
    QStringList menus;
    for (QAction *action : menuBar->actions())
        menus << action->text();
    QCOMPARE(menus, (QStringList { "File", "Tools", "Help" }));
    // Separators have no text, so they are written as "-" to make their position part of the
    // comparison. "Play video" is the entry of a submenu, whose own actions are compared further
    // down.
    QStringList fileEntries;
    for (QAction *action : child<QMenu>(w, "menuFile")->actions())
        fileEntries << (action->isSeparator() ? QStringLiteral("-") : action->text());
    QCOMPARE(fileEntries,
        (QStringList { "Open ./out", "Play video", "Create ROI video...", "Sessions...", "Resume session...",
            "Session report...", "-", "Exit" }));
    auto *playMenu = child<QMenu>(w, "menuPlayVideo");
    QVERIFY(!playMenu->icon().pixmap(16, 16).isNull());
    QCOMPARE(playMenu->actions(),
        (QList<QAction *> {
            child<QAction>(w, "actionPlayLatestVideo"), child<QAction>(w, "actionPlaySelectedVideo") }));
    QCOMPARE(child<QMenu>(w, "menuTools")->actions(),
        (QList<QAction *> { child<QAction>(w, "actionRefreshCatalog"), child<QAction>(w, "actionMakeCombinedVideo"),
            child<QAction>(w, "actionEventsPanel") }));
    QCOMPARE(child<QMenu>(w, "menuHelp")->actions(),
        (QList<QAction *> { child<QAction>(w, "actionHelpZel"), child<QAction>(w, "actionLicense") }));

    auto *toolBar = child<QToolBar>(w, "mainToolBar");
    QCOMPARE(toolBar->windowTitle(), QStringLiteral("Main toolbar"));
    QCOMPARE(w->toolBarArea(toolBar), Qt::TopToolBarArea);
    QCOMPARE(toolBar->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
    const QList<QAction *> tools = toolBar->actions();
    // The count includes the separator at index 2, so there are three buttons.
    QCOMPARE(tools.size(), 4);
    QCOMPARE(tools.at(0), child<QAction>(w, "actionStartAcquisition"));
    QCOMPARE(tools.at(1), child<QAction>(w, "actionStopAcquisition"));
    QVERIFY(tools.at(2)->isSeparator());
    QCOMPARE(tools.at(3), child<QAction>(w, "actionOpenOutputFolder"));
}

// Checks where the docks lie and what they contain. Titles and object names are compared exactly
// as the window has them; an object name changed in the window also stops Qt from placing that
// dock from an earlier saved state.
void TestMainWindow::docksAndTabs()
{
    writeCache(testCatalog());
    window = openWindow();
    MainWindow *w = window.get();
    auto *info = child<QDockWidget>(w, "infoDockWidget");
    auto *logDock = child<QDockWidget>(w, "logWidget");
    auto *settings = child<QDockWidget>(w, "dockWidget");
    QCOMPARE(info->windowTitle(), QStringLiteral("Informations"));
    QCOMPARE(settings->windowTitle(), QStringLiteral("Settimgs"));
    QCOMPARE(w->dockWidgetArea(info), Qt::RightDockWidgetArea);
    QCOMPARE(w->dockWidgetArea(logDock), Qt::BottomDockWidgetArea);
    QCOMPARE(w->dockWidgetArea(settings), Qt::RightDockWidgetArea);
    QCOMPARE(info->widget()->objectName(), QStringLiteral("dockWidgetContents"));
    QCOMPARE(logDock->widget()->objectName(), QStringLiteral("dockWidgetContents_3"));
    // The settings contents scroll inside the dock.
    QCOMPARE(settings->widget()->objectName(), QStringLiteral("settingsScrollArea"));
    // The scroll area stands between the dock and its contents, so the contents are reached in two
    // steps: from the dock to the scroll area, and from there to its widget.
    QCOMPARE(qobject_cast<QScrollArea *>(settings->widget())->widget()->objectName(),
        QStringLiteral("dockWidgetContents_4"));
    QCOMPARE(child<QGroupBox>(w, "infoBox")->title(), QStringLiteral("Catalog information"));
    // Loading the cached catalog logged one line, so the title already counts.
    QCOMPARE(logDock->windowTitle(), QStringLiteral("Log  -  ERR 0 / WARN 0"));

    auto *tabs = child<QTabWidget>(w, "settimgsTab");
    QCOMPARE(tabs->count(), 2);
    QCOMPARE(tabs->currentIndex(), 0);
    QCOMPARE(tabs->widget(0)->objectName(), QStringLiteral("Interval"));
    QCOMPARE(tabs->widget(1)->objectName(), QStringLiteral("Video"));
    QCOMPARE(tabs->tabText(0), QStringLiteral("UTC Interval"));
    QCOMPARE(tabs->tabText(1), QStringLiteral("Video"));
    // An icon for the first tab is checked by a pixmap, as elsewhere, because a null test on the
    // icon alone would not show a failed load.
    QVERIFY(!tabs->tabIcon(0).pixmap(16, 16).isNull());
    QCOMPARE(child<QGroupBox>(w, "timeBox")->title(), QStringLiteral("UTC interval"));
    QCOMPARE(child<QGroupBox>(w, "outputBox")->title(), QStringLiteral("Frames and video"));
}

// With an empty native store the cadence and the CRF come from the INI file (120 and 23), while
// fields without a value there show their built-in defaults. scaleOverlay is set in the file as
// well but must have no effect.
void TestMainWindow::firstRunTakesIniFallback()
{
    writeCache(testCatalog());
    TestEnvironment::writeSettings({ { QStringLiteral("acquisition/cadenceSeconds"), 120 },
        { QStringLiteral("video/scaleOverlay"), true }, { QStringLiteral("video/crf"), 23 } });
    // The default end depends on the current time, so the clock is read before and after the
    // window is opened and the result must fall between the two.
    const QDateTime before = QDateTime::currentDateTimeUtc();
    window = openWindow();
    const QDateTime after = QDateTime::currentDateTimeUtc();
    MainWindow *w = window.get();
    QCOMPARE(child<QSpinBox>(w, "cadenceSpin")->value(), 120);
    QCOMPARE(child<QSpinBox>(w, "crfSpin")->value(), 23);
    QCOMPARE(child<QSpinBox>(w, "timeErrorSpin")->value(), 30);
    QCOMPARE(child<QSpinBox>(w, "widthSpin")->value(), 1024);
    QCOMPARE(child<QSpinBox>(w, "fpsSpin")->value(), 25);
    // The overlay keys have no fallback in sys/zel.ini.
    QVERIFY(!child<QCheckBox>(w, "scaleOverlayCheck")->isChecked());
    QVERIFY(child<QCheckBox>(w, "sourceOverlayCheck")->isChecked());
    QVERIFY(child<QCheckBox>(w, "keepFramesCheck")->isChecked());
    QVERIFY(child<QCheckBox>(w, "createVideosCheck")->isChecked());
    QVERIFY(child<QCheckBox>(w, "sourceTimingProfilesCheck")->isChecked());

    const QDateTime end = child<QDateTimeEdit>(w, "endEdit")->dateTime();
    const QDateTime start = child<QDateTimeEdit>(w, "startEdit")->dateTime();
    // The end is ten minutes, 600 s, before now. The extra second on either side allows for an end
    // cut to whole seconds; the start then lies exactly one hour earlier.
    QVERIFY(end >= before.addSecs(-601));
    QVERIFY(end <= after.addSecs(-599));
    QCOMPARE(start.secsTo(end), 3600);
    QCOMPARE(end.timeSpec(), Qt::UTC);
    // 3600 s at 120 s gives 30 steps and so 31 frames, counting both ends; 31 frames at 25 fps
    // last 1.24 s.
    QCOMPARE(child<QLabel>(w, "estimateLabel")->text(),
        QStringLiteral("Nominal estimate: 31 frame(s) per datasource  |  video 00:00:01.240 @ 25 fps\n"
                       "No datasource checked yet."));
    QVERIFY(MessageBox::takeShown().isEmpty());
}

// The same key is stored in both places with different values: 120 in the INI file and 30 in the
// native store. The window must show 30. scaleOverlay, which has no effect from the file, does
// work from the native store.
void TestMainWindow::nativeValueWins()
{
    writeCache(testCatalog());
    TestEnvironment::writeSettings({ { QStringLiteral("acquisition/cadenceSeconds"), 120 } });
    setNative(QStringLiteral("acquisition/cadenceSeconds"), 30);
    const QDateTime start(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC);
    setNative(QStringLiteral("acquisition/startUtc"), start);
    setNative(QStringLiteral("acquisition/endUtc"), start.addSecs(7200));
    setNative(QStringLiteral("video/scaleOverlay"), true);
    window = openWindow();
    QCOMPARE(child<QSpinBox>(window.get(), "cadenceSpin")->value(), 30);
    QCOMPARE(child<QDateTimeEdit>(window.get(), "startEdit")->dateTime(), start);
    QCOMPARE(child<QDateTimeEdit>(window.get(), "endEdit")->dateTime(), start.addSecs(7200));
    QVERIFY(child<QCheckBox>(window.get(), "scaleOverlayCheck")->isChecked());
}

// Each row stores one value outside the range or type of its field. Text that is no number reads
// as 0, which the field then clamps: the CRF accepts 0, while the width goes up to its minimum of
// 128.
void TestMainWindow::spinBoxesClamp_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QString>("spin");
    QTest::addColumn<int>("shown");
    QTest::newRow("width 100") << "acquisition/imageWidth" << QVariant(100) << "widthSpin" << 128;
    // 500 is above the field's maximum, so 120 is shown; the row before goes the other way, from
    // 100 up to 128.
    QTest::newRow("fps 500") << "video/fps" << QVariant(500) << "fpsSpin" << 120;
    QTest::newRow("cadence 0") << "acquisition/cadenceSeconds" << QVariant(0) << "cadenceSpin" << 1;
    QTest::newRow("crf text") << "video/crf" << QVariant(QStringLiteral("high")) << "crfSpin" << 0;
    QTest::newRow("width text") << "acquisition/imageWidth" << QVariant(QStringLiteral("wide")) << "widthSpin" << 128;
}

void TestMainWindow::spinBoxesClamp()
{
    QFETCH(QString, key);
    QFETCH(QVariant, stored);
    QFETCH(QString, spin);
    QFETCH(int, shown);
    writeCache(testCatalog());
    setNative(key, stored);
    window = openWindow();
    // The byte array made by toLatin1() lives until the end of the full expression, so its pointer
    // is still valid while child() looks for the widget.
    QCOMPARE(child<QSpinBox>(window.get(), spin.toLatin1().constData())->value(), shown);
}

// Restores four stored ids of which two are usable: "x" is no number and 999 is not in the
// catalog. Both are dropped without a message, so the log holds the single line about the cached
// catalog.
void TestMainWindow::selectedIdsSkipNonNumbers()
{
    writeCache(testCatalog());
    setNative(QStringLiteral("sources/selectedIds"), QStringList { "171", "x", "211", "999" });
    setNative(QStringLiteral("sources/currentId"), 211);
    window = openWindow();
    auto *tree = child<QTreeWidget>(window.get(), "sourcesTree");
    // "x" must not turn into the leaf whose sourceId reads as 0.
    QCOMPARE(checkedIds(tree), (QList<int> { 171, 211 }));
    QCOMPARE(itemById(tree, 0)->checkState(0), Qt::Unchecked);
    // The current item is restored separately from the checks, and the details page follows it, so
    // the page starts with AIA 211 without a click.
    QCOMPARE(tree->currentItem(), itemById(tree, 211));
    QVERIFY(child<QTextBrowser>(window.get(), "catalogInfo")->toPlainText().startsWith(QStringLiteral("AIA 211")));
    QCOMPARE(logLines(window.get()),
        QStringList { QStringLiteral("Loaded cached catalog: %1").arg(QDir::toNativeSeparators(catalogPath())) });
}

// Closing the window stores the checked ids and the current datasource. When the current item is a
// branch there is no id to store, and the old key must be removed; otherwise the next start would
// go back to a datasource the user had left.
void TestMainWindow::groupCurrentRemovesCurrentId()
{
    writeCache(testCatalog());
    setNative(QStringLiteral("sources/currentId"), 171);
    window = openWindow();
    auto *tree = child<QTreeWidget>(window.get(), "sourcesTree");
    QCOMPARE(tree->currentItem(), itemById(tree, 171));
    itemById(tree, 18)->setCheckState(0, Qt::Checked);
    itemById(tree, 193)->setCheckState(0, Qt::Checked);
    // The window was never shown, but close() still sends it a close event, and that is where the
    // settings are stored.
    window->close();
    QCOMPARE(nativeValue(QStringLiteral("sources/currentId")).toInt(), 171);
    // 18 was checked before 193, yet 193 comes first: the ids are stored in tree order, AIA before
    // HMI.
    QCOMPARE(nativeValue(QStringLiteral("sources/selectedIds")).toStringList(), (QStringList { "193", "18" }));

    // The parent of 171 is the AIA branch, which has no id of its own.
    tree->setCurrentItem(itemById(tree, 171)->parent());
    window->close();
    QVERIFY(!nativeContains(QStringLiteral("sources/currentId")));

    // Destroys the old window before the next one is built, so the new window finds just what the
    // first one stored.
    window.reset();
    window = openWindow();
    tree = child<QTreeWidget>(window.get(), "sourcesTree");
    // With the key gone no item is current, while the checks are still restored: the two are
    // independent.
    QVERIFY(!tree->currentItem());
    QCOMPARE(checkedIds(tree), (QList<int> { 193, 18 }));
}

// A second close must store the same values as the first, and neither may touch the INI file,
// which is compared byte for byte. The user's choices go to the native store alone.
void TestMainWindow::closeTwiceWritesSameValuesAndNeverTheIni()
{
    writeCache(testCatalog());
    QFile ini(settingsFilePath());
    QVERIFY(ini.open(QIODevice::ReadOnly));
    const QByteArray iniBefore = ini.readAll();
    ini.close();

    window = openWindow();
    child<QSpinBox>(window.get(), "fpsSpin")->setValue(30);
    child<QCheckBox>(window.get(), "keepFramesCheck")->setChecked(false);
    window->close();
    QSettings store(QStringLiteral("Kavoline"), QStringLiteral("Zel"));
    // All keys with their values are copied into a map, so comparing two maps finds a key that was
    // added or lost as well as a value that changed.
    QMap<QString, QVariant> first;
    for (const QString &key : store.allKeys())
        first.insert(key, store.value(key));
    window->close();
    // Brings the store object up to date with what the second close wrote before its keys are read
    // again.
    store.sync();
    QMap<QString, QVariant> second;
    for (const QString &key : store.allKeys())
        second.insert(key, store.value(key));
    QCOMPARE(second, first);
    QCOMPARE(first.value(QStringLiteral("video/fps")).toInt(), 30);
    QCOMPARE(first.value(QStringLiteral("acquisition/keepFrames")).toBool(), false);
    // The time specification has to survive storage; a time read back as local would shift the
    // interval at the next start.
    QCOMPARE(first.value(QStringLiteral("acquisition/startUtc")).toDateTime().timeSpec(), Qt::UTC);
    // These keys are expected after any close. sources/currentId is not among them because no item
    // is current in this test, and the window stores none in that case.
    for (const char *key : { "ui/mainWindowGeometry", "ui/mainWindowState", "ui/catalogSplitterState",
             "ui/sourceHeaderState", "acquisition/endUtc", "acquisition/cadenceSeconds",
             "acquisition/maxTimeErrorSeconds", "acquisition/useSourceTimingProfiles", "acquisition/imageWidth",
             "video/sourceOverlay", "video/scaleOverlay", "video/crf", "video/create", "sources/selectedIds" })
        QVERIFY2(first.contains(QLatin1String(key)), key);

    QVERIFY(ini.open(QIODevice::ReadOnly));
    QCOMPARE(ini.readAll(), iniBefore);
}

void TestMainWindow::layoutRestoredAfterClose()
{
    writeCache(testCatalog());
    window = openWindow();
    QCOMPARE(window->size(), QSize(1415, 1031));
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // The test screen is smaller than the first size, which showing fits to it; give the splitter room again
    // (the test platform's wide font makes the settings dock wider than on a desktop).
    window->resize(1700, 1031);
    // Resizing a shown window may take effect later, through the window system, so the size is
    // waited for before the splitter is measured.
    QTRY_COMPARE(window->size(), QSize(1700, 1031));
    // 700 / 350 is the share the splitter starts with; the space it really has is divided alike.
    const QList<int> initial = child<QSplitter>(window.get(), "catalogSplitter")->sizes();
    QCOMPARE(initial.size(), 2);
    // The first part should be twice the second. The tolerance of 3 pixels covers the rounding
    // when the width left beside the handle does not divide by three.
    QVERIFY2(qAbs(initial.at(0) - 2 * initial.at(1)) <= 3,
        qPrintable(QStringLiteral("%1 / %2").arg(initial.at(0)).arg(initial.at(1))));
    child<QSplitter>(window.get(), "catalogSplitter")->setSizes({ 500, 400 });
    // setSizes spreads the given numbers over the width there really is, so 500 and 400 may come
    // out differently. What must return after the restart is the pair read back here.
    const QList<int> sizes = child<QSplitter>(window.get(), "catalogSplitter")->sizes();
    window->close();
    window.reset();

    window = openWindow();
    // Shown before it is measured, since the splitter gets its final width when the window is laid
    // out.
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QCOMPARE(child<QSplitter>(window.get(), "catalogSplitter")->sizes(), sizes);
}

// A first start with neither a cache nor a working curl. The request fails within the constructor,
// so the log and the box can be read at once, without waiting.
void TestMainWindow::noCacheRequestsCatalog()
{
    window = openWindow();
    const QString curl = QDir(applicationDirectory()).absoluteFilePath(QStringLiteral("bin/no-such-curl"));
    const QStringList lines = logLines(window.get());
    QCOMPARE(lines.first(), QStringLiteral("Refreshing Helioviewer datasource catalog..."));
    // The error once, then one line of advice: here curl itself is missing.
    const QString advice = QStringLiteral("No catalog yet. Check that curl can run (paths/curl, now %1, in "
                                          "sys/zel.ini), then press Refresh catalog (under the datasource list) to "
                                          "try again.")
                               .arg(QDir::toNativeSeparators(curl));
    // The three lines are the request, the error and the advice. A fourth would mean that the
    // failure was reported twice.
    QCOMPARE(lines.size(), 3);
    QVERIFY(lines.at(1).startsWith(QStringLiteral("ERROR getDataSources: ")));
    QCOMPARE(lines.last(), advice);
    const QList<MessageBox::Shown> boxes = MessageBox::takeShown();
    // The log and the box tell of the same failure, but the user has one box to close. Its text is
    // the error followed by an empty line and the same advice as in the log and on the details
    // page.
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.first().title, QStringLiteral("Helioviewer"));
    QCOMPARE(boxes.first().icon, QMessageBox::Warning);
    QCOMPARE(boxes.first().buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QVERIFY(boxes.first().text.startsWith(QStringLiteral("getDataSources failed:\n")));
    // A first start without a cache says what to check and how to retry.
    QVERIFY2(boxes.first().text.endsWith(QStringLiteral("\n\n") + advice), qPrintable(boxes.first().text));
    QVERIFY(child<QTextBrowser>(window.get(), "catalogInfo")->toPlainText().contains(advice));
    QVERIFY(child<QPushButton>(window.get(), "refreshButton")->isEnabled());
    QCOMPARE(child<QTreeWidget>(window.get(), "sourcesTree")->topLevelItemCount(), 0);
    QVERIFY(child<QTextBrowser>(window.get(), "catalogInfo")
                ->toPlainText()
                .startsWith(QStringLiteral("Helioviewer catalog")));
    // The advice is not counted: the title shows one error and no warning.
    QCOMPARE(child<QDockWidget>(window.get(), "logWidget")->windowTitle(), QStringLiteral("Log  -  ERR 1 / WARN 0"));
}

// Both contents are valid JSON, so a check on syntax alone would accept them. The first is an
// array where an object is expected; the second is an object that holds an error text instead of a
// catalog.
void TestMainWindow::corruptCacheRequestsCatalog_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("no object") << QByteArray("[1, 2, 3]");
    QTest::newRow("the service's error object") << QByteArray("{\"error\": \"Invalid action specified.\"}");
}

// A cache that holds no catalog is treated like a missing one: the window asks the service at
// start-up. That request fails here because of the missing curl, which gives the single message
// box.
void TestMainWindow::corruptCacheRequestsCatalog()
{
    QFETCH(QByteArray, content);
    QFile file(catalogPath());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    window = openWindow();
    QCOMPARE(logLines(window.get()).first(), QStringLiteral("Refreshing Helioviewer datasource catalog..."));
    QCOMPARE(MessageBox::takeShown().size(), 1);
}

// A refresh fills the tree anew, and the checks and the current item must be carried over by
// datasource id. For that reason the test looks its items up again by id after each catalog and
// keeps no item pointer across a refresh.
void TestMainWindow::refreshKeepsSelectionAndCurrent()
{
    writeCache(testCatalog());
    window = openWindow();
    auto *tree = child<QTreeWidget>(window.get(), "sourcesTree");
    QCOMPARE(tree->topLevelItemCount(), 2);
    // Top-level items come in the order of the names, and QJsonObject keeps its keys sorted, so
    // Odd stands before SDO although it was inserted later.
    QCOMPARE(tree->topLevelItem(0)->text(0), QStringLiteral("Odd"));
    QCOMPARE(itemById(tree, 171)->text(0), QStringLiteral("AIA 171   [sourceId 171]"));
    itemById(tree, 171)->setCheckState(0, Qt::Checked);
    itemById(tree, 193)->setCheckState(0, Qt::Checked);
    tree->setCurrentItem(itemById(tree, 171));

    auto *client = window->findChild<HelioviewerClient *>();
    QVERIFY(client);
    // Signals are public functions in Qt 5, so the test can emit the client's signal itself; the
    // window reacts as if the reply had come from the service.
    emit client->catalogReceived(testCatalog());
    QCOMPARE(checkedIds(tree), (QList<int> { 171, 193 }));
    QCOMPARE(tree->currentItem(), itemById(tree, 171));
    QCOMPARE(logLines(window.get()).last(), QStringLiteral("Helioviewer datasource catalog updated."));

    // In this catalog 193 is gone. Its check disappears with it, while 171 stays checked and no
    // stale id is kept.
    emit client->catalogReceived(testCatalog(false));
    QCOMPARE(checkedIds(tree), QList<int> { 171 });
    QVERIFY(!itemById(tree, 193));

    // The cache now holds the last catalog, indented.
    QFile cache(catalogPath());
    QVERIFY(cache.open(QIODevice::ReadOnly));
    const QByteArray bytes = cache.readAll();
    QCOMPARE(QJsonDocument::fromJson(bytes).object(), testCatalog(false));
    // A line break followed by spaces shows the indented form of QJsonDocument; the compact form
    // has neither.
    QVERIFY(bytes.contains("\n    "));

    // An empty catalog empties the tree and is still written.
    emit client->catalogReceived(QJsonObject());
    QCOMPARE(tree->topLevelItemCount(), 0);
    // Closed and opened again so that the file is read from its start with its new contents; the
    // earlier readAll() left the position at the end.
    cache.close();
    QVERIFY(cache.open(QIODevice::ReadOnly));
    QCOMPARE(QJsonDocument::fromJson(cache.readAll()).object(), QJsonObject());
}

// A failed refresh must leave the tree as it was and the button usable. The failure is produced
// twice: by a real click, which meets the missing curl, and by emitting the client's error signal.
void TestMainWindow::catalogErrorKeepsTree()
{
    writeCache(testCatalog());
    window = openWindow();
    auto *tree = child<QTreeWidget>(window.get(), "sourcesTree");
    auto *refresh = child<QPushButton>(window.get(), "refreshButton");
    refresh->click();
    QCOMPARE(MessageBox::takeShown().size(), 1);
    QVERIFY(refresh->isEnabled());

    auto *client = window->findChild<HelioviewerClient *>();
    // The percent signs test the formatting. The text must appear unchanged; if it were put into a
    // pattern before the last call of arg(), its %1 would be taken for a place to fill.
    emit client->requestError(QStringLiteral("getDataSources"), QStringLiteral("Invalid JSON % %1"));
    QCOMPARE(logLines(window.get()).last(), QStringLiteral("ERROR getDataSources: Invalid JSON % %1"));
    const QList<MessageBox::Shown> boxes = MessageBox::takeShown();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.first().title, QStringLiteral("Helioviewer"));
    QCOMPARE(boxes.first().text, QStringLiteral("getDataSources failed:\nInvalid JSON % %1"));
    // The two top-level items of the cached catalog are still there after both failures.
    QCOMPARE(tree->topLevelItemCount(), 2);
}

// The folder of the configured cache does not exist, so the catalog can neither be read at
// start-up nor saved later. A received catalog must still be shown; not being able to keep it is a
// warning, not an error.
void TestMainWindow::unwritableCacheStillBuildsTree()
{
    TestEnvironment::writeSettings(
        { { QStringLiteral("paths/catalog"), QStringLiteral("no-such-folder/catalog.json") } });
    window = openWindow();
    // This is the box of the failed request at start-up. Taking it here leaves the rest of the
    // test to the received catalog.
    QCOMPARE(MessageBox::takeShown().size(), 1);
    emit window->findChild<HelioviewerClient *>()->catalogReceived(testCatalog());
    QCOMPARE(logLines(window.get()).last(), QStringLiteral("WARNING: unable to save catalog cache in ./sys."));
    QCOMPARE(child<QTreeWidget>(window.get(), "sourcesTree")->topLevelItemCount(), 2);
    QVERIFY(!QFileInfo::exists(catalogPath()));
    // The error is the failed request at start-up and the warning is the failed save, so the two
    // counters show where each was counted.
    QCOMPARE(child<QDockWidget>(window.get(), "logWidget")->windowTitle(), QStringLiteral("Log  -  ERR 1 / WARN 1"));
}

void TestMainWindow::startupProblemIsShownInTheLog()
{
    // What start-up could not do to sys/zel.ini is an error the user sees and the counter counts.
    window = openWindow();
    // Discards the box of the catalog request that fails at start-up; this test is about the line
    // added afterwards.
    MessageBox::takeShown();
    const QString problem = QStringLiteral("ERROR: /x/sys/zel.ini cannot be read as an INI file; it was left "
                                           "unchanged and its settings may not be used as written. Correct or "
                                           "remove it to get the defaults.");
    auto *dock = child<QDockWidget>(window.get(), "logWidget");
    // Reads the error count from the dock's title, since that is where the user sees it. -1 stands
    // for a title without a count, so it cannot be confused with zero errors.
    const auto errors = [dock] {
        const QRegularExpressionMatch match
            = QRegularExpression(QStringLiteral("ERR (\\d+)")).match(dock->windowTitle());
        return match.hasMatch() ? match.captured(1).toInt() : -1;
    };
    // The count is compared with its earlier value and not with a fixed number, because start-up
    // without a cache has already logged an error of its own.
    const int before = errors();
    QVERIFY(before >= 0);
    window->reportStartupProblem(problem);
    QCOMPARE(logLines(window.get()).last(), problem);
    QCOMPARE(errors(), before + 1);
    const int lines = logLines(window.get()).size();
    // An empty text means that there was no problem. It must add no line, so a caller can pass its
    // result on without testing it first.
    window->reportStartupProblem(QString());
    QCOMPARE(logLines(window.get()).size(), lines);
}

// The Exit action has to go through the normal close and so store the form. The window is shown
// first, because on a window that was never visible the check that it is hidden would prove
// nothing.
void TestMainWindow::exitActionSavesSettings()
{
    writeCache(testCatalog());
    window = openWindow();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    child<QSpinBox>(window.get(), "crfSpin")->setValue(21);
    child<QAction>(window.get(), "actionExit")->trigger();
    QVERIFY(!window->isVisible());
    QCOMPARE(nativeValue(QStringLiteral("video/crf")).toInt(), 21);
}

// The AIA button replaces the selection and does not add to it: 1600 and 18 are checked beforehand
// and must be unchecked afterwards, while 171, 193 and 211 become checked. The current item stays
// where the user left it.
void TestMainWindow::aiaAndClearButtons()
{
    writeCache(testCatalog());
    window = openWindow();
    auto *tree = child<QTreeWidget>(window.get(), "sourcesTree");
    itemById(tree, 1600)->setCheckState(0, Qt::Checked);
    itemById(tree, 18)->setCheckState(0, Qt::Checked);
    tree->setCurrentItem(itemById(tree, 18));
    // Collapsing everything first makes the later check on expanded branches meaningful; a tree
    // that was already open would pass it anyway.
    tree->collapseAll();
    child<QPushButton>(window.get(), "aiaButton")->click();
    QCOMPARE(checkedIds(tree), (QList<int> { 171, 193, 211 }));
    QCOMPARE(tree->currentItem(), itemById(tree, 18));
    // The selection is visible and told: the branches of the bands open and the log counts them.
    QVERIFY(itemById(tree, 171)->parent()->isExpanded());
    // Both levels must be open, AIA and above it SDO; a band stays hidden as long as either of
    // them is closed.
    QVERIFY(itemById(tree, 171)->parent()->parent()->isExpanded());
    QCOMPARE(logLines(window.get()).last(), QStringLiteral("Selected 3 SDO/AIA band(s)."));
    child<QPushButton>(window.get(), "clearButton")->click();
    QVERIFY(checkedIds(tree).isEmpty());

    // Writes just the contents of the Odd branch as the catalog. It has no SDO entry, so the
    // button finds nothing to check and must say so in the log.
    writeCache(testCatalog().value(QStringLiteral("Odd")).toObject());
    window = openWindow();
    child<QPushButton>(window.get(), "aiaButton")->click();
    QCOMPARE(logLines(window.get()).last(), QStringLiteral("WARNING: the catalog holds no SDO/AIA band to select."));
}

// The details page depends on the current item and not on the checks. A leaf shows its nickname,
// its path built from the catalog keys and its id; a branch brings back the general page.
void TestMainWindow::detailsFollowCurrentItem()
{
    writeCache(testCatalog());
    window = openWindow();
    auto *tree = child<QTreeWidget>(window.get(), "sourcesTree");
    auto *info = child<QTextBrowser>(window.get(), "catalogInfo");
    tree->setCurrentItem(itemById(tree, 193));
    const QString page = info->toPlainText();
    QVERIFY2(page.startsWith(QStringLiteral("AIA 193\nCatalog path: SDO/AIA/193\nsourceId: 193")), qPrintable(page));
    QVERIFY(page.contains(QStringLiteral("Observatory")));
    QVERIFY(page.contains(QStringLiteral("Cadence strategy: not prepared yet.")));
    tree->setCurrentItem(itemById(tree, 193)->parent());
    QVERIFY(info->toPlainText().startsWith(
        QStringLiteral("Helioviewer catalog\nSelect a final datasource (a checkable leaf) to see its details.")));
}

// Imitates the timing result of the engine for one datasource and follows it to the tooltip and
// the details page. A change of the interval makes the result obsolete, so both must return to
// their state before the analysis.
void TestMainWindow::timingReportAndIntervalChange()
{
    writeCache(testCatalog());
    window = openWindow();
    auto *tree = child<QTreeWidget>(window.get(), "sourcesTree");
    auto *info = child<QTextBrowser>(window.get(), "catalogInfo");
    // Sets the requested sampling to 60 s, which the page quotes as "1 min" when it compares it
    // with the observed 12 min.
    child<QSpinBox>(window.get(), "cadenceSpin")->setValue(60);
    tree->setCurrentItem(itemById(tree, 193));
    // The tooltip as the tree made it, kept to show later that the timing text was removed
    // completely.
    const QString buildTip = itemById(tree, 193)->toolTip(0);

    auto *engine = window->findChild<AcquisitionController *>();
    QVERIFY(engine);
    // After the id come 25 frames and then the median, the shortest and the longest spacing in
    // seconds: 720, 600 and 1800 appear as 12, 10 and 30 min.
    emit engine->sourceTimingAnalyzed(193, 25, 720, 600, 1800);
    // No leaf has this id. The result must be ignored without disturbing the page of 193, which is
    // the current item.
    emit engine->sourceTimingAnalyzed(4242, 1, 1, 1, 1);
    QCOMPARE(itemById(tree, 193)->toolTip(0),
        QStringLiteral("SDO/AIA/193\nAvailable: 2010-06-02 00:05:36 -> 2026-01-01 00:00:00\nCadence: 25 unique "
                       "frames, effective median 12 min (min 10 min, max 30 min)."));
    QString page = info->toPlainText();
    QVERIFY2(page.contains(QStringLiteral("Cadence estimated by quick probe: about 12 min\n25 probe frames; observed "
                                          "range 10 min - 30 min.")),
        qPrintable(page));
    QVERIFY(page.contains(QStringLiteral("Zel optimization: requested sampling is 1 min")));

    auto *end = child<QDateTimeEdit>(window.get(), "endEdit");
    // Moving the end by one minute is enough; any result measured for the former interval no
    // longer describes the new one.
    end->setDateTime(end->dateTime().addSecs(60));
    QCOMPARE(itemById(tree, 193)->toolTip(0), buildTip);
    page = info->toPlainText();
    QVERIFY(page.contains(QStringLiteral("Cadence strategy: not prepared yet.")));
    QVERIFY(page.contains(end->dateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" UTC.")));
}

// Sends lines of different severity through the engine's signal and then reads the log's document
// back, paragraph by paragraph, to check colours, weights and counts. The severity comes with the
// line, so a warning whose text mentions an error still counts as a warning.
void TestMainWindow::logColoursAndTitle()
{
    writeCache(testCatalog());
    window = openWindow();
    auto *engine = window->findChild<AcquisitionController *>();
    auto *logDock = child<QDockWidget>(window.get(), "logWidget");
    auto *log = child<QPlainTextEdit>(window.get(), "log");
    // Removes the line about the cached catalog, so the first paragraph of the document is the
    // first line sent here. It does not matter to the counters, which stand at zero.
    log->clear();
    const LogLine lines[] = { LogLine::error(QStringLiteral("ERROR one")),
        LogLine::error(QStringLiteral("FFMPEG ERROR two")),
        LogLine::warning(QStringLiteral("WARNING: mentions an error")), LogLine::error(QStringLiteral("curl failed")),
        LogLine::success(QStringLiteral("OK AIA 171")), LogLine::info(QStringLiteral("  spaced plain  ")),
        LogLine::tool(QStringLiteral("curl: http://127.0.0.1/x")), LogLine::info(QStringLiteral("two\nlines")) };
    for (const LogLine &line : lines)
        emit engine->logLine(line);
    // The errors are "ERROR one", "FFMPEG ERROR two" and "curl failed"; the last shows that the
    // word ERROR is not needed to be counted.
    QCOMPARE(logDock->windowTitle(), QStringLiteral("Log  -  ERR 3 / WARN 1"));

    QTextBlock block = log->document()->firstBlock();
    const QRegularExpression stamp(QStringLiteral("^\\[\\d\\d:\\d\\d:\\d\\d\\] $"));
    // The weight 75 used in the table is the value of QFont::Bold in Qt 5; lines that are neither
    // errors nor warnings have the normal weight.
    struct Expected {
        const char *text;
        QColor colour;
        int weight;
    };
    // Plain lines take the text colour of the widget's palette, so the expected value is read from
    // there and follows the theme in use.
    const QColor plain = log->palette().color(QPalette::Text);
    const Expected expected[] = {
        { "ERROR one", QColor(255, 90, 90), 75 },
        { "FFMPEG ERROR two", QColor(255, 90, 90), 75 },
        { "WARNING: mentions an error", QColor(255, 190, 70), 75 },
        { "curl failed", QColor(255, 90, 90), 75 },
        { "OK AIA 171", QColor(90, 220, 115), QFont::Normal },
        { "  spaced plain  ", plain, QFont::Normal },
        { "curl: http://127.0.0.1/x", QColor(105, 175, 235), QFont::Normal },
        { "two", plain, QFont::Normal },
    };
    for (const Expected &line : expected) {
        QVERIFY(block.isValid());
        // A fragment is a stretch of text with one format. Each of these paragraphs has two: the
        // time stamp in grey and then the text in its own colour.
        QTextBlock::iterator fragments = block.begin();
        const QTextFragment stampFragment = fragments.fragment();
        QVERIFY2(stamp.match(stampFragment.text()).hasMatch(), qPrintable(stampFragment.text()));
        QCOMPARE(stampFragment.charFormat().foreground().color(), QColor(135, 140, 150));
        ++fragments;
        const QTextFragment textFragment = fragments.fragment();
        // The comparison includes the spaces at both ends of "  spaced plain  ", so the log must
        // not trim what it is given.
        QCOMPARE(textFragment.text(), QString::fromLatin1(line.text));
        QCOMPARE(textFragment.charFormat().foreground().color(), line.colour);
        QCOMPARE(textFragment.charFormat().fontWeight(), line.weight);
        block = block.next();
    }
    // The second paragraph of a two-line text keeps the format and has no stamp of its own.
    QCOMPARE(block.text(), QStringLiteral("lines"));
    QCOMPARE(block.begin().fragment().charFormat().foreground().color(), plain);
    // Every entry ends by opening a new paragraph, so one empty paragraph stands at the end of the
    // document and nothing follows it.
    QCOMPARE(block.next().text(), QString());
    QVERIFY(!block.next().next().isValid());
}

// Sends the shared table of log lines and keeps its own running totals, comparing them with the
// title after every row. A wrong count is thus reported at the row that caused it, by name.
void TestMainWindow::logCountsFollowSeverity()
{
    // zel-cli's table: a clean resume, a user's stop and a line that only mentions failures count nothing.
    writeCache(testCatalog());
    window = openWindow();
    auto *engine = window->findChild<AcquisitionController *>();
    auto *logDock = child<QDockWidget>(window.get(), "logWidget");
    auto *log = child<QPlainTextEdit>(window.get(), "log");
    log->clear();
    emit engine->logLine(LogLine::info(QStringLiteral("Session: /out/x")));
    int errors = 0;
    int warnings = 0;
    for (const LogLineCase &row : logLineCases()) {
        emit engine->logLine(row.line);
        errors += row.error ? 1 : 0;
        warnings += row.warning ? 1 : 0;
        QCOMPARE(logLines(window.get()).last(), row.line.text);
        QVERIFY2(
            logDock->windowTitle() == QStringLiteral("Log  -  ERR %1 / WARN %2").arg(errors).arg(warnings), row.name);
        // The last paragraph is the empty one that follows every entry, so the text just written
        // is in the one before it.
        const QTextBlock block = log->document()->lastBlock().previous();
        // The first fragment is the time stamp; stepping once reaches the text, whose weight must
        // be bold for an error or a warning.
        const QTextCharFormat format = (++block.begin()).fragment().charFormat();
        QCOMPARE(format.fontWeight(), row.error || row.warning ? 75 : int(QFont::Normal));
    }
}

// Follows the estimate through changes of the frame rate, the selection, the width, the measured
// speed and finally an invalid interval. Each change is made on a widget, so the test also shows
// that the label is updated without a button.
void TestMainWindow::estimateFollowsForm()
{
    writeCache(testCatalog());
    const QDateTime start(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC);
    setNative(QStringLiteral("acquisition/startUtc"), start);
    setNative(QStringLiteral("acquisition/endUtc"), start.addSecs(3600));
    window = openWindow();
    auto *estimate = child<QLabel>(window.get(), "estimateLabel");
    // 3600 s at the default 60 s gives 60 steps and 61 frames; 61 / 25 is 2.44 s, and at 24 fps it
    // is 2.5417 s, shown as 2.542.
    QCOMPARE(estimate->text(),
        QStringLiteral("Nominal estimate: 61 frame(s) per datasource  |  video 00:00:02.440 @ 25 fps\n"
                       "No datasource checked yet."));
    child<QSpinBox>(window.get(), "fpsSpin")->setValue(24);
    QCOMPARE(estimate->text().section(QLatin1Char('\n'), 0, 0),
        QStringLiteral("Nominal estimate: 61 frame(s) per datasource  |  video 00:00:02.542 @ 24 fps"));

    // The second line follows the checked leaves and the width: 2 x 61 lookups of 2 x 1024 x 1024 bytes at the
    // default 3 s per lookup until a session was measured.
    auto *tree = child<QTreeWidget>(window.get(), "sourcesTree");
    itemById(tree, 171)->setCheckState(0, Qt::Checked);
    itemById(tree, 193)->setCheckState(0, Qt::Checked);
    // 122 lookups of 2,097,152 bytes are about 255.9 million bytes, shown as 256 MB; 122 * 3 s is
    // 366 s, about 6 min. The number and its unit are joined by a no-break space, so a comparison
    // with a normal space would fail.
    QCOMPARE(estimate->text().section(QLatin1Char('\n'), 1),
        QStringLiteral("2 datasource(s), 122 lookup(s), disk up to ~256\u00a0MB, ~6\u00a0min"));
    QVERIFY(estimate->toolTip().startsWith(QStringLiteral("<p>")));
    QVERIFY(estimate->toolTip().contains(QStringLiteral("3.0 s per lookup, a default")));
    // Half the width gives a quarter of the pixels, so the disk estimate falls from 256 to 64 MB,
    // while the time stays the same because it depends on the number of lookups.
    child<QSpinBox>(window.get(), "widthSpin")->setValue(512);
    QCOMPARE(estimate->text().section(QLatin1Char('\n'), 1),
        QStringLiteral("2 datasource(s), 122 lookup(s), disk up to ~64\u00a0MB, ~6\u00a0min"));
    // Stored while the window is open. The next update, caused by checking 211, must use it: 183
    // lookups at 0.5 s are 91.5 s, shown as 2 min, and at a width of 512 they need about 96 MB.
    setNative(QStringLiteral("estimate/secondsPerLookup"), 0.5);
    itemById(tree, 211)->setCheckState(0, Qt::Checked);
    QCOMPARE(estimate->text().section(QLatin1Char('\n'), 1),
        QStringLiteral("3 datasource(s), 183 lookup(s), disk up to ~96\u00a0MB, ~2\u00a0min"));
    QVERIFY(estimate->toolTip().contains(QStringLiteral("0.5 s per lookup, as measured in the last session")));

    // An end before the start has no frames to count, so the whole label is replaced, including
    // the second line about the datasources.
    child<QDateTimeEdit>(window.get(), "endEdit")->setDateTime(start.addSecs(-1));
    QCOMPARE(estimate->text(), QStringLiteral("Estimated acquisition: invalid interval or parameters"));
}

namespace {

// Saves a plain frame and returns its path, or an empty string if it could not be saved. The name
// holds the width alone, so two frames of the same width in one folder would overwrite each other.
QString writeFrame(const QString &folder, const QSize &size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(200, 120, 40));
    const QString path = folder + QStringLiteral("/frame_%1.png").arg(size.width());
    return image.save(path) ? path : QString();
}

// Gives the label's inside the wanted size. The frame and the margins are added on the outside, so
// a test can state the room for the picture without knowing how wide the style draws the frame.
void resizeContents(QLabel *label, const QSize &contents)
{
    // The frame is part of the contents margins.
    const QMargins margins = label->contentsMargins();
    label->resize(
        contents.width() + margins.left() + margins.right(), contents.height() + margins.top() + margins.bottom());
}

} // namespace

// The preview is fitted to the smaller side of the label, less 4 pixels, with its proportions
// kept: 604 x 404 gives a square frame 400 x 400, and 1004 x 904 gives 900 x 900.
void TestMainWindow::previewScalesFromFullSize()
{
    writeCache(testCatalog());
    window = openWindow();
    QTemporaryDir folder;
    const QString big = writeFrame(folder.path(), QSize(4096, 4096));
    QVERIFY(!big.isEmpty());
    auto *label = child<QLabel>(window.get(), "previewLabel");
    auto *meta = child<QLabel>(window.get(), "previewMeta");
    auto *engine = window->findChild<AcquisitionController *>();
    resizeContents(label, QSize(604, 404));
    QCOMPARE(label->contentsRect().size(), QSize(604, 404));
    const QDateTime requested(QDate(2025, 3, 2), QTime(8, 0), Qt::UTC);
    // The actual time lies 7 s before the requested one and the signed difference is passed beside
    // it, so the text shows 07:59:53 and -7 s.
    emit engine->previewReady(QStringLiteral("AIA 171"), big, requested, requested.addSecs(-7), -7);
    QCOMPARE(label->pixmap(Qt::ReturnByValue).size(), QSize(400, 400));
    // A QLabel holds either a text or a pixmap; setting the picture must have removed "No frame
    // downloaded yet.".
    QVERIFY(label->text().isEmpty());
    QCOMPARE(meta->text(),
        QStringLiteral("Source: AIA 171   |   Actual: 2025-03-02 07:59:53 UTC\nRequested: "
                       "2025-03-02 08:00:00 UTC   |   Delta: -7 s"));

    // A larger window rescales from the stored full-size frame, not from the last scaled copy.
    window->resize(1500, 1100);
    resizeContents(label, QSize(1004, 904));
    // Qt holds back the resize event of a window that is not shown, so the test sends one itself
    // to make the window fit the preview again.
    QResizeEvent event(window->size(), QSize(1415, 1031));
    QCoreApplication::sendEvent(window.get(), &event);
    QCOMPARE(label->pixmap(Qt::ReturnByValue).size(), QSize(900, 900));
}

// With 3 x 3 pixels of room, taking off the same 4 pixels would leave a negative size. The picture
// must then be 1 x 1 and not empty.
void TestMainWindow::previewTinyLabel()
{
    writeCache(testCatalog());
    window = openWindow();
    QTemporaryDir folder;
    const QString frame = writeFrame(folder.path(), QSize(64, 32));
    auto *label = child<QLabel>(window.get(), "previewLabel");
    // The label normally has a minimum size of 280 x 220, which would override the tiny size
    // wanted here.
    label->setMinimumSize(0, 0);
    resizeContents(label, QSize(3, 3));
    QCOMPARE(label->contentsRect().size(), QSize(3, 3));
    // Both times are null and must be accepted as they are; this test looks at the size of the
    // picture alone.
    emit window->findChild<AcquisitionController *>()->previewReady(
        QStringLiteral("X"), frame, QDateTime(), QDateTime(), 0);
    QCOMPARE(label->pixmap(Qt::ReturnByValue).size(), QSize(1, 1));
}

// When the new frame cannot be read, the last good picture stays together with its own
// description. Changing one without the other would show the text of AIA 193 under a picture of
// AIA 171.
void TestMainWindow::previewMissingFile()
{
    writeCache(testCatalog());
    window = openWindow();
    QTemporaryDir folder;
    const QString frame = writeFrame(folder.path(), QSize(64, 64));
    auto *engine = window->findChild<AcquisitionController *>();
    auto *label = child<QLabel>(window.get(), "previewLabel");
    auto *meta = child<QLabel>(window.get(), "previewMeta");
    resizeContents(label, QSize(104, 104));
    emit engine->previewReady(
        QStringLiteral("AIA 171"), frame, QDateTime::currentDateTimeUtc(), QDateTime::currentDateTimeUtc(), 0);
    const QString metaBefore = meta->text();
    // The cache key identifies the contents of a pixmap, so an equal key afterwards shows that the
    // picture was not replaced, without comparing pixels.
    const qint64 pixmapBefore = label->pixmap(Qt::ReturnByValue).cacheKey();
    const QString missing = folder.path() + QStringLiteral("/missing.png");
    emit engine->previewReady(
        QStringLiteral("AIA 193"), missing, QDateTime::currentDateTimeUtc(), QDateTime::currentDateTimeUtc(), 3);
    QCOMPARE(logLines(window.get()).last(),
        QStringLiteral("WARNING: unable to load preview image %1").arg(QDir::toNativeSeparators(missing)));
    QCOMPARE(meta->text(), metaBefore);
    QCOMPARE(label->pixmap(Qt::ReturnByValue).cacheKey(), pixmapBefore);
    // A preview that cannot be loaded is a warning in the log; it must not stop a running
    // acquisition with a box.
    QVERIFY(MessageBox::takeShown().isEmpty());
}

// With both outputs switched off a session would leave nothing, so the start is refused. A
// datasource is checked beforehand, so the refusal cannot come from an empty selection.
void TestMainWindow::startWithNothingToProduce()
{
    writeCache(testCatalog());
    window = openWindow();
    child<QCheckBox>(window.get(), "keepFramesCheck")->setChecked(false);
    child<QCheckBox>(window.get(), "createVideosCheck")->setChecked(false);
    itemById(child<QTreeWidget>(window.get(), "sourcesTree"), 171)->setCheckState(0, Qt::Checked);
    child<QAction>(window.get(), "actionStartAcquisition")->trigger();
    const QList<MessageBox::Shown> boxes = MessageBox::takeShown();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.first().title, QStringLiteral("Zel"));
    QCOMPARE(boxes.first().text, QStringLiteral("Enable PNG frame storage or MP4 creation."));
    QCOMPARE(boxes.first().icon, QMessageBox::Warning);
    // The store is still empty: this check comes before the form is saved, and opening the window
    // has stored nothing either. In startWithoutSources the form has already been saved when the
    // start is refused.
    QVERIFY(QSettings(QStringLiteral("Kavoline"), QStringLiteral("Zel")).allKeys().isEmpty());
    QVERIFY(child<QAction>(window.get(), "actionStartAcquisition")->isEnabled());
    QVERIFY(!child<QAction>(window.get(), "actionStopAcquisition")->isEnabled());
}

// An empty selection is found after the form was stored, so the cadence of 60 s is already in the
// native store when the message appears. The tree stays enabled, so the user can correct the
// selection at once.
void TestMainWindow::startWithoutSources()
{
    writeCache(testCatalog());
    window = openWindow();
    const QStringList before = logLines(window.get());
    child<QAction>(window.get(), "actionStartAcquisition")->trigger();
    const QList<MessageBox::Shown> boxes = MessageBox::takeShown();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.first().title, QStringLiteral("Zel"));
    QCOMPARE(boxes.first().text, QStringLiteral("Select at least one Helioviewer datasource."));
    QCOMPARE(nativeValue(QStringLiteral("acquisition/cadenceSeconds")).toInt(), 60);
    // Lines may have been added, but those from before the start must still be there: a refused
    // start must not clear the log.
    QCOMPARE(logLines(window.get()).mid(0, before.size()), before);
    QVERIFY(child<QTreeWidget>(window.get(), "sourcesTree")->isEnabled());
    QVERIFY(!child<QAction>(window.get(), "actionStopAcquisition")->isEnabled());
}

// Checks the bar's range and value through the engine's progress signal and the state label
// through its state signal, without a session running.
void TestMainWindow::progressRange()
{
    writeCache(testCatalog());
    window = openWindow();
    auto *engine = window->findChild<AcquisitionController *>();
    auto *bar = child<QProgressBar>(window.get(), "progress");
    // A total of 0 means that nothing is known yet. The bar keeps a maximum of 1, since a range
    // from 0 to 0 would turn it into a busy animation.
    emit engine->progressChanged(0, 0);
    QCOMPARE(bar->maximum(), 1);
    QCOMPARE(bar->value(), 0);
    // The first number is the value and the second the total; both are given unchanged to the bar.
    emit engine->progressChanged(7, 20);
    QCOMPARE(bar->maximum(), 20);
    QCOMPARE(bar->value(), 7);
    emit engine->stateChanged(QStringLiteral("Downloading frames"));
    QCOMPARE(child<QLabel>(window.get(), "stateLabel")->text(), QStringLiteral("Downloading frames"));
}

ZEL_UI_TEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
