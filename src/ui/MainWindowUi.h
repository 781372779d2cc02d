/*
 * Gives the rest of the program named access to the actions, menus, docks, layouts and controls of
 * one main window. The pointers are public and start as null, so code that runs before a widget is
 * assigned can test for it instead of reading garbage. They are plain pointers, not QPointer: when
 * the window deletes its children, they keep the old addresses and must not be used any more.
 * Copying the object copies the pointers and makes no new widgets.
 */
#pragma once

// Names are enough here because the class stores nothing but pointers to these types. A file that
// calls a member on one, or passes it where a QWidget pointer is expected, has to include the real
// header, since the inheritance is unknown until then.
class QAction;
class SessionProgressView;
class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QDockWidget;
class QFormLayout;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QMainWindow;
class QMenu;
class QMenuBar;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QSpinBox;
class QSplitter;
class QStatusBar;
class QTabWidget;
class QTextBrowser;
class LogView;
class QToolBar;
class QTreeWidget;
class QVBoxLayout;
class QWidget;
class VideoOptionsWidget;
class BoundedSpinBox;
class OutputFolderField;

// The widget tree of the main window, built in code the way a designer form would build it.
// The widgets are children of the window; this object only holds the pointers.
class MainWindowUi {
public:
    // The window is handed in here and to retranslateUi because the class has no member for it.
    // There is one pointer per widget, so a second window needs a second object.
    void setupUi(QMainWindow *window);
    void retranslateUi(QMainWindow *window);
    // Without a parameter it has just the stored pointers to work from, so the scroll areas must
    // have been created first.
    void fitScrollAreaWidths();

    // One QAction can sit in a menu and on a tool bar at the same time. Enabling it or changing
    // its text through this pointer shows in both places.
    QAction *actionOpenOutputFolder = nullptr;
    QAction *actionPlayLatestVideo = nullptr;
    QAction *actionPlaySelectedVideo = nullptr;
    QAction *actionCreateRoiVideo = nullptr;
    QAction *actionStartAcquisition = nullptr;
    QAction *actionStopAcquisition = nullptr;
    QAction *actionExit = nullptr;
    QAction *actionRefreshCatalog = nullptr;
    QAction *actionHelpZel = nullptr;
    QAction *actionLicense = nullptr;

    QWidget *centralWidget = nullptr;
    // Widgets put into a layout belong to the widget that the layout is installed on, not to the
    // layout itself.
    QVBoxLayout *verticalLayout_6 = nullptr;
    QSplitter *catalogSplitter = nullptr;
    QGroupBox *sourceBox = nullptr;
    QVBoxLayout *sourceLayout = nullptr;
    QTreeWidget *sourcesTree = nullptr;
    QHBoxLayout *sourceButtonsLayout = nullptr;
    QPushButton *refreshButton = nullptr;
    QPushButton *aiaButton = nullptr;
    QPushButton *clearButton = nullptr;
    QScrollArea *previewScrollArea = nullptr;
    QGroupBox *previewBox = nullptr;
    QVBoxLayout *previewLayout = nullptr;
    QLabel *previewLabel = nullptr;
    QLabel *previewMeta = nullptr;
    QGroupBox *statusBox = nullptr;
    QVBoxLayout *statusLayout = nullptr;
    QHBoxLayout *statusStateLayout = nullptr;
    QLabel *statusCaptionLabel = nullptr;
    QLabel *stateLabel = nullptr;
    QLabel *progressPaceLabel = nullptr; // the pace and time left, right of the state
    QProgressBar *progress = nullptr;
    SessionProgressView *progressView = nullptr; // per datasource, under the bar
    QLabel *pathsLabel = nullptr;

    QMenuBar *menuBar = nullptr;
    QMenu *menuFile = nullptr;
    QMenu *menuPlayVideo = nullptr;
    QMenu *menuTools = nullptr;
    QMenu *menuHelp = nullptr;
    QStatusBar *statusBar = nullptr;
    QToolBar *mainToolBar = nullptr;

    QDockWidget *infoDockWidget = nullptr;
    QWidget *dockWidgetContents = nullptr;
    QVBoxLayout *verticalLayout_3 = nullptr;
    QGroupBox *infoBox = nullptr;
    QVBoxLayout *infoLayout = nullptr;
    QTextBrowser *catalogInfo = nullptr;

    // This is the dock around the log, not the log itself; the text view is the log member below.
    QDockWidget *logWidget = nullptr;
    QWidget *dockWidgetContents_3 = nullptr;
    QHBoxLayout *horizontalLayout = nullptr;
    LogView *log = nullptr;

    QDockWidget *dockWidget = nullptr;
    QWidget *dockWidgetContents_4 = nullptr;
    QVBoxLayout *verticalLayout_4 = nullptr;
    QScrollArea *settingsScrollArea = nullptr;
    QTabWidget *settimgsTab = nullptr;
    // Interval and Video are data members in spite of their capital letters, so they can be read
    // as type names by mistake.
    QWidget *Interval = nullptr;
    QVBoxLayout *verticalLayout_2 = nullptr;
    QGroupBox *timeBox = nullptr;
    QFormLayout *timeForm = nullptr;
    QLabel *startLabel = nullptr;
    QDateTimeEdit *startEdit = nullptr;
    QLabel *endLabel = nullptr;
    QDateTimeEdit *endEdit = nullptr;
    QLabel *cadenceLabel = nullptr;
    BoundedSpinBox *cadenceSpin = nullptr;
    QLabel *cadenceNoteLabel = nullptr;
    QLabel *timeErrorLabel = nullptr;
    QSpinBox *timeErrorSpin = nullptr;
    QCheckBox *sourceTimingProfilesCheck = nullptr;
    QLabel *estimateLabel = nullptr;
    QLabel *outputFolderLabel = nullptr;
    // Give it a folder through showFolder before the user can edit it: that folder is where
    // Browse... starts and what a refused entry falls back to.
    OutputFolderField *outputFolderField = nullptr;
    QWidget *Video = nullptr;
    QVBoxLayout *verticalLayout = nullptr;
    VideoOptionsWidget *outputBox = nullptr;
    QFormLayout *outputForm = nullptr;
    QLabel *widthLabel = nullptr;
    QSpinBox *widthSpin = nullptr;
    QSpinBox *fpsSpin = nullptr;
    QSpinBox *crfSpin = nullptr;
    QCheckBox *keepFramesCheck = nullptr;
    QCheckBox *sourceOverlayCheck = nullptr;
    QCheckBox *scaleOverlayCheck = nullptr;
    QCheckBox *createVideosCheck = nullptr;
    QCheckBox *originalsOnlyCheck = nullptr;
    QCheckBox *keepJp2Check = nullptr;
    QComboBox *videoFormatCombo = nullptr;
    QSpinBox *gifWidthSpin = nullptr;
    QComboBox *differenceCombo = nullptr;
    QSpinBox *differenceStepSpin = nullptr;
};
