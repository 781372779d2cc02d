/*
 * Checks the exact text a CliConsole writes by handing it two in-memory buffers in place of
 * standard output and standard error, then comparing what they hold. Each test that needs a
 * console builds its own buffers and console, so the tests share no state but a constant pattern
 * and can run alone or in any order. Log lines and results are looked for on one buffer and
 * progress on the other, in plain mode and in terminal mode. The formatting functions are also
 * called directly with fixed times and figures, which keeps the clock out of those results.
 */
#include "cli/CliConsole.h"
#include "support/LogLineCases.h"

#include <QBuffer>
#include <QRegularExpression>
#include <QtTest>

// QTest keeps table cells as meta-type values, so the enum has to be registered before
// verbosity_data() and verbosity() use it as a column type.
Q_DECLARE_METATYPE(CliVerbosity)

class TestCliConsole : public QObject {
    Q_OBJECT

private slots:
    // QTest runs these slots in the order declared. A slot ending in _data is not a test itself:
    // it fills the table for the slot of the same name, which then runs once per row.
    void timestampedLineFormat();
    void progressTextFormat_data();
    void progressTextFormat();
    void errorLines();
    void plainProgressOneLinePerChange();
    void terminalProgressRewrittenInPlace();
    void terminalProgressCutToWidth();
    void statusShownOnce();
    void verbosity_data();
    void verbosity();
    void quietShowsNoProgressButTheSummary();
    void paceAfterTheFigures();
};

namespace {

// The console writes through pointers to these buffers, so declare a Streams before its console in
// each test; locals are destroyed in reverse order and the buffers then outlive it.
struct Streams {
    QBuffer out;
    QBuffer err;
    Streams()
    {
        out.open(QIODevice::WriteOnly);
        err.open(QIODevice::WriteOnly);
    }
    // Returns everything written since the start, not just the latest write, which is why tests
    // compare endings or split the text into lines.
    QString outText() const { return QString::fromUtf8(out.data()); }
    QString errText() const { return QString::fromUtf8(err.data()); }
};

// Log lines carry the real time, so only the shape of the stamp can be checked. Without the
// multiline option ^ matches only at the start of the whole string, so on text of several lines
// this tests the first one.
const QRegularExpression stamp(QStringLiteral("^\\[\\d{2}:\\d{2}:\\d{2}\\] "));

} // namespace

void TestCliConsole::timestampedLineFormat()
{
    QCOMPARE(timestampedLine(QStringLiteral("Session completed."), QTime(7, 5, 9)),
        QStringLiteral("[07:05:09] Session completed."));
    // Leading and trailing spaces belong to the message and must survive, hence three spaces after
    // the bracket: one separator and two of its own.
    QCOMPARE(timestampedLine(QStringLiteral("  padded "), QTime(23, 59, 59)), QStringLiteral("[23:59:59]   padded "));
    QCOMPARE(timestampedLines(QStringLiteral("one"), QTime(1, 2, 3)), QStringLiteral("[01:02:03] one\n"));
    // "\r\n" counts as one break and a lone "\r" as a break too, so tool output that rewrites its
    // own line becomes separate stamped lines. The final "\n" adds no empty fifth line.
    QCOMPARE(
        timestampedLines(QStringLiteral("ffmpeg version 5\n  built with gcc\r\nframe=1\rframe=2\n"), QTime(1, 2, 3)),
        QStringLiteral("[01:02:03] ffmpeg version 5\n[01:02:03]   built with gcc\n[01:02:03] frame=1\n"
                       "[01:02:03] frame=2\n"));
    // Even a null string gives one stamped line, not empty output.
    QCOMPARE(timestampedLines(QString(), QTime(1, 2, 3)), QStringLiteral("[01:02:03] \n"));
}

