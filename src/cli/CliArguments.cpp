/*
 * Turns the command line into a CliParseResult: options to run with, a help text to show, or a
 * usage error. parseCliArguments picks the command by its first word and hands the rest to that
 * command's function, which registers its options, lets parseCommandLine check the syntax, answers
 * --help, and only then reads the values. The small read functions share one pattern: they return
 * false with a message in error, and most leave the target alone when the option is absent, so the
 * defaults of the option structures stay in force. A command function stops at the first failure
 * and sets the Run status last. The usage texts at the end belong to the same contract, because
 * usageError reads the command's name out of them.
 */
#include "cli/CliArguments.h"

#include "cli/CliParsing.h"
#include "cli/RenderCommand.h"
#include "cli/SessionsCommand.h"

#include "app/ValueLimits.h"
#include "cli/ComposeArguments.h"
#include "cli/EventsArguments.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QDate>
#include <QRegularExpression>
#include <QTime>

#include <QVector>

#include <algorithm>
#include <cmath>

namespace {

// The window's spin boxes and the engine take the same ranges.
constexpr IntLimits cadenceRange = ValueLimits::cadenceSeconds;
constexpr IntLimits toleranceRange = ValueLimits::toleranceSeconds;
constexpr IntLimits widthRange = ValueLimits::imageWidth;
constexpr IntLimits fpsRange = ValueLimits::videoFps;
constexpr IntLimits crfRange = ValueLimits::videoCrf;
constexpr IntLimits parallelRange = ValueLimits::parallelRequests;
constexpr IntLimits gifWidthRange = ValueLimits::gifMaxWidth;
constexpr IntLimits differenceStepRange = ValueLimits::differenceStep;
// The lower bound 0 has a meaning of its own: no lag in time, so that the running difference goes
// by --difference-step.
constexpr IntLimits differenceLagRange { 0, kMaxDifferenceLagSeconds, 0 };
// The ROI window's zoom duration spin box, with its two decimals.
constexpr double zoomMinimumSeconds = ValueLimits::zoomSeconds.minimum;
// The message in readZoomSeconds and the usage text of roi spell out both bounds as literals, so a
// change in ValueLimits has to be carried over to them by hand.
constexpr double zoomMaximumSeconds = ValueLimits::zoomSeconds.maximum;
// A region may end exactly on the frame edge even when its fractions were rounded.
constexpr double edgeTolerance = 1e-9;

} // namespace

// Builds a fresh result, so options already read by the failing command function are dropped with
// its own result. The usage text must begin with "Usage: zel-cli WORD", parted by single spaces,
// since the third word becomes the command in the help hint.
CliParseResult usageError(const QString &message, const QString &usage, const QString &suggestion)
{
    CliParseResult result;
    result.status = CliParseResult::UsageError;
    result.message = message;
    result.suggestion = suggestion;
    result.usage = usage;
    // The usage texts name their command on the first line: "Usage: zel-cli acquire ...".
    const QString command = usage.section(QLatin1Char(' '), 2, 2);
    // For the program's own usage the third word is "<command>", which is no command to ask help
    // for, so the hint becomes the plain "zel-cli --help".
    result.helpCommand = command.startsWith(QLatin1Char('<')) ? QStringLiteral("zel-cli --help")
                                                              : QStringLiteral("zel-cli %1 --help").arg(command);
    return result;
}

