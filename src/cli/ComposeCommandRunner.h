#pragma once

#include "app/SessionLock.h"
#include "cli/CliOptions.h"
#include "compose/ComposeRenderer.h"

#include <QObject>

class CliConsole;

// Runs "zel-cli compose" (and the combined video at the end of "zel-cli acquire --compose"): takes
// the session's writer lock, prepares the job from the stored session without the network, and
// makes the video with the window's renderer while the event loop runs; done() comes when it has
// ended. SIGINT or SIGTERM cancel it.
class ComposeCommandRunner : public QObject {
    Q_OBJECT

public:
    ComposeCommandRunner(const ComposeCommandOptions &options, CliConsole *console, QObject *parent);
    ~ComposeCommandRunner() override;

    void run();
    void interrupt();
    // A finished video's path ends standard output (the default); acquire keeps its session folder last.
    void setPrintsVideoPath(bool prints) { printsVideoPath = prints; }

signals:
    void done(int exitCode);

private:
    int execute();
    int refuse(const QString &message);
    void onRendered(ComposeRenderer::Outcome outcome);
    void finish(int exitCode);

    ComposeCommandOptions options;
    CliConsole *console;
    ComposeRenderer *renderer = nullptr;
    SessionLock sessionLock; // held from reading the session to the end of the run
    int totalSteps = 1;
    bool printsVideoPath = true;
    bool interrupted = false;
    bool ended = false;
};
