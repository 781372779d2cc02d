/*
 * Turns the text of a compose request into options, either from a whole "zel-cli compose" command
 * line or from the single value of acquire's --compose. Both routes fill a ComposeOptions and
 * share the grid and overlay parsers, so the two commands accept the same layout and overlay
 * forms. The command-line route stops at the first bad argument and returns a usage error with the
 * reason; a result with status Run comes only after every check has passed. Nothing here opens the
 * session.
 */
#include "cli/ComposeArguments.h"

#include "cli/CliParsing.h"

#include <QCommandLineParser>

// Writes straight into options, so after a false return kind, and perhaps layout or layers, may
// already have changed; the caller must not use them then.
bool parseComposeChoice(const QString &text, ComposeOptions *options, QString *error)
{
    // Only the first colon separates the kind, because an overlay has a second one before its
    // opacities: "overlay:10,13:0.4" gives kind "overlay" and rest "10,13:0.4", while "grid:2x3"
    // gives "grid" and "2x3". Without a colon rest is empty.
    const QString kind = text.section(QLatin1Char(':'), 0, 0);
    const QString rest = text.section(QLatin1Char(':'), 1);
    if (!parseComposeKind(kind, &options->kind)) {
        *error = QStringLiteral("--compose needs grid, grid:RxC or overlay:SID,SID:OPACITY, not \"%1\".").arg(text);
        return false;
    }
    if (options->kind == ComposeKind::Grid) {
        // Resets any layout set earlier, so plain "grid" (or "grid:") succeeds with the default
        // GridLayout and only a non-empty rest is parsed.
        options->layout = GridLayout();
        return rest.isEmpty() || parseGridLayout(rest, &options->layout, error);
    }
    return parseOverlaySpec(rest, &options->layers, error);
}

CliParseResult parseComposeArguments(const QStringList &commandArguments)
{
    QCommandLineParser parser;
    const QStringList known
        = addOptions(parser, { "layout", "overlay", "lead", "missing", "fps", "crf", "format" }, {});
    QString error;
    QString suggestion;
    // This runs before the help check, so a command line that parseCommandLine rejects is a usage
    // error even when it also holds --help.
    if (!parseCommandLine(parser, known, commandArguments, &error, &suggestion, 1))
        return usageError(error, composeUsage(), suggestion);
    CliParseResult result;
    result.usage = composeUsage();
    // Help is answered before the session path is read, so "compose --help" works without a
    // SESSION.
    if (parser.isSet(QStringLiteral("help"))) {
        result.status = CliParseResult::ShowHelp;
        return result;
    }
    // A reference into result: the readers below fill the options that are returned. On an error a
    // separate usageError result goes back and the half-filled one is dropped.
    ComposeCommandOptions &compose = result.options.compose;
    if (!readSessionPath(parser, &compose.sessionPath, &error))
        return usageError(error, composeUsage());
    // Checked before either value is parsed, since --overlay changes the kind and would otherwise
    // silently win over a layout already stored.
    if (parser.isSet(QStringLiteral("layout")) && parser.isSet(QStringLiteral("overlay")))
        return usageError(QStringLiteral("--layout and --overlay exclude each other."), composeUsage());
    // Only the layout is stored; kind keeps its ComposeOptions default, which --overlay changes.
    if (parser.isSet(QStringLiteral("layout"))
        && !parseGridLayout(parser.value(QStringLiteral("layout")), &compose.compose.layout, &error))
        return usageError(error, composeUsage());
    if (parser.isSet(QStringLiteral("overlay"))) {
        compose.compose.kind = ComposeKind::Overlay;
        if (!parseOverlaySpec(parser.value(QStringLiteral("overlay")), &compose.compose.layers, &error))
            return usageError(error, composeUsage());
    }
    if (parser.isSet(QStringLiteral("lead"))) {
        bool ok = false;
        // toInt clears ok for text that is no number and for one too large for int. " 10 " gives
        // 10 and 0 is accepted, while "abc" and "-1" are refused. Whether the session has this
        // datasource is not checked here.
        compose.compose.leadSourceId = parser.value(QStringLiteral("lead")).trimmed().toInt(&ok);
        if (!ok || compose.compose.leadSourceId < 0)
            return usageError(
                QStringLiteral("--lead needs a sourceId, not \"%1\".").arg(parser.value(QStringLiteral("lead"))),
                composeUsage());
    }
    if (parser.isSet(QStringLiteral("missing"))
        && !parseMissingFrameStyle(parser.value(QStringLiteral("missing")), &compose.compose.missing))
        return usageError(
            QStringLiteral("--missing needs dim or dark, not \"%1\".").arg(parser.value(QStringLiteral("missing"))),
            composeUsage());
    // The readers run left to right and stop at the first failure, so error holds the reason for
    // one bad option.
    if (!readInt(parser, QStringLiteral("fps"), ValueLimits::videoFps, &compose.fps, &error)
        || !readInt(parser, QStringLiteral("crf"), ValueLimits::videoCrf, &compose.crf, &error)
        || !readFormat(parser, &compose.compose.format, &error))
        return usageError(error, composeUsage());
    // The format field alone can't tell a chosen format from its default. ComposeCommandRunner
    // passes the format on only when this flag is set; otherwise the session's recorded one
    // applies.
    compose.formatGiven = parser.isSet(QStringLiteral("format"));
    result.status = CliParseResult::Run;
    result.options.command = CliOptions::Compose;
    return result;
}