// Counts the insertions, deletions and replacements that turn a into b, keeping a single row of
// the usual table. After round i, row[j] is the distance between the first i characters of a and
// the first j of b. Two swapped letters count as two edits: "fsp" is 2 away from "fps".
static int editDistance(const QString &a, const QString &b)
{
    QVector<int> row(b.size() + 1);
    for (int j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (int i = 1; i <= a.size(); ++i) {
        // Holds the value of the previous round one column to the left, which is the cost before
        // keeping or replacing a character.
        int diagonal = row[0];
        row[0] = i;
        for (int j = 1; j <= b.size(); ++j) {
            // Saved before the next line overwrites it, because it is the diagonal of the
            // following column.
            const int above = row[j];
            row[j] = std::min({ row[j] + 1, row[j - 1] + 1, diagonal + (a.at(i - 1) == b.at(j - 1) ? 0 : 1) });
            diagonal = above;
        }
    }
    return row[b.size()];
}

// Returns true without touching value when the option is absent, so the caller's default stands.
// The range's defaultValue is not used here. Spaces around the number are accepted, and the
// message quotes the text as it was typed.
bool readInt(const QCommandLineParser &parser, const QString &name, IntLimits range, int *value, QString *error)
{
    if (!parser.isSet(name))
        return true;
    const QString text = parser.value(name);
    bool ok = false;
    const int parsed = text.trimmed().toInt(&ok);
    // A number too large for an int fails in toInt and ends in the same message as a word. The
    // user's text is filled in last, since a "%1" inside it would otherwise be replaced by the
    // next arg call. For example, --fps 0 is answered with the range 1 to 120.
    if (!ok || !range.contains(parsed)) {
        *error = QStringLiteral("--%1 needs a whole number from %2 to %3, not \"%4\".")
                     .arg(name)
                     .arg(range.minimum)
                     .arg(range.maximum)
                     .arg(text);
        return false;
    }
    *value = parsed;
    return true;
}

// An option naming one of a few words, read by the parser of that kind of word.
template <typename T>
bool readChoice(const QCommandLineParser &parser, const QString &name, bool (*parse)(const QString &, T *),
    const QString &choices, T *value, QString *error)
{
    // Absent counts as success, as in readInt, and the parse function is not called at all.
    if (!parser.isSet(name))
        return true;
    const QString text = parser.value(name);
    // The parse function writes the target directly, so its type and that of value must be the
    // same T. The message takes its three texts in one arg call, which keeps percent signs in the
    // typed text from being read as places to fill.
    if (!parse(text, value)) {
        *error = QStringLiteral("--%1 needs %2, not \"%3\".").arg(name, choices, text);
        return false;
    }
    return true;
}

bool readFormat(const QCommandLineParser &parser, VideoFormat *format, QString *error)
{
    // The list of words is only for the message; parseVideoFormat decides what is accepted, so the
    // two must be changed together.
    return readChoice(
        parser, QStringLiteral("format"), &parseVideoFormat, QStringLiteral("mp4, webm or gif"), format, error);
}

bool readDifference(const QCommandLineParser &parser, DifferenceMode *mode, QString *error)
{
    // Here too the words are repeated by hand for the message, and parseDifferenceMode has the
    // say. "none" is a word like the others, so a difference can be switched off explicitly.
    return readChoice(parser, QStringLiteral("difference"), &parseDifferenceMode,
        QStringLiteral("running, base, plain-base, ratio or none"), mode, error);
}

// Unlike the other readers, this one treats an absent option as an error. Callers therefore call
// it only where the instant is needed, as parseAcquire does when no event gives the interval.
bool readInstant(const QCommandLineParser &parser, const QString &name, QDateTime *value, QString *error)
{
    if (!parser.isSet(name)) {
        *error = QStringLiteral("--%1 is required.").arg(name);
        return false;
    }
    const QString text = parser.value(name);
    if (!parseUtcInstant(text, value)) {
        *error = QStringLiteral("--%1 needs an ISO 8601 UTC instant such as 2024-05-01T12:00:00Z, not \"%2\".")
                     .arg(name, text);
        return false;
    }
    return true;
}

// Writes verbosity even when neither switch is given, in which case it becomes Normal. Both names
// must have been registered by the command, as acquire and resume do, since the parser knows only
// registered options.
static bool readVerbosity(const QCommandLineParser &parser, CliVerbosity *verbosity, QString *error)
{
    const bool quiet = parser.isSet(QStringLiteral("quiet"));
    const bool verbose = parser.isSet(QStringLiteral("verbose"));
    if (quiet && verbose) {
        *error = QStringLiteral("--quiet and --verbose exclude each other.");
        return false;
    }
    *verbosity = quiet ? CliVerbosity::Quiet : verbose ? CliVerbosity::Verbose : CliVerbosity::Normal;
    return true;
}

// An ordinary option instead of the parser's built-in help: each command function looks for it
// itself and returns its own usage text with the ShowHelp status, so nothing is printed and the
// program does not exit from here.
static QCommandLineOption helpOption()
{
    return QCommandLineOption(QStringList { QStringLiteral("h"), QStringLiteral("help") });
}

// Registers a command's options, those taking a value and the switches; returns every name.
QStringList addOptions(QCommandLineParser &parser, std::initializer_list<const char *> valued,
    std::initializer_list<const char *> switches)
{
    // Collected for closestOption, which proposes one of these names for a mistyped one. A name
    // listed twice would tie with itself there and would not be proposed any more.
    QStringList names;
    for (const char *name : valued) {
        names.append(QString::fromLatin1(name));
        // The value name must not be empty, because that is how QCommandLineOption knows that the
        // option takes a value. The switches below are registered without one.
        parser.addOption(QCommandLineOption(names.constLast(), QString(), QStringLiteral("value")));
    }
    for (const char *name : switches) {
        names.append(QString::fromLatin1(name));
        parser.addOption(QCommandLineOption(names.constLast()));
    }
    // Added to the names only, so that "--hlep" can be answered with "--help". The option itself
    // is registered by parseCommandLine; registering it here as well would make that second
    // addition fail.
    names.append(QStringLiteral("help"));
    return names;
}

// Parses the arguments that follow the command word; the parser does the
// option syntax, the caller the meaning.
bool parseCommandLine(QCommandLineParser &parser, const QStringList &known, const QStringList &commandArguments,
    QString *error, QString *suggestion, int positionalArguments)
{
    // Makes "-fps 25" mean the same as "--fps 25"; by default the parser would read it as the
    // bundled short options f, p and s. It has to be set before parse is called.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addOption(helpOption());
    // Uses parse and not process, because process prints errors by itself and ends the program,
    // while here every error goes back to the caller as a result.
    if (!parser.parse(commandArguments)) {
        *error = parser.errorText();
        // Parsing can also fail for a missing value; then there is no unknown name and suggestion
        // stays as it was. With several unknown options only the first gets a proposal, for
        // instance "--cadence" for "--cadnce".
        const QStringList unknown = parser.unknownOptionNames();
        if (!unknown.isEmpty())
            *suggestion = closestOption(unknown.constFirst(), known);
        return false;
    }
    const QStringList positional = parser.positionalArguments();
    // With --help present, surplus words are let through, so that the help is still shown.
    // Otherwise the message names the first surplus word, whose index equals the number allowed;
    // the size check before it makes that index valid.
    if (!parser.isSet(QStringLiteral("help")) && positional.size() > positionalArguments) {
        *error = QStringLiteral("Unexpected argument \"%1\".").arg(positional.at(positionalArguments));
        return false;
    }
    return true;
}

// Checks only that something was given; whether the folder exists or holds a session is not looked
// at here. A blank argument counts as missing, yet an accepted path is passed on untrimmed,
// because spaces can belong to a folder's name.
bool readSessionPath(const QCommandLineParser &parser, QString *path, QString *error)
{
    if (parser.positionalArguments().isEmpty() || parser.positionalArguments().constFirst().trimmed().isEmpty()) {
        *error = QStringLiteral("A session folder is required.");
        return false;
    }
    *path = parser.positionalArguments().constFirst();
    return true;
}

namespace {

// An absent option leaves the optional empty, so that later code can tell "no law named" from the
// default law named explicitly. The usage texts describe the fallback for the first case: the
// session's law or the setting.
bool readRotationLaw(const QCommandLineParser &parser, std::optional<RotationLaw> *law, QString *error)
{
    if (!parser.isSet(QStringLiteral("rotation-law")))
        return true;
    // Parsed into a local first, so law stays empty when the word is unknown.
    RotationLaw named = kDefaultRotationLaw;
    if (!parseRotationLaw(parser.value(QStringLiteral("rotation-law")), &named)) {
        *error = QStringLiteral("--rotation-law must be howard, snodgrass, carrington or doppler, not \"%1\".")
                     .arg(parser.value(QStringLiteral("rotation-law")));
        return false;
    }
    *law = named;
    return true;
}

// Shows the order the other command functions follow too: register, parse the syntax, answer help,
// read values. Because the syntax comes first, an unknown option beside --help is still reported
// as an error.
CliParseResult parseSources(const QStringList &commandArguments)
{
    QCommandLineParser parser;
    const QStringList known = addOptions(parser, {}, { "refresh", "json" });
    QString error;
    QString suggestion;
    if (!parseCommandLine(parser, known, commandArguments, &error, &suggestion))
        return usageError(error, sourcesUsage(), suggestion);

    CliParseResult result;
    result.usage = sourcesUsage();
    if (parser.isSet(QStringLiteral("help"))) {
        result.status = CliParseResult::ShowHelp;
        return result;
    }
    // The status is written explicitly on each way out, so a result can be judged by its status
    // alone before its options are used.
    result.status = CliParseResult::Run;
    result.options.command = CliOptions::Sources;
    result.options.refresh = parser.isSet(QStringLiteral("refresh"));
    result.options.json = parser.isSet(QStringLiteral("json"));
    return result;
}

// Checks everything that can be judged from the arguments alone. The source tokens stay plain
// text, because resolving them takes the catalog, and the interval may stay open when an event is
// to supply it. Combinations of switches are checked after the single values.
CliParseResult parseAcquire(const QStringList &commandArguments)
{
    QCommandLineParser parser;
    // The first list holds the options that take a value, the second the switches. An option moved
    // from one list to the other changes how the word after it is read.
    const QStringList known = addOptions(parser,
        { "start", "end", "source", "cadence", "tolerance", "width", "fps", "crf", "format", "gif-width", "difference",
            "difference-step", "difference-lag", "rotation-law", "parallel", "compose", "event", "margin" },
        { "no-profiles", "no-video", "originals-only", "discard-frames", "no-source-label", "scale-bar", "jp2", "yes",
            "events", "quiet", "verbose" });

    QString error;
    QString suggestion;
    if (!parseCommandLine(parser, known, commandArguments, &error, &suggestion))
        return usageError(error, acquireUsage(), suggestion);

    CliParseResult result;
    result.usage = acquireUsage();
    // Looked at before the required options are, so "zel-cli acquire --help" works without
    // --start, --end or --source.
    if (parser.isSet(QStringLiteral("help"))) {
        result.status = CliParseResult::ShowHelp;
        return result;
    }

    // A reference into the result, so what the readers store below is already in its final place.
    AcquisitionSettings &settings = result.options.settings;
    // Read ahead of the interval, because the next check depends on whether an event id was given.
    if (!readAcquireEvent(parser, &result.options, &error))
        return usageError(error, acquireUsage());
    // An event gives the interval; --start and --end then only say where to look for it.
    const bool searchGiven = parser.isSet(QStringLiteral("start")) || parser.isSet(QStringLiteral("end"));
    // Without --event both instants are required. With it they may both be left out, but giving
    // just one is an error that names the other as required. Left out, they stay invalid, which is
    // what AcquireEventsStep::run tests to turn to the last listing. An end equal to the start
    // passes the check below: the interval is then a single instant.
    if ((result.options.eventId.isEmpty() || searchGiven)
        && (!readInstant(parser, QStringLiteral("start"), &settings.startUtc, &error)
            || !readInstant(parser, QStringLiteral("end"), &settings.endUtc, &error)))
        return usageError(error, acquireUsage());
    // Caught here rather than by the engine, so that it is a bad argument like any other.
    if (settings.endUtc < settings.startUtc)
        return usageError(QStringLiteral("Invalid UTC time interval: the end %1 is before the start %2.")
                              .arg(parser.value(QStringLiteral("end")), parser.value(QStringLiteral("start"))),
            acquireUsage());
    // The chain stops at the first reader that fails, so error holds one message. With several bad
    // values, the first in this order is reported and not the first on the command line. Options
    // that are absent keep the defaults of AcquisitionSettings, the same ones acquireUsage prints
    // for cadence, tolerance, width, fps, crf and GIF width.
    if (!readInt(parser, QStringLiteral("cadence"), cadenceRange, &settings.cadenceSeconds, &error)
        || !readInt(parser, QStringLiteral("tolerance"), toleranceRange, &settings.maxTimeErrorSeconds, &error)
        || !readInt(parser, QStringLiteral("width"), widthRange, &settings.imageWidth, &error)
        || !readInt(parser, QStringLiteral("fps"), fpsRange, &settings.videoFps, &error)
        || !readInt(parser, QStringLiteral("crf"), crfRange, &settings.videoCrf, &error)
        || !readFormat(parser, &settings.videoFormat, &error)
        || !readInt(parser, QStringLiteral("gif-width"), gifWidthRange, &settings.gifMaxWidth, &error)
        || !readDifference(parser, &settings.differenceVideo, &error)
        || !readInt(parser, QStringLiteral("difference-step"), differenceStepRange, &settings.differenceStep, &error)
        || !readInt(
            parser, QStringLiteral("difference-lag"), differenceLagRange, &settings.differenceLagSeconds, &error)
        || !readInt(parser, QStringLiteral("parallel"), parallelRange, &settings.parallelRequests, &error)
        || !readVerbosity(parser, &result.options.verbosity, &error)
        || !readRotationLaw(parser, &result.options.rotationLaw, &error))
        return usageError(error, acquireUsage());

    // --source may be repeated and each value may list several datasources.
    for (const QString &value : parser.values(QStringLiteral("source"))) {
        // "--source 10,13 --source 14" gives three tokens in that order. An empty entry, as in
        // "10,,13" or after a trailing comma, is refused instead of skipped, since it may stand
        // for a datasource that was lost in typing.
        for (const QString &token : value.split(QLatin1Char(','))) {
            const QString trimmed = token.trimmed();
            if (trimmed.isEmpty())
                return usageError(QStringLiteral("--source has an empty entry in \"%1\".").arg(value), acquireUsage());
            // Still text, either a sourceId or a nickname; spaces around it are gone, so "10, 13"
            // inside quotes works as well.
            result.options.sourceTokens.append(trimmed);
        }
    }
    if (result.options.sourceTokens.isEmpty())
        return usageError(QStringLiteral("--source is required."), acquireUsage());

    // The switches from here on are written whether given or not, so unlike the values above they
    // override the defaults of AcquisitionSettings. Those that begin with "no-" or "discard-" are
    // turned round, because the settings are phrased positively.
    settings.useSourceTimingProfiles = !parser.isSet(QStringLiteral("no-profiles"));
    settings.createVideos = !parser.isSet(QStringLiteral("no-video"));
    settings.keepFrames = !parser.isSet(QStringLiteral("discard-frames"));
    settings.sourceOverlay = !parser.isSet(QStringLiteral("no-source-label"));
    settings.scaleOverlay = parser.isSet(QStringLiteral("scale-bar"));
    settings.keepJp2 = parser.isSet(QStringLiteral("jp2"));
    settings.markEvents = parser.isSet(QStringLiteral("events"));
    // The window refuses the same combination before it reaches the engine.
    if (!settings.keepFrames && !settings.createVideos)
        return usageError(QStringLiteral("Enable PNG frame storage or MP4 creation."), acquireUsage());
    settings.originalsOnly = parser.isSet(QStringLiteral("originals-only"));
    result.options.yes = parser.isSet(QStringLiteral("yes"));
    // Videos are on unless --no-video is given, so --originals-only by itself ends here. The
    // combination is refused and not corrected silently, since the user would otherwise miss the
    // videos.
    if (settings.originalsOnly && settings.createVideos)
        return usageError(
            QStringLiteral("--originals-only needs --no-video: the videos are encoded from the timestamped copies."),
            acquireUsage());

    // Checked after the frame switches have been read, because it relies on keepFrames.
    if (parser.isSet(QStringLiteral("compose"))) {
        // The combined video is drawn from the originals, which --discard-frames deletes first.
        if (!settings.keepFrames)
            return usageError(
                QStringLiteral("--compose needs the original frames; drop --discard-frames."), acquireUsage());
        // Only the form of the value is parsed here, such as "grid:2x3". It goes into the same
        // options structure that holds the settings of a combined video.
        if (!parseComposeChoice(parser.value(QStringLiteral("compose")), &result.options.compose.compose, &error))
            return usageError(error, acquireUsage());
        // Marks the combined video as a follow-up step; the command itself remains Acquire, as set
        // below.
        result.options.composeAfterAcquire = true;
    }

    // Reached only when every check has passed.
    result.status = CliParseResult::Run;
    result.options.command = CliOptions::Acquire;
    return result;
}

// Rounds to two decimals before checking the range, so the value that is tested is the one that is
// stored. 0.496 becomes 0.5 and is accepted, 15.004 becomes 15, while 0.494 becomes 0.49 and is
// refused.
bool readZoomSeconds(const QCommandLineParser &parser, double *seconds, QString *error)
{
    if (!parser.isSet(QStringLiteral("zoom-intro")))
        return true;
    const QString text = parser.value(QStringLiteral("zoom-intro"));
    bool ok = false;
    const double parsed = text.trimmed().toDouble(&ok);
    // The window's spin box keeps two decimals; the same rounding here gives the same intro.
    const double rounded = std::round(parsed * 100.0) / 100.0;
    if (!ok || !std::isfinite(parsed) || rounded < zoomMinimumSeconds || rounded > zoomMaximumSeconds) {
        *error = QStringLiteral("--zoom-intro needs seconds from 0.5 to 15, not \"%1\".").arg(text);
        return false;
    }
    *seconds = rounded;
    return true;
}

// Fills RoiCommandOptions without opening the session. Where the meaning of an absent option
// depends on the session, a separate flag or an empty optional records that it was not given, so
// that the caller can fall back on the session's value.
CliParseResult parseRoi(const QStringList &commandArguments)
{
    QCommandLineParser parser;
    const QStringList known = addOptions(parser,
        { "source", "roi", "zoom-intro", "fps", "crf", "format", "gif-width", "difference", "difference-step",
            "difference-lag", "rotation-law", "event" },
        { "all-sources", "no-timestamp", "no-source-label", "no-scale-bar", "track" });

    QString error;
    QString suggestion;
    // The final 1 allows one positional argument, the session folder; a second one is reported as
    // unexpected.
    if (!parseCommandLine(parser, known, commandArguments, &error, &suggestion, 1))
        return usageError(error, roiUsage(), suggestion);

    CliParseResult result;
    result.usage = roiUsage();
    if (parser.isSet(QStringLiteral("help"))) {
        result.status = CliParseResult::ShowHelp;
        return result;
    }

    RoiCommandOptions &roi = result.options.roi;
    // Tested before the options, so a missing session is reported ahead of a bad value. As in
    // readSessionPath, a blank text counts as missing and the path is kept as typed.
    if (parser.positionalArguments().isEmpty() || parser.positionalArguments().constFirst().trimmed().isEmpty())
        return usageError(QStringLiteral("A session folder is required."), roiUsage());
    roi.sessionPath = parser.positionalArguments().constFirst();

    // Works like the chain in parseAcquire: the first failing reader ends it, and absent options
    // leave the members of roi as they were.
    if (!readInt(parser, QStringLiteral("fps"), fpsRange, &roi.fps, &error)
        || !readInt(parser, QStringLiteral("crf"), crfRange, &roi.crf, &error)
        || !readFormat(parser, &roi.format, &error)
        || !readInt(parser, QStringLiteral("gif-width"), gifWidthRange, &roi.gifMaxWidth, &error)
        || !readDifference(parser, &roi.difference, &error)
        || !readInt(parser, QStringLiteral("difference-step"), differenceStepRange, &roi.differenceStep, &error)
        || !readInt(parser, QStringLiteral("difference-lag"), differenceLagRange, &roi.differenceLagSeconds, &error)
        || !readZoomSeconds(parser, &roi.zoomSeconds, &error))
        return usageError(error, roiUsage());

    // Kept apart from the format itself, because an explicit "--format mp4" could not be told from
    // an mp4 that is merely the initial value.
    roi.formatGiven = parser.isSet(QStringLiteral("format"));
    roi.allSources = parser.isSet(QStringLiteral("all-sources"));
    const QStringList sources = parser.values(QStringLiteral("source"));
    // A rendering takes one datasource or all of them, so --source is not repeatable here, nor is
    // its value split at commas as acquire does: "10,13" stays one token.
    if (sources.size() > 1)
        return usageError(QStringLiteral("--source may be given only once."), roiUsage());
    // An empty sourceToken stands for "not given", so a blank value is refused instead of being
    // mistaken for an absent option.
    if (!sources.isEmpty()) {
        roi.sourceToken = sources.constFirst().trimmed();
        if (roi.sourceToken.isEmpty())
            return usageError(QStringLiteral("--source needs a sourceId or nickname."), roiUsage());
        if (roi.allSources)
            return usageError(QStringLiteral("--source and --all-sources exclude each other."), roiUsage());
    }

    const QStringList specs = parser.values(QStringLiteral("roi"));
    // Recorded on its own, because regions from --event are read into the same options further
    // down; this flag tells whether any --roi was among the arguments.
    roi.roisGiven = !specs.isEmpty();
    // Each spec starts from a fresh definition, so nothing of one region carries over to the next.
    // The first bad spec ends the command, before anything is rendered. An unnamed region is
    // numbered by its place among all --roi entries: after one named region, the next unnamed one
    // is "ROI 2".
    for (const QString &spec : specs) {
        RoiDefinition definition;
        if (!parseRoiSpec(spec, &definition, &error))
            return usageError(error, roiUsage());
        // As the window names a ROI whose name was cleared.
        if (definition.name.isEmpty())
            definition.name = QStringLiteral("ROI %1").arg(roi.rois.size() + 1);
        roi.rois.append(definition);
    }

    // Comes after the loop, so the numbers given to unnamed regions depend on the --roi entries
    // alone.
    if (!readRoiEvents(parser, &roi, &error))
        return usageError(error, roiUsage());
    // Separate from the followRotation that ":track" sets on a single region: this switch is for
    // every region of the run.
    roi.track = parser.isSet(QStringLiteral("track"));
    // Stays empty unless named. A region's own "track=LAW" is stored with that region, so the two
    // do not overwrite each other here.
    if (!readRotationLaw(parser, &roi.rotationLaw, &error))
        return usageError(error, roiUsage());
    // These three lines record only whether the switch was given; true means that the user did not
    // turn the element off.
    roi.timestamp = !parser.isSet(QStringLiteral("no-timestamp"));
    roi.sourceLabel = !parser.isSet(QStringLiteral("no-source-label"));
    roi.scaleBar = !parser.isSet(QStringLiteral("no-scale-bar"));

    result.status = CliParseResult::Run;
    result.options.command = CliOptions::Roi;
    return result;
}

// The one positional argument of report and resume: a session folder or its session.json.
CliParseResult parseReport(const QStringList &commandArguments)
{
    // Reads nothing but the arguments: whether the session can be read and the PNG file written
    // shows only when the command runs.
    QCommandLineParser parser;
    const QStringList known = addOptions(parser, { "png" }, { "json" });
    QString error;
    QString suggestion;
    if (!parseCommandLine(parser, known, commandArguments, &error, &suggestion, 1))
        return usageError(error, reportUsage(), suggestion);
    CliParseResult result;
    result.usage = reportUsage();
    if (parser.isSet(QStringLiteral("help"))) {
        result.status = CliParseResult::ShowHelp;
        return result;
    }
    ReportCommandOptions &report = result.options.report;
    // Runs after the help check, so "report --help" needs no session.
    if (!readSessionPath(parser, &report.sessionPath, &error))
        return usageError(error, reportUsage());
    report.json = parser.isSet(QStringLiteral("json"));
    // pngFile is set only when the option is present. A blank name is refused here, as it would
    // name no file to draw into; an accepted one is kept as typed, spaces included.
    if (parser.isSet(QStringLiteral("png"))) {
        report.pngFile = parser.value(QStringLiteral("png"));
        if (report.pngFile.trimmed().isEmpty())
            return usageError(QStringLiteral("--png needs a file name."), reportUsage());
    }
    result.status = CliParseResult::Run;
    result.options.command = CliOptions::Report;
    return result;
}

// Has no options for interval, sources or video, because a resumed session goes on with the
// settings and the plan it was started with.
CliParseResult parseResume(const QStringList &commandArguments)
{
    QCommandLineParser parser;
    const QStringList known = addOptions(parser, {}, { "retry-failed", "yes", "quiet", "verbose" });
    QString error;
    QString suggestion;
    if (!parseCommandLine(parser, known, commandArguments, &error, &suggestion, 1))
        return usageError(error, resumeUsage(), suggestion);
    CliParseResult result;
    result.usage = resumeUsage();
    if (parser.isSet(QStringLiteral("help"))) {
        result.status = CliParseResult::ShowHelp;
        return result;
    }
    ResumeCommandOptions &resume = result.options.resume;
    // The verbosity goes into the shared options, as for acquire, while the path and the two
    // switches below go into the resume options. A missing session is reported before a clash of
    // --quiet and --verbose.
    if (!readSessionPath(parser, &resume.sessionPath, &error)
        || !readVerbosity(parser, &result.options.verbosity, &error))
        return usageError(error, resumeUsage());
    resume.retryFailed = parser.isSet(QStringLiteral("retry-failed"));
    // Not the same member as the yes of acquire, which lies directly in the options; code that
    // asks for confirmation must look at the one of its command.
    resume.yes = parser.isSet(QStringLiteral("yes"));
    result.status = CliParseResult::Run;
    result.options.command = CliOptions::Resume;
    return result;
}

} // namespace

// Expects the full argument list with the program name first. The command must match exactly, in
// lower case, and must come before any option. An unknown word ends in a usage error with the
// program's own help text.
CliParseResult parseCliArguments(const QStringList &arguments)
{
    // value returns an empty text when the list is too short, where at would not be allowed. An
    // empty command word is therefore treated like a missing one.
    const QString command = arguments.value(1);
    if (command.isEmpty())
        return usageError(QStringLiteral("No command given."), programUsage());
    // Only the first word is compared here; a --help after a command goes to that command's
    // function and shows its own text.
    if (command == QLatin1String("--help") || command == QLatin1String("-h") || command == QLatin1String("help")) {
        CliParseResult result;
        result.status = CliParseResult::ShowHelp;
        result.usage = programUsage();
        return result;
    }

    // QCommandLineParser expects the program name in front of the options.
    QStringList commandArguments = arguments.mid(2);
    // The parser skips the first element of its list, so without the name the first real argument
    // would be lost. {"zel-cli", "roi", "dir", "--fps", "25"} becomes {"zel-cli", "dir", "--fps",
    // "25"}. Taking the first element is allowed, because a command was found at index 1.
    commandArguments.prepend(arguments.constFirst());
    if (command == QLatin1String("sources"))
        return parseSources(commandArguments);
    if (command == QLatin1String("acquire"))
        return parseAcquire(commandArguments);
    if (command == QLatin1String("roi"))
        return parseRoi(commandArguments);
    if (command == QLatin1String("report"))
        return parseReport(commandArguments);
    if (command == QLatin1String("resume"))
        return parseResume(commandArguments);
    // This command and the three after it have their own parse functions, declared in the headers
    // included above; they receive the same prepared list.
    if (command == QLatin1String("sessions"))
        return parseSessionsArguments(commandArguments);
    if (command == QLatin1String("events"))
        return parseEventsArguments(commandArguments);
    if (command == QLatin1String("render"))
        return parseRenderArguments(commandArguments);
    if (command == QLatin1String("compose"))
        return parseComposeArguments(commandArguments);
    // Catches options put in front of the command, as in "zel-cli --fps 25 roi", and tells the
    // user about the order instead of calling the option an unknown command.
    if (command.startsWith(QLatin1Char('-')))
        return usageError(QStringLiteral("Unknown option '%1'; the command comes first.").arg(command), programUsage());
    return usageError(QStringLiteral("Unknown command \"%1\".").arg(command), programUsage());
}

// Proposes the one known option nearest to what was typed, with its two dashes, or returns an
// empty text when nothing is near enough or two names are equally near. "tolerence" gives
// "--tolerance"; "evens" gives nothing for acquire, where "event" and "events" are both one edit
// away.
QString closestOption(const QString &typed, const QStringList &known)
{
    QString name = typed;
    while (name.startsWith(QLatin1Char('-')))
        name.remove(0, 1);
    // Two slips at most, and fewer for short names, where two edits make another word.
    const int allowed = name.size() <= 4 ? 1 : 2;
    QString best;
    // Starts one above the limit, so only a name within the limit can become best.
    int bestDistance = allowed + 1;
    // May be set before there is a match, by a name exactly one edit beyond the limit. That does
    // no harm, as the first real match clears it again.
    bool tie = false;
    for (const QString &candidate : known) {
        const int distance = editDistance(name, candidate);
        if (distance < bestDistance) {
            best = candidate;
            bestDistance = distance;
            tie = false;
        } else if (distance == bestDistance) {
            tie = true;
        }
    }
    // A guess between equals would send the user to the wrong option half the time, so a tie is
    // answered with no proposal.
    if (best.isEmpty() || tie)
        return QString();
    return QStringLiteral("--") + best;
}

// Takes the text apart from the end: track part, rotation, the four numbers, and what is left is
// the name. "A:B:0.1,0.2,0.3,0.4:90:track" thus gives the name "A:B", rotation 90 and tracking.
// All parts are checked first and roi is written only at the end, so a failure leaves it as it
// was.
bool parseRoiSpec(const QString &text, RoiDefinition *roi, QString *error)
{
    const QString notASpec = QStringLiteral("--roi \"%1\" is not NAME:x,y,w,h[:rotation][:track[=LAW]].").arg(text);
    // Read from the right, so that a name may itself hold colons.
    QStringList parts = text.split(QLatin1Char(':'));
    bool track = false;
    std::optional<RotationLaw> law;
    // Three parts are the least that can carry a track part: name, numbers and the word itself.
    // The name may be empty but its colon may not be missing: ":0,0,1,1:track" is read, while
    // "0,0,1,1:track" fails further down.
    if (parts.size() >= 3 && parts.constLast().trimmed().startsWith(QLatin1String("track"))) {
        const QString word = parts.constLast().trimmed();
        if (word != QLatin1String("track")) {
            RotationLaw named = kDefaultRotationLaw;
            // A word that merely begins with "track", such as "tracks", is refused here too, since
            // it lacks the equals sign. The 6 is the length of "track=".
            if (!word.startsWith(QLatin1String("track=")) || !parseRotationLaw(word.mid(6), &named)) {
                *error = QStringLiteral("--roi \"%1\": the rotation law after track= must be howard, snodgrass, "
                                        "carrington or doppler.")
                             .arg(text);
                return false;
            }
            // Set only when a law was named. After a plain "track" it stays empty, so the region
            // takes the law of the whole run.
            law = named;
        }
        parts.removeLast();
        track = true;
    }
    QString rotationText;
    // A last part without a comma is a rotation only when the part before it holds the numbers,
    // which the comma tells. Otherwise it is left in place and the next check refuses the text.
    if (parts.size() >= 3 && !parts.constLast().contains(QLatin1Char(','))
        && parts.at(parts.size() - 2).contains(QLatin1Char(',')))
        rotationText = parts.takeLast();
    // By now the last part must be the numbers with at least a name part before it. Four numbers
    // without any colon are refused here.
    if (parts.size() < 2 || !parts.constLast().contains(QLatin1Char(','))) {
        *error = notASpec;
        return false;
    }
    // Taking the numbers out leaves just the pieces of the name in parts.
    const QStringList numbers = parts.takeLast().split(QLatin1Char(','));
    if (numbers.size() != 4) {
        *error = notASpec;
        return false;
    }
    double values[4] = {};
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        values[i] = numbers.at(i).trimmed().toDouble(&ok);
        // The finite check stops "nan", which would pass both comparisons. Spaces around a number
        // are allowed.
        if (!ok || !std::isfinite(values[i]) || values[i] < 0.0 || values[i] > 1.0) {
            *error = QStringLiteral("--roi \"%1\": x, y, width and height are fractions of the frame from 0 to 1.")
                         .arg(text);
            return false;
        }
    }
    const QRectF rect(values[0], values[1], values[2], values[3]);
    // The range check above lets 0 through, which is right for x and y but would give a region
    // without area.
    if (rect.width() <= 0.0 || rect.height() <= 0.0) {
        *error = QStringLiteral("--roi \"%1\": width and height must be greater than 0.").arg(text);
        return false;
    }
    // Right and bottom of a QRectF are the plain sums x + width and y + height. 0.3333333334 +
    // 0.6666666667 is over 1 by about 1e-10 and passes, while a sum of 1.000001 is refused.
    if (rect.right() > 1.0 + edgeTolerance || rect.bottom() > 1.0 + edgeTolerance) {
        *error = QStringLiteral("--roi \"%1\": the region reaches outside the frame (x + width and y + height "
                                "must not exceed 1).")
                     .arg(text);
        return false;
    }
    int rotation = 0;
    // A null text means that no rotation part was found, and the region keeps rotation 0.
    if (!rotationText.isNull()) {
        bool ok = false;
        // Equivalent angles are not converted: 270 is refused although it turns the frame like
        // -90.
        rotation = rotationText.trimmed().toInt(&ok);
        // The values the window's rotation entries store.
        if (!ok || (rotation != 0 && rotation != 90 && rotation != -90 && rotation != 180)) {
            *error = QStringLiteral("--roi \"%1\": the rotation must be 0, 90, -90 or 180.").arg(text);
            return false;
        }
    }
    // Puts back the colons that the split removed. The name can come out empty, and parseRoi then
    // gives the region a number.
    roi->name = parts.join(QLatin1Char(':')).trimmed();
    roi->rect = rect;
    roi->rotation = rotation;
    roi->enabled = true;
    roi->followRotation = track;
    roi->rotationLaw = law;
    return true;
}

