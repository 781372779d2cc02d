/*
 * Plans a new render of a stored session and builds the records that describe it afterwards.
 * planSessionRender reads session.json, lays the request over the recorded settings, groups the
 * accepted rows of manifest.csv by datasource and checks that the image files it needs exist. The
 * resulting plan then feeds renderHistoryEntry and renderedSessionRecord, while
 * renderedResumeObject takes the settings alone. These functions return new JSON objects and leave
 * the writing to their caller, and writeVideoSettings gives them the same names for the settings
 * they share.
 */
#include "acquisition/RenderPlan.h"

#include "acquisition/ManifestReader.h"
#include "acquisition/SessionNaming.h"
#include "acquisition/VideoFormat.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <algorithm>

namespace {

// Returns false in every case, so a check can store its reason and leave the function in one
// statement. A null error pointer drops the text.
bool fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

// The video settings session.json records, with the defaults of a record written before a member existed.
AcquisitionSettings recordedSettings(const QJsonObject &record)
{
    AcquisitionSettings s;
    s.startUtc = parseManifestUtc(record.value(QStringLiteral("startUtc")).toString());
    s.endUtc = parseManifestUtc(record.value(QStringLiteral("endUtc")).toString());
    // Passing the member's own value as the fallback keeps the default of AcquisitionSettings when
    // the record lacks the key or holds another type.
    s.cadenceSeconds = record.value(QStringLiteral("cadenceSeconds")).toInt(s.cadenceSeconds);
    s.videoFps = record.value(QStringLiteral("videoFps")).toInt(s.videoFps);
    s.videoCrf = record.value(QStringLiteral("videoCrf")).toInt(s.videoCrf);
    s.keepFrames = record.value(QStringLiteral("keepFrames")).toBool(s.keepFrames);
    s.createVideos = record.value(QStringLiteral("createVideos")).toBool(s.createVideos);
    s.timestampOverlay = record.value(QStringLiteral("timestampOverlay")).toBool(true);
    s.sourceOverlay = record.value(QStringLiteral("sourceOverlay")).toBool(s.sourceOverlay);
    s.scaleOverlay = record.value(QStringLiteral("scaleOverlay")).toBool(s.scaleOverlay);
    s.videoFormat = recordedVideoFormat(record);
    s.gifMaxWidth = recordedGifMaxWidth(record);
    // A mode text that does not parse means no difference video, instead of refusing the whole
    // session.
    if (!parseDifferenceMode(record.value(QStringLiteral("differenceVideo")).toString(), &s.differenceVideo))
        s.differenceVideo = DifferenceMode::None;
    // Values out of range are pulled to the nearest bound instead of being refused, so a recorded
    // step of 0 becomes 1.
    s.differenceStep = std::clamp(record.value(QStringLiteral("differenceStep")).toInt(1), 1, kMaxDifferenceStep);
    s.differenceLagSeconds
        = std::clamp(record.value(QStringLiteral("differenceLagSeconds")).toInt(0), 0, kMaxDifferenceLagSeconds);
    const QJsonArray sources = record.value(QStringLiteral("sources")).toArray();
    // Appends one source for each array entry, even an incomplete one. planSessionRender relies on
    // this when it reads the same array again by index.
    for (const QJsonValue &value : sources) {
        const QJsonObject item = value.toObject();
        SelectedSource source;
        source.sourceId = item.value(QStringLiteral("sourceId")).toInt(-1);
        source.nickname = item.value(QStringLiteral("nickname")).toString();
        source.path = item.value(QStringLiteral("path")).toString();
        s.sources.append(source);
    }
    return s;
}

// Starts from the recorded settings and replaces only what the request sets, so a request with
// just fps = 30 keeps the recorded quality, format and overlays. The GIF width is clamped wherever
// it comes from.
AcquisitionSettings requestedSettings(const AcquisitionSettings &recorded, const RenderRequest &request)
{
    AcquisitionSettings s = recorded;
    s.videoFps = request.fps.value_or(s.videoFps);
    s.videoCrf = request.crf.value_or(s.videoCrf);
    s.videoFormat = request.format.value_or(s.videoFormat);
    s.gifMaxWidth = clampGifMaxWidth(request.gifMaxWidth.value_or(s.gifMaxWidth));
    s.differenceVideo = request.difference.value_or(s.differenceVideo);
    s.differenceStep = request.differenceStep.value_or(s.differenceStep);
    s.differenceLagSeconds = request.differenceLagSeconds.value_or(s.differenceLagSeconds);
    s.timestampOverlay = request.timestamp.value_or(s.timestampOverlay);
    s.sourceOverlay = request.sourceLabel.value_or(s.sourceOverlay);
    s.scaleOverlay = request.scaleBar.value_or(s.scaleOverlay);
    // A render exists to make videos, so these two hold even if the session was recorded without
    // videos or as originals only.
    s.createVideos = true;
    s.originalsOnly = false;
    // The frames a render is made from stay: they are what the next render needs.
    s.keepFrames = true;
    return s;
}

// Only the overlays are compared because they are drawn into the timestamped copies. A change of
// frame rate, quality or format can reuse the copies already on disk.
bool sameOverlays(const AcquisitionSettings &a, const AcquisitionSettings &b)
{
    return a.timestampOverlay == b.timestampOverlay && a.sourceOverlay == b.sourceOverlay
        && a.scaleOverlay == b.scaleOverlay;
}

} // namespace

