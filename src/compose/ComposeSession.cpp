/*
 * Turns a stored session into a complete ComposeJob and writes a finished video back into
 * session.json. prepareComposeJob() loads the session, lets sessionSources() join it with the
 * manifest, then picks the datasources, builds the time line, aligns each datasource to it and
 * works out the geometry. Each stage needs the one before. useRecordedVideoSettings() may
 * afterwards replace the video settings in the prepared job, and combinedVideoEntry() describes
 * that job for recordCombinedVideo(). The lists in the job run in parallel: index i means the same
 * datasource in all of them.
 */
#include "compose/ComposeSession.h"

#include "acquisition/ManifestReader.h"
#include "acquisition/SessionRecords.h"
#include "annotation/SolarScale.h"
#include "roi/SessionLoader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <QHash>

#include <algorithm>

namespace {

QString kindSuffix(ComposeKind kind)
{
    return kind == ComposeKind::Overlay ? QStringLiteral("_OVERLAY") : QStringLiteral("_GRID");
}

// Gives a position in the list, not an id, or -1 when the id is absent. With a repeated id the
// first one wins.
int findSource(const QVector<ComposeSource> &sources, int sourceId)
{
    for (int i = 0; i < sources.size(); ++i) {
        if (sources.at(i).sourceId == sourceId)
            return i;
    }
    return -1;
}

// Asks the image reader for the size instead of decoding the picture, and goes on to the next file
// when one is missing or unreadable. The result is an invalid size, for which isEmpty() is true,
// when no file gives one.
QSize firstFrameSize(const ComposeSource &source)
{
    for (const ComposeFrame &frame : source.frames) {
        const QSize size = QImageReader(frame.file).size();
        if (size.isValid() && !size.isEmpty())
            return size;
    }
    return QSize();
}

// The datasources with frames, as the session lists them, with the tolerance each was acquired with.
QVector<ComposeSource> sessionSources(const LoadedSession &session)
{
    QVector<ManifestRow> rows;
    // The result is not checked: without any rows the frames are still taken from the session, and
    // only the request indexes and the fallback tolerance are lost.
    readManifestRows(QDir(session.directory).absoluteFilePath(QStringLiteral("manifest.csv")), &rows);
    QHash<QString, ManifestRow> byFile;
    for (const ManifestRow &row : qAsConst(rows)) {
        // The manifest's relative name becomes a cleaned path under the session folder, since the
        // lookup below uses the frame's file path as the key. If a file has several rows, the last
        // one stays.
        if (!row.file.isEmpty())
            byFile.insert(QDir::cleanPath(session.directory + QLatin1Char('/') + row.file), row);
    }
    QHash<int, int> tolerances;
    const int defaultTolerance = session.record.value(QStringLiteral("maxTimeErrorSeconds")).toInt(0);
    for (const QJsonValue &value : session.record.value(QStringLiteral("sources")).toArray()) {
        const QJsonObject entry = value.toObject();
        // An entry without its own tolerance gets the session's. With a session value of 60, an
        // entry saying 30 gives 30 and an entry saying nothing gives 60.
        tolerances.insert(entry.value(QStringLiteral("sourceId")).toInt(-1),
            entry.value(QStringLiteral("maxTimeErrorSeconds")).toInt(defaultTolerance));
    }
    QVector<ComposeSource> sources;
    for (const SessionSource &loaded : session.sources) {
        ComposeSource source;
        source.sourceId = loaded.sourceId;
        source.nickname = loaded.nickname;
        source.toleranceSeconds = tolerances.value(loaded.sourceId, defaultTolerance);
        for (const SessionFrame &frame : loaded.frames) {
            const ManifestRow row = byFile.value(frame.file);
            source.frames.append({ frame.actualUtc, row.requestIndex, frame.file, frame.metadata });
            // The manifest's tolerance counts only for a datasource that session.json does not
            // list; if its rows differ, the last usable one wins. With no entry and a row saying
            // 45, the result is 45 rather than the session default.
            if (row.requestIndex >= 0 && row.toleranceSeconds > 0 && !tolerances.contains(loaded.sourceId))
                source.toleranceSeconds = row.toleranceSeconds;
        }
        // Sorting also drops frames without a valid time, so the empty check has to come after it.
        // Later code relies on each datasource here having at least one frame, in time order.
        sortFrames(&source);
        if (!source.frames.isEmpty())
            sources.append(source);
    }
    return sources;
}

} // namespace