// Accepts a date, or a date with hours and minutes, and optionally seconds, a fraction and a zone.
// Without a zone the time is taken as UTC, and a date alone means its midnight. A zone needs a
// time before it, so "2024-05-01Z" is refused.
bool parseUtcInstant(const QString &text, QDateTime *utc)
{
    // Static, so the expression is set up once and shared by all calls. Its groups are 1 to 3 for
    // the date, 4 to 6 for the time, 7 for the fraction and 8 for the zone; the code below depends
    // on these numbers.
    static const QRegularExpression pattern(
        QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})" // date
                       "(?:[Tt ](\\d{2}):(\\d{2})(?::(\\d{2})(?:[.,](\\d+))?)?" // time, seconds and fraction optional
                       "([Zz]|[+-]\\d{2}(?::?\\d{2})?)?)?$")); // zone: Z, +hh, +hhmm, +hh:mm
    const QRegularExpressionMatch match = pattern.match(text.trimmed());
    if (!match.hasMatch())
        return false;

    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    // Padded on the right, as the digits are decimal places: "5" becomes "500", half a second.
    // Digits after the third are cut and not rounded, and without a fraction the result is 0.
    const int milliseconds = match.captured(7).leftJustified(3, QLatin1Char('0')).left(3).toInt();
    // Groups that did not take part give an empty text, which toInt turns into 0; this is how a
    // bare date becomes midnight and missing seconds become 0.
    const QTime time(match.captured(4).toInt(), match.captured(5).toInt(), match.captured(6).toInt(), milliseconds);
    // The pattern checks only the number of digits; impossible values such as February 30, hour 24
    // or second 60 are caught here.
    if (!date.isValid() || !time.isValid())
        return false;

    int offsetSeconds = 0;
    const QString zone = match.captured(8);
    // A single character can only be Z, which means an offset of 0, as does an empty zone.
    if (zone.size() > 1) {
        // Without the colon "+05:30" and "+0530" read alike. A zone of hours alone, such as "+05",
        // leaves no minute digits, and these then count as 0.
        const QString digits = zone.mid(1).remove(QLatin1Char(':'));
        const int hours = digits.left(2).toInt();
        const int minutes = digits.mid(2).toInt();
        if (hours > 23 || minutes > 59)
            return false;
        // Local time minus this offset is UTC: "+05:30" gives 19800 seconds, so 12:00+05:30
        // becomes 06:30 UTC.
        offsetSeconds = (hours * 3600 + minutes * 60) * (zone.startsWith(QLatin1Char('-')) ? -1 : 1);
    }
    *utc = QDateTime(date, time, Qt::OffsetFromUTC, offsetSeconds).toUTC();
    // At this point utc has been written whatever the answer is, so callers may use it only after
    // true.
    return utc->isValid();
}

