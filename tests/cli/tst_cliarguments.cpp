/*
 * Feeds argument lists to the command-line parser of zel-cli and compares what comes back: the
 * status, the filled options, or the message, suggestion and usage text of a refusal. Single
 * values go straight to parseUtcInstant() and parseRoiSpec(). Small helpers put the program name
 * and the command in front, so that a test spells out just the part it is about. The tests share
 * constants but no changing state, so they can run alone or in another order.
 */
#include "cli/CliArguments.h"

#include <QRegularExpression>
#include <QtTest>

// QTest finds the tests through the private slots. A slot ending in _data is not a test of its
// own: it runs before its namesake and fills a table, and the namesake then runs once for each
// row. The two names must stay in step, or the test runs without data and its QFETCH lines fail.
class TestCliArguments : public QObject {
    Q_OBJECT

private slots:
    void acquireDefaultsAreTheRecordDefaults();
    void acquireFillsEveryField();
    void sourcesRefresh();
    void helpForEachCommand_data();
    void helpForEachCommand();
    void usageErrors_data();
    void usageErrors();
    void roiSynopsisNamesEveryOption();
    void closestOptions_data();
    void closestOptions();
    void instants_data();
    void instants();
    void roiDefaultsLeaveTheSessionValues();
    void roiFillsEveryField();
    void roiSpecTrack_data();
    void roiSpecTrack();
    void roiSpecs_data();
    void roiSpecs();
    void videoFormats_data();
    void videoFormats();
    void differenceVideos_data();
    void differenceVideos();
    void verbosity_data();
    void verbosity();
};

namespace {

// Builds the list as a program receives it, with its own name first; the parser is given that name
// too.
QStringList acquire(const QStringList &rest)
{
    return QStringList { QStringLiteral("zel-cli"), QStringLiteral("acquire") } + rest;
}

// "out/session" fills the one place for a session folder, so another bare word in rest is one
// argument too many. No test here creates the folder: parsing has to succeed without it.
QStringList roi(const QStringList &rest)
{
    return QStringList { QStringLiteral("zel-cli"), QStringLiteral("roi"), QStringLiteral("out/session") } + rest;
}

// The shortest acquire line that parses. The order of the pairs matters: usageErrors_data() cuts
// them out by position, with --start at 0, --end at 2 and --source at 4.
const QStringList minimalAcquire { QStringLiteral("--start"), QStringLiteral("2024-05-01T12:00:00Z"),
    QStringLiteral("--end"), QStringLiteral("2024-05-01T13:00:00Z"), QStringLiteral("--source"), QStringLiteral("10") };

} // namespace

// Compares with a default-constructed AcquisitionSettings instead of literal numbers: a default
// changed in the record needs no change here, while a parser that brings its own differing default
// fails.
void TestCliArguments::acquireDefaultsAreTheRecordDefaults()
{
    const CliParseResult result = parseCliArguments(acquire(minimalAcquire));
    QCOMPARE(result.status, CliParseResult::Run);
    QCOMPARE(result.options.command, CliOptions::Acquire);
    const AcquisitionSettings &s = result.options.settings;
    const AcquisitionSettings defaults;
    QCOMPARE(s.startUtc, QDateTime(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC));
    QCOMPARE(s.endUtc, QDateTime(QDate(2024, 5, 1), QTime(13, 0), Qt::UTC));
    QCOMPARE(s.cadenceSeconds, defaults.cadenceSeconds);
    QCOMPARE(s.maxTimeErrorSeconds, defaults.maxTimeErrorSeconds);
    QCOMPARE(s.imageWidth, defaults.imageWidth);
    QCOMPARE(s.videoFps, defaults.videoFps);
    QCOMPARE(s.videoCrf, defaults.videoCrf);
    QCOMPARE(s.keepFrames, defaults.keepFrames);
    QCOMPARE(s.sourceOverlay, defaults.sourceOverlay);
    QCOMPARE(s.scaleOverlay, defaults.scaleOverlay);
    QCOMPARE(s.createVideos, defaults.createVideos);
    // Written out as false instead of taken from the record, so these two must stay off without
    // their options even if the record's defaults change.
    QCOMPARE(s.originalsOnly, false);
    QCOMPARE(s.keepJp2, false);
    QCOMPARE(s.parallelRequests, 0); // sys/zel.ini decides
    QCOMPARE(s.useSourceTimingProfiles, defaults.useSourceTimingProfiles);
    QVERIFY(s.sources.isEmpty()); // resolved later against the catalog
    // The token stays the text that was typed; it is not turned into a number here.
    QCOMPARE(result.options.sourceTokens, QStringList { QStringLiteral("10") });
    QVERIFY(!result.options.rotationLaw); // sys/zel.ini decides when the run starts
}