void TestCliConsole::progressTextFormat_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<QString>("expected");
    QTest::newRow("start") << QStringLiteral("Quick cadence probe") << 0 << 3
                           << QStringLiteral("Quick cadence probe  0 / 3  (0%)");
    // 1 / 3 is 33.3 percent and shows as 33.
    QTest::newRow("third") << QStringLiteral("Downloading frames") << 1 << 3
                           << QStringLiteral("Downloading frames  1 / 3  (33%)");
    QTest::newRow("done") << QStringLiteral("Completed") << 61 << 61 << QStringLiteral("Completed  61 / 61  (100%)");
    // A maximum of 0 is shown as 1, which also keeps the percentage from dividing by zero.
    QTest::newRow("maximum 0 counts as 1") << QStringLiteral("Preparing frame requests") << 0 << 0
                                           << QStringLiteral("Preparing frame requests  0 / 1  (0%)");
    // The state is free text: if it were inserted first in a chain of QString::arg() calls, its
    // own %1 and %2 would be replaced by the figures.
    QTest::newRow("percent sign in state")
        << QStringLiteral("Looking up %1 %2") << 2 << 4 << QStringLiteral("Looking up %1 %2  2 / 4  (50%)");
    // 2000000000 * 100 does not fit in a 32-bit int, so the percentage needs wider arithmetic;
    // 95.2 shows as 95.
    QTest::newRow("large values") << QStringLiteral("Downloading frames") << 2000000000 << 2100000000
                                  << QStringLiteral("Downloading frames  2000000000 / 2100000000  (95%)");
}

void TestCliConsole::progressTextFormat()
{
    QFETCH(QString, state);
    QFETCH(int, value);
    QFETCH(int, maximum);
    QFETCH(QString, expected);
    QCOMPARE(progressText(state, value, maximum), expected);
}

void TestCliConsole::errorLines()
{
    // The window's table: with --verbose every line reaches standard output as written; only Error lines count.
    Streams streams;
    CliConsole console(&streams.out, &streams.err, false, 80);
    console.setVerbosity(CliVerbosity::Verbose);
    int errors = 0;
    for (const LogLineCase &row : logLineCases()) {
        console.logLine(row.line);
        errors += row.error ? 1 : 0;
        // Compared after every row, so a miscount is reported with the name of the row that caused
        // it.
        QVERIFY2(console.errorLogLines() == errors, row.name);
        QVERIFY2(streams.outText().endsWith(QStringLiteral("] ") + row.line.text + QLatin1Char('\n')), row.name);
    }
    // Without at least one Error row in the shared table, the count checks above would pass with a
    // counter that never moves.
    QVERIFY(errors > 0);
    QVERIFY(streams.errText().isEmpty());
    // Standard error carries the same lines for "sources", counted the same way.
    console.logToErr(LogLine::error(QStringLiteral("ERROR getDataSources: x")));
    console.logToErr(LogLine::info(QStringLiteral("Refreshing Helioviewer datasource catalog...")));
    // Just one more than before: the error line counts, the info line does not.
    QCOMPARE(console.errorLogLines(), errors + 1);
    QVERIFY(streams.errText().endsWith(QStringLiteral("] Refreshing Helioviewer datasource catalog...\n")));
}

void TestCliConsole::plainProgressOneLinePerChange()
{
    Streams streams;
    CliConsole console(&streams.out, &streams.err, false, 80);
    console.setProgress(0, 2); // no state yet: nothing to show
    QVERIFY(streams.errText().isEmpty());
    // The figures given earlier were kept, so this first state prints at once with 0 / 2.
    console.setState(QStringLiteral("Downloading frames"));
    // Repeating the same state changes nothing and must print nothing.
    console.setState(QStringLiteral("Downloading frames"));
    console.logLine(LogLine::success(QStringLiteral("OK AIA 171")));
    console.setProgress(1, 2);
    console.finishProgress();

    const QStringList errLines = streams.errText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // One line for the state and one for the new figures; neither the log line nor
    // finishProgress() adds to standard error here.
    QCOMPARE(errLines.size(), 2);
    QVERIFY(errLines.at(0).contains(stamp));
    QVERIFY(errLines.at(0).endsWith(QLatin1String("] Downloading frames  0 / 2  (0%)")));
    QVERIFY(errLines.at(1).endsWith(QLatin1String("] Downloading frames  1 / 2  (50%)")));
    QVERIFY(!streams.errText().contains(QLatin1Char('\r')));

    const QStringList outLines = streams.outText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(outLines.size(), 1);
    QVERIFY(outLines.at(0).contains(stamp));
    QVERIFY(outLines.at(0).endsWith(QLatin1String("] OK AIA 171")));
}

