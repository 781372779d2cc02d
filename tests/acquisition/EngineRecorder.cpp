/*
 * Records the signals of an acquisition engine into plain lists and gives tests the helpers to set
 * up a session and read back its files. A test configures the settings, builds an engine and a
 * recorder, starts the engine with settingsFor() and calls waitFinished(), which runs the event
 * loop until the finished signal has arrived. The recorder learns the session folder from that
 * signal, so manifestFile() and sessionJsonFile() point to the right place just after it. The file
 * readers return empty results for a file that cannot be opened.
 */
#include "acquisition/EngineRecorder.h"

#include "acquisition/AcquisitionController.h"
#include "app/RuntimeSettings.h"
#include "support/FakeHelioviewerServer.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

// The engine becomes the parent. A recorder on the stack has to be declared after its engine: it
// is then destroyed first and leaves the engine's child list, where the engine would otherwise
// delete it a second time. Being connected first, its slots also run before those a test connects
// later.
EngineRecorder::EngineRecorder(AcquisitionController *engine)
    : QObject(engine)
{
    connect(engine, &AcquisitionController::logMessage, this, [this](const QString &text) {
        logs << text;
        events << QStringLiteral("log");
    });
    connect(engine, &AcquisitionController::stateChanged, this, [this](const QString &text) {
        states << text;
        events << QStringLiteral("state");
    });
    connect(engine, &AcquisitionController::progressChanged, this, [this](int value, int maximum) {
        progress << qMakePair(value, maximum);
        events << QStringLiteral("progress");
    });
    connect(engine, &AcquisitionController::sourceTimingAnalyzed, this,
        [this](int sourceId, int unique, int median, int min, int max) {
            timings.append({ sourceId, unique, median, min, max });
            events << QStringLiteral("timing");
        });
    connect(engine, &AcquisitionController::previewReady, this,
        [this](const QString &name, const QString &file, const QDateTime &requested, const QDateTime &actual,
            qlonglong delta) {
            previews.append({ name, file, requested, actual, delta });
            events << QStringLiteral("preview");
        });
    connect(engine, &AcquisitionController::finished, this, [this](bool wasCanceled, const QString &directory) {
        ++finishedCount;
        canceled = wasCanceled;
        sessionDirectory = directory;
        events << QStringLiteral("finished");
    });
}

// Polls with qWait(), which keeps the event loop running; a plain sleep would stop the signals the
// session depends on. The count is not reset, so a recorder is meant for one session: after a
// first finish this returns true at once.
bool EngineRecorder::waitFinished(int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (finishedCount == 0 && timer.elapsed() < timeoutMs)
        QTest::qWait(5);
    return finishedCount > 0;
}

int EngineRecorder::linesStartingWith(const QString &prefix) const
{
    int count = 0;
    for (const QString &line : logs) {
        if (line.startsWith(prefix))
            ++count;
    }
    return count;
}

// Compares the whole line, not a prefix, and gives -1 when it is absent.
int EngineRecorder::indexOf(const QString &line) const
{
    return logs.indexOf(line);
}

QString EngineRecorder::manifestFile() const
{
    return QDir(sessionDirectory).absoluteFilePath(QStringLiteral("manifest.csv"));
}

QString EngineRecorder::sessionJsonFile() const
{
    return QDir(sessionDirectory).absoluteFilePath(QStringLiteral("session.json"));
}

