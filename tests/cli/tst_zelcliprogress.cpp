// zel-cli's progress and verbosity as a user sees them: one line kept up to date in place when standard error
// is a terminal (a pseudo-terminal here), stamped lines when it is a pipe, and what --quiet and --verbose
// leave on standard output, against the fake server with the real curl and ffmpeg.
#include "cli/CliProcess.h"
#include "cli/PseudoTerminal.h"
#include "support/FakeHelioviewerServer.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include <memory>

namespace {

const QString sessionName = QStringLiteral("20240501_120000__20240501_120200");
const QString clearLine = QStringLiteral("\r\x1b[K");
const QRegularExpression stamped(QStringLiteral("^\\[\\d{2}:\\d{2}:\\d{2}\\] "));

int linesMatching(const QStringList &lines, const QString &pattern)
{
    return int(lines.filter(QRegularExpression(pattern)).size());
}

} // namespace

class TestZelCliProgress : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void terminalKeepsOneLine_data();
    void terminalKeepsOneLine();
    void plainLinesWithoutTerminal();
    void verbosity_data();
    void verbosity();

private:
    void prepare();
    QStringList acquireArguments() const;
    QString sessionDir() const
    {
        return QDir::toNativeSeparators(portable->path(QStringLiteral("out/") + sessionName));
    }

    std::unique_ptr<CliPortable> portable;
    std::unique_ptr<FakeHelioviewerServer> server;
    const QDateTime start { QDate(2024, 5, 1), QTime(12, 0), Qt::UTC };
};

void TestZelCliProgress::initTestCase()
{
    qRegisterMetaType<QProcess::ExitStatus>();
}

void TestZelCliProgress::init()
{
    portable = std::make_unique<CliPortable>();
    QVERIFY(portable->isValid());
    server = std::make_unique<FakeHelioviewerServer>();
    QVERIFY(server->listen());
    server->addSourceWithCadence(10, QStringLiteral("AIA 171"), start.addSecs(-300), 36, 40, FakeImageGeometry::aia());
    prepare();
}

void TestZelCliProgress::cleanup()
{
    server.reset();
    portable.reset();
}

void TestZelCliProgress::prepare()
{
    portable->writeIni(server->baseUrl());
    QFile snapshot(TestEnvironment::testDataPath(QStringLiteral("helioviewer-catalog.json")));
    QVERIFY(snapshot.open(QIODevice::ReadOnly));
    QFile cache(portable->path(QStringLiteral("sys/helioviewer_sources.json")));
    QVERIFY(cache.open(QIODevice::WriteOnly));
    cache.write(snapshot.readAll());
}

QStringList TestZelCliProgress::acquireArguments() const
{
    return { QStringLiteral("acquire"), QStringLiteral("--start"), QStringLiteral("2024-05-01T12:00:00Z"),
        QStringLiteral("--end"), QStringLiteral("2024-05-01T12:02:00Z"), QStringLiteral("--source"),
        QStringLiteral("AIA 171"), QStringLiteral("--width"), QStringLiteral("256") };
}

void TestZelCliProgress::terminalKeepsOneLine_data()
{
    QTest::addColumn<int>("columns");
    QTest::newRow("wide") << 160;
    QTest::newRow("narrow") << 40;
}

void TestZelCliProgress::terminalKeepsOneLine()
{
    QFETCH(int, columns);
    PseudoTerminal terminal;
    QString error;
    QVERIFY2(terminal.open(columns, &error), qPrintable(error));
    QProcess process;
    process.setStandardErrorFile(terminal.slavePath());
    portable->start(&process, acquireArguments());
    const CliRun run = CliPortable::finish(&process, 120000);
    const QString err = QString::fromUtf8(terminal.output());
    QVERIFY2(run.finished && run.exitCode == 0, qPrintable(run.out + err));

    // One line rewritten in place: every report clears the line and writes the new text, no stamps, and one
    // line end at the very end, after the last state.
    QVERIFY2(err.startsWith(clearLine), qPrintable(err.left(200)));
    QCOMPARE(err.count(QLatin1Char('\n')), 1);
    QVERIFY2(err.endsWith(QLatin1String("Completed  4 / 4  (100%)\n")), qPrintable(err.right(80)));
    QStringList shown = err.split(clearLine, Qt::SkipEmptyParts);
    shown.last().chop(1);
    QVERIFY(shown.size() >= 8);
    for (const QString &text : qAsConst(shown)) {
        QVERIFY2(text.size() <= columns - 1, qPrintable(text));
        QVERIFY2(!text.contains(stamped), qPrintable(text));
    }
    if (columns >= 100) {
        QVERIFY2(linesMatching(shown, QStringLiteral("^Looking up AIA 171 \\(1 / 3\\)  0 / 4  \\(0%\\)")) >= 1,
            qPrintable(shown.join(QLatin1Char('\n'))));
        QVERIFY(linesMatching(shown, QStringLiteral("^Downloading AIA 171 \\(3 / 3\\)  [12] / 4  \\([0-9]+%\\)  \\|  "))
            >= 1);
        // After two frames the session's pace gives the rate and the time left, the video not yet timed.
        QVERIFY2(linesMatching(shown, QStringLiteral("  \\|  [0-9.]+ frames/min, about [0-9hmin s]+ left \\+ 1 video$"))
                >= 1,
            qPrintable(shown.join(QLatin1Char('\n'))));
        QVERIFY(linesMatching(shown, QStringLiteral("^Encoding AIA 171  3 / 4  \\(75%\\)")) >= 1);
    }

    // Standard output holds the log without curl's lines, the summary and the folder.
    const QStringList out = run.outLines();
    QCOMPARE(out.constLast(), sessionDir());
    QCOMPARE(linesMatching(out, QStringLiteral("\\] curl: ")), 0);
    QCOMPARE(linesMatching(out,
                 QStringLiteral("\\] Datasource AIA 171: done, 3 / 3 lookups, 3 accepted, 0 skipped, 0 "
                                "failed, 1 / 1 video\\(s\\) made$")),
        1);
    QCOMPARE(linesMatching(out,
                 QStringLiteral("\\] Summary: 3 / 3 lookups, 3 accepted, 0 skipped, 0 failed; 3 looked up in [0-9]+ s "
                                "\\([0-9.]+ frames/min\\)\\.$")),
        1);
}

