#pragma once

#include "acquisition/AcquisitionSettings.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>

class AcquisitionController;
class FakeHelioviewerServer;

// Everything an engine reports during a session, in arrival order.
class EngineRecorder : public QObject {
    Q_OBJECT

public:
    struct Timing {
        int sourceId;
        int uniqueFrames;
        int median;
        int min;
        int max;
    };
    struct Preview {
        QString sourceName;
        QString imageFile;
        QDateTime requestedUtc;
        QDateTime actualUtc;
        qlonglong delta;
    };

    explicit EngineRecorder(AcquisitionController *engine);

    bool waitFinished(int timeoutMs);
    int linesStartingWith(const QString &prefix) const;
    int indexOf(const QString &line) const;
    QString manifestFile() const; // manifest.csv of the recorded session
    QString sessionJsonFile() const; // session.json of the recorded session

    QStringList logs;
    QStringList states;
    QList<QPair<int, int>> progress;
    QVector<Timing> timings;
    QVector<Preview> previews;
    // Every signal by name, to check the order of different kinds of reports.
    QStringList events;
    int finishedCount = 0;
    bool canceled = false;
    QString sessionDirectory;
};

namespace EngineTest {

// A fresh sys/zel.ini beside the test: the portable curl and ffmpeg, the fake server as API base.
void configure(const FakeHelioviewerServer &server, const QVariantMap &extra = {});

const QDateTime &sessionStart(); // 2024-01-01T00:00:00Z
QDateTime at(int secondsAfterStart);

SelectedSource source(int sourceId, const QString &nickname, const QString &path);
AcquisitionSettings settingsFor(const QList<SelectedSource> &sources, int durationSeconds, int cadenceSeconds);

// The manifest as rows of fields (header first), quotes removed.
QList<QStringList> readCsv(const QString &filePath);
// The Status and RequestIndex fields of the recorded session's manifest rows, in file order.
QStringList statuses(const EngineRecorder &recorder);
QStringList requestIndices(const EngineRecorder &recorder);
QStringList rawLines(const QString &filePath);
QJsonObject readJson(const QString &filePath);
QJsonObject sourceRecord(const QJsonObject &session, int sourceId);
QString outputRoot();
QStringList sessionFolders(); // names of the folders under the output root, sorted

} // namespace EngineTest
