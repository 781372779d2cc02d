#pragma once

#include "cli/CliArguments.h"
#include "cli/CliOptions.h"

#include <QObject>
#include <QString>
#include <QStringList>

class CliConsole;
class SessionRender;

// Reads "zel-cli render SESSION [options]"; commandArguments are the program name and what follows
// the command word.
CliParseResult parseRenderArguments(const QStringList &commandArguments);

QString renderUsage();

// Runs "zel-cli render" on the event loop: the session's writer lock, the plan, the copies and the
// videos; done() comes when it has ended. SIGINT or SIGTERM stop it, the session as it was.
class RenderCommandRunner : public QObject {
    Q_OBJECT

public:
    RenderCommandRunner(const RenderCommandOptions &options, CliConsole *console, QObject *parent);

    void run();
    void interrupt();

signals:
    void done(int exitCode);

private:
    void finish(int exitCode);

    RenderCommandOptions options;
    CliConsole *console;
    SessionRender *render = nullptr;
    bool interrupted = false;
    bool ended = false;
};