void TestZelCliProgress::plainLinesWithoutTerminal()
{
    const CliRun run = portable->run(acquireArguments());
    QVERIFY2(run.finished && run.exitCode == 0, qPrintable(run.out + run.err));
    QVERIFY(!run.err.contains(QLatin1Char('\r')));
    QVERIFY(!run.err.contains(QLatin1String("\x1b[")));
    const QStringList err = run.errLines();
    QVERIFY(err.size() >= 8);
    for (const QString &line : err)
        QVERIFY2(line.contains(stamped), qPrintable(line));
    // One line per change, each state once in a row.
    for (int i = 1; i < err.size(); ++i)
        QVERIFY2(err.at(i).mid(11) != err.at(i - 1).mid(11), qPrintable(err.at(i)));
    // Frames are checked while the next lookup runs, so the steps written may lag the request begun.
    QVERIFY2(
        linesMatching(err, QStringLiteral("\\] Looking up AIA 171 \\(2 / 3\\)  [01] / 4  \\([0-9]+%\\)  \\|  ")) >= 1,
        qPrintable(run.err));
    QVERIFY2(linesMatching(err, QStringLiteral("  \\|  [0-9.]+ frames/min, about [0-9hmin s]+ left \\+ 1 video$")) >= 1,
        qPrintable(run.err));
    QVERIFY(err.constLast().endsWith(QLatin1String("] Completed  4 / 4  (100%)")));
    QCOMPARE(run.outLines().constLast(), sessionDir());
}

void TestZelCliProgress::verbosity_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<bool>("curlLines"); // curl's own lines on standard output
    QTest::addColumn<bool>("logLines"); // the engine's other lines (OK ..., ffmpeg: ...)
    QTest::addColumn<bool>("progress"); // progress lines on standard error
    QTest::newRow("default") << QStringList() << false << true << true;
    QTest::newRow("quiet") << QStringList { QStringLiteral("--quiet") } << false << false << false;
    QTest::newRow("verbose") << QStringList { QStringLiteral("--verbose") } << true << true << true;
}

// The second frame's download fails every time: its ERROR line and the summary show in every mode.
void TestZelCliProgress::verbosity()
{
    QFETCH(QStringList, options);
    QFETCH(bool, curlLines);
    QFETCH(bool, logLines);
    QFETCH(bool, progress);
    int downloads = 0;
    server->setHandler([&downloads](const FakeRequest &request) -> std::optional<FakeResponse> {
        if (request.endpoint != QLatin1String("downloadImage"))
            return std::nullopt;
        ++downloads;
        if (downloads >= 2 && downloads <= 4)
            return FakeResponse::runtimeError(
                QStringLiteral("No image found with id %1.").arg(request.item(QStringLiteral("id"))), 24);
        return std::nullopt;
    });

    const CliRun run = portable->run(acquireArguments() + options);
    QVERIFY2(run.finished, qPrintable(run.out + run.err));
    // The error counts for the exit code whatever is shown.
    QVERIFY2(run.exitCode == 3, qPrintable(run.out + run.err));
    const QStringList out = run.outLines();
    QCOMPARE(out.constLast(), sessionDir());
    for (int i = 0; i < out.size() - 1; ++i)
        QVERIFY2(out.at(i).contains(stamped), qPrintable(out.at(i)));
    QCOMPARE(linesMatching(out, QStringLiteral("\\] ERROR AIA 171 \\[downloadImage\\]: ")), 1);
    QCOMPARE(linesMatching(out,
                 QStringLiteral("\\] Datasource AIA 171: done, 3 / 3 lookups, 2 accepted, 0 skipped, 1 "
                                "failed, 1 / 1 video\\(s\\) made$")),
        1);
    QCOMPARE(linesMatching(out, QStringLiteral("\\] Summary: 3 / 3 lookups, 2 accepted, 0 skipped, 1 failed; ")), 1);
    QCOMPARE(linesMatching(out, QStringLiteral("\\] curl: ")) > 0, curlLines);
    QCOMPARE(linesMatching(out, QStringLiteral("\\] OK AIA 171  ")), logLines ? 2 : 0);
    QCOMPARE(linesMatching(out, QStringLiteral("\\] ffmpeg: AIA 171 -> ")), logLines ? 1 : 0);
    QCOMPARE(linesMatching(out, QStringLiteral("\\] Session completed\\.$")), logLines ? 1 : 0);
    if (!logLines) // quiet: the errors, the summary and the folder
        QCOMPARE(out.size(), 1 + 2 + 1);
    QCOMPARE(linesMatching(run.errLines(), QStringLiteral("\\] Completed  4 / 4  \\(100%\\)$")), progress ? 1 : 0);
    if (!progress)
        QCOMPARE(run.err, QString());
}

QTEST_MAIN(TestZelCliProgress)
#include "tst_zelcliprogress.moc"
