/*
 * Turns the rows and settings of a session into the text of manifest.csv and the JSON object of
 * session.json, and writes and reads JSON object files. The text helpers feed manifestRowText,
 * whose columns must match manifestHeader one for one. sessionRecordObject builds a fresh record
 * from values handed in, and keepingOtherMembers can then carry over members of an earlier record,
 * such as one read by readJsonObjectFile, before writeJsonFile stores the result. The functions
 * share no state, so the order of calls is up to the caller.
 */
#include "acquisition/SessionRecords.h"

#include "acquisition/AcquisitionSettings.h"
#include "annotation/SolarScale.h"
#include "app/SafeWrite.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QStringList>

// Converts to UTC before formatting because the Z in the pattern is literal text, not a computed
// zone: 14:00 at UTC+2 becomes 12:00:00Z. Fractions of a second are dropped.
QString utcText(const QDateTime &instant)
{
    if (!instant.isValid())
        return QString();
    return instant.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

QString csvQuote(const QString &text)
{
    QString quoted = text;
    // Doubling has to come before the enclosing quotes are added, or those would be doubled too.
    // The text a"b becomes "a""b", and an empty text becomes a pair of quotes.
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString signedDeltaText(qlonglong seconds)
{
    // Zero takes the plus sign here; a negative number already brings its own minus.
    if (seconds >= 0)
        return QLatin1Char('+') + QString::number(seconds);
    return QString::number(seconds);
}

// Column order is a contract with manifestRowText: a column added here needs its value at the same
// position there.
QString manifestHeader()
{
    return QStringLiteral("SourceId,Source,RequestIndex,RequestedUTC,ActualUTC,DeltaSeconds,ToleranceSeconds,"
                          "ImageId,File,VideoFrame,Status,Scale,ScaleCorrection,SourceWidth,SourceHeight,"
                          "RSun,RefPixelX,RefPixelY,Jp2File");
}

QString metadataColumnText(const QJsonObject &metadata, const QString &key)
{
    const QJsonValue value = metadata.value(key);
    // Fifteen digits keep decimal fractions readable: 0.1 stays 0.1, where 17 digits would give
    // 0.10000000000000001. A whole number such as 4096 gets no decimal point.
    if (value.isDouble())
        return QString::number(value.toDouble(), 'g', 15);
    if (value.isString())
        return value.toString();
    return QString();
}

QString manifestRowText(const ManifestRow &row)
{
    // Without an actual instant the delta column stays empty, so a lookup that gave no image time
    // cannot be mistaken for an exact hit with delta 0.
    const bool hasActual = row.actualUtc.isValid();
    QStringList columns;
    columns.reserve(19);
    // Free text and instants are quoted, numbers and the status are not. Image ids below 1,
    // including the default -1, leave their column empty. A status of Unknown writes back the word
    // that was read, so rewriting a row does not lose it. The delta is a plain number here,
    // without the plus sign of signedDeltaText.
    columns << QString::number(row.sourceId) << csvQuote(row.nickname) << QString::number(row.requestIndex)
            << csvQuote(utcText(row.requestedUtc)) << csvQuote(utcText(row.actualUtc))
            << (hasActual ? QString::number(row.deltaSeconds) : QString()) << QString::number(row.toleranceSeconds)
            << (row.imageId >= 1 ? QString::number(row.imageId) : QString()) << csvQuote(row.file)
            << csvQuote(row.videoFrame)
            << (row.status == ManifestStatus::Unknown ? row.unknownStatus : manifestStatusText(row.status));
    // Same order as the header's columns from Scale to RefPixelY. A missing key still adds an
    // empty column, which keeps the row at 19.
    for (const char *key : { "scale", "scaleCorrection", "width", "height", "rsun", "refPixelX", "refPixelY" })
        columns << metadataColumnText(row.metadata, QLatin1String(key));
    // Added last, so that readers that count columns find the others where they were.
    columns << csvQuote(row.jp2File);
    return columns.join(QLatin1Char(','));
}

namespace {

// Later additions to the record only add members: readers of the first format keep working.
void insertMissing(QJsonObject *object, const QJsonObject &members)
{
    for (auto it = members.constBegin(); it != members.constEnd(); ++it) {
        // QJsonObject::insert replaces an existing value, so this check is what lets the computed
        // members win over the added ones.
        if (!object->contains(it.key()))
            object->insert(it.key(), it.value());
    }
}

} // namespace

QJsonObject sessionRecordObject(const AcquisitionSettings &settings, const QVector<SourceRecord> &sources,
    bool canceled, const SessionRecordContext &context)
{
    QJsonObject record;
    record.insert(QStringLiteral("application"), QStringLiteral("Zel"));
    record.insert(QStringLiteral("formatVersion"), 1);
    record.insert(QStringLiteral("apiBase"), context.apiBase);
    record.insert(QStringLiteral("startUtc"), utcText(settings.startUtc));
    record.insert(QStringLiteral("endUtc"), utcText(settings.endUtc));
    record.insert(QStringLiteral("cadenceSeconds"), settings.cadenceSeconds);
    record.insert(QStringLiteral("maxTimeErrorSeconds"), settings.maxTimeErrorSeconds);
    record.insert(QStringLiteral("useSourceTimingProfiles"), settings.useSourceTimingProfiles);
    record.insert(QStringLiteral("imageWidth"), settings.imageWidth);
    record.insert(QStringLiteral("videoFps"), settings.videoFps);
    record.insert(QStringLiteral("videoCrf"), settings.videoCrf);
    record.insert(QStringLiteral("keepFrames"), settings.keepFrames);
    record.insert(QStringLiteral("createVideos"), settings.createVideos);
    record.insert(QStringLiteral("timestampOverlay"), settings.timestampOverlay);
    record.insert(QStringLiteral("sourceOverlay"), settings.sourceOverlay);
    record.insert(QStringLiteral("sourceOverlayPosition"), QStringLiteral("bottom-right"));
    record.insert(QStringLiteral("scaleOverlay"), settings.scaleOverlay);
    record.insert(QStringLiteral("scaleOverlayPosition"), QStringLiteral("top-right"));
    record.insert(QStringLiteral("scaleBasis"), scaleBasisText());
    record.insert(QStringLiteral("preflightParallelRequests"), context.preflightParallelRequests);
    record.insert(QStringLiteral("timestampTimeBasis"), QStringLiteral("Helioviewer actual UTC"));
    record.insert(QStringLiteral("timestampedVideoFramesDirectory"), QStringLiteral("video_frames"));
    record.insert(QStringLiteral("canceled"), canceled);
    record.insert(QStringLiteral("completedUtc"), utcText(context.completedUtc));
    record.insert(QStringLiteral("videoFormat"), videoFormatKey(settings.videoFormat));
    if (settings.videoFormat == VideoFormat::Gif)
        record.insert(QStringLiteral("gifMaxWidth"), clampGifMaxWidth(settings.gifMaxWidth));
    record.insert(QStringLiteral("differenceVideo"), differenceModeKey(settings.differenceVideo));
    if (settings.markEvents)
        record.insert(QStringLiteral("events"), settings.eventRecord.briefJson());
    // The step and the lag describe only a running difference. With a step of 2 and a lag of 0,
    // differenceStep is written and differenceLagSeconds is left out.
    if (settings.differenceVideo == DifferenceMode::Running)
        record.insert(QStringLiteral("differenceStep"), settings.differenceStep);
    if (settings.differenceVideo == DifferenceMode::Running && settings.differenceLagSeconds > 0)
        record.insert(QStringLiteral("differenceLagSeconds"), settings.differenceLagSeconds);
    // Only when asked for: records of sessions without originals stay as they were.
    if (settings.keepJp2)
        record.insert(QStringLiteral("keepJp2Originals"), true);
    record.insert(QStringLiteral("rotationLaw"), rotationLawKey(settings.rotationLaw));

    QJsonArray sourceArray;
    for (const SourceRecord &s : sources) {
        QJsonObject item;
        item.insert(QStringLiteral("sourceId"), s.source.sourceId);
        item.insert(QStringLiteral("nickname"), s.source.nickname);
        item.insert(QStringLiteral("path"), s.source.path);
        item.insert(QStringLiteral("archiveName"), s.archiveName);
        item.insert(QStringLiteral("videoFile"), QString(s.archiveName + videoFileExtension(settings.videoFormat)));
        if (settings.differenceVideo != DifferenceMode::None) {
            item.insert(QStringLiteral("differenceVideoFile"),
                QString(s.archiveName + differenceFileSuffix(settings.differenceVideo)
                    + videoFileExtension(settings.videoFormat)));
        }
        item.insert(QStringLiteral("timingProfile"), s.timingProfile);
        // The tolerance of this datasource; the top-level member of the same name holds the
        // session-wide setting, and the two can differ.
        item.insert(QStringLiteral("maxTimeErrorSeconds"), s.toleranceSeconds);
        item.insert(QStringLiteral("acceptedFrames"), s.acceptedFrames);
        item.insert(QStringLiteral("timestampedVideoFrames"), s.timestampedVideoFrames);
        item.insert(QStringLiteral("duplicateRequests"), s.duplicateRequests);
        item.insert(QStringLiteral("rejectedTimeRequests"), s.rejectedTimeRequests);
        item.insert(QStringLiteral("preflightMode"), s.preflightMode);
        // Derived from the mode text, so it is true for "quick-probe" alone; "direct-dense-source"
        // and "fallback" both give false.
        item.insert(QStringLiteral("preflightUsed"), s.preflightMode == QLatin1String("quick-probe"));
        item.insert(QStringLiteral("preflightProbeSeconds"), context.preflightProbeSeconds);
        item.insert(QStringLiteral("preflightUniqueFrames"), s.preflightUniqueFrames);
        item.insert(QStringLiteral("effectiveCadenceMedianSeconds"), s.medianSeconds);
        item.insert(QStringLiteral("effectiveCadenceMinSeconds"), s.minSeconds);
        item.insert(QStringLiteral("effectiveCadenceMaxSeconds"), s.maxSeconds);
        insertMissing(&item, s.extraMembers);
        sourceArray.append(item);
    }
    record.insert(QStringLiteral("sources"), sourceArray);
    // Has to follow all the inserts above: run earlier, an added member would be overwritten by a
    // computed one of the same name.
    insertMissing(&record, context.extraMembers);
    return record;
}

// Works on top-level members only: when fresh has a "sources" array, it is taken whole and nothing
// inside the previous one is merged. If previous holds gifMaxWidth and note, fresh has neither and
// owned lists gifMaxWidth, the result gains note but not gifMaxWidth.
QJsonObject keepingOtherMembers(const QJsonObject &fresh, const QJsonObject &previous, const QStringList &owned)
{
    QJsonObject record = fresh;
    for (auto it = previous.constBegin(); it != previous.constEnd(); ++it) {
        if (!record.contains(it.key()) && !owned.contains(it.key()))
            record.insert(it.key(), it.value());
    }
    return record;
}

// Given as owned to keepingOtherMembers, these names keep stale settings out of a rewritten
// record. Without differenceLagSeconds in the list, an earlier lag of 60 would survive a rewrite
// with lag 0.
QStringList conditionalSessionRecordMembers()
{
    return { QStringLiteral("gifMaxWidth"), QStringLiteral("differenceStep"), QStringLiteral("differenceLagSeconds"),
        QStringLiteral("keepJp2Originals") };
}

bool writeJsonFile(const QString &filePath, const QJsonObject &object, QString *error)
{
    return writeFileAtomically(filePath, QJsonDocument(object).toJson(QJsonDocument::Indented), error);
}

// A missing file, invalid JSON and a top-level array all give the same empty object, so a caller
// cannot tell them apart. Passed as previous to keepingOtherMembers, it adds nothing.
QJsonObject readJsonObjectFile(const QString &filePath)
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return QJsonObject();
    return QJsonDocument::fromJson(file.readAll()).object();
}
