/*
 * Parses the arguments of "zel-cli events" and the event options that the acquire and roi commands
 * take. The events parser checks the interval, step, types and flare class in turn and returns
 * either a usage error or options ready to run. The two read functions work on a parser that their
 * caller has already filled; they write into the caller's options and return false with a reason
 * in error. Only the form of a value is judged here: no event is looked up.
 */
#include "cli/EventsArguments.h"

#include "cli/CliParsing.h"
#include "events/EventSettings.h"
#include "events/EventText.h"
#include "roi/EventRoi.h"

#include <QCommandLineParser>

CliParseResult parseEventsArguments(const QStringList &commandArguments)
{
    QCommandLineParser parser;
    const QStringList known = addOptions(parser, { "start", "end", "type", "min-class", "step" }, { "json" });
    QString error;
    QString suggestion;
    if (!parseCommandLine(parser, known, commandArguments, &error, &suggestion))
        return usageError(error, eventsUsage(), suggestion);
    CliParseResult result;
    result.usage = eventsUsage();
    // Help is answered before the interval is read, so "events --help" needs neither --start nor
    // --end.
    if (parser.isSet(QStringLiteral("help"))) {
        result.status = CliParseResult::ShowHelp;
        return result;
    }

    EventsCommandOptions &events = result.options.events;
    // The step must lie in 1 to 1440 when given. An unset step is meant to stay 0, which
    // EventsCommandRunner::run() replaces with the setting.
    if (!readInstant(parser, QStringLiteral("start"), &events.startUtc, &error)
        || !readInstant(parser, QStringLiteral("end"), &events.endUtc, &error)
        || !readInt(parser, QStringLiteral("step"), IntLimits { 1, 1440, 0 }, &events.stepMinutes, &error))
        return usageError(error, eventsUsage());
    // Equal instants pass, which asks for the events of a single moment. The message quotes the
    // text as typed, not the parsed times.
    if (events.endUtc < events.startUtc)
        return usageError(QStringLiteral("Invalid UTC time interval: the end %1 is before the start %2.")
                              .arg(parser.value(QStringLiteral("end")), parser.value(QStringLiteral("start"))),
            eventsUsage());
    // The option may be repeated and each value may be a comma list; all end in one list without
    // duplicates, in the order first given. "--type fl,AR --type FL" gives FL, AR.
    for (const QString &value : parser.values(QStringLiteral("type"))) {
        for (const QString &token : value.split(QLatin1Char(','))) {
            // Case and surrounding blanks don't matter, but an empty token does: "FL," splits into
            // "FL" and "" and is refused. An unknown pair of letters such as "ZZ" passes, as only
            // the form is checked.
            const QString type = token.trimmed().toUpper();
            // Knowledgebase types are two letters: FL, AR, CE, CH, FI, SS, ...
            if (type.size() != 2 || !type.at(0).isLetter() || !type.at(1).isLetter())
                return usageError(
                    QStringLiteral("--type needs two-letter event types such as FL,AR,CE, not \"%1\".").arg(value),
                    eventsUsage());
            if (!events.types.contains(type))
                events.types.append(type);
        }
    }
    if (parser.isSet(QStringLiteral("min-class"))) {
        events.minimumClass = parser.value(QStringLiteral("min-class")).trimmed().toUpper();
        // The class becomes a flux so that flares can be compared as numbers: C5 is 5e-6 W/m^2 and
        // M1.4 is 1.4e-5, so M1.4 ranks above C5. Zero or less means the text was no usable class.
        // Without the option the flux stays 0.0.
        events.minimumFlareFlux = goesClassFlux(events.minimumClass);
        if (events.minimumFlareFlux <= 0.0)
            return usageError(QStringLiteral("--min-class needs a GOES class such as C5 or M1.4, not \"%1\".")
                                  .arg(parser.value(QStringLiteral("min-class"))),
                eventsUsage());
    }
    events.json = parser.isSet(QStringLiteral("json"));
    result.status = CliParseResult::Run;
    result.options.command = CliOptions::Events;
    return result;
}

