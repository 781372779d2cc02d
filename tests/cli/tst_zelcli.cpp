/*
 * Runs the built zel-cli as a child process against a fake Helioviewer server and checks its exit
 * code, both output streams, the requests it made and the files it left. A new portable folder and
 * server exist for each data row; a test usually writes the ini file and the catalog cache, runs
 * the tool, then reads the session folder back. The exit codes expected are 0 for success, 1 for a
 * failed catalog fetch or refused start, 2 for bad arguments or an unconfirmed large plan, 3 for a
 * session that ran but met a failure, and 130 after a signal.
 */
#include "acquisition/Jp2Original.h"
#include "acquisition/ManifestReader.h"
#include "catalog/CatalogWalk.h"
#include "cli/CatalogSources.h"
#include "cli/CliProcess.h"
#include "support/FakeHelioviewerServer.h"
#include "support/SmallFileSystem.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <memory>
#include <unistd.h>

// zel-cli as a user runs it: the built executable in a portable folder of its
// own (sys/zel.ini pointing at the fake server and the real curl and ffmpeg).
class TestZelCli : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void sourcesFromCache();
    void sourcesAsJson();
    void sourcesFetched_data();
    void sourcesFetched();
    void sourcesCatalogFailure();
    void acquireCompletes();
    void acquireKeepsJp2Originals();
    void refusedStart_data();
    void refusedStart();
    void largePlanNeedsYes();
    void argumentErrors_data();
    void argumentErrors();
    void signalCancelsSession_data();
    void signalCancelsSession();
    void failingDownloadExits3();
    void fullSettingsDiskExits3();
    void signalDuringCatalogFetch();
    void helpPerCommand_data();
    void helpPerCommand();
    void typos_data();
    void typos();

private:
    // The helpers that go through portable work only between init() and cleanup(), so a _data
    // function must not call them. acquireArguments() uses neither pointer and can be called from
    // there.
    QString portablePath(const QString &relative) const { return portable->path(relative); }
    // Takes the address from the running server, so the server has to be listening before the ini
    // file is written.
    void writeIni(const QVariantMap &values) { portable->writeIni(server->baseUrl(), values); }
    void writeCache(const QByteArray &bytes);
    QByteArray snapshotBytes() const;
    CliRun runCli(const QStringList &arguments, int timeoutMs = 120000) { return portable->run(arguments, timeoutMs); }
    QStringList sessionFolders() const;
    QStringList acquireArguments() const;

    // Both are null while a _data function runs: Qt Test calls that function before the first
    // init(), and then init() and cleanup() around every row.
    std::unique_ptr<CliPortable> portable;
    std::unique_ptr<FakeHelioviewerServer> server;
    // The same instant as --start in acquireArguments(); the fake source is placed relative to it,
    // so the two have to change together.
    const QDateTime start { QDate(2024, 5, 1), QTime(12, 0), Qt::UTC };
};