// Sets the options in one line, mixing the "--start=value" and "--end value" forms, and checks
// that each value lands in its own field.
void TestCliArguments::acquireFillsEveryField()
{
    const CliParseResult result = parseCliArguments(acquire({ QStringLiteral("--start=2024-05-01T12:00:00"),
        QStringLiteral("--end"), QStringLiteral("2024-05-02T00:30:00+02:00"), QStringLiteral("--source"),
        QStringLiteral("10, AIA 193"), QStringLiteral("--source"), QStringLiteral("4"), QStringLiteral("--cadence"),
        QStringLiteral("120"), QStringLiteral("--tolerance"), QStringLiteral("0"), QStringLiteral("--no-profiles"),
        QStringLiteral("--width"), QStringLiteral("512"), QStringLiteral("--fps"), QStringLiteral("30"),
        QStringLiteral("--crf"), QStringLiteral("23"), QStringLiteral("--no-video"), QStringLiteral("--originals-only"),
        QStringLiteral("--parallel"), QStringLiteral("4"), QStringLiteral("--no-source-label"),
        QStringLiteral("--scale-bar"), QStringLiteral("--jp2"), QStringLiteral("--rotation-law"),
        QStringLiteral("Carrington") }));
    QCOMPARE(result.status, CliParseResult::Run);
    QCOMPARE(result.options.rotationLaw, std::optional<RotationLaw>(RotationLaw::Carrington));
    const AcquisitionSettings &s = result.options.settings;
    QCOMPARE(s.startUtc, QDateTime(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC));
    // 00:30 on 2 May at +02:00 is two hours earlier in UTC: 22:30 on 1 May, so the date changes as
    // well.
    QCOMPARE(s.endUtc, QDateTime(QDate(2024, 5, 1), QTime(22, 30), Qt::UTC));
    QCOMPARE(s.cadenceSeconds, 120);
    QCOMPARE(s.maxTimeErrorSeconds, 0);
    QCOMPARE(s.useSourceTimingProfiles, false);
    QCOMPARE(s.imageWidth, 512);
    QCOMPARE(s.videoFps, 30);
    QCOMPARE(s.videoCrf, 23);
    QCOMPARE(s.createVideos, false);
    // Accepted because the same line has --no-video; without it this is a usage error, as a row of
    // usageErrors_data() shows.
    QCOMPARE(s.originalsOnly, true);
    QCOMPARE(s.keepJp2, true);
    QCOMPARE(s.parallelRequests, 4);
    QCOMPARE(s.keepFrames, true);
    QCOMPARE(s.sourceOverlay, false);
    QCOMPARE(s.scaleOverlay, true);
    // One --source may hold a list and the option may be repeated: "10, AIA 193" is split at the
    // comma and trimmed, but the blank inside a name stays, and the later "4" is appended in
    // order.
    QCOMPARE(result.options.sourceTokens,
        (QStringList { QStringLiteral("10"), QStringLiteral("AIA 193"), QStringLiteral("4") }));

    // Needs a parse of its own, since --discard-frames together with the --no-video above would
    // leave no output and be refused.
    const CliParseResult discard
        = parseCliArguments(acquire(minimalAcquire + QStringList { QStringLiteral("--discard-frames") }));
    QCOMPARE(discard.status, CliParseResult::Run);
    QCOMPARE(discard.options.settings.keepFrames, false);
    QCOMPARE(discard.options.settings.createVideos, true);
}

// The switch must be off unless typed, and it must not change which command is chosen.
void TestCliArguments::sourcesRefresh()
{
    const CliParseResult plain = parseCliArguments({ QStringLiteral("zel-cli"), QStringLiteral("sources") });
    QCOMPARE(plain.status, CliParseResult::Run);
    QCOMPARE(plain.options.command, CliOptions::Sources);
    QCOMPARE(plain.options.refresh, false);
    const CliParseResult refresh
        = parseCliArguments({ QStringLiteral("zel-cli"), QStringLiteral("sources"), QStringLiteral("--refresh") });
    QCOMPARE(refresh.status, CliParseResult::Run);
    QCOMPARE(refresh.options.refresh, true);
}

// The usage column is filled by the same functions the parser is expected to use, so a row checks
// which text is picked and not how it is worded.
void TestCliArguments::helpForEachCommand_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("usage");
    QTest::newRow("program") << QStringList { QStringLiteral("zel-cli"), QStringLiteral("--help") } << programUsage();
    QTest::newRow("program -h") << QStringList { QStringLiteral("zel-cli"), QStringLiteral("-h") } << programUsage();
    QTest::newRow("sources") << QStringList { QStringLiteral("zel-cli"), QStringLiteral("sources"),
        QStringLiteral("--help") }
                             << sourcesUsage();
    QTest::newRow("acquire") << QStringList { QStringLiteral("zel-cli"), QStringLiteral("acquire"),
        QStringLiteral("-h") }
                             << acquireUsage();
    QTest::newRow("roi") << roi({ QStringLiteral("--help") }) << roiUsage();
    // Without --help this line would be refused for its missing session folder; asking for help
    // must come first.
    QTest::newRow("roi help without a session")
        << QStringList { QStringLiteral("zel-cli"), QStringLiteral("roi"), QStringLiteral("-h") } << roiUsage();
    // The bad value stands before --help, so the parser may not stop at the first error it meets
    // while reading from left to right.
    QTest::newRow("acquire help beats a bad value")
        << acquire({ QStringLiteral("--start"), QStringLiteral("yesterday"), QStringLiteral("--help") })
        << acquireUsage();
}

void TestCliArguments::helpForEachCommand()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, usage);
    const CliParseResult result = parseCliArguments(arguments);
    QCOMPARE(result.status, CliParseResult::ShowHelp);
    QCOMPARE(result.usage, usage);
    // The comparison above would also hold for two empty texts; this makes sure there is a real
    // usage text and that it names the program.
    QVERIFY(usage.startsWith(QLatin1String("Usage: zel-cli")));
}

