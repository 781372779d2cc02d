/*
 * Converts a session's resume record to and from resume.json, so that an interrupted acquisition
 * can continue with the same settings, folders and plan. writeResumeRecord builds the object and
 * writes the file atomically; readResumeRecord parses it and hands it to resumeRecordFromObject,
 * which validates it. The two directions mirror each other, so a member added to one needs its
 * counterpart in the other. Reading is strict about the settings, the datasources and the plan,
 * but lenient about the session parts. cutShortRequests and isCutShortRow then use the last part
 * to tell which failures came from a cancellation.
 */
#include "acquisition/ResumeRecord.h"

#include "acquisition/ManifestReader.h"
#include "acquisition/PlanEstimate.h"
#include "acquisition/SessionRecords.h"
#include "annotation/DifferenceImage.h"
#include "app/SafeWrite.h"
#include "app/ValueLimits.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>

namespace {

bool fail(QString *errorText, const QString &text)
{
    if (errorText)
        *errorText = text;
    return false;
}

// Writes *instant even when the text is missing or unreadable, leaving it invalid. Some callers
// treat that as an error; the reader of the parts ignores the result and keeps the invalid
// instant.
bool readInstant(const QJsonObject &object, const char *key, QDateTime *instant)
{
    *instant = parseManifestUtc(object.value(QLatin1String(key)).toString());
    return instant->isValid();
}

// A JSON value as written in the file, for a message that quotes it.
QString jsonText(const QJsonValue &value)
{
    // QJsonDocument takes an array or an object at the top level and not a bare value, so the
    // value is wrapped in an array and the two brackets are cut off again: [2.5] becomes 2.5, and
    // a string keeps its quotes.
    const QByteArray array = QJsonDocument(QJsonArray { value }).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

} // namespace

QJsonObject partObject(const SessionPartRecord &part)
{
    QJsonObject object;
    object.insert(QStringLiteral("kind"), part.kind);
    object.insert(QStringLiteral("startedUtc"), utcText(part.startedUtc));
    if (part.kind == QLatin1String("resume"))
        object.insert(QStringLiteral("retryFailed"), part.retryFailed);
    // A part that is still running has no end, so the key is left out and reads back as an invalid
    // instant.
    if (part.endedUtc.isValid())
        object.insert(QStringLiteral("endedUtc"), utcText(part.endedUtc));
    // An empty outcome is written as "interrupted". If the program dies during the part, the file
    // on disk already says the right thing; the reader turns the word back into an empty outcome.
    object.insert(QStringLiteral("outcome"), part.outcome.isEmpty() ? QStringLiteral("interrupted") : part.outcome);
    if (!part.abortedRequests.isEmpty()) {
        QJsonArray aborted;
        for (int index : part.abortedRequests)
            aborted.append(index);
        object.insert(QStringLiteral("abortedRequestIndices"), aborted);
    }
    return object;
}

// Writes every setting, even one equal to its default, so that a resume does not depend on the
// defaults of the program that reads the record.
QJsonObject resumeRecordObject(const ResumeRecord &record)
{
    const AcquisitionSettings &s = record.settings;
    QJsonObject settings;
    settings.insert(QStringLiteral("startUtc"), utcText(s.startUtc));
    settings.insert(QStringLiteral("endUtc"), utcText(s.endUtc));
    settings.insert(QStringLiteral("cadenceSeconds"), s.cadenceSeconds);
    settings.insert(QStringLiteral("maxTimeErrorSeconds"), s.maxTimeErrorSeconds);
    settings.insert(QStringLiteral("imageWidth"), s.imageWidth);
    settings.insert(QStringLiteral("videoFps"), s.videoFps);
    settings.insert(QStringLiteral("videoCrf"), s.videoCrf);
    settings.insert(QStringLiteral("keepFrames"), s.keepFrames);
    settings.insert(QStringLiteral("timestampOverlay"), s.timestampOverlay);
    settings.insert(QStringLiteral("sourceOverlay"), s.sourceOverlay);
    settings.insert(QStringLiteral("scaleOverlay"), s.scaleOverlay);
    settings.insert(QStringLiteral("createVideos"), s.createVideos);
    settings.insert(QStringLiteral("originalsOnly"), s.originalsOnly);
    settings.insert(QStringLiteral("keepJp2"), s.keepJp2);
    settings.insert(QStringLiteral("useSourceTimingProfiles"), s.useSourceTimingProfiles);
    settings.insert(QStringLiteral("videoFormat"), videoFormatKey(s.videoFormat));
    settings.insert(QStringLiteral("gifMaxWidth"), s.gifMaxWidth);
    settings.insert(QStringLiteral("differenceVideo"), differenceModeKey(s.differenceVideo));
    settings.insert(QStringLiteral("differenceStep"), s.differenceStep);
    settings.insert(QStringLiteral("differenceLagSeconds"), s.differenceLagSeconds);
    settings.insert(QStringLiteral("markEvents"), s.markEvents);
    settings.insert(QStringLiteral("rotationLaw"), rotationLawKey(s.rotationLaw));

    QJsonArray sources;
    for (int i = 0; i < s.sources.size(); ++i) {
        QJsonObject item;
        item.insert(QStringLiteral("sourceId"), s.sources.at(i).sourceId);
        item.insert(QStringLiteral("nickname"), s.sources.at(i).nickname);
        item.insert(QStringLiteral("path"), s.sources.at(i).path);
        // archiveNames runs parallel to the sources. value(i) gives an empty name instead of
        // failing when the list is shorter, and resumeRecordFromObject refuses a datasource with
        // an empty name.
        item.insert(QStringLiteral("archiveName"), record.archiveNames.value(i));
        sources.append(item);
    }

    QJsonObject object;
    object.insert(QStringLiteral("application"), QStringLiteral("Zel"));
    object.insert(QStringLiteral("record"), QStringLiteral("resume"));
    object.insert(QStringLiteral("formatVersion"), 1);
    object.insert(QStringLiteral("settings"), settings);
    object.insert(QStringLiteral("sources"), sources);
    if (!record.configuration.isEmpty())
        object.insert(QStringLiteral("configuration"), record.configuration);
    // The plan is left out until it is known, and its presence is what sets planKnown on reading.
    // An empty plan object would be refused for its missing number of lookups.
    if (record.planKnown) {
        QJsonArray planSources;
        for (const PlanSourceRecord &source : record.plan) {
            QJsonObject item;
            item.insert(QStringLiteral("sourceId"), source.sourceId);
            item.insert(QStringLiteral("mode"), source.mode);
            QJsonArray frames;
            // Frame instants are whole seconds since the epoch in memory and UTC text in the file;
            // the reader converts them back with toSecsSinceEpoch.
            for (qint64 frame : source.observedFrames)
                frames.append(utcText(QDateTime::fromSecsSinceEpoch(frame, Qt::UTC)));
            item.insert(QStringLiteral("observedFramesUtc"), frames);
            QJsonArray windows;
            for (const auto &window : source.unknownWindows) {
                QJsonObject span;
                span.insert(QStringLiteral("startUtc"), utcText(window.first));
                span.insert(QStringLiteral("endUtc"), utcText(window.second));
                windows.append(span);
            }
            item.insert(QStringLiteral("unknownWindows"), windows);
            planSources.append(item);
        }
        QJsonObject plan;
        plan.insert(QStringLiteral("lookups"), record.plannedLookups);
        plan.insert(QStringLiteral("sources"), planSources);
        object.insert(QStringLiteral("plan"), plan);
    }
    QJsonArray parts;
    for (const SessionPartRecord &part : record.parts)
        parts.append(partObject(part));
    object.insert(QStringLiteral("parts"), parts);
    return object;
}

bool resumeRecordFromObject(const QJsonObject &object, ResumeRecord *record, QString *errorText)
{
    // Checked first, so that some other JSON object gets a plain answer instead of a complaint
    // about its interval.
    if (object.value(QStringLiteral("application")).toString() != QLatin1String("Zel")
        || object.value(QStringLiteral("record")).toString() != QLatin1String("resume"))
        return fail(errorText, QStringLiteral("resume.json is not a Zel resume record."));
    // The record is built here and handed to the caller at the very end, so any failure on the way
    // leaves *record unchanged.
    ResumeRecord result;
    const QJsonObject settings = object.value(QStringLiteral("settings")).toObject();
    AcquisitionSettings &s = result.settings;
    // Equal start and end are accepted: that is a session of one instant.
    if (!readInstant(settings, "startUtc", &s.startUtc) || !readInstant(settings, "endUtc", &s.endUtc)
        || s.endUtc < s.startUtc)
        return fail(errorText, QStringLiteral("resume.json has no valid interval."));
    // A hand-edited record gets the command line's limits: outside them a resume would plan years at
    // a second, ask for 0 px renderings or encode at 0 fps.
    QString problem;
    // Reads one whole number and remembers the first problem it meets, which is reported once
    // after all the settings are read. A missing key gives the fallback without a range check. A
    // null, a string or a fraction is refused: 2.5 differs from its floor, and the others become
    // NaN.
    const auto number = [&settings, &problem](const char *key, int fallback, const IntLimits &limits) {
        const int lowest = limits.minimum;
        const int highest = limits.maximum;
        const QJsonValue value = settings.value(QLatin1String(key));
        if (value.isUndefined())
            return fallback;
        const double given = value.toDouble(std::nan(""));
        // The range test is negated as a whole because each comparison with NaN is false, so a
        // value that is no number ends up as a problem.
        if (problem.isEmpty() && !(given >= lowest && given <= highest && given == std::floor(given)))
            problem = QStringLiteral("resume.json has %1 %2; it must be a whole number from %3 to %4. Nothing was "
                                     "changed.")
                          .arg(QLatin1String(key), jsonText(value))
                          .arg(lowest)
                          .arg(highest);
        // The conversion to int is reached only with a value inside the limits; converting a
        // double beyond the range of int would be undefined. After a first problem the fallback is
        // returned, which does not matter as the record is refused.
        return problem.isEmpty() ? int(given) : fallback;
    };
    const auto flag
        = [&settings](const char *key, bool fallback) { return settings.value(QLatin1String(key)).toBool(fallback); };
    // The fallback of 0 marks a missing cadence, which has no usable default. If number has
    // already found a problem, its more exact message is left to the check below.
    s.cadenceSeconds = number("cadenceSeconds", 0, ValueLimits::cadenceSeconds);
    if (s.cadenceSeconds < 1 && problem.isEmpty())
        return fail(errorText, QStringLiteral("resume.json has no valid cadence."));
    s.maxTimeErrorSeconds = number("maxTimeErrorSeconds", s.maxTimeErrorSeconds, ValueLimits::toleranceSeconds);
    s.imageWidth = number("imageWidth", s.imageWidth, ValueLimits::imageWidth);
    s.videoFps = number("videoFps", s.videoFps, ValueLimits::videoFps);
    s.videoCrf = number("videoCrf", s.videoCrf, ValueLimits::videoCrf);
    // Called for its check alone, with the result dropped. The value itself comes from
    // recordedGifMaxWidth further down, so without this call a width out of range would not be
    // reported.
    number("gifMaxWidth", ValueLimits::gifMaxWidth.defaultValue, ValueLimits::gifMaxWidth);
    s.keepFrames = flag("keepFrames", s.keepFrames);
    // Off only after a re-render without it: a resume then makes its copies the same way.
    s.timestampOverlay = flag("timestampOverlay", true);
    s.sourceOverlay = flag("sourceOverlay", s.sourceOverlay);
    s.scaleOverlay = flag("scaleOverlay", s.scaleOverlay);
    s.markEvents = flag("markEvents", false);
    s.createVideos = flag("createVideos", s.createVideos);
    s.originalsOnly = flag("originalsOnly", s.originalsOnly);
    s.keepJp2 = flag("keepJp2", s.keepJp2);
    s.useSourceTimingProfiles = flag("useSourceTimingProfiles", s.useSourceTimingProfiles);
    s.videoFormat = recordedVideoFormat(settings);
    s.gifMaxWidth = recordedGifMaxWidth(settings);
    // An absent or unknown mode means no difference video and is no error, unlike a number out of
    // range.
    if (!parseDifferenceMode(settings.value(QStringLiteral("differenceVideo")).toString(), &s.differenceVideo))
        s.differenceVideo = DifferenceMode::None;
    s.differenceStep = number("differenceStep", s.differenceStep, ValueLimits::differenceStep);
    s.differenceLagSeconds
        = number("differenceLagSeconds", s.differenceLagSeconds, IntLimits { 0, kMaxDifferenceLagSeconds, 0 });
    // A record from before the choice derotated by the default law.
    if (!parseRotationLaw(settings.value(QStringLiteral("rotationLaw")).toString(), &s.rotationLaw))
        s.rotationLaw = kDefaultRotationLaw;
    // Has to come before the estimate, which would otherwise be worked out from fallback values in
    // place of the refused ones.
    if (!problem.isEmpty())
        return fail(errorText, problem);

    const QJsonArray sources = object.value(QStringLiteral("sources")).toArray();
    for (const QJsonValue &value : sources) {
        const QJsonObject item = value.toObject();
        SelectedSource source;
        source.sourceId = item.value(QStringLiteral("sourceId")).toInt(-1);
        source.nickname = item.value(QStringLiteral("nickname")).toString();
        source.path = item.value(QStringLiteral("path")).toString();
        const QString archiveName = item.value(QStringLiteral("archiveName")).toString();
        // One incomplete entry refuses the whole record. Skipping it would drop a datasource from
        // the session without a word.
        if (source.sourceId < 0 || archiveName.isEmpty())
            return fail(errorText, QStringLiteral("resume.json has a datasource without sourceId or folder."));
        s.sources.append(source);
        // Appended together with the source, so that index i names the same datasource in both
        // lists.
        result.archiveNames.append(archiveName);
    }
    if (s.sources.isEmpty())
        return fail(errorText, QStringLiteral("resume.json names no datasource."));
    // The plan lives in memory, as at the start: beyond the bound it would exhaust it.
    const PlanEstimate estimate = PlanEstimate::forSettings(s);
    // Ten datasources at 60 s over 365 days need (31536000 / 60 + 1) * 10 = 5256010 lookups, above
    // the maximum of 2000000. The interval and cadence were checked above, so the count cannot be
    // the -1 of an invalid one.
    if (estimate.exceedsMaximum())
        return fail(errorText,
            QStringLiteral("resume.json asks for more than a session plans: %1 Nothing was changed.")
                .arg(estimate.tooLargeText()));

    result.configuration = object.value(QStringLiteral("configuration")).toObject();

    const QJsonValue planValue = object.value(QStringLiteral("plan"));
    // A record without a plan is valid: planKnown stays false, so the caller can see that no plan
    // was recorded.
    if (planValue.isObject()) {
        const QJsonObject plan = planValue.toObject();
        result.planKnown = true;
        // The fallback of -1 catches a missing or non-integer count. Zero passes, and a count
        // above the maximum is refused even when the estimate from the settings was within it.
        result.plannedLookups = plan.value(QStringLiteral("lookups")).toInt(-1);
        if (result.plannedLookups < 0 || result.plannedLookups > PlanEstimate::maximumLookups)
            return fail(errorText, QStringLiteral("resume.json has a plan without its number of lookups."));
        const QJsonArray planSources = plan.value(QStringLiteral("sources")).toArray();
        for (const QJsonValue &value : planSources) {
            const QJsonObject item = value.toObject();
            PlanSourceRecord source;
            source.sourceId = item.value(QStringLiteral("sourceId")).toInt(-1);
            source.mode = item.value(QStringLiteral("mode")).toString();
            const QJsonArray frames = item.value(QStringLiteral("observedFramesUtc")).toArray();
            for (const QJsonValue &frame : frames) {
                const QDateTime instant = parseManifestUtc(frame.toString());
                // A single unreadable instant refuses the record. Leaving it out would change the
                // preflight's findings, and the plan built from them could number its lookups
                // differently from the one the session began with.
                if (!instant.isValid())
                    return fail(errorText, QStringLiteral("resume.json has an unreadable probe instant."));
                source.observedFrames.append(instant.toSecsSinceEpoch());
            }
            const QJsonArray windows = item.value(QStringLiteral("unknownWindows")).toArray();
            for (const QJsonValue &window : windows) {
                QDateTime from;
                QDateTime to;
                if (!readInstant(window.toObject(), "startUtc", &from)
                    || !readInstant(window.toObject(), "endUtc", &to))
                    return fail(errorText, QStringLiteral("resume.json has an unreadable probe window."));
                // The windows keep the order of the file, and start and end are stored as read
                // without comparing them.
                source.unknownWindows.append({ from, to });
            }
            result.plan.append(source);
        }
    }

    const QJsonArray parts = object.value(QStringLiteral("parts")).toArray();
    for (const QJsonValue &value : parts) {
        const QJsonObject item = value.toObject();
        SessionPartRecord part;
        part.kind = item.value(QStringLiteral("kind")).toString();
        // The results are ignored on purpose: a part without an end was still open when the record
        // was written, and its endedUtc has to stay invalid.
        readInstant(item, "startedUtc", &part.startedUtc);
        part.retryFailed = item.value(QStringLiteral("retryFailed")).toBool(false);
        readInstant(item, "endedUtc", &part.endedUtc);
        part.outcome = item.value(QStringLiteral("outcome")).toString();
        // Undoes the word partObject writes for an empty outcome, so a record that is read and
        // written again keeps its meaning.
        if (part.outcome == QLatin1String("interrupted"))
            part.outcome.clear();
        const QJsonArray aborted = item.value(QStringLiteral("abortedRequestIndices")).toArray();
        for (const QJsonValue &index : aborted)
            part.abortedRequests.append(index.toInt(-1));
        result.parts.append(part);
    }
    *record = result;
    return true;
}

// Only the last part counts, and only if it was canceled. If an earlier part was canceled with
// requests 4 and 5 aborted and a later part then ran to another outcome, the result is empty.
QSet<int> cutShortRequests(const ResumeRecord &record)
{
    QSet<int> requests;
    if (!record.parts.isEmpty() && record.parts.constLast().outcome == QLatin1String("canceled")) {
        for (int index : record.parts.constLast().abortedRequests)
            requests.insert(index);
    }
    return requests;
}

// Needs all three: a failed status, a cause other than a corrupt image, and an index among those
// the cancellation aborted. A request that failed by itself before the stop is not in the set and
// remains an ordinary failure.
bool isCutShortRow(const QSet<int> &cutShort, int requestIndex, ManifestStatus status)
{
    // A damaged image is the archive's fault, whenever the stop came.
    return isFailedStatus(status) && status != ManifestStatus::CorruptImage && cutShort.contains(requestIndex);
}

bool writeResumeRecord(const QString &filePath, const ResumeRecord &record, QString *errorText)
{
    // The file is replaced as a whole, so an interruption while writing does not leave half a
    // record that readResumeRecord could not parse.
    return writeFileAtomically(
        filePath, QJsonDocument(resumeRecordObject(record)).toJson(QJsonDocument::Indented), errorText);
}

bool readResumeRecord(const QString &filePath, ResumeRecord *record, QString *errorText)
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return fail(errorText, QStringLiteral("cannot open resume.json."));
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    // Both tests are needed: an array at the top level parses without an error but has no members
    // to read.
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return fail(errorText, QStringLiteral("resume.json is not a JSON object: %1").arg(parseError.errorString()));
    return resumeRecordFromObject(document.object(), record, errorText);
}