namespace {

// Both names follow from acquireArguments(): start and end in UTC for the session, nickname and
// start for the datasource folder. A different interval or source there needs new values here.
const QString sessionName = QStringLiteral("20240501_120000__20240501_120200");
const QString archiveName = QStringLiteral("AIA_171_20240501_120000");

// Splits at every comma and knows nothing of CSV quoting, so a quoted field with a comma would
// shift the columns after it. A test that needs the late columns joins the row again and uses
// splitCsvFields(). An unreadable manifest gives no rows, which the row counts in the tests then
// report.
QList<QStringList> manifestRows(const QString &sessionDir)
{
    QFile file(QDir(sessionDir).absoluteFilePath(QStringLiteral("manifest.csv")));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QList<QStringList> rows;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (int i = 1; i < lines.size(); ++i) { // the header first
        // The newline that ends the last row leaves an empty piece after split(), which would
        // otherwise count as a row.
        if (!lines.at(i).isEmpty())
            rows.append(QString::fromUtf8(lines.at(i)).split(QLatin1Char(',')));
    }
    return rows;
}

// A missing or unparsable file gives an empty object. Callers therefore read flags with a default
// opposite to the expected value, for instance toBool(true) where false is expected, so that an
// absent key fails the comparison.
QJsonObject sessionRecord(const QString &sessionDir)
{
    QFile file(QDir(sessionDir).absoluteFilePath(QStringLiteral("session.json")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// Column 10 holds the status. value() gives an empty string for a row that is too short, so such a
// row is simply not counted.
int statusCount(const QList<QStringList> &rows, const QString &status)
{
    int count = 0;
    for (const QStringList &row : rows)
        count += row.value(10) == status ? 1 : 0;
    return count;
}

// The "[hh:mm:ss] " prefix of a log or progress line. It separates those lines from bare output
// such as the session path at the end.
const QRegularExpression stamped(QStringLiteral("^\\[\\d{2}:\\d{2}:\\d{2}\\] "));

} // namespace

void TestZelCli::initTestCase()
{
    // QSignalSpy can record a signal argument only if its type is known to the meta-object system,
    // and QProcess::finished carries this one.
    qRegisterMetaType<QProcess::ExitStatus>();
}

// A failed QVERIFY here makes Qt Test skip the test function for this row, so no test runs without
// a folder and a listening server.
void TestZelCli::init()
{
    portable = std::make_unique<CliPortable>();
    QVERIFY(portable->isValid());

    server = std::make_unique<FakeHelioviewerServer>();
    QVERIFY(server->listen());
    // The frames begin five minutes before the requested interval, so its start does not fall on
    // the edge of the available data.
    server->addSourceWithCadence(10, QStringLiteral("AIA 171"), start.addSecs(-300), 36, 40, FakeImageGeometry::aia());
}

void TestZelCli::cleanup()
{
    server.reset();
    portable.reset();
}

// A QVERIFY in a helper returns only from the helper. The calling test goes on after a failure
// here, though it is already marked as failed.
void TestZelCli::writeCache(const QByteArray &bytes)
{
    // The tool creates sys/ itself at start-up, but the cache has to be in place before that.
    QDir(portable->path()).mkpath(QStringLiteral("sys"));
    QFile file(portablePath(QStringLiteral("sys/helioviewer_sources.json")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Returns empty bytes if the test data cannot be opened; sourcesFromCache() has a size check that
// keeps this from passing as an empty catalog.
QByteArray TestZelCli::snapshotBytes() const
{
    QFile file(TestEnvironment::testDataPath(QStringLiteral("helioviewer-catalog.json")));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A missing out/ also gives an empty list, so "no session folder" holds for runs that stopped
// before creating out/ as well.
QStringList TestZelCli::sessionFolders() const
{
    return QDir(portablePath(QStringLiteral("out"))).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
}

// The end deliberately has no trailing Z while the start has one. The expected session name ends
// in 120200, so both forms have to be read as UTC.
QStringList TestZelCli::acquireArguments() const
{
    return { QStringLiteral("acquire"), QStringLiteral("--start"), QStringLiteral("2024-05-01T12:00:00Z"),
        QStringLiteral("--end"), QStringLiteral("2024-05-01T12:02:00"), QStringLiteral("--source"),
        QStringLiteral("AIA 171"), QStringLiteral("--width"), QStringLiteral("256") };
}

void TestZelCli::sourcesFromCache()
{
    writeIni({});
    writeCache(snapshotBytes());

    const CliRun run = runCli({ QStringLiteral("sources") });
    QVERIFY(run.finished);
    QCOMPARE(run.exitStatus, QProcess::NormalExit);
    QCOMPARE(run.exitCode, 0);

    // The expected lines come from the same catalog functions the tool is tested against. The
    // literal AIA 171 line further down pins the format itself, which a mistake shared by both
    // sides would otherwise hide.
    QStringList expected;
    for (const DatasourceInfo &leaf : catalogLeaves(QJsonDocument::fromJson(snapshotBytes()).object()))
        expected << sourceListLine(leaf);
    // Without this bound an unreadable snapshot would compare an empty list with an empty listing.
    QVERIFY(expected.size() > 20);
    QCOMPARE(run.outLines(), expected);
    QVERIFY(run.outLines().contains(QStringLiteral("10\tAIA 171\tSDO/AIA/171")));
    QCOMPARE(server->requestCount(), 0);

    // Start-up prepared the folders and completed sys/zel.ini as the window does.
    for (const QString &folder : { QStringLiteral("bin"), QStringLiteral("sys"), QStringLiteral("out") })
        QVERIFY2(QFileInfo(portablePath(folder)).isDir(), qPrintable(folder));
    // The API address written by the test must survive the completion of the file, while the
    // timing key must be present with its default of 900.
    QSettings ini(portablePath(QStringLiteral("sys/zel.ini")), QSettings::IniFormat);
    QCOMPARE(ini.value(QStringLiteral("timing/suviMaxTimeErrorSeconds")).toInt(), 900);
    QCOMPARE(ini.value(QStringLiteral("network/apiBase")).toString(), server->baseUrl());
}

void TestZelCli::sourcesAsJson()
{
    writeIni({});
    writeCache(snapshotBytes());

    const CliRun run = runCli({ QStringLiteral("sources"), QStringLiteral("--json") });
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 0);
    QJsonParseError error;
    // Parsing comes first so that malformed output is reported as such and not as a long byte
    // difference.
    const QJsonDocument document = QJsonDocument::fromJson(run.out.toUtf8(), &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(run.out.toUtf8(), sourceListJson(catalogLeaves(QJsonDocument::fromJson(snapshotBytes()).object())));
    // One entry written out by hand fixes the key names, the number types and the UTC format
    // independently of sourceListJson().
    QVERIFY(document.array().contains(
        QJsonObject { { QStringLiteral("sourceId"), 10 }, { QStringLiteral("nickname"), QStringLiteral("AIA 171") },
            { QStringLiteral("path"), QStringLiteral("SDO/AIA/171") }, { QStringLiteral("layeringOrder"), 1 },
            { QStringLiteral("start"), QStringLiteral("2010-06-02T00:05:36Z") },
            { QStringLiteral("end"), QStringLiteral("2026-09-06T17:03:09Z") } }));
    QCOMPARE(server->requestCount(), 0);
}

void TestZelCli::sourcesFetched_data()
{
    QTest::addColumn<QByteArray>("cache"); // empty: no cache file
    QTest::addColumn<QStringList>("arguments");
    // A valid cache whose only datasource is absent from the served catalog: if --refresh were
    // ignored, the listing would show id 99.
    const QByteArray small = R"({"Old": {"One": {"sourceId": 99, "nickname": "Old One"}}})";
    QTest::newRow("refresh over a usable cache")
        << small << QStringList { QStringLiteral("sources"), QStringLiteral("--refresh") };
    // From here on --refresh is not given; the tool has to find out for itself that the cache is
    // missing or unusable. The last row is the hardest case, since it is a well-formed JSON object
    // that merely contains no datasource.
    QTest::newRow("no cache") << QByteArray() << QStringList { QStringLiteral("sources") };
    QTest::newRow("corrupt cache") << QByteArray("{\"SDO\": ") << QStringList { QStringLiteral("sources") };
    QTest::newRow("array cache") << QByteArray("[]") << QStringList { QStringLiteral("sources") };
    QTest::newRow("cache holding the service's error object")
        << QByteArray(R"({"error":"Unable to connect to the database.","errno":2})")
        << QStringList { QStringLiteral("sources") };
}

void TestZelCli::sourcesFetched()
{
    QFETCH(QByteArray, cache);
    QFETCH(QStringList, arguments);
    writeIni({});
    // An empty column means that no file is written at all, which is a different case from an
    // empty file.
    if (!cache.isEmpty())
        writeCache(cache);
    // SOHO precedes SDO in the text and LASCO precedes EIT, yet the listing is expected in path
    // order: SDO, SOHO/EIT, SOHO/LASCO. The "note" string is a value that is not a group, and it
    // must be passed over without an error.
    const QByteArray served = R"({"SOHO": {"LASCO": {"C2": {"white-light": {"sourceId": 4, "nickname": "LASCO C2"}}},
        "EIT": {"195": {"sourceId": 1, "nickname": "EIT 195"}}}, "note": "not a group",
        "SDO": {"AIA": {"171": {"sourceId": 10, "nickname": "AIA 171"}}}})";
    server->setCatalog(served);

    const CliRun run = runCli(arguments);
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.outLines(),
        (QStringList { QStringLiteral("10\tAIA 171\tSDO/AIA/171"), QStringLiteral("1\tEIT 195\tSOHO/EIT/195"),
            QStringLiteral("4\tLASCO C2\tSOHO/LASCO/C2/white-light") }));
    QCOMPARE(server->requestCount(QStringLiteral("getDataSources")), 1);
    QVERIFY2(run.err.contains(QLatin1String("Helioviewer datasource catalog updated.")), qPrintable(run.err));

    // The cache now holds the new catalog as indented JSON, as the window writes it.
    QFile file(portablePath(QStringLiteral("sys/helioviewer_sources.json")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // QJsonObject keeps its keys sorted, so the expected bytes are made by parsing and writing the
    // served text again and not from the text itself.
    const QJsonObject servedObject = QJsonDocument::fromJson(served).object();
    QCOMPARE(file.readAll(), QJsonDocument(servedObject).toJson(QJsonDocument::Indented));

    // The next listing comes from that cache, without a request.
    const CliRun again = runCli({ QStringLiteral("sources") });
    QCOMPARE(again.exitCode, 0);
    QCOMPARE(again.outLines(), run.outLines());
    // Still 1: the count covers both runs, so a second fetch would show up here as 2.
    QCOMPARE(server->requestCount(QStringLiteral("getDataSources")), 1);
}

void TestZelCli::sourcesCatalogFailure()
{
    writeIni({});
    // The fault stays set for the acquire run below as well. No cache is written until both runs
    // are over, because a usable cache would keep the tool from asking the server.
    server->setFault(QStringLiteral("getDataSources"), FakeResponse::garbage());

    const CliRun run = runCli({ QStringLiteral("sources") });
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 1);
    // Standard output stays empty on failure, so a script that reads the list never takes an error
    // message for a datasource.
    QVERIFY(run.out.isEmpty());
    QVERIFY2(run.err.contains(QLatin1String("zel-cli: getDataSources failed: ")), qPrintable(run.err));
    QVERIFY(!QFile::exists(portablePath(QStringLiteral("sys/helioviewer_sources.json"))));

    // acquire needs the catalog as well (for nicknames and catalog paths).
    const CliRun acquire = runCli(acquireArguments());
    QCOMPARE(acquire.exitCode, 1);
    QVERIFY(acquire.err.contains(QLatin1String("zel-cli: getDataSources failed: ")));
    QVERIFY(sessionFolders().isEmpty());

    // The service's error object with status 200 is no catalog: the good cache stays as it was.
    writeCache(snapshotBytes());
    server->setFault(QStringLiteral("getDataSources"),
        FakeResponse::json(R"({"error":"Unable to connect to the database.","errno":2})"));
    // The cache is good at this point, so only --refresh makes the tool ask the server and meet
    // the error object.
    const CliRun refresh = runCli({ QStringLiteral("sources"), QStringLiteral("--refresh") });
    QCOMPARE(refresh.exitCode, 1);
    QVERIFY2(refresh.err.contains(QLatin1String("zel-cli: getDataSources failed: Unable to connect to the database.")),
        qPrintable(refresh.err));
    QFile cache(portablePath(QStringLiteral("sys/helioviewer_sources.json")));
    QVERIFY(cache.open(QIODevice::ReadOnly));
    // Compared byte by byte: even rewriting the same catalog in another layout would fail.
    QCOMPARE(cache.readAll(), snapshotBytes());
}

void TestZelCli::acquireCompletes()
{
    writeIni({});
    writeCache(snapshotBytes());

    const CliRun run = runCli(acquireArguments());
    QVERIFY2(run.finished, qPrintable(run.out + run.err));
    QCOMPARE(run.exitStatus, QProcess::NormalExit);
    QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));

    const QString sessionDir = portablePath(QStringLiteral("out/") + sessionName);
    const QStringList lines = run.outLines();
    // The last line is the bare session path without a time stamp, so a script can take it as the
    // result. The loop below requires the stamp on every line before it.
    QCOMPARE(lines.constLast(), QDir::toNativeSeparators(sessionDir));
    for (int i = 0; i < lines.size() - 1; ++i)
        QVERIFY2(lines.at(i).contains(stamped), qPrintable(QStringLiteral("line %1: %2").arg(i).arg(lines.at(i))));
    QVERIFY(!lines
                 .filter(QRegularExpression(QStringLiteral("^\\[[\\d:]{8}\\] Session: ")
                     + QRegularExpression::escape(QDir::toNativeSeparators(sessionDir)) + "$"))
                 .isEmpty());
    QVERIFY(!lines.filter(QRegularExpression(QStringLiteral("^\\[[\\d:]{8}\\] Session completed\\.$"))).isEmpty());

    // Standard error is not a terminal here: plain progress lines, the last one the end state.
    const QStringList progress = run.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts).filter(stamped);
    QVERIFY2(!progress.isEmpty(), qPrintable(run.err));
    // A carriage return would mean that the progress line is redrawn in place, which only makes
    // sense on a terminal.
    QVERIFY(!run.err.contains(QLatin1Char('\r')));
    QVERIFY2(
        progress.constLast().endsWith(QLatin1String("] Completed  4 / 4  (100%)")), qPrintable(progress.constLast()));

    // The session folder as the engine produces it.
    QCOMPARE(sessionFolders(), QStringList { sessionName });
    const QList<QStringList> rows = manifestRows(sessionDir);
    // The interval of two minutes yields three frames; the row count, the accepted count, the PNG
    // files and the video length below all have to agree on that number.
    QCOMPARE(rows.size(), 3);
    QCOMPARE(statusCount(rows, QStringLiteral("OK")), 3);
    const QJsonObject record = sessionRecord(sessionDir);
    // The default of true makes a missing record fail, since the expected value is false.
    QCOMPARE(record.value(QStringLiteral("canceled")).toBool(true), false);
    QCOMPARE(record.value(QStringLiteral("startUtc")).toString(), QStringLiteral("2024-05-01T12:00:00Z"));
    QCOMPARE(record.value(QStringLiteral("imageWidth")).toInt(), 256);
    const QJsonObject source = record.value(QStringLiteral("sources")).toArray().at(0).toObject();
    QCOMPARE(source.value(QStringLiteral("sourceId")).toInt(), 10);
    QCOMPARE(source.value(QStringLiteral("nickname")).toString(), QStringLiteral("AIA 171"));
    QCOMPARE(source.value(QStringLiteral("path")).toString(), QStringLiteral("SDO/AIA/171"));
    QCOMPARE(source.value(QStringLiteral("acceptedFrames")).toInt(), 3);
    const QDir sourceDir(QDir(sessionDir).absoluteFilePath(archiveName));
    for (int i = 0; i < 3; ++i) {
        // Frame numbers start at 0 and are padded to six digits, so the files are frame_000000.png
        // to frame_000002.png.
        const QString name = QStringLiteral("frame_%1.png").arg(i, 6, 10, QLatin1Char('0'));
        // A QImage that could not be loaded has width 0, so this one check covers a missing file,
        // a damaged one and a wrong size.
        QVERIFY2(QImage(sourceDir.absoluteFilePath(name)).width() == 256, qPrintable(name));
        QVERIFY(QFileInfo::exists(sourceDir.absoluteFilePath(QStringLiteral("video_frames/") + name)));
    }

    const QString video = sourceDir.absoluteFilePath(archiveName + QStringLiteral(".mp4"));
    QProcess probe;
    // With -count_frames ffprobe decodes the stream and counts what it reads, so "h264,3" shows
    // that all three frames are really in the video and not just announced in its header.
    probe.start(TestEnvironment::ffprobe(),
        { QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-count_frames"),
            QStringLiteral("-select_streams"), QStringLiteral("v:0"), QStringLiteral("-show_entries"),
            QStringLiteral("stream=codec_name,nb_read_frames"), QStringLiteral("-of"), QStringLiteral("csv=p=0"),
            video });
    QVERIFY(probe.waitForFinished(30000));
    QCOMPARE(QString::fromUtf8(probe.readAllStandardOutput()).trimmed(), QStringLiteral("h264,3"));
}

// --jp2: each frame's original beside its PNG, listed in the manifest's last column, its header the frame's.
void TestZelCli::acquireKeepsJp2Originals()
{
    writeIni({});
    writeCache(snapshotBytes());
    // Leaving out the video keeps the run to the downloads that this test is about.
    const CliRun run = runCli(acquireArguments() << QStringLiteral("--no-video") << QStringLiteral("--jp2"));
    QVERIFY2(run.finished && run.exitCode == 0, qPrintable(run.out + run.err));
    const QString sessionDir = portablePath(QStringLiteral("out/") + sessionName);
    const QList<QStringList> rows = manifestRows(sessionDir);
    QCOMPARE(rows.size(), 3);
    QCOMPARE(server->requestCount(QStringLiteral("getJP2Image")), 3);
    for (int i = 0; i < rows.size(); ++i) {
        const QString jp2 = QStringLiteral("%1/frame_%2.jp2").arg(archiveName).arg(i, 6, 10, QLatin1Char('0'));
        // Joining with the comma undoes the plain split in manifestRows(), and splitCsvFields()
        // then splits with regard to quotes. Only after that are the count of 19 and the last
        // column reliable.
        const QStringList fields = splitCsvFields(rows.at(i).join(QLatin1Char(',')));
        QCOMPARE(fields.size(), 19);
        QCOMPARE(fields.constLast(), jp2);
        // Column 4 is the frame's UTC time, against which the header of the JP2 file is checked.
        // An empty string means that no problem was found.
        const QString problem
            = jp2OriginalProblem(QDir(sessionDir).absoluteFilePath(jp2), parseManifestUtc(fields.at(4)));
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }
    QCOMPARE(sessionRecord(sessionDir).value(QStringLiteral("keepJp2Originals")).toBool(), true);
}

void TestZelCli::refusedStart_data()
{
    // A placeholder is needed for the folder because portable does not exist yet when these rows
    // are built.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("curl"); // empty: the real one
    QTest::addColumn<QString>("message");
    // {portable} stands for the folder each row's zel-cli runs in.
    QTest::newRow("curl missing") << acquireArguments() << QStringLiteral("bin/no-curl-here")
                                  << QStringLiteral(
                                         "./bin/curl was not found. {portable}/bin/no-curl-here: no such file.");
    // Two years at 1 s would not fit in memory: refused with the figure, --yes or not.
    QStringList years = acquireArguments();
    // Replaces the value after --end. From 2024-05-01 to 2026-05-01 are 730 days of 86400 s; with
    // both ends included that makes 63072001 lookups, far above the limit of 2000000.
    years[years.indexOf(QStringLiteral("--end")) + 1] = QStringLiteral("2026-05-01T12:00:00Z");
    QTest::newRow("plan beyond the bound")
        << years + QStringList { QStringLiteral("--cadence"), QStringLiteral("1"), QStringLiteral("--yes") }
        << QString()
        << QStringLiteral("The plan would need up to 63072001 image lookups; one session makes at most 2000000. "
                          "Shorten the interval or raise the cadence.");
}

void TestZelCli::largePlanNeedsYes()
{
    // The missing curl serves as a stop behind the confirmation. The first run must end with 2
    // before curl is looked for, and the second ends with 1 because of it, so neither downloads
    // anything.
    writeIni({ { QStringLiteral("paths/curl"), QStringLiteral("bin/no-curl-here") } });
    writeCache(snapshotBytes());
    // Two days at 1 s: 172801 lookups.
    QStringList days = acquireArguments();
    // Two days of 86400 s plus the frame at the end make 172801 lookups, above the 50000 that need
    // confirmation. The 6 days in the message correspond to about 3 s per lookup.
    days[days.indexOf(QStringLiteral("--end")) + 1] = QStringLiteral("2024-05-03T12:00:00Z");
    days << QStringLiteral("--cadence") << QStringLiteral("1");

    const CliRun asked = runCli(days);
    QVERIFY(asked.finished);
    QCOMPARE(asked.exitCode, 2);
    QCOMPARE(asked.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts).filter(QStringLiteral("zel-cli:")),
        QStringList { QStringLiteral("zel-cli: Large acquisition: 172801 image lookup(s), up to about 23 GB of frames, "
                                     "about 6 d 0 h of acquisition. Plans of more than 50000 lookups need "
                                     "confirmation.") });
    QVERIFY(asked.err.contains(QStringLiteral("Run again with --yes to start it.")));
    // The question must come before anything is created, so that declining leaves no empty session
    // behind.
    QVERIFY(sessionFolders().isEmpty());