QString combinedVideoFileName(const QString &sessionName, ComposeKind kind, VideoFormat format)
{
    return sessionName + kindSuffix(kind) + videoFileExtension(format);
}

// The name holds no format, so an MP4 and a WebM of the same kind share one CSV name, unlike the
// videos themselves.
QString alignmentFileName(const QString &sessionName, ComposeKind kind)
{
    return sessionName + kindSuffix(kind) + QStringLiteral(".csv");
}

QString overlayLabelText(const QVector<ComposeSource> &sources, const QVector<double> &opacities)
{
    QStringList parts;
    // The first layer is the base and is named without an opacity. A list of opacities shorter
    // than the sources counts as 1.0 for the rest.
    for (int i = 0; i < sources.size(); ++i)
        parts << (i == 0 ? sources.at(i).nickname
                         : QStringLiteral("%1 %2").arg(sources.at(i).nickname, opacityText(opacities.value(i, 1.0))));
    return parts.join(QStringLiteral(" + "));
}

// Everything is gathered in a local job and copied to *job only at the end, so a failure leaves
// the caller's job as it was. The function writes *error without testing the pointer, so it must
// not be null.
bool prepareComposeJob(const QString &sessionDirectory, const ComposeOptions &options, ComposeJob *job, QString *error)
{
    LoadedSession session;
    if (!Roi::readSessionFolder(sessionDirectory, &session, error))
        return false;
    const QVector<ComposeSource> available = sessionSources(session);

    ComposeJob made;
    made.sessionDirectory = session.directory;
    made.sessionName = QFileInfo(session.directory).fileName();
    made.record = session.record;
    made.options = options;
    made.downloadedWidth = session.record.value(QStringLiteral("imageWidth")).toInt(0);

    QVector<int> chosen;
    if (options.kind == ComposeKind::Grid) {
        // No chosen ids means every datasource with frames, in the session's order.
        if (options.gridSources.isEmpty()) {
            for (int i = 0; i < available.size(); ++i)
                chosen.append(i);
        }
        // The panels follow the order of the ids given, and an id listed twice takes two panels. A
        // single unknown id refuses the whole job instead of being skipped.
        for (int sourceId : options.gridSources) {
            const int index = findSource(available, sourceId);
            if (index < 0) {
                *error = QStringLiteral("Datasource %1 has no original frames in this session.").arg(sourceId);
                return false;
            }
            chosen.append(index);
        }
        if (chosen.size() < 2) {
            *error = QStringLiteral("A combined video needs at least two datasources with original frames; this "
                                    "session has %1.")
                         .arg(chosen.size());
            return false;
        }
        if (chosen.size() > kMaxGridPanels) {
            *error = QStringLiteral("A grid holds up to %1 datasources; this session has %2 with original frames.")
                         .arg(kMaxGridPanels)
                         .arg(chosen.size());
            return false;
        }
        // The resolved layout is stored in the job's options, so the geometry and the session.json
        // entry both use it even when the caller left the choice open.
        made.options.layout = options.layout.isValid() ? options.layout : automaticGridLayout(chosen.size());
        // Spare panels are allowed, missing ones are not: a layout with 4 cells takes 3
        // datasources and refuses 5.
        if (made.options.layout.cells() < chosen.size()) {
            *error = QStringLiteral("The layout %1 has %2 panels for %3 datasources.")
                         .arg(gridLayoutText(made.options.layout))
                         .arg(made.options.layout.cells())
                         .arg(chosen.size());
            return false;
        }
    } else {
        if (options.layers.size() < 2) {
            *error = QStringLiteral("An overlay needs two or three datasources.");
            return false;
        }
        for (const OverlayLayer &layer : options.layers) {
            const int index = findSource(available, layer.sourceId);
            if (index < 0) {
                *error = QStringLiteral("Datasource %1 has no original frames in this session.").arg(layer.sourceId);
                return false;
            }
            chosen.append(index);
            // The base is always opaque, whatever its layer asks for: opacities 0.7 and 0.5 become
            // 1.0 and 0.5. The list is empty only for the first layer, because it grows by one
            // with each layer.
            made.opacities.append(made.opacities.isEmpty() ? 1.0 : layer.opacity);
        }
    }
    for (int index : qAsConst(chosen)) {
        // Copied in the chosen order, which fixes the panel or layer order for all that follows.
        made.sources.append(available.at(index));
        made.coronagraphs.append(isCoronagraph(available.at(index).nickname));
    }

    if (options.leadSourceId >= 0) {
        // Searched among the chosen datasources, not all available ones, so a lead that is not
        // part of the video is refused.
        const int lead = findSource(made.sources, options.leadSourceId);
        if (lead < 0) {
            *error = QStringLiteral("The leading datasource %1 is not one of the combined video's.")
                         .arg(options.leadSourceId);
            return false;
        }
        made.timeline = leadTimeline(made.sources.at(lead));
    } else {
        const QDateTime start = parseManifestUtc(session.record.value(QStringLiteral("startUtc")).toString());
        const QDateTime end = parseManifestUtc(session.record.value(QStringLiteral("endUtc")).toString());
        const int cadence = session.record.value(QStringLiteral("cadenceSeconds")).toInt(0);
        // Without a lead the time line comes from the session record alone, so all three values
        // must be usable. A cadence of 0 also stands for a missing one.
        if (!start.isValid() || !end.isValid() || cadence <= 0) {
            *error = QStringLiteral("session.json gives no interval and cadence for the time line; choose a "
                                    "leading datasource.");
            return false;
        }
        made.timeline = cadenceTimeline(start, end, cadence);
    }
    if (made.timeline.isEmpty()) {
        *error = QStringLiteral("The combined video's time line has no instant.");
        return false;
    }
    for (const ComposeSource &source : qAsConst(made.sources))
        made.choices.append(alignSource(made.timeline, source, options.missing));

    if (options.kind == ComposeKind::Grid) {
        QVector<QSize> sizes;
        for (const ComposeSource &source : qAsConst(made.sources))
            sizes.append(firstFrameSize(source));
        made.grid = gridGeometry(made.options.layout, sizes, made.downloadedWidth);
        if (made.grid.canvas.isEmpty()) {
            *error = QStringLiteral("No original frame of these datasources can be read.");
            return false;
        }
    } else {
        const ComposeSource &base = made.sources.constFirst();
        const QSize size = firstFrameSize(base);
        if (size.isEmpty()) {
            *error = QStringLiteral("No original frame of %1 can be read.").arg(base.nickname);
            return false;
        }
        // The first frame exists because sessionSources() leaves out datasources without any.
        const QJsonObject &metadata = base.frames.constFirst().metadata;
        made.overlaySize = evenSize(size);
        // The placement and the scale are worked out from the original's size, not from the even
        // canvas size, which may differ from it.
        made.basePlacement = layerPlacement(metadata, size, made.coronagraphs.constFirst());
        made.baseKmPerPixel = kmPerPixel(metadata, size.width());
        made.overlayLabel = overlayLabelText(made.sources, made.opacities);
    }
    const QDir folder(made.sessionDirectory);
    made.videoFile = folder.absoluteFilePath(combinedVideoFileName(made.sessionName, options.kind, options.format));
    made.csvFile = folder.absoluteFilePath(alignmentFileName(made.sessionName, options.kind));
    *job = made;
    return true;
}