// Shown for --help, for a missing or unknown command and for an option placed before the command.
// Its list has to follow the commands that parseCliArguments tells apart, and "<command>" must
// remain the third word of the first line, because usageError looks for it.
QString programUsage()
{
    return QStringLiteral("Usage: zel-cli <command> [options]\n"
                          "\n"
                          "Runs Zel's acquisitions and ROI videos without a window: the same engine, the\n"
                          "same sys/zel.ini and the same session folders as the zel program beside it.\n"
                          "\n"
                          "Commands:\n"
                          "  sources   list the catalog's datasources (sourceId, nickname, catalog path)\n"
                          "  acquire   run one acquisition session\n"
                          "  roi       render ROI videos from a stored session\n"
                          "  resume    continue an interrupted session in its own folder\n"
                          "  report    the gap report and timeline of a stored session\n"
                          "  sessions  list the sessions under the output folder, newest first\n"
                          "  events    list the solar events (flares, active regions, CMEs) of an interval\n"
                          "  render    make a stored session's videos again from its frames\n"
                          "  compose   a grid or overlay video of several datasources of a session\n"
                          "\n"
                          "Run \"zel-cli <command> --help\" for the options of a command.\n");
}

// The option list has to match the names registered in parseSources. Like every usage text it
// starts with its command as the third word, from which the hint to the command's help is made.
QString sourcesUsage()
{
    return QStringLiteral("Usage: zel-cli sources [--refresh] [--json]\n"
                          "\n"
                          "Prints every datasource of the Helioviewer catalog, one a line, as\n"
                          "sourceId<TAB>nickname<TAB>catalog path, in the order of zel's catalog tree.\n"
                          "The catalog comes from the cache (\"paths/catalog\" in sys/zel.ini); it is\n"
                          "fetched from Helioviewer when the cache is missing or unusable.\n"
                          "\n"
                          "  --refresh    fetch the catalog and rewrite the cache first\n"
                          "  --json       one JSON array instead: per datasource sourceId, nickname,\n"
                          "               path and, where the catalog gives them, layeringOrder and\n"
                          "               the availability start and end (UTC)\n"
                          "  -h, --help   show this help\n"
                          "\n"
                          "Exit codes: 0 listed, 1 catalog could not be read, 2 bad arguments,\n"
                          "130 interrupted.\n");
}