    // With --yes the plan goes on to the engine, which here stops at the missing curl.
    const CliRun confirmed = runCli(days + QStringList { QStringLiteral("--yes") });
    QVERIFY(confirmed.finished);
    QCOMPARE(confirmed.exitCode, 1);
    QVERIFY2(confirmed.err.contains(QStringLiteral("zel-cli: ./bin/curl was not found.")), qPrintable(confirmed.err));
    QCOMPARE(server->requestCount(), 0);
}

void TestZelCli::refusedStart()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, curl);
    QFETCH(QString, message);
    writeIni(curl.isEmpty() ? QVariantMap() : QVariantMap { { QStringLiteral("paths/curl"), curl } });
    writeCache(snapshotBytes());

    const CliRun run = runCli(arguments);
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 1);
    // Now the portable folder of this row exists and its path can replace the placeholder.
    message.replace(QStringLiteral("{portable}"), portablePath(QString()));
    // Comparing the filtered list as a whole requires exactly one error line, so a second message
    // would fail as well.
    QCOMPARE(run.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts).filter(QStringLiteral("zel-cli:")),
        QStringList { QStringLiteral("zel-cli: ") + message });
    QVERIFY(sessionFolders().isEmpty());
    QCOMPARE(server->requestCount(), 0);
}