// Rows for usageErrors(). Apart from the ones on a missing command, a row breaks a single rule in
// a line that is otherwise in order. The whole message is compared, so its wording, its limits and
// the quoted input are part of what is tested, and the usage column tells which command's help
// belongs to it.
void TestCliArguments::usageErrors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("usage");

    // Gives an acquire line in which one option has the given value. "--end" is found at index 2,
    // so the text at index 3 is replaced; "--cadence" is not in the minimal line, so indexOf()
    // gives -1 and the pair is appended. Either way the option occurs once.
    auto withSwapped = [](const QString &option, const QString &value) {
        QStringList args = minimalAcquire;
        const int at = args.indexOf(option);
        if (at >= 0)
            args[at + 1] = value;
        else
            args << option << value;
        return acquire(args);
    };

    QTest::newRow("no command") << QStringList { QStringLiteral("zel-cli") } << QStringLiteral("No command given.")
                                << programUsage();
    QTest::newRow("unknown command") << QStringList { QStringLiteral("zel-cli"), QStringLiteral("fetch") }
                                     << QStringLiteral("Unknown command \"fetch\".") << programUsage();
    // Here the option is quoted with its dashes and the message explains the order; after a
    // command an unknown option is named without them, as in the rows below.
    QTest::newRow("option before command")
        << QStringList { QStringLiteral("zel-cli"), QStringLiteral("--refresh") }
        << QStringLiteral("Unknown option '--refresh'; the command comes first.") << programUsage();
    // The end 11:00 lies before the minimal line's start at 12:00. Both instants are valid alone,
    // so this needs a check after both were read.
    QTest::newRow("end before start")
        << withSwapped(QStringLiteral("--end"), QStringLiteral("2024-05-01T11:00:00Z"))
        << QStringLiteral("Invalid UTC time interval: the end 2024-05-01T11:00:00Z is before the start "
                          "2024-05-01T12:00:00Z.")
        << acquireUsage();
    QTest::newRow("sources unknown option")
        << QStringList { QStringLiteral("zel-cli"), QStringLiteral("sources"), QStringLiteral("--all") }
        << QStringLiteral("Unknown option 'all'.") << sourcesUsage();
    QTest::newRow("sources extra argument")
        << QStringList { QStringLiteral("zel-cli"), QStringLiteral("sources"), QStringLiteral("SDO") }
        << QStringLiteral("Unexpected argument \"SDO\".") << sourcesUsage();
    QTest::newRow("acquire unknown option") << acquire(minimalAcquire + QStringList { QStringLiteral("--fast") })
                                            << QStringLiteral("Unknown option 'fast'.") << acquireUsage();
    // --cadence is the last word, so there is nothing left to take as its value.
    QTest::newRow("missing value") << acquire(minimalAcquire + QStringList { QStringLiteral("--cadence") })
                                   << QStringLiteral("Missing value after '--cadence'.") << acquireUsage();
    // mid(2) drops the first pair, --start and its value.
    QTest::newRow("missing start") << acquire(minimalAcquire.mid(2)) << QStringLiteral("--start is required.")
                                   << acquireUsage();
    // Joins the first pair to the list from index 4 on, which leaves out --end and its value.
    QTest::newRow("missing end") << acquire(minimalAcquire.mid(0, 2) + minimalAcquire.mid(4))
                                 << QStringLiteral("--end is required.") << acquireUsage();
    // The first four words are --start and --end with their values, so --source is what is left
    // out.
    QTest::newRow("missing source") << acquire(minimalAcquire.mid(0, 4)) << QStringLiteral("--source is required.")
                                    << acquireUsage();
    // The gap between the two commas is an error and not skipped, although 10 and 11 would be
    // usable.
    QTest::newRow("empty source entry") << withSwapped(QStringLiteral("--source"), QStringLiteral("10,,11"))
                                        << QStringLiteral("--source has an empty entry in \"10,,11\".")
                                        << acquireUsage();
    QTest::newRow("bad start") << withSwapped(QStringLiteral("--start"), QStringLiteral("2024-05-01 noon"))
                               << QStringLiteral("--start needs an ISO 8601 UTC instant such as 2024-05-01T12:00:00Z, "
                                                 "not \"2024-05-01 noon\".")
                               << acquireUsage();
    // The form is right but February has no 30th day, so matching the pattern alone would not be
    // enough.
    QTest::newRow("impossible end") << withSwapped(QStringLiteral("--end"), QStringLiteral("2024-02-30T00:00:00Z"))
                                    << QStringLiteral("--end needs an ISO 8601 UTC instant such as "
                                                      "2024-05-01T12:00:00Z, not \"2024-02-30T00:00:00Z\".")
                                    << acquireUsage();
    // The digit in front must not be taken as 1 with the rest ignored.
    QTest::newRow("cadence text") << withSwapped(QStringLiteral("--cadence"), QStringLiteral("1m"))
                                  << QStringLiteral("--cadence needs a whole number from 1 to 86400, not \"1m\".")
                                  << acquireUsage();
    // Just below the lower limit of 1.
    QTest::newRow("cadence zero") << withSwapped(QStringLiteral("--cadence"), QStringLiteral("0"))
                                  << QStringLiteral("--cadence needs a whole number from 1 to 86400, not \"0\".")
                                  << acquireUsage();
    // The value begins with a dash but must still be read as the value of --tolerance; otherwise
    // the message would complain about an unknown option or a missing value instead of the range.
    QTest::newRow("tolerance negative") << withSwapped(QStringLiteral("--tolerance"),
        QStringLiteral("-1")) << QStringLiteral("--tolerance needs a whole number from 0 to 86400, not \"-1\".")
                                        << acquireUsage();
    QTest::newRow("width small") << withSwapped(QStringLiteral("--width"), QStringLiteral("64"))
                                 << QStringLiteral("--width needs a whole number from 128 to 8192, not \"64\".")
                                 << acquireUsage();
    // A fraction is refused and not rounded to 30.
    QTest::newRow("fps fraction") << withSwapped(QStringLiteral("--fps"), QStringLiteral("29.97"))
                                  << QStringLiteral("--fps needs a whole number from 1 to 120, not \"29.97\".")
                                  << acquireUsage();
    // One above the upper limit of 51.
    QTest::newRow("crf high") << withSwapped(QStringLiteral("--crf"), QStringLiteral("52"))
                              << QStringLiteral("--crf needs a whole number from 0 to 51, not \"52\".")
                              << acquireUsage();
    // Either switch is accepted alone, as acquireFillsEveryField() shows; together they would
    // leave the run nothing to write.
    QTest::newRow("no output at all") << acquire(
        minimalAcquire + QStringList { QStringLiteral("--no-video"), QStringLiteral("--discard-frames") })
                                      << QStringLiteral("Enable PNG frame storage or MP4 creation.") << acquireUsage();
    // One above the upper limit of 6.
    QTest::newRow("parallel 7") << withSwapped(QStringLiteral("--parallel"), QStringLiteral("7"))
                                << QStringLiteral("--parallel needs a whole number from 1 to 6, not \"7\".")
                                << acquireUsage();
    // The minimal line leaves videos on, and that is what clashes with --originals-only.
    QTest::newRow("originals only with videos")
        << acquire(minimalAcquire + QStringList { QStringLiteral("--originals-only") })
        << QStringLiteral("--originals-only needs --no-video: the videos are encoded from the timestamped copies.")
        << acquireUsage();
    QTest::newRow("roi without session") << QStringList { QStringLiteral("zel-cli"), QStringLiteral("roi") }
                                         << QStringLiteral("A session folder is required.") << roiUsage();
    // An empty argument counts as no session, with the same message as a missing one.
    QTest::newRow("roi empty session") << QStringList { QStringLiteral("zel-cli"), QStringLiteral("roi"), QString() }
                                       << QStringLiteral("A session folder is required.") << roiUsage();
    QTest::newRow("roi second session") << roi({ QStringLiteral("out/other") })
                                        << QStringLiteral("Unexpected argument \"out/other\".") << roiUsage();
    // Only a blank was given, and trimming leaves nothing that could name a source.
    QTest::newRow("roi empty source") << roi({ QStringLiteral("--source"), QStringLiteral(" ") })
                                      << QStringLiteral("--source needs a sourceId or nickname.") << roiUsage();
    // Just above the limit of 15; the message shows the value as typed.
    QTest::newRow("roi zoom too long") << roi({ QStringLiteral("--zoom-intro"), QStringLiteral("15.01") })
                                       << QStringLiteral("--zoom-intro needs seconds from 0.5 to 15, not \"15.01\".")
                                       << roiUsage();
    QTest::newRow("roi zoom infinite") << roi({ QStringLiteral("--zoom-intro"), QStringLiteral("inf") })
                                       << QStringLiteral("--zoom-intro needs seconds from 0.5 to 15, not \"inf\".")
                                       << roiUsage();
    QTest::newRow("unknown format") << withSwapped(QStringLiteral("--format"), QStringLiteral("avi"))
                                    << QStringLiteral("--format needs mp4, webm or gif, not \"avi\".")
                                    << acquireUsage();
    // 320 would be a usable picture width but lies under the limit of 480.
    QTest::newRow("gif width too small") << withSwapped(QStringLiteral("--gif-width"), QStringLiteral("320"))
                                         << QStringLiteral("--gif-width needs a whole number from 480 to 4096, not "
                                                           "\"320\".")
                                         << acquireUsage();
    QTest::newRow("unknown difference") << withSwapped(QStringLiteral("--difference"),
        QStringLiteral(
            "both")) << QStringLiteral("--difference needs running, base, plain-base, ratio or none, not \"both\".")
                                        << acquireUsage();
    QTest::newRow("difference step zero") << withSwapped(QStringLiteral("--difference-step"), QStringLiteral("0"))
                                          << QStringLiteral("--difference-step needs a whole number from 1 to 100, "
                                                            "not \"0\".")
                                          << acquireUsage();
    QTest::newRow("unknown rotation law")
        << acquire(minimalAcquire + QStringList { QStringLiteral("--rotation-law"), QStringLiteral("allen") })
        << QStringLiteral("--rotation-law must be howard, snodgrass, carrington or doppler, not \"allen\".")
        << acquireUsage();
    QTest::newRow("roi unknown rotation law") << roi({ QStringLiteral("--rotation-law"), QStringLiteral("fast") })
                                              << QStringLiteral("--rotation-law must be howard, snodgrass, "
                                                                "carrington or doppler, not \"fast\".")
                                              << roiUsage();
    // One above the upper limit of 100, here for roi; the row with 0 covers the lower end for
    // acquire.
    QTest::newRow("roi difference step too large")
        << roi({ QStringLiteral("--difference-step"), QStringLiteral("101") })
        << QStringLiteral("--difference-step needs a whole number from 1 to 100, not \"101\".") << roiUsage();
    QTest::newRow("quiet and verbose") << acquire(minimalAcquire + QStringList { "--quiet", "--verbose" })
                                       << QStringLiteral("--quiet and --verbose exclude each other.") << acquireUsage();
    // The switches come in the other order than in the row before, and for another command:
    // neither may win by being first or last.
    QTest::newRow("resume quiet and verbose")
        << QStringList { "zel-cli", "resume", "out/session", "--verbose", "--quiet" }
        << QStringLiteral("--quiet and --verbose exclude each other.") << resumeUsage();
    QTest::newRow("roi unknown format") << roi({ QStringLiteral("--format"), QStringLiteral("mov") })
                                        << QStringLiteral("--format needs mp4, webm or gif, not \"mov\".")
                                        << roiUsage();
    // The first --roi is well formed, so the message has to quote the second one, the one that
    // failed.
    QTest::newRow("roi bad spec") << roi(
        { QStringLiteral("--roi"), QStringLiteral("A:0,0,1,1"), QStringLiteral("--roi"), QStringLiteral("B") })
                                  << QStringLiteral("--roi \"B\" is not NAME:x,y,w,h[:rotation][:track[=LAW]].")
                                  << roiUsage();
}