// The defaults for cadence, tolerance, width, fps, crf and GIF width come from a default-made
// AcquisitionSettings, so they follow a change there. The ranges are written out in the text and
// have to be kept in step with ValueLimits by hand.
QString acquireUsage()
{
    // Each arg call below fills the lowest number still open, so their order must be that of %1 to
    // %6. A new placeholder in the middle means renumbering the rest.
    const AcquisitionSettings defaults;
    return QStringLiteral("Usage: zel-cli acquire --start UTC --end UTC --source ID[,ID...] [options]\n"
                          "       zel-cli acquire --event ID [--margin MIN] --source ID[,ID...] [options]\n"
                          "\n"
                          "Runs one acquisition session with zel's engine. Log lines go to standard output\n"
                          "with a local time stamp (curl's and ffmpeg's own lines only with --verbose), then a\n"
                          "summary per datasource; the last line of standard output is the session folder.\n"
                          "Progress goes to standard error: on a terminal one line kept up to date in place\n"
                          "(state, steps, frames a minute and time left from the session's pace), otherwise\n"
                          "one stamped line per change.\n"
                          "\n"
                          "  --start UTC          first instant, ISO 8601 (2024-05-01T12:00:00Z; no zone: UTC)\n"
                          "  --end UTC            last instant, same form\n"
                          "  --source ID[,ID...]  sourceIds or exact nicknames from the catalog (repeatable)\n"
                          "  --cadence S          sampling interval in seconds, 1 to 86400 (default %1)\n"
                          "  --tolerance S        default maximum time error in seconds, 0 to 86400 (default %2)\n"
                          "  --no-profiles        use --tolerance for every datasource (no AIA/SUVI profiles)\n"
                          "  --width PX           PNG width, 128 to 8192 (default %3)\n"
                          "  --fps N              video frame rate, 1 to 120 (default %4)\n"
                          "  --crf N              H.264 quality, 0 to 51, lower is better (default %5);\n"
                          "                       WebM uses the same scale (mapped onto VP9's 0 to 63)\n"
                          "  --format F           video format: mp4 (H.264), webm (VP9) or gif (default mp4)\n"
                          "  --gif-width PX       GIF width limit, 480 to 4096; wider frames are scaled\n"
                          "                       down (default %6)\n"
                          "  --difference D       also a difference video per datasource: running (each\n"
                          "                       frame minus the one N earlier, file name ending _RD),\n"
                          "                       base (minus the first frame carried by solar rotation to\n"
                          "                       the frame's time, _BD), plain-base (minus the first frame\n"
                          "                       as it was, _BD), ratio (divided by the first frame carried\n"
                          "                       to the frame's time, _BR); none (default)\n"
                          "  --difference-step N  N for a running difference, 1 to 100 (default 1)\n"
                          "  --difference-lag S   running difference by time: minus the nearest earlier\n"
                          "                       frame at least S seconds back (0: by the step; default)\n"
                          "  --rotation-law LAW   how the surface turns for base and ratio videos, and the\n"
                          "                       default of the session's ROIs: howard, snodgrass,\n"
                          "                       carrington or doppler (see zel-cli roi --help; default:\n"
                          "                       the setting tracking/rotationLaw, else howard)\n"
                          "  --no-video           do not encode videos\n"
                          "  --originals-only     with --no-video: keep only the original PNGs, no\n"
                          "                       timestamped copies in video_frames\n"
                          "  --parallel N         lookups and downloads in flight, 1 to 6 (default: the\n"
                          "                       setting network/parallelRequests, 1); the service is shared\n"
                          "  --discard-frames     delete the PNG frames once every video is encoded\n"
                          "  --no-source-label    no datasource label on the video frames\n"
                          "  --scale-bar          draw the metric scale bar on the video frames\n"
                          "  --jp2                keep each frame's JPEG 2000 original (full FITS header)\n"
                          "                       beside its PNG, as frame_NNNNNN.jp2\n"
                          "  --compose C          at the end a combined video from the originals: grid,\n"
                          "                       grid:RxC or overlay:SID,SID:OPACITY (see zel-cli compose)\n"
                          "  --events             mark the active solar events (flares, regions, CMEs) on the\n"
                          "                       video frames; they are listed before the session starts\n"
                          "                       and kept in events.json for resume\n"
                          "  --event ID           the interval from this event (an id of zel-cli events):\n"
                          "                       its start minus the margin to its end plus the margin;\n"
                          "                       looked up in --start..--end when given, else in the last\n"
                          "                       listing of zel-cli events\n"
                          "  --margin MIN         minutes before and after the event, 0 to 1440 (default:\n"
                          "                       the setting events/marginMinutes, 30)\n"
                          "  --yes                go on with a plan of more than 50000 image lookups\n"
                          "                       (without it such a plan only prints its estimate)\n"
                          "  --quiet              only the error lines and the summary; no progress\n"
                          "  --verbose            also the tools' own lines: curl's requests, ffmpeg's output\n"
                          "  -h, --help           show this help\n"
                          "\n"
                          "Exit codes: 0 completed, 1 refused to start or catalog could not be read,\n"
                          "2 bad arguments or a large plan without --yes, 3 completed with errors in the\n"
                          "log, 130 interrupted\n"
                          "(SIGINT or SIGTERM end the session as canceled, its records written).\n")
        .arg(defaults.cadenceSeconds)
        .arg(defaults.maxTimeErrorSeconds)
        .arg(defaults.imageWidth)
        .arg(defaults.videoFps)
        .arg(defaults.videoCrf)
        .arg(defaults.gifMaxWidth);
}