void TestZelCli::argumentErrors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("beforeStartUp"); // refused before the runtime folders are touched

    const QStringList good = acquireArguments();
    // Replaces the value that follows an option. The option has to be present in
    // acquireArguments(): for another one indexOf() gives -1 and the word "acquire" at index 0
    // would be overwritten.
    auto replaced = [&good](const QString &option, const QString &value) {
        QStringList args = good;
        args[args.indexOf(option) + 1] = value;
        return args;
    };
    QTest::newRow("no command") << QStringList() << QStringLiteral("zel-cli: No command given.") << true;
    QTest::newRow("unknown command") << QStringList { QStringLiteral("list") }
                                     << QStringLiteral("zel-cli: Unknown command \"list\".") << true;
    QTest::newRow("unknown option") << good + QStringList { QStringLiteral("--turbo") }
                                    << QStringLiteral("zel-cli: Unknown option 'turbo'.") << true;
    QTest::newRow("sources unknown option") << QStringList { QStringLiteral("sources"), QStringLiteral("--force") }
                                            << QStringLiteral("zel-cli: Unknown option 'force'.") << true;
    QTest::newRow("bad instant") << replaced(QStringLiteral("--start"), QStringLiteral("2024-05-01T25:00:00Z"))
                                 << QStringLiteral("zel-cli: --start needs an ISO 8601 UTC instant such as "
                                                   "2024-05-01T12:00:00Z, not \"2024-05-01T25:00:00Z\".")
                                 << true;
    QTest::newRow("end before start") << replaced(QStringLiteral("--end"), QStringLiteral("2024-05-01T11:59:59Z"))
                                      << QStringLiteral(
                                             "zel-cli: Invalid UTC time interval: the end "
                                             "2024-05-01T11:59:59Z is before the start 2024-05-01T12:00:00Z.")
                                      << true;
    // --cadence and --crf are not in the base arguments, so these rows append the option and its
    // value instead of using replaced().
    QTest::newRow("bad number") << good + QStringList { QStringLiteral("--cadence"), QStringLiteral("ten") }
                                << QStringLiteral(
                                       "zel-cli: --cadence needs a whole number from 1 to 86400, not \"ten\".")
                                << true;
    QTest::newRow("number out of range") << good + QStringList { QStringLiteral("--crf"), QStringLiteral("99") }
                                         << QStringLiteral(
                                                "zel-cli: --crf needs a whole number from 0 to 51, not \"99\".")
                                         << true;
    // The list is split at the comma and AIA 171 is found, so the message names only the unknown
    // part. This needs the catalog, hence the row runs after start-up with a cache in place.
    QTest::newRow("unknown datasource") << replaced(QStringLiteral("--source"), QStringLiteral("AIA 171,Nowhere"))
                                        << QStringLiteral("zel-cli: No datasource with the sourceId or nickname "
                                                          "\"Nowhere\" in the catalog.")
                                        << false;
}

