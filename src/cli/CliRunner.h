#pragma once

#include "catalog/DatasourceInfo.h"
#include "cli/CliOptions.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>

class AcquireEventsStep;
class AcquisitionController;
class CliConsole;
class ComposeCommandRunner;
class HelioviewerClient;
class SessionProgress;
struct LogLine;

// zel-cli's exit codes.
enum CliExitCode : int {
    ExitCompleted = 0,
    ExitRefused = 1, // refused or failed: engine start, catalog, ROI session, rois.json or video
    ExitUsage = 2,
    ExitCompletedWithErrors = 3,
    ExitInterrupted = 130,
};

// Runs one zel-cli command on the event loop: obtains the catalog (cache or
// Helioviewer), then lists it or runs one acquisition session with the engine.
class CliRunner : public QObject {
    Q_OBJECT

public:
    CliRunner(const CliOptions &options, CliConsole *console, QObject *parent);
    ~CliRunner() override;

    void run();
    // SIGINT or SIGTERM: a running session is stopped and ends as canceled.
    void interrupt();
    // An ERROR reported outside the engine (start-up): a completed session then exits 3.
    void countError();

signals:
    void done(int exitCode);

private:
    void obtainCatalog();
    void onCatalogReceived(const QJsonObject &catalog);
    void onCatalogError(const QString &operation, const QString &message);
    void useCatalog(const QJsonObject &catalog);
    void startAcquisition(const QList<DatasourceInfo> &leaves);
    void launchAcquisition(const AcquisitionSettings &settings);
    void startResume();
    void createEngine();
    void onEngineLog(const LogLine &line);
    void onEngineFinished(bool canceled, const QString &sessionDirectory);
    void startCompose(const QString &sessionDirectory);
    void report(const LogLine &line);
    void finish(int exitCode);

    CliOptions options;
    CliConsole *console;
    HelioviewerClient *catalogClient = nullptr;
    AcquisitionController *engine = nullptr;
    ComposeCommandRunner *composer = nullptr; // acquire --compose, after the session
    std::unique_ptr<SessionProgress> lastProgress; // the engine's last report, for the summary
    AcquireEventsStep *eventsStep = nullptr; // lists the events before an acquisition that needs them
    int errorLines = 0; // reported before the engine ran; the console counts the log's own
    bool interrupted = false;
    bool ended = false;
};