// Needs no placeholders, since its defaults are mostly described as the session's own values. The
// form given for --roi is the one parseRoiSpec reads, and the ranges repeat those of the readers
// used in parseRoi, so both sides have to be changed together.
QString roiUsage()
{
    return QStringLiteral("Usage: zel-cli roi SESSION [--all-sources] [--source ID] [--roi "
                          "\"NAME:x,y,w,h[:rotation][:track[=LAW]]\"]...\n"
                          "                   [--event ID[:WxH]]... [--track] [--rotation-law LAW]\n"
                          "                   [--zoom-intro SECONDS] [--fps N] [--crf N]\n"
                          "                   [--format F] [--gif-width PX]\n"
                          "                   [--difference running|base|plain-base|ratio] [--difference-step N]\n"
                          "                   [--difference-lag S]\n"
                          "                   [--no-timestamp] [--no-source-label] [--no-scale-bar]\n"
                          "\n"
                          "Renders one video per checked ROI and datasource of the session folder SESSION (or\n"
                          "its session.json), as the ROI window's \"Generate ROI video(s)\" does. The ROIs are\n"
                          "the checked ones of the session's rois.json, or the --roi regions, which replace\n"
                          "that set and are written to rois.json first. Log lines go to standard output with\n"
                          "a local time stamp, progress to standard error.\n"
                          "\n"
                          "  --source ID          the datasource, a sourceId or nickname of the session\n"
                          "                       (default: the first datasource with original PNGs)\n"
                          "  --all-sources        every datasource that still has its original PNGs\n"
                          "  --roi NAME:x,y,w,h[:rotation][:track[=LAW]]\n"
                          "                       one region (repeatable): x, y, width and height as fractions\n"
                          "                       of the full frame (0 to 1), rotation 0, 90 (clockwise),\n"
                          "                       -90 (counter-clockwise) or 180 degrees; \"track\" makes it\n"
                          "                       follow solar rotation from the datasource's first frame,\n"
                          "                       \"track=LAW\" by that rotation law (see --rotation-law)\n"
                          "  --event ID[:WxH]     an ROI centred on a solar event of the session's events.json\n"
                          "                       (else of the last zel-cli events listing) at the\n"
                          "                       datasource's first frame, W x H px (default a fifth of the\n"
                          "                       frame's width, square), tracked, named after the event\n"
                          "                       (\"NOAA 13664\", \"M1.4 flare 12:05\"); repeatable, with or\n"
                          "                       without --roi, which it joins\n"
                          "  --track              every ROI follows solar rotation: its centre moves with the\n"
                          "                       solar surface under it (differential rotation), the crop\n"
                          "                       keeps its size and stops at the limb\n"
                          "  --rotation-law LAW   the law of every ROI that names none: howard (Howard et al.\n"
                          "                       1990 magnetic features: active regions, sunspots; default),\n"
                          "                       snodgrass (Snodgrass & Ulrich 1990 magnetic features),\n"
                          "                       carrington (rigid: coronal holes, filaments) or doppler\n"
                          "                       (Snodgrass & Ulrich 1990 Doppler features); default: the\n"
                          "                       session's (its rotationLaw), else the \"tracking/rotationLaw\"\n"
                          "                       setting of sys/zel.ini\n"
                          "  --zoom-intro SECONDS start each video with a zoom from the full disk, 0.5 to 15 s\n"
                          "  --fps N              frame rate, 1 to 120 (default: the session's)\n"
                          "  --crf N              H.264 quality, 0 to 51, lower is better (default: the session's)\n"
                          "  --format F           mp4, webm or gif (default: the session's format, else mp4)\n"
                          "  --gif-width PX       GIF width limit, 480 to 4096 (default: the session's, else 800)\n"
                          "  --difference D       also a running (_RD), derotated base (base, _BD) or plain\n"
                          "                       base (plain-base, _BD) difference video of each ROI, a\n"
                          "                       derotated base ratio video (ratio, _BR), or none (default)\n"
                          "  --difference-step N  frames between the two of a running difference, 1 to 100\n"
                          "  --difference-lag S   running difference by time: the nearest earlier frame at\n"
                          "                       least S seconds back (0: by the step; default)\n"
                          "  --no-timestamp       no observation time (bottom left)\n"
                          "  --no-source-label    no datasource label (bottom right; default: as the session)\n"
                          "  --no-scale-bar       no metric scale bar (top right; default: as the session)\n"
                          "  -h, --help           show this help\n"
                          "\n"
                          "Exit codes: 0 videos created, 1 refused or failed (the reason on standard error),\n"
                          "2 bad arguments (nothing written), 130 interrupted (SIGINT or SIGTERM; the\n"
                          "temporary frames are removed and no unfinished video is left).\n");
}