// Needs a job from prepareComposeJob(), as it reads the record, session name and folder stored
// there. A given rate or quality is taken as it is; only recorded values are clamped. A recorded
// rate of 200 becomes 120, and a missing one becomes 25. The three overlay switches always come
// from the record, whatever the options held before.
void useRecordedVideoSettings(ComposeJob *job, int fps, int crf, const VideoFormat *format)
{
    const QJsonObject &record = job->record;
    ComposeOptions &options = job->options;
    options.fps = fps >= 0 ? fps : std::clamp(record.value(QStringLiteral("videoFps")).toInt(25), 1, 120);
    options.crf = crf >= 0 ? crf : std::clamp(record.value(QStringLiteral("videoCrf")).toInt(18), 0, 51);
    options.format = format ? *format : recordedVideoFormat(record);
    options.gifMaxWidth = recordedGifMaxWidth(record);
    options.drawLabel = record.value(QStringLiteral("sourceOverlay")).toBool(true);
    options.drawScale = record.value(QStringLiteral("scaleOverlay")).toBool(true);
    options.drawTimestamp = record.value(QStringLiteral("timestampOverlay")).toBool(true);
    // Built again because the extension depends on the format. The CSV name does not, so it stays.
    job->videoFile = QDir(job->sessionDirectory)
                         .absoluteFilePath(combinedVideoFileName(job->sessionName, options.kind, options.format));
}