// A refusal carries the message and the usage text apart, so both are compared on their own.
void TestCliArguments::usageErrors()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    QFETCH(QString, usage);
    const CliParseResult result = parseCliArguments(arguments);
    QCOMPARE(result.status, CliParseResult::UsageError);
    QCOMPARE(result.message, message);
    QCOMPARE(result.usage, usage);
    QVERIFY(!result.message.contains(QLatin1Char('\n')));
}

// Reads the option names out of the usage text itself, so an option that is added to the list but
// forgotten in the synopsis makes this fail without a change here.
void TestCliArguments::roiSynopsisNamesEveryOption()
{
    const QString usage = roiUsage();
    // The part before the first blank line is the synopsis; the option list comes after it.
    const QString synopsis = usage.section(QStringLiteral("\n\n"), 0, 0);
    // In multiline mode ^ matches at the start of each line. Two blanks and then the dashes mark
    // an entry of the list, so an option mentioned in the middle of a description is not picked
    // up.
    static const QRegularExpression listed(QStringLiteral("^  (--[a-z-]+)"), QRegularExpression::MultilineOption);
    int count = 0;
    for (auto match = listed.globalMatch(usage); match.hasNext(); ++count) {
        const QString option = match.next().captured(1);
        // A blank or a closing bracket has to follow the name. A plain search for "--difference"
        // would also be satisfied by "--difference-step" and hide that the shorter option is
        // missing.
        QVERIFY2(synopsis.contains(option + QLatin1Char(' ')) || synopsis.contains(option + QLatin1Char(']')),
            qPrintable(option));
    }
    // If the layout changed and the pattern matched nothing, the loop would pass without checking
    // anything; this makes that case fail.
    QVERIFY(count > 10);
}

