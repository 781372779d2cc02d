#include "app/RuntimeFolders.h"
#include "app/RuntimeSettings.h"
#include "cli/CliArguments.h"
#include "cli/CliConsole.h"
#include "cli/CliRunner.h"
#include "cli/ComposeCommandRunner.h"
#include "cli/EventsCommandRunner.h"
#include "cli/RenderCommand.h"
#include "cli/ReportCommand.h"
#include "cli/RoiCommandRunner.h"
#include "cli/SessionsCommand.h"
#include "cli/SignalNotifier.h"

#include <QFile>
#include <QGuiApplication>
#include <QLocale>
#include <QTimer>

#include <cstring>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

bool platformGiven(int argc, char *argv[])
{
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return true;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
            return true;
    }
    return false;
}

QtMessageHandler defaultMessageHandler = nullptr;

// Cron jobs and service managers often run without XDG_RUNTIME_DIR; Qt's note about it
// would open every log without telling the user anything they can act on.
void filterMessages(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set")))
        return;
    defaultMessageHandler(type, context, message);
}

// Runs one command's runner on the event loop; SIGINT and SIGTERM go to its interrupt().
template <typename Runner> int runOnEventLoop(Runner *runner)
{
    SignalNotifier signalNotifier(nullptr);
    QObject::connect(&signalNotifier, &SignalNotifier::signalReceived, runner, &Runner::interrupt);
    QObject::connect(runner, &Runner::done, qApp, [](int exitCode) { QCoreApplication::exit(exitCode); });
    // Run inside the event loop, so that an early end can still leave it.
    QTimer::singleShot(0, runner, &Runner::run);
    return QCoreApplication::exec();
}

int terminalColumns()
{
    struct winsize size = {};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 80;
}

} // namespace

int main(int argc, char *argv[])
{
    // Headless machines have no display: frames are still drawn with QPainter and fonts,
    // which need a QGuiApplication, so give it the offscreen platform.
    if (!platformGiven(argc, argv))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    defaultMessageHandler = qInstallMessageHandler(filterMessages);
    QGuiApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Kavoline"));
    QCoreApplication::setApplicationName(QStringLiteral("Zel"));
    QCoreApplication::setApplicationVersion(QStringLiteral("0.0.1"));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::AnyCountry));

    QFile out;
    QFile err;
    out.open(STDOUT_FILENO, QIODevice::WriteOnly | QIODevice::Unbuffered);
    err.open(STDERR_FILENO, QIODevice::WriteOnly | QIODevice::Unbuffered);

    // Arguments are checked before anything touches the disk: a typo creates nothing.
    const CliParseResult parsed = parseCliArguments(QCoreApplication::arguments());
    if (parsed.status == CliParseResult::ShowHelp) {
        out.write(parsed.usage.toUtf8());
        return ExitCompleted;
    }
    if (parsed.status == CliParseResult::UsageError) {
        // Only the reason and where to look: the whole usage would scroll the reason away.
        QString text = QStringLiteral("zel-cli: %1\n").arg(parsed.message);
        if (!parsed.suggestion.isEmpty())
            text += QStringLiteral("zel-cli: did you mean %1?\n").arg(parsed.suggestion);
        text += QStringLiteral("Run \"%1\" for the options.\n").arg(parsed.helpCommand);
        err.write(text.toUtf8());
        return ExitUsage;
    }

    const QString layoutProblem = ensureRuntimeLayout();

    CliConsole console(&out, &err, isatty(STDERR_FILENO) == 1, terminalColumns());
    console.setVerbosity(parsed.options.verbosity);
    // Where an installed Zel keeps its files; standard output of sources and report belongs to their data.
    const QString foldersNote = runtimeFoldersNote(runtimeFolders());
    if (!foldersNote.isEmpty()) {
        if (parsed.options.command == CliOptions::Sources || parsed.options.command == CliOptions::Report
            || parsed.options.command == CliOptions::Sessions || parsed.options.command == CliOptions::Events)
            console.logToErr(LogLine::info(foldersNote));
        else
            console.logLine(LogLine::info(foldersNote));
    }
    if (!layoutProblem.isEmpty())
        console.errorLine(QStringLiteral("zel-cli: ") + layoutProblem);
    if (parsed.options.command == CliOptions::Report)
        return runReportCommand(parsed.options.report, &console);
    if (parsed.options.command == CliOptions::Sessions)
        return runSessionsCommand(parsed.options.sessions, &console);
    if (parsed.options.command == CliOptions::Render) {
        RenderCommandRunner runner(parsed.options.render, &console, nullptr);
        return runOnEventLoop(&runner);
    }
    if (parsed.options.command == CliOptions::Roi) {
        RoiCommandRunner runner(parsed.options.roi, &console, nullptr);
        return runOnEventLoop(&runner);
    }
    if (parsed.options.command == CliOptions::Events) {
        EventsCommandRunner runner(parsed.options.events, &console, nullptr);
        return runOnEventLoop(&runner);
    }
    if (parsed.options.command == CliOptions::Compose) {
        ComposeCommandRunner runner(parsed.options.compose, &console, nullptr);
        return runOnEventLoop(&runner);
    }
    CliRunner runner(parsed.options, &console, nullptr);
    if (!layoutProblem.isEmpty())
        runner.countError();
    return runOnEventLoop(&runner);
}