void TestZelCli::argumentErrors()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    QFETCH(bool, beforeStartUp);
    // Rows refused before start-up get no files at all, because the check at the end expects the
    // folder to hold nothing but the executable.
    if (!beforeStartUp) {
        writeIni({});
        writeCache(snapshotBytes());
    }

    const CliRun run = runCli(arguments);
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 2);
    // contains() on the split list compares whole lines, so extra text before or after the message
    // fails.
    QVERIFY2(run.err.split(QLatin1Char('\n')).contains(message), qPrintable(run.err));
    // The reason stays on screen: a pointer to the help, not the help itself.
    QVERIFY2(!run.err.contains(QLatin1String("Usage: zel-cli")), qPrintable(run.err));
    // Two forms of pointer are accepted: to the help of the program or command, or to the sources
    // command.
    QVERIFY(run.err.contains(QLatin1String(" --help\" for the options."))
        || run.err.contains(QLatin1String("zel-cli sources")));
    QCOMPARE(server->requestCount(), 0);
    QVERIFY(sessionFolders().isEmpty());
    if (beforeStartUp) {
        QVERIFY(run.out.isEmpty());
        // Nothing at all was created beside the executable.
        QCOMPARE(QDir(portable->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
            QStringList { QStringLiteral("zel-cli") });
    }
}

