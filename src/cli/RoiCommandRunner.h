#pragma once

#include "cli/CliOptions.h"
#include "roi/RoiRenderJob.h"
#include "roi/SessionSource.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVector>

class CliConsole;
class RoiVideoRenderer;

// Runs "zel-cli roi": loads a session as the ROI window does, takes the ROIs of
// its rois.json or those given on the command line, writes rois.json, and
// renders the videos with the window's renderer. The rendering is synchronous;
// signals still arrive through the renderer's processEvents and cancel it.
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
    void onEncodingStarted(const QString &outputFile);
    void removeUnfinishedVideo();
    void finish(int exitCode);

    RoiCommandOptions options;
    CliConsole *console;
    RoiVideoRenderer *renderer = nullptr;
    int totalSteps = 1;
    int progressValue = 0;
    // The video ffmpeg is writing, and what lay under its name before.
    QString encodingFile;
    bool encodingFileExisted = false;
    qint64 encodingFileSize = -1;
    QDateTime encodingFileModified;
    bool interrupted = false;
    bool ended = false;
};

// The datasource the ROI window shows after loading: the first with frames, else the first.
int firstShownSource(const QVector<SessionSource> &sources);
// A datasource of the session by sourceId or, failing that, by exact nickname.
bool findSessionSource(const QVector<SessionSource> &sources, const QString &token, int *index, QString *error);