void TestCliConsole::terminalProgressRewrittenInPlace()
{
    Streams streams;
    CliConsole console(&streams.out, &streams.err, true, 80);
    // A state without figures shows nothing yet; the first report comes with setProgress().
    console.setState(QStringLiteral("Downloading frames"));
    console.setProgress(0, 2);
    // Both streams usually share one screen, so the progress line is erased before the log line is
    // written and drawn again after it.
    console.logLine(LogLine::success(QStringLiteral("OK AIA 171")));
    console.setProgress(1, 2);
    // Ends the progress line with a newline, so that the path printed next starts on a row of its
    // own.
    console.finishProgress();
    console.printLine(QStringLiteral("/out/session"));

    // "\r" returns to the first column and "\x1b[K" erases to the end of the line; without the
    // erase, a shorter text would leave the tail of a longer one.
    const QString clear = QStringLiteral("\r\x1b[K");
    // Joined rather than one long QStringBuilder chain, which trips GCC 12's -Wstringop-overflow at -O2.
    const QStringList expected {
        clear,
        QStringLiteral("Downloading frames  0 / 2  (0%)"), // first report
        clear, // cleared for the log line
        clear,
        QStringLiteral("Downloading frames  0 / 2  (0%)"), // redrawn
        clear,
        QStringLiteral("Downloading frames  1 / 2  (50%)"),
        QStringLiteral("\n"),
    };
    // Comparing the whole stream also catches a superfluous redraw, which a check of the ending
    // would miss.
    QCOMPARE(streams.errText(), expected.join(QString()));
    QVERIFY(!streams.errText().contains(QLatin1String("/out/session")));
    QVERIFY(streams.outText().endsWith(QLatin1String("] OK AIA 171\n/out/session\n")));
}

void TestCliConsole::terminalProgressCutToWidth()
{
    Streams streams;
    CliConsole console(&streams.out, &streams.err, true, 30);
    console.setState(QStringLiteral("Looking up AIA 171 at 2024-05-01T12:00:00Z"));
    console.setProgress(5, 10);
    const QString shown = streams.errText().mid(4); // after "\r\x1b[K"
    // At width 30 only 29 characters appear, leaving the last column free; a line that filled or
    // passed the width could wrap, and "\r" would then return only to the start of the wrapped
    // row. The cut falls inside the state, so the figures are lost too.
    QCOMPARE(shown, QStringLiteral("Looking up AIA 171 at 2024-05").left(29));
}

void TestCliConsole::statusShownOnce()
{
    Streams streams;
    CliConsole console(&streams.out, &streams.err, false, 80);
    console.setStatus(QStringLiteral("AIA 171 - Core: frame 1 / 4"), 1, 10);
    console.setStatus(QStringLiteral("AIA 171 - Core: frame 1 / 4"), 1, 10);
    // State and figures change in one call and give one line, with no mixed "frame 2 / 4  1 / 10"
    // in between.
    console.setStatus(QStringLiteral("AIA 171 - Core: frame 2 / 4"), 2, 10);
    const QStringList lines = streams.errText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    QVERIFY(lines.at(0).endsWith(QLatin1String("] AIA 171 - Core: frame 1 / 4  1 / 10  (10%)")));
    QVERIFY(lines.at(1).endsWith(QLatin1String("] AIA 171 - Core: frame 2 / 4  2 / 10  (20%)")));
}

void TestCliConsole::verbosity_data()
{
    QTest::addColumn<CliVerbosity>("verbosity");
    QTest::addColumn<LogLine>("line");
    QTest::addColumn<bool>("shown");
    const struct {
        const char *name;
        CliVerbosity verbosity;
    } levels[] = { { "quiet", CliVerbosity::Quiet }, { "default", CliVerbosity::Normal },
        { "verbose", CliVerbosity::Verbose } };
    const struct {
        const char *name;
        LogLine line;
        // Whether the line is shown at each level; the values in the rows below must keep this
        // order.
        bool quiet, normal, verbose;
    } lines[] = {
        { "curl", LogLine::tool(QStringLiteral("curl: http://127.0.0.1/getClosestImage/")), false, false, true },
        { "ffmpeg output", LogLine::tool(QStringLiteral("frame=   3 fps=0.0 q=-1.0 Lsize=")), false, false, true },
        { "info", LogLine::info(QStringLiteral("ffmpeg: AIA 171 -> /out/a.mp4")), false, true, true },
        { "success", LogLine::success(QStringLiteral("OK AIA 171  2024-05-01T12:00:00Z")), false, true, true },
        { "warning", LogLine::warning(QStringLiteral("REJECT AIA 171: requested")), false, true, true },
        { "error", LogLine::error(QStringLiteral("ERROR AIA 171 [downloadImage]: x")), true, true, true },
    };
    // Crosses 3 levels with 6 lines into 18 rows, named like "quiet, curl".
    for (const auto &level : levels) {
        for (const auto &line : lines) {
            const bool shown = level.verbosity == CliVerbosity::Quiet ? line.quiet
                : level.verbosity == CliVerbosity::Normal             ? line.normal
                                                                      : line.verbose;
            QTest::addRow("%s, %s", level.name, line.name) << level.verbosity << line.line << shown;
        }
    }
}