// Both signals lead to exit code 130 and a closed session; SIGTERM has no code of its own.
void TestZelCli::signalCancelsSession_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGTERM") << int(SIGTERM);
}

void TestZelCli::signalCancelsSession()
{
    QFETCH(int, signalNumber);
    writeIni({});
    writeCache(snapshotBytes());
    // Two downloads are answered; the third hangs until the tool is interrupted.
    int downloads = 0;
    server->setHandler([&downloads](const FakeRequest &request) -> std::optional<FakeResponse> {
        // The counter goes up only for downloadImage, since && stops at the endpoint test for
        // other requests. std::nullopt leaves the request to the server's normal answer.
        if (request.endpoint == QLatin1String("downloadImage") && ++downloads >= 3)
            return FakeResponse::hold();
        return std::nullopt;
    });

    QProcess process;
    portable->start(&process, acquireArguments());
    // A held connection proves that the third download is under way. Sending the signal on a fixed
    // delay instead could hit the tool before or after that point.
    QTRY_VERIFY_WITH_TIMEOUT(server->heldConnections() >= 1, 60000);
    QVERIFY(process.state() == QProcess::Running);
    // kill() returns 0 once the signal has been sent. The state check before it makes sure that
    // the process id still belongs to the running tool.
    QCOMPARE(::kill(static_cast<pid_t>(process.processId()), signalNumber), 0);
    const CliRun run = CliPortable::finish(&process, 30000);

    QVERIFY2(run.finished, qPrintable(run.out + run.err));
    QCOMPARE(run.exitStatus, QProcess::NormalExit);
    QVERIFY2(run.exitCode == 130, qPrintable(run.out + run.err));
    const QString sessionDir = portablePath(QStringLiteral("out/") + sessionName);
    QCOMPARE(run.outLines().constLast(), QDir::toNativeSeparators(sessionDir));
    QVERIFY(!run.outLines().filter(QRegularExpression(QStringLiteral("\\] Session canceled\\.$"))).isEmpty());

    // The manifest is closed with the finished requests; the aborted download is recorded as failed.
    const QList<QStringList> rows = manifestRows(sessionDir);
    // Two finished frames and the interrupted one make three rows: the aborted request is kept in
    // the manifest instead of being dropped.
    QCOMPARE(statusCount(rows, QStringLiteral("OK")), 2);
    QCOMPARE(rows.size(), 3);
    QCOMPARE(rows.at(2).value(10), QStringLiteral("DOWNLOAD_ERROR"));
    const QJsonObject record = sessionRecord(sessionDir);
    // Here the default is false and true is expected, so a record without the key fails.
    QCOMPARE(record.value(QStringLiteral("canceled")).toBool(false), true);
    QCOMPARE(record.value(QStringLiteral("sources"))
                 .toArray()
                 .at(0)
                 .toObject()
                 .value(QStringLiteral("acceptedFrames"))
                 .toInt(),
        2);
    // Canceled before the video phase: no video.
    QVERIFY(!QFileInfo::exists(
        QDir(sessionDir).absoluteFilePath(archiveName + QLatin1Char('/') + archiveName + QStringLiteral(".mp4"))));
}