// Rows for closestOptions(). An empty suggestion means that no known name is near enough, while
// the help command is expected in each row.
void TestCliArguments::closestOptions_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("suggestion");
    QTest::addColumn<QString>("helpCommand");
    // Two neighbouring letters are swapped. The "=60" is no part of the name and must be cut off
    // before names are compared.
    QTest::newRow("swapped letters") << acquire(minimalAcquire + QStringList { QStringLiteral("--cadnece=60") })
                                     << QStringLiteral("--cadence") << QStringLiteral("zel-cli acquire --help");
    // The missing dash is one character of difference, and the suggestion has to give the full
    // spelling with it.
    QTest::newRow("missing dash") << roi({ QStringLiteral("--gifwidth"), QStringLiteral("600") })
                                  << QStringLiteral("--gif-width") << QStringLiteral("zel-cli roi --help");
    // One letter is missing, in an option that takes no value; such switches must be among the
    // candidates too.
    QTest::newRow("switch") << QStringList { QStringLiteral("zel-cli"), QStringLiteral("resume"), QStringLiteral("S"),
        QStringLiteral("--retry-faild") }
                            << QStringLiteral("--retry-failed") << QStringLiteral("zel-cli resume --help");
    QTest::newRow("nothing close") << acquire(minimalAcquire + QStringList { QStringLiteral("--turbo") }) << QString()
                                   << QStringLiteral("zel-cli acquire --help");
    // On a three-letter name one slip is a typo, two make another word.
    QTest::newRow("short name") << acquire(minimalAcquire + QStringList { QStringLiteral("--fpx=5") })
                                << QStringLiteral("--fps") << QStringLiteral("zel-cli acquire --help");
    // Two of three letters are wrong. A fixed limit of two changes, whatever the length of the
    // name, would still suggest --fps here.
    QTest::newRow("short name, two slips") << acquire(minimalAcquire + QStringList { QStringLiteral("--fxx=5") })
                                           << QString() << QStringLiteral("zel-cli acquire --help");
    // A wrong command gets no suggestion, and as no command is known the hint leads to the help of
    // the program.
    QTest::newRow("unknown command") << QStringList { QStringLiteral("zel-cli"), QStringLiteral("fetch") } << QString()
                                     << QStringLiteral("zel-cli --help");
}

void TestCliArguments::closestOptions()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, suggestion);
    QFETCH(QString, helpCommand);
    const CliParseResult result = parseCliArguments(arguments);
    QCOMPARE(result.status, CliParseResult::UsageError);
    QCOMPARE(result.suggestion, suggestion);
    QCOMPARE(result.helpCommand, helpCommand);
}

// Rows for instants(). Most of the valid ones are the same noon in another notation, so the
// accepted forms can be compared with one value. Refused rows hold an empty QDateTime that is not
// looked at.
void TestCliArguments::instants_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QDateTime>("expected");
    const QDateTime noon(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC);
    QTest::newRow("Z") << QStringLiteral("2024-05-01T12:00:00Z") << true << noon;
    QTest::newRow("no zone is UTC") << QStringLiteral("2024-05-01T12:00:00") << true << noon;
    QTest::newRow("no seconds") << QStringLiteral("2024-05-01T12:00Z") << true << noon;
    QTest::newRow("blank for T") << QStringLiteral("2024-05-01 12:00:00") << true << noon;
    QTest::newRow("date only") << QStringLiteral("2024-05-01") << true
                               << QDateTime(QDate(2024, 5, 1), QTime(0, 0), Qt::UTC);
    // The fraction must survive: 250 ms are kept and not cut to the full second.
    QTest::newRow("fraction") << QStringLiteral("2024-05-01T12:00:00.250Z") << true << noon.addMSecs(250);
    // An offset is taken off to get UTC: 14:00 minus 2 hours is 12:00.
    QTest::newRow("positive offset") << QStringLiteral("2024-05-01T14:00:00+02:00") << true << noon;
    // A negative offset is added, 07:30 plus 4:30 is 12:00, and the colon in the offset may be
    // missing.
    QTest::newRow("negative offset") << QStringLiteral("2024-05-01T07:30:00-0430") << true << noon;
    QTest::newRow("hour offset") << QStringLiteral("2024-05-01T13:00:00+01") << true << noon;
    // 01:00 on 2 May minus 13 hours is 12:00 on 1 May, so the date has to go back as well.
    QTest::newRow("day roll") << QStringLiteral("2024-05-02T01:00:00+13:00") << true << noon;
    QTest::newRow("empty") << QString() << false << QDateTime();
    QTest::newRow("words") << QStringLiteral("now") << false << QDateTime();
    QTest::newRow("month 13") << QStringLiteral("2024-13-01T00:00:00Z") << false << QDateTime();
    // Some editions of ISO 8601 allow 24:00 for the end of a day; here it has to be refused and
    // not turned into the next midnight.
    QTest::newRow("hour 24") << QStringLiteral("2024-05-01T24:00:00Z") << false << QDateTime();
    // The date and time are fine and the offset alone is out of range, so it needs a check of its
    // own.
    QTest::newRow("bad offset") << QStringLiteral("2024-05-01T12:00:00+25:00") << false << QDateTime();
    // A valid start is not enough; the whole text has to be used up.
    QTest::newRow("trailing text") << QStringLiteral("2024-05-01T12:00:00Z UTC") << false << QDateTime();
    // A bare count of seconds is no calendar date and must not be guessed to be one.
    QTest::newRow("unix seconds") << QStringLiteral("1714564800") << false << QDateTime();
}