QString eventsUsage()
{
    // The %1 in the text is filled with the built-in default step, not with the value now set in
    // sys/zel.ini. The range 1 to 1440 is written by hand and has to match the limits in
    // parseEventsArguments().
    return QStringLiteral(
        "Usage: zel-cli events --start UTC --end UTC [--type FL,AR,CE] [--min-class C5] [--step MIN] [--json]\n"
        "\n"
        "Lists the solar events of the Heliophysics Event Knowledgebase (flares with their\n"
        "GOES class, active regions with their NOAA number, CMEs, coronal holes, ...) that\n"
        "were active between --start and --end, sorted by start, each event once. One line\n"
        "an event, tab-separated: type, class or name, start, peak (- when none), end (UTC),\n"
        "position x,y in arcseconds from the disk centre (west and north positive) at the\n"
        "first query that saw it, NOAA number (- when none), event id.\n"
        "\n"
        "The service tells which events are active at one instant, so the interval is asked\n"
        "at its start, every step after it and its end: events shorter than the step can be\n"
        "missed. The step is the setting events/queryStepMinutes of sys/zel.ini (default %1).\n"
        "A query that fails or is answered with an error is a warning on standard error;\n"
        "the listing goes on without it.\n"
        "\n"
        "  --start UTC        first instant, ISO 8601 (2024-05-01T12:00:00Z; no zone: UTC)\n"
        "  --end UTC          last instant, same form\n"
        "  --type T[,T...]    only these event types (FL flare, AR active region, CE CME,\n"
        "                     CH coronal hole, FI filament, ...)\n"
        "  --min-class C      only flares of this GOES class or above (A, B, C, M, X with an\n"
        "                     optional number: C5, M1.4); other types are kept\n"
        "  --step MIN         minutes between two queries, 1 to 1440 (default: the setting)\n"
        "  --json             one JSON array instead: per event id, type, title, concept,\n"
        "                     label, goesClass, noaa, startUtc, peakUtc, endUtc and the\n"
        "                     sightings (utc, x, y in arcseconds)\n"
        "  -h, --help         show this help\n"
        "\n"
        "Exit codes: 0 listed, 1 no query was answered, 2 bad arguments, 130 interrupted.\n")
        .arg(kDefaultEventQueryStepMinutes);
}

// Reads --event before --margin, because the margin is accepted only once an event id is stored.
// With neither option it succeeds and leaves options as they were.
bool readAcquireEvent(const QCommandLineParser &parser, CliOptions *options, QString *error)
{
    if (parser.isSet(QStringLiteral("event"))) {
        // An id of blanks only is refused, since an empty eventId stands for "no event" in the
        // margin check below.
        options->eventId = parser.value(QStringLiteral("event")).trimmed();
        if (options->eventId.isEmpty()) {
            *error = QStringLiteral("--event needs an event id, as zel-cli events lists them.");
            return false;
        }
    }
    // Without --margin the caller's eventMarginMinutes is left untouched.
    if (!parser.isSet(QStringLiteral("margin")))
        return true;
    if (options->eventId.isEmpty()) {
        *error = QStringLiteral("--margin goes with --event.");
        return false;
    }
    // A margin of 0 is allowed, and the upper limit is 1440 minutes, one day.
    return readInt(parser, QStringLiteral("margin"), IntLimits { 0, 1440, 0 }, &options->eventMarginMinutes, error);
}

// Each value is parsed only to check its form. If a later one is bad, the earlier ones are already
// in eventSpecs but roisGiven is not yet set, so the caller must give up on false.
bool readRoiEvents(const QCommandLineParser &parser, RoiCommandOptions *roi, QString *error)
{
    for (const QString &spec : parser.values(QStringLiteral("event"))) {
        QString id;
        QSize pixels;
        if (!Roi::parseEventRoiSpec(spec, &id, &pixels, error))
            return false;
        // The text is kept as typed; id and pixels are dropped here, so whoever uses the spec has
        // to parse it again.
        roi->eventSpecs.append(spec);
    }
    // Regions on events replace the set of rois.json as --roi does.
    if (!roi->eventSpecs.isEmpty())
        roi->roisGiven = true;
    return true;
}
