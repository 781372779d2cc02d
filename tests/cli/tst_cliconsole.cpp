/*
 * Pins down the text that CliConsole and its free formatting functions produce, using in-memory
 * buffers in place of the real standard streams. The formatting functions are checked with fixed
 * times and values. The later tests build a console on a Streams pair, feed it log lines, states
 * and progress, and compare what landed in each buffer. The third constructor argument chooses
 * between plain progress lines and one line rewritten in place; the fourth is the width that the
 * rewritten line is cut to. No state is shared, since each of these tests makes its own buffers
 * and console.
 */
#include "cli/CliConsole.h"
#include "support/LogLineCases.h"

#include <QBuffer>
#include <QRegularExpression>
#include <QtTest>

class TestCliConsole : public QObject {
    Q_OBJECT

private slots:
    void timestampedLineFormat();
    void progressTextFormat_data();
    void progressTextFormat();
    void errorLines();
    void plainProgressOneLinePerChange();
    void terminalProgressRewrittenInPlace();
    void terminalProgressCutToWidth();
    void statusShownOnce();
};

namespace {

// Must be declared before the console that gets pointers to its buffers, so that it is destroyed
// after it. The text is read through data(), which works although the buffers are open for writing
// only.
struct Streams {
    QBuffer out;
    QBuffer err;
    Streams()
    {
        out.open(QIODevice::WriteOnly);
        err.open(QIODevice::WriteOnly);
    }
    QString outText() const { return QString::fromUtf8(out.data()); }
    QString errText() const { return QString::fromUtf8(err.data()); }
};

// Checks only the shape of the time stamp, because the console tests run on the real clock.
const QRegularExpression stamp(QStringLiteral("^\\[\\d{2}:\\d{2}:\\d{2}\\] "));

} // namespace

void TestCliConsole::timestampedLineFormat()
{
    QCOMPARE(timestampedLine(QStringLiteral("Session completed."), QTime(7, 5, 9)),
        QStringLiteral("[07:05:09] Session completed."));
    // Blanks in the text survive: three spaces follow the bracket, one as separator and two from
    // the text itself.
    QCOMPARE(timestampedLine(QStringLiteral("  padded "), QTime(23, 59, 59)), QStringLiteral("[23:59:59]   padded "));
    QCOMPARE(timestampedLines(QStringLiteral("one"), QTime(1, 2, 3)), QStringLiteral("[01:02:03] one\n"));
    // LF, CRLF and a lone CR each end a line, and the final LF adds no empty one, so four breaks
    // give four stamped lines.
    QCOMPARE(
        timestampedLines(QStringLiteral("ffmpeg version 5\n  built with gcc\r\nframe=1\rframe=2\n"), QTime(1, 2, 3)),
        QStringLiteral("[01:02:03] ffmpeg version 5\n[01:02:03]   built with gcc\n[01:02:03] frame=1\n"
                       "[01:02:03] frame=2\n"));
    // Empty text still gives one line, a stamp with nothing after it.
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
    QTest::newRow("third") << QStringLiteral("Downloading frames") << 1 << 3
                           << QStringLiteral("Downloading frames  1 / 3  (33%)");
    QTest::newRow("done") << QStringLiteral("Completed") << 61 << 61 << QStringLiteral("Completed  61 / 61  (100%)");
    // A maximum of 0 is shown as 1, so the percentage has a divisor other than zero.
    QTest::newRow("maximum 0 counts as 1") << QStringLiteral("Preparing frame requests") << 0 << 0
                                           << QStringLiteral("Preparing frame requests  0 / 1  (0%)");
    // Place markers inside the state must come out as written; filling them in with chained arg()
    // calls would put the numbers there instead.
    QTest::newRow("percent sign in state")
        << QStringLiteral("Looking up %1 %2") << 2 << 4 << QStringLiteral("Looking up %1 %2  2 / 4  (50%)");
    // 2000000000 * 100 does not fit in a 32-bit int, so the percentage needs a wider type; 95.2 is
    // shown as 95.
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
    // The window's table: every line reaches standard output as written; only Error lines count.
    Streams streams;
    CliConsole console(&streams.out, &streams.err, false, 80);
    int errors = 0;
    for (const LogLineCase &row : logLineCases()) {
        console.logLine(row.line);
        // The count is compared after every row, so that a failure names the row that caused it.
        errors += row.error ? 1 : 0;
        QVERIFY2(console.errorLogLines() == errors, row.name);
        QVERIFY2(streams.outText().endsWith(QStringLiteral("] ") + row.line.text + QLatin1Char('\n')), row.name);
    }
    // Without an Error row in the table the count checks above would pass without proving
    // anything.
    QVERIFY(errors > 0);
    QVERIFY(streams.errText().isEmpty());
    // Standard error carries the same lines for "sources", counted the same way.
    console.logToErr(LogLine::error(QStringLiteral("ERROR getDataSources: x")));
    console.logToErr(LogLine::info(QStringLiteral("Refreshing Helioviewer datasource catalog...")));
    // Two lines were sent to standard error, but only the first is an error, so the count rises by
    // one.
    QCOMPARE(console.errorLogLines(), errors + 1);
    QVERIFY(streams.errText().endsWith(QStringLiteral("] Refreshing Helioviewer datasource catalog...\n")));
}