void TestCliArguments::instants()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(QDateTime, expected);
    QDateTime parsed;
    QCOMPARE(parseUtcInstant(text, &parsed), valid);
    if (valid) {
        QCOMPARE(parsed, expected);
        // QDateTime compares moments and not their notation, so a result in local time could pass
        // the line above; this also asks that it is held in UTC.
        QCOMPARE(parsed.timeSpec(), Qt::UTC);
    }
}

// Without options the fields hold marks for "not given", which later give way to the values of the
// session. The marks must be values that a user cannot type, or a typed value would be lost.
void TestCliArguments::roiDefaultsLeaveTheSessionValues()
{
    const CliParseResult result = parseCliArguments(roi({}));
    QCOMPARE(result.status, CliParseResult::Run);
    QCOMPARE(result.options.command, CliOptions::Roi);
    const RoiCommandOptions &o = result.options.roi;
    QCOMPARE(o.sessionPath, QStringLiteral("out/session"));
    QCOMPARE(o.allSources, false);
    QVERIFY(o.sourceToken.isEmpty());
    QCOMPARE(o.roisGiven, false); // the session's rois.json
    QCOMPARE(o.track, false);
    // 0 can stand for no zoom because the option itself accepts values from 0.5 upwards.
    QCOMPARE(o.zoomSeconds, 0.0);
    QCOMPARE(o.fps, -1); // the session's "videoFps"
    // -1 and not 0, since 0 is a valid --crf, which roiFillsEveryField() passes.
    QCOMPARE(o.crf, -1);
    QCOMPARE(o.timestamp, true);
    QCOMPARE(o.sourceLabel, true);
    QCOMPARE(o.scaleBar, true);
}

// The counterpart of the test above: each default is replaced, and a 0 that was typed must arrive
// as 0.
void TestCliArguments::roiFillsEveryField()
{
    const CliParseResult result = parseCliArguments(roi({ QStringLiteral("--source"), QStringLiteral(" AIA 171 "),
        QStringLiteral("--roi"), QStringLiteral("Core:0.25,0.25,0.5,0.5"), QStringLiteral("--roi=:0,0.4,0.2,0.2:180"),
        QStringLiteral("--zoom-intro"), QStringLiteral("2.504"), QStringLiteral("--fps"), QStringLiteral("30"),
        QStringLiteral("--crf"), QStringLiteral("0"), QStringLiteral("--no-timestamp"),
        QStringLiteral("--no-source-label"), QStringLiteral("--no-scale-bar"), QStringLiteral("--track") }));
    QCOMPARE(result.status, CliParseResult::Run);
    const RoiCommandOptions &o = result.options.roi;
    QCOMPARE(o.track, true);
    QCOMPARE(o.rois.at(0).followRotation, false); // --track applies when the run starts
    // Blanks around the token go, the one inside the name stays.
    QCOMPARE(o.sourceToken, QStringLiteral("AIA 171"));
    QCOMPARE(o.roisGiven, true);
    // The option may be repeated; the second use adds a region and does not replace the first, and
    // the order is kept.
    QCOMPARE(o.rois.size(), 2);
    QCOMPARE(o.rois.at(0).name, QStringLiteral("Core"));
    QCOMPARE(o.rois.at(0).rect, QRectF(0.25, 0.25, 0.5, 0.5));
    QCOMPARE(o.rois.at(0).rotation, 0);
    // A blank name is named as the window names a cleared one.
    QCOMPARE(o.rois.at(1).name, QStringLiteral("ROI 2"));
    QCOMPARE(o.rois.at(1).rotation, 180);
    QVERIFY(o.rois.at(1).enabled);
    QCOMPARE(o.zoomSeconds, 2.5); // two decimals, as the window's spin box keeps them
    QCOMPARE(o.fps, 30);
    QCOMPARE(o.crf, 0);
    QCOMPARE(o.timestamp, false);
    QCOMPARE(o.sourceLabel, false);
    QCOMPARE(o.scaleBar, false);
}

// Rows for the last part of a spec, ":track" or ":track=LAW". Valid rows must use the rectangle
// 0.1,0.2,0.3,0.4, because roiSpecTrack() compares with that one and has no column for it. The
// columns behind valid are fillers where the spec is refused.
void TestCliArguments::roiSpecTrack_data()
{
    QTest::addColumn<QString>("spec");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("rotation");
    QTest::addColumn<bool>("track");
    QTest::addColumn<QString>("law"); // empty: none named
    QTest::newRow("fixed") << QStringLiteral("Core:0.1,0.2,0.3,0.4") << true << QStringLiteral("Core") << 0 << false
                           << QString();
    QTest::newRow("track") << QStringLiteral("Core:0.1,0.2,0.3,0.4:track") << true << QStringLiteral("Core") << 0
                           << true << QString();
    // The name holds a colon itself, so the fields cannot be counted from the left: "track" and
    // "-90" are taken from the end, then the four numbers, and what is left in front is "AR 1:
    // west". The blanks around "track" are dropped.
    QTest::newRow("rotation and track") << QStringLiteral("AR 1: west:0.1,0.2,0.3,0.4:-90: track ") << true
                                        << QStringLiteral("AR 1: west") << -90 << true << QString();
    // The position decides and not the word: in front of the numbers "track" is a name like
    // another and must not switch tracking on.
    QTest::newRow("a ROI named track") << QStringLiteral("track:0.1,0.2,0.3,0.4") << true << QStringLiteral("track")
                                       << 0 << false << QString();
    // The two optional parts have a fixed order, with the rotation first.
    QTest::newRow("track before the rotation")
        << QStringLiteral("A:0,0,1,1:track:90") << false << QString() << 0 << false << QString();
    QTest::newRow("other word") << QStringLiteral("A:0,0,1,1:follow") << false << QString() << 0 << false << QString();
    // The law may be typed with a capital; the expected text is the lower-case key that
    // rotationLawKey() gives.
    QTest::newRow("track by a law") << QStringLiteral("Hole:0.1,0.2,0.3,0.4:track=Carrington") << true
                                    << QStringLiteral("Hole") << 0 << true << QStringLiteral("carrington");
    QTest::newRow("rotation and a law") << QStringLiteral("AR:0.1,0.2,0.3,0.4:180:track=snodgrass") << true
                                        << QStringLiteral("AR") << 180 << true << QStringLiteral("snodgrass");
    QTest::newRow("unknown law") << QStringLiteral("A:0,0,1,1:track=allen") << false << QString() << 0 << false
                                 << QString();
    // An equals sign with nothing behind it is an error and must not fall back to plain "track".
    QTest::newRow("empty law") << QStringLiteral("A:0,0,1,1:track=") << false << QString() << 0 << false << QString();
}