void TestCliConsole::verbosity()
{
    QFETCH(CliVerbosity, verbosity);
    QFETCH(LogLine, line);
    QFETCH(bool, shown);
    Streams streams;
    CliConsole console(&streams.out, &streams.err, false, 80);
    console.setVerbosity(verbosity);
    console.logLine(line);
    // Checks both directions: a shown line must be present and a hidden one absent.
    QCOMPARE(streams.outText().contains(line.text), shown);
    // An error counts for the exit code whatever is shown.
    QCOMPARE(console.errorLogLines(), line.severity == LogSeverity::Error ? 1 : 0);
}

void TestCliConsole::quietShowsNoProgressButTheSummary()
{
    Streams streams;
    // Terminal mode is the stricter case, since even an erase sequence or the closing newline of
    // finishProgress() would make standard error non-empty.
    CliConsole console(&streams.out, &streams.err, true, 80);
    console.setVerbosity(CliVerbosity::Quiet);
    console.setStatus(QStringLiteral("Looking up AIA 171 (1 / 3)"), 0, 3);
    console.setPace(QStringLiteral("10.0 frames/min"));
    console.logLine(LogLine::info(QStringLiteral("Session: /out/s")));
    console.finishProgress();
    console.summaryLine(QStringLiteral("Summary: 3 / 3 lookups, 3 accepted, 0 skipped, 0 failed."));
    QCOMPARE(streams.errText(), QString());
    QVERIFY(streams.outText().contains(stamp));
    // summaryLine() gets through at Quiet where the info line above does not.
    QVERIFY(streams.outText().endsWith(QLatin1String("] Summary: 3 / 3 lookups, 3 accepted, 0 skipped, 0 failed.\n")));
    QVERIFY(!streams.outText().contains(QLatin1String("Session: ")));
}

void TestCliConsole::paceAfterTheFigures()
{
    // 12 / 182 is 6.59 percent and shows as 6, so the percentage is cut, not rounded. The pace
    // follows the figures after a bar.
    QCOMPARE(progressText(QStringLiteral("Looking up AIA 171 (12 / 180)"), 12, 182,
                 QStringLiteral("10.0 frames/min, about 16 min 48 s left + 2 videos")),
        QStringLiteral("Looking up AIA 171 (12 / 180)  12 / 182  (6%)  |  10.0 frames/min, about 16 min 48 s left + 2 "
                       "videos"));
    Streams streams;
    CliConsole console(&streams.out, &streams.err, false, 80);
    console.setStatus(QStringLiteral("Downloading frames"), 1, 4);
    // A new pace alone is a change, so the same figures are printed again with it.
    console.setPace(QStringLiteral("30.0 frames/min, about 6 s left"));
    console.finishProgress();
    // A new session starts without the last one's pace.
    console.setStatus(QStringLiteral("Quick cadence probe"), 0, 1);
    const QStringList lines = streams.errText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // One line each for the first status, the pace and the new status.
    QCOMPARE(lines.size(), 3);
    QVERIFY(lines.at(0).endsWith(QLatin1String("] Downloading frames  1 / 4  (25%)")));
    QVERIFY(
        lines.at(1).endsWith(QLatin1String("] Downloading frames  1 / 4  (25%)  |  30.0 frames/min, about 6 s left")));
    QVERIFY(lines.at(2).endsWith(QLatin1String("] Quick cadence probe  0 / 1  (0%)")));
}

// Supplies a main() without an application object, as no test here needs an event loop. The moc
// include after it is required because the Q_OBJECT class is defined in a .cpp file.
QTEST_APPLESS_MAIN(TestCliConsole)
#include "tst_cliconsole.moc"
