/*
 * Declares the window class that ties the widget tree, the catalog client, the acquisition engine
 * and the action helpers together. Widgets are reached through the one owned form object, while
 * the workers and helpers are plain pointers that start as null. Catalog, timing and preview
 * results arrive in slots, and the private methods cover settings, the source tree, run state and
 * playback. A few flags and the session clock carry state from one event to the next, so a change
 * to one handler can affect another.
 */
#pragma once

#include "acquisition/SelectedSource.h"
#include "acquisition/VideoFormat.h"
#include "annotation/DifferenceImage.h"
#include "client/RequestError.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonObject>
#include <QList>
#include <QMainWindow>
#include <QPixmap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// Forward declarations are enough for types used here through pointers or references. RequestError
// needs its full header, because its nested Kind cannot be named from a forward declaration.
class AcquisitionController;
class HelioviewerClient;
struct LogLine;
class MainWindowUi;
class QAction;
class QCloseEvent;
class QResizeEvent;
class QShowEvent;
class CombinedVideoActions;
class SolarEventsActions;
class SessionActions;
class QTreeWidget;
class QTreeWidgetItem;

// Zel's only top-level window: the catalog, the form, the log and the preview around one engine.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);
    // Declared here and defined where MainWindowUi is complete, since unique_ptr cannot delete an
    // incomplete type.
    ~MainWindow() override;

    // A problem found before the window existed (sys/zel.ini left unchanged), shown in the log.
    void reportStartupProblem(const QString &text);
    // An information line of start-up, such as where an installed Zel keeps its files.
    void reportStartupNote(const QString &text);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private slots:
    void refreshSources();
    void onCatalogReceived(const QJsonObject &catalog);
    void onCatalogError(const QString &operation, const QString &message);
    void startAcquisition();
    void stopAcquisition();
    void selectAiaBands();
    void clearSelection();
    void openOutputFolder();
    void playLatestVideo();
    void selectAndPlayVideo();
    void createRoiVideo();
    void openRoiTool(const QString &startPath);
    void showHelp();
    void showLicense();
    // The signature matches QTreeWidget's currentItemChanged, where either pointer can be null:
    // previous on the first selection, current once the tree is emptied.
    void onSourceCurrentChanged(QTreeWidgetItem *current, QTreeWidgetItem *previous);
    void onSourceTimingAnalyzed(int sourceId, int uniqueFrames, int medianSeconds, int minSeconds, int maxSeconds);
    void onPreviewReady(const QString &sourceName, const QString &imageFile, const QDateTime &requestedUtc,
        const QDateTime &actualUtc, qlonglong deltaSeconds, const QImage &image = QImage());

private:
    void connectWidgets();
    void connectWorkers();

    void loadSettings();
    void saveSettings();
    QString outputRoot() const;
    void showOutputRoot();
    void onOutputFolderChanged(const QString &absolutePath);
    // A 64-bit parameter can carry a typed number beyond the range of int, such as 3000000000.
    void onCadenceRefused(qlonglong typed);

    bool loadCachedCatalog();
    void buildSourceTree(const QJsonObject &catalog);
    void addCatalogNode(QTreeWidgetItem *parent, const QString &key, const QJsonObject &object, const QString &path);
    QList<SelectedSource> checkedSources() const;
    QStringList selectedSourceIds() const;
    QTreeWidgetItem *findSourceItem(int sourceId) const;

    void onIntervalChanged();
    void resetSourceTiming();

    void setRunning(bool running);
    void updateOriginalsOnlyCheck();
    void onProgressChanged(int value, int maximum);
    void onStateChanged(const QString &text);
    void showRunningStatus();
    void onAcquisitionFinished(bool canceled, const QString &sessionDirectory);
    void updateEstimate();
    void appendLog(const LogLine &line);
    void updateLogTitle();

    void updatePreviewPixmap();
    void onSessionResumed();
    void fitFirstShowToScreen();
    void sizeDocksToScreen();

    bool openWithDesktop(const QString &path);
    bool playVideo(const QString &filePath);
    QString findLatestVideo() const;
    QString findLatestSessionDirectory() const;

    // The widget tree; every widget is reached through it.
    std::unique_ptr<MainWindowUi> form;
    // Null until assigned, so code that runs before then must not dereference them.
    HelioviewerClient *catalogClient = nullptr;
    AcquisitionController *engine = nullptr;

    SessionActions *sessionActions = nullptr;
    CombinedVideoActions *combinedVideos = nullptr;
    SolarEventsActions *solarEvents = nullptr;

    QPixmap previewPixmap;
    QSet<int> pendingSelectedIds;
    int pendingCurrentId = -1;
    // Qt sends a show event again after a hide or a restore, so one-time work needs a flag to tell
    // the first one apart.
    bool shownOnce = false;
    bool quitting = false; // closed during a session, which was stopped for it
    // Invalid until started, and elapsed() is undefined in that state.
    QElapsedTimer sessionClock;
    QString lastStateText;
    bool geometryRestored = false;
    bool windowStateRestored = false;
    // The kind of the catalog request's failure, between its typed and its plain report.
    std::optional<RequestError::Kind> catalogFailureKind;
};