void TestCliArguments::roiSpecTrack()
{
    QFETCH(QString, spec);
    QFETCH(bool, valid);
    RoiDefinition parsed;
    QString error;
    QCOMPARE(parseRoiSpec(spec, &parsed, &error), valid);
    if (!valid) {
        // The error has to begin with the spec as typed, so that with several --roi options it is
        // clear which one is meant.
        QVERIFY(error.startsWith(QStringLiteral("--roi \"%1\"").arg(spec)));
        // Leaves before the filler columns of a refused row are compared.
        return;
    }
    QFETCH(QString, name);
    QFETCH(int, rotation);
    QFETCH(bool, track);
    QCOMPARE(parsed.name, name);
    QCOMPARE(parsed.rotation, rotation);
    QCOMPARE(parsed.followRotation, track);
    QCOMPARE(parsed.rect, QRectF(0.1, 0.2, 0.3, 0.4));
    QFETCH(QString, law);
    // A spec without a law leaves the optional empty, which is shown as an empty text to match the
    // column.
    QCOMPARE(parsed.rotationLaw ? rotationLawKey(*parsed.rotationLaw) : QString(), law);
}

// Rows for the name, the rectangle and the rotation. The four numbers are left, top, width and
// height as fractions of the frame, so a region must lie between 0 and 1 and have a real size.
void TestCliArguments::roiSpecs_data()
{
    QTest::addColumn<QString>("spec");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRectF>("rect");
    QTest::addColumn<int>("rotation");
    QTest::newRow("plain") << QStringLiteral("Core:0.1,0.2,0.3,0.4") << true << QStringLiteral("Core")
                           << QRectF(0.1, 0.2, 0.3, 0.4) << 0;
    // Blanks are dropped around the name, the numbers and the rotation, but kept inside the name.
    QTest::newRow("blanks trimmed") << QStringLiteral(" Active region #1 : 0.5, 0.25 ,0.25,0.25 : -90 ") << true
                                    << QStringLiteral("Active region #1") << QRectF(0.5, 0.25, 0.25, 0.25) << -90;
    // The first colon belongs to the name; splitting there would leave " core" in the place of the
    // numbers.
    QTest::newRow("colon in the name") << QStringLiteral("AR 13664: core:0,0,1,1:90") << true
                                       << QStringLiteral("AR 13664: core") << QRectF(0, 0, 1, 1) << 90;
    QTest::newRow("whole frame") << QStringLiteral("All:0,0,1,1") << true << QStringLiteral("All") << QRectF(0, 0, 1, 1)
                                 << 0;
    // The right edge is 0.7 + 0.3 and the lower edge 0.9 + 0.1. Both reach 1, which still counts
    // as inside.
    QTest::newRow("edges add up to 1") << QStringLiteral("E:0.7,0.9,0.3,0.1") << true << QStringLiteral("E")
                                       << QRectF(0.7, 0.9, 0.3, 0.1) << 0;
    // The same turn is written as -90, which other rows accept; the second spelling is refused and
    // not converted.
    QTest::newRow("rotation 270 is not offered")
        << QStringLiteral("A:0,0,1,1:270") << false << QString() << QRectF() << 0;
    // A colon at the end announces a rotation that is not there. That is an error and not the same
    // as leaving the part out.
    QTest::newRow("empty rotation") << QStringLiteral("A:0,0,1,1:") << false << QString() << QRectF() << 0;
    QTest::newRow("fractional rotation") << QStringLiteral("A:0,0,1,1:90.5") << false << QString() << QRectF() << 0;
    // One number too many must be noticed and not dropped.
    QTest::newRow("five numbers") << QStringLiteral("A:0,0,0.5,0.5,1") << false << QString() << QRectF() << 0;
    QTest::newRow("negative") << QStringLiteral("A:-0.1,0,0.5,0.5") << false << QString() << QRectF() << 0;
    QTest::newRow("nan") << QStringLiteral("A:nan,0,0.5,0.5") << false << QString() << QRectF() << 0;
    QTest::newRow("empty number") << QStringLiteral("A:0,,0.5,0.5") << false << QString() << QRectF() << 0;
    // Each number is valid alone, but 0.6 + 0.5 puts the lower edge at 1.1.
    QTest::newRow("too high") << QStringLiteral("A:0,0.6,0.5,0.5") << false << QString() << QRectF() << 0;
    // A region without height has no picture to show, so 0 is refused as a size though it is fine
    // as a position.
    QTest::newRow("no height") << QStringLiteral("A:0,0,0.5,0") << false << QString() << QRectF() << 0;
    QTest::newRow("nothing") << QString() << false << QString() << QRectF() << 0;
}

void TestCliArguments::roiSpecs()
{
    QFETCH(QString, spec);
    QFETCH(bool, valid);
    RoiDefinition parsed;
    QString error;
    QCOMPARE(parseRoiSpec(spec, &parsed, &error), valid);
    if (!valid) {
        QVERIFY(error.startsWith(QStringLiteral("--roi \"%1\"").arg(spec)));
        // The error must stay a single line, whatever spec is quoted in it.
        QVERIFY(!error.contains(QLatin1Char('\n')));
        return;
    }
    QFETCH(QString, name);
    QFETCH(QRectF, rect);
    QFETCH(int, rotation);
    QCOMPARE(parsed.name, name);
    QCOMPARE(parsed.rect, rect);
    QCOMPARE(parsed.rotation, rotation);
    // A spec has no part for this flag, so a region given on the command line has to come out
    // switched on.
    QVERIFY(parsed.enabled);
}