QJsonObject combinedVideoEntry(const ComposeJob &job, const QDateTime &createdUtc)
{
    const ComposeOptions &options = job.options;
    QJsonArray sources;
    for (int i = 0; i < job.sources.size(); ++i) {
        QJsonObject source { { QStringLiteral("sourceId"), job.sources.at(i).sourceId },
            { QStringLiteral("nickname"), job.sources.at(i).nickname },
            { QStringLiteral("toleranceSeconds"), job.sources.at(i).toleranceSeconds } };
        if (options.kind == ComposeKind::Overlay)
            source.insert(QStringLiteral("opacity"), job.opacities.value(i, 1.0));
        sources.append(source);
    }
    // Only the file names are stored, without the folder, so the entry still holds when the
    // session folder is moved.
    QJsonObject entry { { QStringLiteral("file"), QFileInfo(job.videoFile).fileName() },
        { QStringLiteral("alignmentFile"), QFileInfo(job.csvFile).fileName() },
        { QStringLiteral("kind"), composeKindKey(options.kind) }, { QStringLiteral("sources"), sources },
        { QStringLiteral("timeLine"), options.leadSourceId >= 0 ? QStringLiteral("lead") : QStringLiteral("cadence") },
        { QStringLiteral("missingFrames"), missingFrameStyleKey(options.missing) },
        { QStringLiteral("frames"), job.timeline.size() }, { QStringLiteral("fps"), options.fps },
        { QStringLiteral("crf"), options.crf }, { QStringLiteral("format"), videoFormatKey(options.format) },
        { QStringLiteral("createdUtc"), utcText(createdUtc) } };
    if (options.leadSourceId >= 0)
        entry.insert(QStringLiteral("leadSourceId"), options.leadSourceId);
    if (options.kind == ComposeKind::Grid) {
        // This is the layout prepareComposeJob() settled on, including one chosen automatically.
        entry.insert(QStringLiteral("layout"), gridLayoutText(options.layout));
        entry.insert(QStringLiteral("width"), job.grid.canvas.width());
        entry.insert(QStringLiteral("height"), job.grid.canvas.height());
    } else {
        entry.insert(QStringLiteral("width"), job.overlaySize.width());
        entry.insert(QStringLiteral("height"), job.overlaySize.height());
    }
    return entry;
}

// Reads session.json afresh instead of using the record kept in the job, so changes made to the
// file while the video was being rendered are kept.
bool recordCombinedVideo(const QString &sessionDirectory, const QJsonObject &entry, QString *error)
{
    const QString path = QDir(sessionDirectory).absoluteFilePath(QStringLiteral("session.json"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("Cannot read %1: %2").arg(QDir::toNativeSeparators(path), file.errorString());
        return false;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    file.close();
    // Valid JSON whose top level is not an object is refused too, since there would be nothing to
    // add the list to.
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        *error = QStringLiteral("Invalid session.json: %1").arg(parseError.errorString());
        return false;
    }
    QJsonObject record = document.object();
    QJsonArray videos;
    for (const QJsonValue &value : record.value(QStringLiteral("combinedVideos")).toArray()) {
        // Entries for other files keep their order and the new one goes last: with A_GRID.mp4 and
        // A_OVERLAY.mp4 listed, a new A_GRID.mp4 gives A_OVERLAY.mp4, A_GRID.mp4. A missing list
        // reads as an empty array.
        if (value.toObject().value(QStringLiteral("file")) != entry.value(QStringLiteral("file")))
            videos.append(value);
    }
    videos.append(entry);
    record.insert(QStringLiteral("combinedVideos"), videos);
    return writeJsonFile(path, record, error);
}
