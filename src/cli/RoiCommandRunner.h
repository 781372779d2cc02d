#pragma once

#include "app/SessionLock.h"
#include "cli/CliOptions.h"
#include "roi/RoiRenderJob.h"
#include "roi/RoiVideoRenderer.h"
#include "roi/SessionSource.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVector>

class CliConsole;

// Runs "zel-cli roi": loads a session as the ROI window does, takes the ROIs of
// its rois.json or those given on the command line, writes rois.json, and
// renders the videos with the window's renderer, which works while the event loop
// runs; done() comes when it has ended. SIGINT or SIGTERM cancel it.
class RoiCommandRunner : public QObject {
    Q_OBJECT

public:
    RoiCommandRunner(const RoiCommandOptions &options, CliConsole *console, QObject *parent);
    ~RoiCommandRunner() override;

    void run();
    // SIGINT or SIGTERM: the renderer stops at its next frame or video.
    void interrupt();

signals:
    void done(int exitCode);

private:
    int execute();
    int refuse(const QString &message);
    int badArgument(const QString &message);
    int render(const RoiRenderJob &job);
    void onRendered(RoiVideoRenderer::Outcome outcome);
    void finish(int exitCode);

    RoiCommandOptions options;
    CliConsole *console;
    RoiVideoRenderer *renderer = nullptr;
    SessionLock sessionLock; // held from the loading of the session to the end of the run
    int totalSteps = 1;
    int progressValue = 0;
    bool interrupted = false;
    bool ended = false;
};

// The datasource the ROI window shows after loading: the first with frames, else the first.
int firstShownSource(const QVector<SessionSource> &sources);
// A datasource of the session by sourceId or, failing that, by exact nickname.
bool findSessionSource(const QVector<SessionSource> &sources, const QString &token, int *index, QString *error);