void TestZelCli::failingDownloadExits3()
{
    writeIni({});
    writeCache(snapshotBytes());
    // The second frame's download fails every time curl asks (it retries twice itself).
    int downloads = 0;
    server->setHandler([&downloads](const FakeRequest &request) -> std::optional<FakeResponse> {
        if (request.endpoint != QLatin1String("downloadImage"))
            return std::nullopt;
        ++downloads;
        // Request 1 is the first frame. Requests 2, 3 and 4 are the second frame's first try and
        // its two retries, and request 5 is the third frame, which succeeds. Another retry count
        // needs another upper limit, or the failures would reach into the next frame or let this
        // one through.
        if (downloads >= 2 && downloads <= 4)
            return FakeResponse::runtimeError(
                QStringLiteral("No image found with id %1.").arg(request.item(QStringLiteral("id"))), 24);
        return std::nullopt;
    });

    const CliRun run = runCli(acquireArguments() + QStringList { QStringLiteral("--no-video") });
    QVERIFY2(run.finished, qPrintable(run.out + run.err));
    // One failed frame does not stop the session: it logs "Session completed.", its record is not
    // canceled and the other two frames are accepted. Only the exit code and the ERROR line tell a
    // script that something is missing.
    QVERIFY2(run.exitCode == 3, qPrintable(run.out + run.err));
    const QString sessionDir = portablePath(QStringLiteral("out/") + sessionName);
    QCOMPARE(run.outLines().constLast(), QDir::toNativeSeparators(sessionDir));
    QVERIFY(!run.outLines()
                 .filter(QRegularExpression(QStringLiteral("\\] ERROR AIA 171 \\[downloadImage\\]: ")))
                 .isEmpty());
    QVERIFY(!run.outLines().filter(QRegularExpression(QStringLiteral("\\] Session completed\\.$"))).isEmpty());

    const QList<QStringList> rows = manifestRows(sessionDir);
    QCOMPARE(rows.size(), 3);
    QCOMPARE(statusCount(rows, QStringLiteral("OK")), 2);
    QCOMPARE(rows.at(1).value(10), QStringLiteral("DOWNLOAD_ERROR"));
    QCOMPARE(sessionRecord(sessionDir).value(QStringLiteral("canceled")).toBool(true), false);
}

void TestZelCli::fullSettingsDiskExits3()
{
    // sys/ lies on a full disk and sys/zel.ini lacks a key: the completion fails, the user's file
    // stays byte for byte, and the session that runs on the defaults does not end with exit 0.
    SmallFileSystem disk(portablePath(QStringLiteral("sys")), 256);
    QString why;
    // Where the file system cannot be mounted the test is skipped with the reason, not failed.
    if (!disk.mount(&why))
        QSKIP(qPrintable(why));
    writeIni({});
    writeCache(snapshotBytes());
    const QString iniPath = portablePath(QStringLiteral("sys/zel.ini"));
    QByteArray ini;
    {
        QFile file(iniPath);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Copies every line but the one with the key. split() gives an empty last piece after the
        // final newline, and the loop adds a newline to it as well: "a\nb\n" would become
        // "a\nb\n\n", so one character is taken off after the loop.
        for (const QByteArray &line : file.readAll().split('\n')) {
            if (!line.startsWith("suviMaxTimeErrorSeconds"))
                ini += line + '\n';
        }
    }
    ini.chop(1);
    {
        // The block closes the file before the disk is filled; bytes still in the write buffer
        // would otherwise find no room.
        QFile file(iniPath);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(ini), qint64(ini.size()));
    }
    // Has to come after both the ini file and the cache are stored, and before the tool runs, so
    // that only the tool's own write meets the full disk.
    QVERIFY(disk.fill());

    const CliRun run = runCli(acquireArguments() + QStringList { QStringLiteral("--no-video") });
    QVERIFY2(run.finished, qPrintable(run.out + run.err));
    // The session itself completes, as out/ lies outside the full disk; the 3 comes from the
    // settings that could not be saved.
    QVERIFY2(run.exitCode == 3, qPrintable(run.out + run.err));
    QVERIFY2(run.err.contains(QStringLiteral("zel-cli: ERROR: cannot add the missing default settings to %1 (No space "
                                             "left on device); the file was left unchanged.")
                                  .arg(QDir::toNativeSeparators(iniPath))),
        qPrintable(run.err));
    QVERIFY(!run.outLines().filter(QRegularExpression(QStringLiteral("\\] Session completed\\.$"))).isEmpty());
    QFile file(iniPath);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), ini);
}