namespace EngineTest {

void configure(const FakeHelioviewerServer &server, const QVariantMap &extra)
{
    QVariantMap values { { QStringLiteral("paths/curl"), TestEnvironment::portableCurl() },
        { QStringLiteral("paths/ffmpeg"), TestEnvironment::portableFfmpeg() },
        { QStringLiteral("network/apiBase"), server.baseUrl() }, { QStringLiteral("network/connectTimeoutSeconds"), 5 },
        { QStringLiteral("network/maxTransferSeconds"), 60 } };
    // The extra values go in last, so a test can replace a default such as the curl path as well
    // as add a key.
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        values.insert(it.key(), it.value());
    TestEnvironment::resetSettings(values);
}

const QDateTime &sessionStart()
{
    // A fixed instant in UTC keeps folder names, request dates and manifest rows the same on any
    // day and in any time zone.
    static const QDateTime start(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC);
    return start;
}

QDateTime at(int secondsAfterStart)
{
    return sessionStart().addSecs(secondsAfterStart);
}

SelectedSource source(int sourceId, const QString &nickname, const QString &path)
{
    SelectedSource s;
    s.sourceId = sourceId;
    s.nickname = nickname;
    s.path = path;
    return s;
}

// Both ends of the interval count as instants: 600 s at a cadence of 60 s means 11 lookups for a
// source, and a duration of 0 means one. Videos are off, so a session made from these settings
// needs no ffmpeg.
AcquisitionSettings settingsFor(const QList<SelectedSource> &sources, int durationSeconds, int cadenceSeconds)
{
    AcquisitionSettings settings;
    settings.startUtc = sessionStart();
    settings.endUtc = sessionStart().addSecs(durationSeconds);
    settings.cadenceSeconds = cadenceSeconds;
    settings.imageWidth = 256;
    settings.createVideos = false;
    settings.sources = sources;
    return settings;
}

QStringList rawLines(const QString &filePath)
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    // The newline that ends the last line leaves an empty piece after the split. It is dropped
    // below, so the size of the list is the number of lines.
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Reads line by line, so a quoted field must not contain a line break. The text 10,"AIA ""hot""
// 171" gives the two fields 10 and AIA "hot" 171.
QList<QStringList> readCsv(const QString &filePath)
{
    QList<QStringList> rows;
    for (const QString &line : rawLines(filePath)) {
        QStringList fields;
        QString field;
        bool quoted = false;
        for (int i = 0; i < line.size(); ++i) {
            const QChar c = line.at(i);
            if (quoted) {
                // The doubled quote has to be tested before the single one, or the first of the
                // pair would end the field. The extra step of i skips the second quote.
                if (c == QLatin1Char('"') && i + 1 < line.size() && line.at(i + 1) == QLatin1Char('"')) {
                    field += c;
                    ++i;
                } else if (c == QLatin1Char('"')) {
                    quoted = false;
                } else {
                    field += c;
                }
            } else if (c == QLatin1Char('"')) {
                quoted = true;
            } else if (c == QLatin1Char(',')) {
                fields << field;
                field.clear();
            } else {
                field += c;
            }
        }
        // No comma follows the last field, so it is added here; an empty line becomes a row with
        // one empty field.
        fields << field;
        rows << fields;
    }
    return rows;
}

namespace {

QStringList manifestColumn(const EngineRecorder &recorder, int column)
{
    QStringList list;
    const QList<QStringList> rows = readCsv(recorder.manifestFile());
    // Starts at 1 to skip the header. A row that is too short yields an empty text through
    // value(), and a missing file yields an empty list.
    for (int i = 1; i < rows.size(); ++i)
        list << rows.at(i).value(column);
    return list;
}

} // namespace

QStringList statuses(const EngineRecorder &recorder)
{
    // Columns count from 0: Status is the eleventh name in the header and RequestIndex the third.
    return manifestColumn(recorder, 10);
}

QStringList requestIndices(const EngineRecorder &recorder)
{
    return manifestColumn(recorder, 2);
}

QJsonObject readJson(const QString &filePath)
{
    // A file that is missing or does not parse gives an empty object, whose values read as 0,
    // false or empty text.
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

QJsonObject sourceRecord(const QJsonObject &session, int sourceId)
{
    const QJsonArray sources = session.value(QStringLiteral("sources")).toArray();
    for (const QJsonValue &value : sources) {
        if (value.toObject().value(QStringLiteral("sourceId")).toInt() == sourceId)
            return value.toObject();
    }
    return {};
}

QString outputRoot()
{
    return outputPath();
}

QStringList sessionFolders()
{
    QStringList names = QDir(outputRoot()).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    return names;
}

} // namespace EngineTest