void TestCliConsole::plainProgressOneLinePerChange()
{
    Streams streams;
    CliConsole console(&streams.out, &streams.err, false, 80);
    console.setProgress(0, 2); // no state yet: nothing to show
    QVERIFY(streams.errText().isEmpty());
    console.setState(QStringLiteral("Downloading frames"));
    // Repeating the state leaves the text unchanged and must not write a second line.
    console.setState(QStringLiteral("Downloading frames"));
    console.logLine(LogLine::success(QStringLiteral("OK AIA 171")));
    console.setProgress(1, 2);
    console.finishProgress();

    const QStringList errLines = streams.errText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The two lines are 0 / 2 and 1 / 2. The first shows that the progress set before any state
    // was remembered, and neither the log line nor finishProgress() added another.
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
    console.setState(QStringLiteral("Downloading frames"));
    console.setProgress(0, 2);
    console.logLine(LogLine::success(QStringLiteral("OK AIA 171")));
    console.setProgress(1, 2);
    console.finishProgress();
    console.printLine(QStringLiteral("/out/session"));

    // CR moves the cursor to the first column and the escape sequence erases to the end of the
    // line, so a shorter text leaves no remains of a longer one.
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
    // The exact comparison also shows that setState() alone wrote nothing here, and that
    // finishProgress() ends the progress line with a line feed.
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
    // A width of 30 leaves 29 characters, one column free, so the cursor does not run past the
    // edge. The cut takes the end of the state and the whole counter.
    QCOMPARE(shown, QStringLiteral("Looking up AIA 171 at 2024-05").left(29));
}

void TestCliConsole::statusShownOnce()
{
    Streams streams;
    CliConsole console(&streams.out, &streams.err, false, 80);
    console.setStatus(QStringLiteral("AIA 171 - Core: frame 1 / 4"), 1, 10);
    console.setStatus(QStringLiteral("AIA 171 - Core: frame 1 / 4"), 1, 10);
    console.setStatus(QStringLiteral("AIA 171 - Core: frame 2 / 4"), 2, 10);
    const QStringList lines = streams.errText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Three calls give two lines: the second call repeats text and numbers, so it is dropped.
    QCOMPARE(lines.size(), 2);
    QVERIFY(lines.at(0).endsWith(QLatin1String("] AIA 171 - Core: frame 1 / 4  1 / 10  (10%)")));
    QVERIFY(lines.at(1).endsWith(QLatin1String("] AIA 171 - Core: frame 2 / 4  2 / 10  (20%)")));
}

// No application object is created; writing to buffers needs no event loop.
QTEST_APPLESS_MAIN(TestCliConsole)
#include "tst_cliconsole.moc"