QString composeUsage()
{
    // The ranges in this text are written by hand, while the parser checks against ValueLimits, so
    // a changed limit has to be changed here too. Exit code 2 for a locked session comes from
    // ComposeCommandRunner::execute(), not from this parser.
    return QStringLiteral("Usage: zel-cli compose SESSION [--layout RxC | --overlay SID,SID[,SID]:OPACITY[,...]]\n"
                          "                       [--lead SID] [--missing dim|dark] [--fps N] [--crf N] [--format F]\n"
                          "\n"
                          "Makes one combined video of several datasources of a stored session from its\n"
                          "original frames, without the network: a side-by-side grid, SESSION_GRID.mp4, or\n"
                          "a registered overlay, SESSION_OVERLAY.mp4, in the session folder. Beside it\n"
                          "SESSION_GRID.csv (or _OVERLAY.csv) records which manifest row every panel shows\n"
                          "in every output frame; session.json lists the video under \"combinedVideos\".\n"
                          "\n"
                          "  --layout RxC         grid of R rows and C columns, 1 to 6 panels (default by\n"
                          "                       the number of datasources: 1x2, 1x3, 2x2, 2x3)\n"
                          "  --overlay SPEC       overlay instead of a grid: SID,SID[,SID] the layers, the\n"
                          "                       first the base, each registered onto it by disk centre\n"
                          "                       and solar radius; OPACITY one for all layers over the base\n"
                          "                       or one each, a fraction (0.4) or a percentage (40%)\n"
                          "  --lead SID           one output frame per accepted frame of this datasource\n"
                          "                       (default: one per step of the session's cadence)\n"
                          "  --missing dim|dark   a datasource without a frame within its tolerance shows\n"
                          "                       its last frame dimmed (dim, default) or a dark panel,\n"
                          "                       either with the mark \"no frame within N s\"\n"
                          "  --fps N              frame rate, 1 to 120 (default: the session's)\n"
                          "  --crf N              quality, 0 to 51, lower is better (default: the session's)\n"
                          "  --format F           mp4, webm or gif (default: the session's)\n"
                          "  -h, --help           show this help\n"
                          "\n"
                          "Exit codes: 0 completed, 1 refused or failed, 2 bad arguments or the session is\n"
                          "locked by another writer, 130 interrupted (SIGINT or SIGTERM).\n");
}