void TestZelCli::signalDuringCatalogFetch()
{
    writeIni({});
    // No cache exists, so the tool has to fetch the catalog and then waits for an answer that
    // never comes.
    server->setNeverAnswer(QStringLiteral("getDataSources"));

    QProcess process;
    portable->start(&process, { QStringLiteral("sources") });
    QTRY_VERIFY_WITH_TIMEOUT(server->heldConnections() >= 1, 30000);
    QCOMPARE(::kill(static_cast<pid_t>(process.processId()), SIGINT), 0);
    const CliRun run = CliPortable::finish(&process, 30000);

    QVERIFY(run.finished);
    QCOMPARE(run.exitStatus, QProcess::NormalExit);
    QCOMPARE(run.exitCode, 130);
    QVERIFY(run.out.isEmpty());
    // An interrupted fetch must not leave a cache file, or a later run could take it for a
    // catalog.
    QVERIFY(!QFile::exists(portablePath(QStringLiteral("sys/helioviewer_sources.json"))));
}

// The rows cover the long and the short option, for the program as a whole and for single
// commands.
void TestZelCli::helpPerCommand_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("firstLine");
    QTest::newRow("program") << QStringList { QStringLiteral("--help") }
                             << QStringLiteral("Usage: zel-cli <command> [options]");
    QTest::newRow("sources") << QStringList { QStringLiteral("sources"), QStringLiteral("--help") }
                             << QStringLiteral("Usage: zel-cli sources [--refresh] [--json]");
    QTest::newRow("acquire") << QStringList { QStringLiteral("acquire"), QStringLiteral("-h") }
                             << QStringLiteral(
                                    "Usage: zel-cli acquire --start UTC --end UTC --source ID[,ID...] [options]");
    QTest::newRow("roi") << QStringList { QStringLiteral("roi"), QStringLiteral("--help") }
                         << QStringLiteral("Usage: zel-cli roi SESSION [--all-sources] [--source ID] "
                                           "[--roi \"NAME:x,y,w,h[:rotation][:track[=LAW]]\"]...");
}

void TestZelCli::helpPerCommand()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, firstLine);
    // Neither an ini file nor a cache is written first: help has to work in a folder that holds
    // only the executable and must leave it that way.
    const CliRun run = runCli(arguments);
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.outLines().value(0), firstLine);
    // Help that was asked for is regular output and goes to standard output, unlike the pointer
    // printed after a mistake.
    QVERIFY(run.err.isEmpty());
    QCOMPARE(QDir(portable->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
        QStringList { QStringLiteral("zel-cli") });
}

// Creates a QCoreApplication without a GUI; its event loop is what QProcess and
// QTRY_VERIFY_WITH_TIMEOUT rely on. The macro needs only the class declaration, so test functions
// may still follow it.
QTEST_GUILESS_MAIN(TestZelCli)
void TestZelCli::typos_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("errLines"); // all of standard error
    QTest::addColumn<int>("exitCode");
    const QStringList good = acquireArguments();
    // One wrong letter brings a suggestion. The 60 after the unknown option is left as a stray
    // word, and no second message about it may appear.
    QTest::newRow("one slip") << good + QStringList { QStringLiteral("--cadense"), QStringLiteral("60") }
                              << QStringList { QStringLiteral("zel-cli: Unknown option 'cadense'."),
                                     QStringLiteral("zel-cli: did you mean --cadence?"),
                                     QStringLiteral("Run \"zel-cli acquire --help\" for the options.") }
                              << 2;
    // A missing hyphen is close enough for a suggestion too. "S" names no session here, so the
    // option has to be refused before the session is looked for.
    QTest::newRow("roi option") << QStringList { QStringLiteral("roi"), QStringLiteral("S"),
        QStringLiteral("--gifwidth"), QStringLiteral("600") }
                                << QStringList { QStringLiteral("zel-cli: Unknown option 'gifwidth'."),
                                       QStringLiteral("zel-cli: did you mean --gif-width?"),
                                       QStringLiteral("Run \"zel-cli roi --help\" for the options.") }
                                << 2;
    // Without a similar option the suggestion line is left out entirely, and the pointer to the
    // help follows at once.
    QTest::newRow("nothing close") << good + QStringList { QStringLiteral("--turbo") }
                                   << QStringList { QStringLiteral("zel-cli: Unknown option 'turbo'."),
                                          QStringLiteral("Run \"zel-cli acquire --help\" for the options.") }
                                   << 2;
    // A misspelled command gets no suggestion even though "acquire" is one letter away, and the
    // pointer leads to the general help because no command was recognized.
    QTest::newRow("unknown command") << QStringList { QStringLiteral("aquire") }
                                     << QStringList { QStringLiteral("zel-cli: Unknown command \"aquire\"."),
                                            QStringLiteral("Run \"zel-cli --help\" for the options.") }
                                     << 2;
}

void TestZelCli::typos()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, errLines);
    QFETCH(int, exitCode);
    const CliRun run = runCli(arguments);
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, exitCode);
    // Compares all lines in order, so an additional warning on standard error fails just like a
    // missing suggestion.
    QCOMPARE(run.errLines(), errLines);
    QVERIFY(run.out.isEmpty());
}

#include "tst_zelcli.moc"