// Names the two options that parseReport registers, one with a value and one switch.
QString reportUsage()
{
    return QStringLiteral("Usage: zel-cli report SESSION [--json] [--png FILE]\n"
                          "\n"
                          "Prints the gap report of the session folder SESSION (or its session.json): per\n"
                          "datasource the accepted frames and lookups, the longest time without an accepted\n"
                          "frame, and every gap longer than twice the acquisition step with its start, end,\n"
                          "length and how the lookups inside it ended. Reads only; writes nothing but FILE.\n"
                          "\n"
                          "  --json       the same report as one JSON object\n"
                          "  --png FILE   also draw the session's timeline into FILE (1200 px wide PNG)\n"
                          "  -h, --help   show this help\n"
                          "\n"
                          "Exit codes: 0 reported, 1 the session cannot be read or FILE cannot be written,\n"
                          "2 bad arguments.\n");
}

// The bar between --quiet and --verbose stands for the rule readVerbosity enforces: at most one of
// the two.
QString resumeUsage()
{
    return QStringLiteral("Usage: zel-cli resume SESSION [--retry-failed] [--yes] [--quiet | --verbose]\n"
                          "\n"
                          "Continues the interrupted (stopped, killed or cut off) session in the folder SESSION\n"
                          "(or its session.json) with the settings and the plan it started with: keeps every\n"
                          "accepted frame and manifest row, performs only the lookups without a final row, then\n"
                          "encodes the videos from all frames and writes session.json for the whole session.\n"
                          "Log lines and the summary go to standard output with a local time stamp, progress\n"
                          "to standard error, as for acquire.\n"
                          "\n"
                          "  --retry-failed  also redo the lookups that ended LOOKUP_ERROR, DOWNLOAD_ERROR or\n"
                          "                  CORRUPT_IMAGE, in a completed session too (its videos are made\n"
                          "                  again from all frames)\n"
                          "  --yes           go on with a plan of more lookups than would need confirmation\n"
                          "  --quiet         only the error lines and the summary; no progress\n"
                          "  --verbose       also the tools' own lines: curl's requests, ffmpeg's output\n"
                          "  -h, --help      show this help\n"
                          "\n"
                          "Exit codes: 0 completed, or nothing left to do; 1 refused to start; 2 bad arguments,\n"
                          "or SESSION is not a resumable session or its records contradict each other (nothing\n"
                          "is changed); 3 completed with errors in the log; 130 interrupted (resume again).\n");
}
