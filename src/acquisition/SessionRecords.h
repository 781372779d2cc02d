#pragma once

#include "acquisition/ManifestStatus.h"
#include "acquisition/SelectedSource.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVector>

struct AcquisitionSettings;

// The text forms of manifest.csv rows and the content of session.json.

// "yyyy-MM-ddTHH:mm:ssZ" in UTC; empty for an invalid instant.
QString utcText(const QDateTime &instant);

// Inner double quotes doubled, the whole enclosed in double quotes.
QString csvQuote(const QString &text);

// "+12", "+0", "-7".
QString signedDeltaText(qlonglong seconds);

// The manifest header line without its line end.
QString manifestHeader();

// One metadata member as a manifest column: numbers with 15 significant digits,
// strings unchanged, anything else (or a missing member) empty.
QString metadataColumnText(const QJsonObject &metadata, const QString &key);

struct ManifestRow {
    int sourceId = -1;
    QString nickname;
    int requestIndex = -1;
    QDateTime requestedUtc;
    QDateTime actualUtc; // invalid when the lookup gave none
    qlonglong deltaSeconds = 0;
    int toleranceSeconds = 0;
    qlonglong imageId = -1;
    QString file;
    QString videoFrame;
    ManifestStatus status = ManifestStatus::None;
    QString unknownStatus; // the word read for a status this program does not know
    QJsonObject metadata;
    QString jp2File; // the kept JPEG 2000 original; empty when none was kept (or the manifest is older)
};

// The 19 comma-separated columns of one row, without its line end.
QString manifestRowText(const ManifestRow &row);

// What session.json says about one datasource.
struct SourceRecord {
    SelectedSource source;
    QString archiveName;
    QString timingProfile;
    int toleranceSeconds = 0;
    int acceptedFrames = 0;
    int timestampedVideoFrames = 0;
    int duplicateRequests = 0;
    int rejectedTimeRequests = 0;
    QString preflightMode; // "direct-dense-source", "quick-probe" or "fallback"
    int preflightUniqueFrames = 0;
    int medianSeconds = 0;
    int minSeconds = 0;
    int maxSeconds = 0;
    QJsonObject extraMembers; // added after the members above; never replaces one of them
};

// The values session.json takes from the settings file, read when it is written.
struct SessionRecordContext {
    QString apiBase;
    int preflightParallelRequests = 0;
    int preflightProbeSeconds = 0;
    QDateTime completedUtc;
    QJsonObject extraMembers; // top-level members added after the others; never replaces one
};

QJsonObject sessionRecordObject(const AcquisitionSettings &settings, const QVector<SourceRecord> &sources,
    bool canceled, const SessionRecordContext &context);

// The record to write in place of previous: fresh, plus every member of previous that fresh lacks and
// the writer does not own (owned: the members it leaves out on purpose, such as settings no longer in use).
QJsonObject keepingOtherMembers(const QJsonObject &fresh, const QJsonObject &previous, const QStringList &owned);
// The members sessionRecordObject writes only for some settings.
QStringList conditionalSessionRecordMembers();

// Writes the object as indented JSON through QSaveFile; false with the reason when it could not
// be written, the previous file then left as it was.
bool writeJsonFile(const QString &filePath, const QJsonObject &object, QString *error = nullptr);

// The JSON object in the file; an empty object when it does not open or holds no object.
QJsonObject readJsonObjectFile(const QString &filePath);