// The modes are stored as int, so the enum needs no meta type of its own to be a column. A step of
// 1 is expected wherever --difference-step is missing.
void TestCliArguments::differenceVideos_data()
{
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("step");
    QTest::newRow("default") << QStringList() << int(DifferenceMode::None) << 1;
    QTest::newRow("running") << QStringList { QStringLiteral("--difference"), QStringLiteral("running") }
                             << int(DifferenceMode::Running) << 1;
    // The capital letter and the form with "=" must give the same mode as "--difference running".
    QTest::newRow("running step 5") << QStringList { QStringLiteral("--difference=Running"),
        QStringLiteral("--difference-step"), QStringLiteral("5") }
                                    << int(DifferenceMode::Running) << 5;
    QTest::newRow("base") << QStringList { QStringLiteral("--difference"), QStringLiteral("base") }
                          << int(DifferenceMode::Base) << 1;
    QTest::newRow("ratio") << QStringList { QStringLiteral("--difference"), QStringLiteral("ratio") }
                           << int(DifferenceMode::Ratio) << 1;
    QTest::newRow("none") << QStringList { QStringLiteral("--difference"), QStringLiteral("none") }
                          << int(DifferenceMode::None) << 1;
}

// Passes the same extra options to acquire and to roi. The two keep them in different structures,
// so this is what holds their spelling, defaults and results together.
void TestCliArguments::differenceVideos()
{
    QFETCH(QStringList, extra);
    QFETCH(int, mode);
    QFETCH(int, step);
    const CliParseResult acquired = parseCliArguments(acquire(minimalAcquire + extra));
    QCOMPARE(acquired.status, CliParseResult::Run);
    QCOMPARE(int(acquired.options.settings.differenceVideo), mode);
    QCOMPARE(acquired.options.settings.differenceStep, step);
    const CliParseResult rendered = parseCliArguments(roi(extra));
    QCOMPARE(rendered.status, CliParseResult::Run);
    QCOMPARE(int(rendered.options.roi.difference), mode);
    QCOMPARE(rendered.options.roi.differenceStep, step);
}

// The gifWidth column holds what acquire should end up with; for roi the expected value is worked
// out in videoFormats().
void TestCliArguments::videoFormats_data()
{
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("gifWidth");
    QTest::newRow("mp4") << QStringList { QStringLiteral("--format"), QStringLiteral("mp4") } << int(VideoFormat::Mp4)
                         << kDefaultGifMaxWidth;
    QTest::newRow("webm") << QStringList { QStringLiteral("--format=webm") } << int(VideoFormat::WebM)
                          << kDefaultGifMaxWidth;
    // The format may be typed in capitals, and the width 640 must replace the default.
    QTest::newRow("gif with a width") << QStringList { QStringLiteral("--format"), QStringLiteral("GIF"),
        QStringLiteral("--gif-width"), QStringLiteral("640") }
                                      << int(VideoFormat::Gif) << 640;
}

void TestCliArguments::videoFormats()
{
    QFETCH(QStringList, extra);
    QFETCH(int, format);
    QFETCH(int, gifWidth);
    const CliParseResult acquired = parseCliArguments(acquire(minimalAcquire + extra));
    QCOMPARE(acquired.status, CliParseResult::Run);
    QCOMPARE(int(acquired.options.settings.videoFormat), format);
    QCOMPARE(acquired.options.settings.gifMaxWidth, gifWidth);

    const CliParseResult rendered = parseCliArguments(roi(extra));
    QCOMPARE(rendered.status, CliParseResult::Run);
    QVERIFY(rendered.options.roi.formatGiven);
    QCOMPARE(int(rendered.options.roi.format), format);
    // Here the two commands differ on purpose of the test: without --gif-width acquire already has
    // kDefaultGifMaxWidth, while roi keeps -1 as its mark for "not given". The check looks for the
    // option in the row itself to know which of the two to expect.
    QCOMPARE(rendered.options.roi.gifMaxWidth, extra.contains(QStringLiteral("--gif-width")) ? gifWidth : -1);

    // Without --format the ROI videos take the session's format.
    QVERIFY(!parseCliArguments(roi({})).options.roi.formatGiven);
    // For acquire there is no session to ask, so a missing --format has to give MP4 at once.
    QCOMPARE(int(parseCliArguments(acquire(minimalAcquire)).options.settings.videoFormat), int(VideoFormat::Mp4));
}

// Rows that move the switches around: in front of the other options, between the command and its
// argument, and at the end.
void TestCliArguments::verbosity_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("verbosity");
    QTest::newRow("acquire default") << acquire(minimalAcquire) << int(CliVerbosity::Normal);
    QTest::newRow("acquire quiet") << acquire(minimalAcquire + QStringList { "--quiet" }) << int(CliVerbosity::Quiet);
    QTest::newRow("acquire verbose") << acquire(QStringList { "--verbose" } + minimalAcquire)
                                     << int(CliVerbosity::Verbose);
    QTest::newRow("resume default") << QStringList { "zel-cli", "resume", "out/session" } << int(CliVerbosity::Normal);
    // The switch stands where the session folder could be; it must not be taken for the path, nor
    // may it swallow the path as its value.
    QTest::newRow("resume quiet") << QStringList { "zel-cli", "resume", "--quiet", "out/session" }
                                  << int(CliVerbosity::Quiet);
    // Two switches in a row after the folder: --verbose takes no value, so --retry-failed must
    // still be read as an option.
    QTest::newRow("resume verbose") << QStringList { "zel-cli", "resume", "out/session", "--verbose", "--retry-failed" }
                                    << int(CliVerbosity::Verbose);
}

// Status Run is checked first, since a refused line could still carry a default verbosity and seem
// to fit.
void TestCliArguments::verbosity()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, verbosity);
    const CliParseResult result = parseCliArguments(arguments);
    QCOMPARE(result.status, CliParseResult::Run);
    QCOMPARE(int(result.options.verbosity), verbosity);
}

// Provides a main() without an application object, so what these tests call must work without an
// event loop.
QTEST_APPLESS_MAIN(TestCliArguments)
#include "tst_cliarguments.moc"