int RenderPlan::videoCount() const
{
    // With a difference mode each datasource gets its plain video and a difference video, so three
    // datasources make 6 videos instead of 3.
    const int perSource = settings.differenceVideo == DifferenceMode::None ? 1 : 2;
    return int(sources.size()) * perSource;
}

bool planSessionRender(const QString &directory, const RenderRequest &request, RenderPlan *plan, QString *error)
{
    // Everything is collected in a local plan that reaches the caller only after the last check,
    // so a failure leaves *plan as it was. plan itself must not be null.
    RenderPlan result;
    const QDir session(directory);
    result.directory = session.absolutePath();
    const QString native = QDir::toNativeSeparators(result.directory);
    const QString recordPath = session.absoluteFilePath(QStringLiteral("session.json"));
    QFile recordFile(recordPath);
    if (!recordFile.open(QIODevice::ReadOnly)) {
        // A manifest without session.json tells an interrupted session, which can be resumed, from
        // a folder that holds no session at all. The two cases need different advice.
        if (QFileInfo::exists(session.absoluteFilePath(QStringLiteral("manifest.csv"))))
            return fail(error,
                QStringLiteral("%1 has no session.json: the session was interrupted before its end. Resume it first; "
                               "its videos are encoded when it ends. Nothing was changed.")
                    .arg(native));
        return fail(
            error, QStringLiteral("%1 is no session folder (no session.json). Nothing was changed.").arg(native));
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(recordFile.readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return fail(error,
            QStringLiteral("%1 is not a JSON object: %2. Nothing was changed.")
                .arg(QDir::toNativeSeparators(recordPath), parseError.errorString()));
    result.sessionRecord = document.object();
    result.recorded = recordedSettings(result.sessionRecord);
    // The start is needed below, where archiveNameFor derives a folder name from it; without a
    // datasource there would be nothing to plan.
    if (!result.recorded.startUtc.isValid() || result.recorded.sources.isEmpty())
        return fail(error,
            QStringLiteral("%1 has no interval or no datasource. Nothing was changed.")
                .arg(QDir::toNativeSeparators(recordPath)));
    result.settings = requestedSettings(result.recorded, request);

    QString manifestError;
    if (!readManifestRows(session.absoluteFilePath(QStringLiteral("manifest.csv")), &result.rows, &manifestError))
        return fail(error, QStringLiteral("%1 Nothing was changed.").arg(manifestError));

    const QJsonArray recordSources = result.sessionRecord.value(QStringLiteral("sources")).toArray();
    bool copiesMissing = false;
    for (int i = 0; i < result.recorded.sources.size(); ++i) {
        // The index i fits both lists because recordedSettings appended the sources in array order
        // without skipping one. The record is read again for members that AcquisitionSettings does
        // not carry, such as archiveName and the request counts.
        const QJsonObject item = recordSources.at(i).toObject();
        RenderSource source;
        source.source = result.recorded.sources.at(i);
        SessionSourceState &state = source.state;
        state.nickname = source.source.nickname;
        state.archiveName = item.value(QStringLiteral("archiveName")).toString();
        // A record without the folder name gets it derived from the datasource and the session
        // start. It has to match the folder on disk, since the paths below are built from it.
        if (state.archiveName.isEmpty())
            state.archiveName = archiveNameFor(source.source, result.recorded.startUtc);
        state.folder = session.absoluteFilePath(state.archiveName);
        state.videoFramesFolder = QDir(state.folder).absoluteFilePath(QStringLiteral("video_frames"));
        state.duplicates = item.value(QStringLiteral("duplicateRequests")).toInt();
        state.rejectedTime = item.value(QStringLiteral("rejectedTimeRequests")).toInt();

        // The frames in number order: that is the order the videos show them in.
        QVector<int> okRows;
        // Collects row indices instead of copies of the rows, so that rowOfFrame can point back
        // into result.rows. A row counts only if it belongs to this datasource, has the status Ok
        // and names a file.
        for (int r = 0; r < result.rows.size(); ++r) {
            const ManifestRow &row = result.rows.at(r);
            if (row.sourceId == source.source.sourceId && row.status == ManifestStatus::Ok && !row.file.isEmpty())
                okRows.append(r);
        }
        // Compares the file entries as text; the stable sort leaves rows with equal names in
        // manifest order.
        std::stable_sort(okRows.begin(), okRows.end(),
            [&result](int a, int b) { return result.rows.at(a).file < result.rows.at(b).file; });
        for (int r : qAsConst(okRows)) {
            const ManifestRow &row = result.rows.at(r);
            const QString original = session.absoluteFilePath(row.file);
            // A copy carries the same file name as its original but lies in video_frames, so the
            // pair can be matched without a further record.
            const QString copy = QDir(state.videoFramesFolder).absoluteFilePath(QFileInfo(row.file).fileName());
            // originals, originalTimes, copies and rowOfFrame grow together: entry k of each
            // describes the same frame. A frame left out of one list would shift all the later
            // ones against each other.
            state.originals.append({ original, row.metadata, row.actualUtc });
            state.originalTimes.append(row.actualUtc);
            state.acceptedIds.insert(row.imageId);
            source.copies.append(copy);
            source.rowOfFrame.append(r);
            // Counts the copies that are on disk now, which may be fewer than the accepted frames.
            if (QFileInfo(copy).isFile())
                ++state.timestamped;
        }
        state.accepted = okRows.size();
        // A datasource without accepted frames is left out with a note and the others are still
        // rendered. The plan fails only if none remains, so plan.sources can be shorter than the
        // recorded list.
        if (state.accepted < 1) {
            result.notes.append(QStringLiteral("No accepted frames for %1; video skipped.").arg(state.nickname));
            continue;
        }
        if (state.timestamped != state.accepted)
            copiesMissing = true;
        result.sources.append(source);
    }
    if (result.sources.isEmpty())
        return fail(error, QStringLiteral("%1 has no accepted frame to render. Nothing was changed.").arg(native));

    // The decision holds for the whole session: a single missing copy of one datasource, or one
    // changed overlay, has the copies of all of them made again.
    result.remakeCopies = copiesMissing || !sameOverlays(result.recorded, result.settings);
    // The originals are checked only when something is made from them. With the overlays
    // unchanged, every copy present and no difference video, a session that kept only its copies
    // can still be rendered.
    const bool needOriginals = result.remakeCopies || result.settings.differenceVideo != DifferenceMode::None;
    if (needOriginals) {
        for (const RenderSource &source : qAsConst(result.sources)) {
            // Counts all missing originals of the datasource before failing, so that the message
            // can say, for example, 3 of 120. The first datasource with a gap ends the planning.
            int missing = 0;
            for (const DifferenceFrameSource &original : source.state.originals) {
                if (!QFileInfo(original.file).isFile())
                    ++missing;
            }
            if (missing > 0)
                return fail(error,
                    QStringLiteral("%1: %2 of %3 original PNG(s) are missing from %4 (the session did not keep its "
                                   "frames), and %5 needs them. Nothing was changed.")
                        .arg(source.state.nickname)
                        .arg(missing)
                        .arg(source.state.accepted)
                        .arg(QDir::toNativeSeparators(source.state.folder),
                            result.remakeCopies ? QStringLiteral("making the timestamped copies")
                                                : QStringLiteral("the difference video")));
        }
    }
    *plan = result;
    return true;
}

namespace {

// Removing the key matters as much as setting it: the object starts as a copy of an earlier
// record, and a value from a previous render would otherwise stay and describe a video that was
// not made this time.
void setOrRemove(QJsonObject *object, const QString &key, bool present, const QJsonValue &value)
{
    if (present)
        object->insert(key, value);
    else
        object->remove(key);
}

// Shared by the session record, the history entry and the resume settings, so the three cannot
// drift apart. The members written here apply to every render; those that depend on the format or
// the difference mode are left to the callers.
void writeVideoSettings(QJsonObject *object, const AcquisitionSettings &s)
{
    object->insert(QStringLiteral("videoFps"), s.videoFps);
    object->insert(QStringLiteral("videoCrf"), s.videoCrf);
    object->insert(QStringLiteral("createVideos"), true);
    object->insert(QStringLiteral("timestampOverlay"), s.timestampOverlay);
    object->insert(QStringLiteral("sourceOverlay"), s.sourceOverlay);
    object->insert(QStringLiteral("scaleOverlay"), s.scaleOverlay);
    object->insert(QStringLiteral("videoFormat"), videoFormatKey(s.videoFormat));
    object->insert(QStringLiteral("differenceVideo"), differenceModeKey(s.differenceVideo));
}

} // namespace

QJsonObject renderedSessionRecord(
    const RenderPlan &plan, const QJsonObject &historyEntry, const QHash<int, QVector<qint64>> &differenceLags)
{
    const AcquisitionSettings &s = plan.settings;
    // Works on a copy of the record as it was read, so members that a render does not touch are
    // carried over unchanged.
    QJsonObject record = plan.sessionRecord;
    writeVideoSettings(&record, s);
    // Records a setting only where it had an effect: the width for a GIF, the step for a running
    // difference, and the lag for a running difference with a lag above 0. A lag of 0 removes the
    // key, which recordedSettings reads back as 0.
    setOrRemove(&record, QStringLiteral("gifMaxWidth"), s.videoFormat == VideoFormat::Gif, s.gifMaxWidth);
    setOrRemove(
        &record, QStringLiteral("differenceStep"), s.differenceVideo == DifferenceMode::Running, s.differenceStep);
    setOrRemove(&record, QStringLiteral("differenceLagSeconds"),
        s.differenceVideo == DifferenceMode::Running && s.differenceLagSeconds > 0, s.differenceLagSeconds);

    QJsonArray sources = record.value(QStringLiteral("sources")).toArray();
    for (int i = 0; i < sources.size(); ++i) {
        QJsonObject item = sources.at(i).toObject();
        const int sourceId = item.value(QStringLiteral("sourceId")).toInt(-1);
        QString archiveName = item.value(QStringLiteral("archiveName")).toString();
        // Matches by sourceId and not by index, because plan.sources leaves out datasources
        // without accepted frames. For those the recorded archiveName stays in use.
        for (const RenderSource &source : plan.sources) {
            if (source.source.sourceId != sourceId)
                continue;
            archiveName = source.state.archiveName;
            // Uses the accepted count and not state.timestamped, which was taken while planning
            // and is too low when copies were missing then.
            item.insert(QStringLiteral("timestampedVideoFrames"), source.state.accepted);
        }
        item.insert(QStringLiteral("videoFile"), QString(archiveName + videoFileExtension(s.videoFormat)));
        setOrRemove(&item, QStringLiteral("differenceVideoFile"), s.differenceVideo != DifferenceMode::None,
            QString(archiveName + differenceFileSuffix(s.differenceVideo) + videoFileExtension(s.videoFormat)));
        // A datasource without an entry in the hash yields an empty list, which removes any lags
        // an earlier render recorded.
        const QVector<qint64> lags = differenceLags.value(sourceId);
        QJsonArray lagArray;
        for (qint64 lag : lags)
            lagArray.append(double(lag));
        setOrRemove(&item, QStringLiteral("differenceLagSeconds"), !lags.isEmpty(), lagArray);
        // toObject and toArray return copies, so the changed item has to be put back into the
        // array, and the array back into the record below.
        sources.replace(i, item);
    }
    record.insert(QStringLiteral("sources"), sources);
    // Appends to the entries already there; a record without a history starts a new one.
    QJsonArray history = record.value(QStringLiteral("history")).toArray();
    history.append(historyEntry);
    record.insert(QStringLiteral("history"), history);
    return record;
}

QJsonObject renderHistoryEntry(const RenderPlan &plan, const QDateTime &startedUtc, const QDateTime &endedUtc,
    const QString &outcome, int videosMade)
{
    const AcquisitionSettings &s = plan.settings;
    QJsonObject entry;
    entry.insert(QStringLiteral("kind"), QStringLiteral("render"));
    entry.insert(QStringLiteral("startedUtc"), utcText(startedUtc));
    entry.insert(QStringLiteral("endedUtc"), utcText(endedUtc));
    entry.insert(QStringLiteral("outcome"), outcome);
    entry.insert(QStringLiteral("videos"), videosMade);
    writeVideoSettings(&entry, s);
    // writeVideoSettings always adds createVideos as true, which says nothing in an entry whose
    // kind is already "render".
    entry.remove(QStringLiteral("createVideos"));
    entry.insert(QStringLiteral("timestampedCopiesRemade"), plan.remakeCopies);
    return entry;
}

// Unlike session.json, this record takes the GIF width, step and lag whether or not the render
// used them. The other members of the settings and of the record stay as they were, so the
// interval, datasources and plan are untouched.
QJsonObject renderedResumeObject(const QJsonObject &resumeObject, const AcquisitionSettings &s)
{
    QJsonObject object = resumeObject;
    QJsonObject settings = object.value(QStringLiteral("settings")).toObject();
    writeVideoSettings(&settings, s);
    settings.insert(QStringLiteral("originalsOnly"), false);
    settings.insert(QStringLiteral("gifMaxWidth"), s.gifMaxWidth);
    settings.insert(QStringLiteral("differenceStep"), s.differenceStep);
    settings.insert(QStringLiteral("differenceLagSeconds"), s.differenceLagSeconds);
    object.insert(QStringLiteral("settings"), settings);
    return object;
}

// Only entries of the kind "render" are taken from the old history; its other entries are dropped
// because parts takes their place. Keeping them as well would list the same part twice.
QJsonArray historyKeepingRenders(const QJsonArray &parts, const QJsonObject &previousRecord)
{
    QVector<QJsonObject> entries;
    for (const QJsonValue &part : parts)
        entries.append(part.toObject());
    const QJsonArray previous = previousRecord.value(QStringLiteral("history")).toArray();
    for (const QJsonValue &value : previous) {
        if (value.toObject().value(QStringLiteral("kind")).toString() == QLatin1String("render"))
            entries.append(value.toObject());
    }
    // Sorts by parsed instants. The parts were appended first and the sort is stable, so a part
    // comes before a render that started at the same time.
    std::stable_sort(entries.begin(), entries.end(), [](const QJsonObject &a, const QJsonObject &b) {
        return parseManifestUtc(a.value(QStringLiteral("startedUtc")).toString())
            < parseManifestUtc(b.value(QStringLiteral("startedUtc")).toString());
    });
    QJsonArray history;
    for (const QJsonObject &entry : qAsConst(entries))
        history.append(entry);
    return history;
}
