/*
 * Builds the output instants, decides which frame of each datasource stands for each instant, and
 * writes these decisions out as CSV. The instants come from a fixed cadence or from one
 * datasource's own frame times. alignSource() searches by halving, so sortFrames() must have run
 * on the source first. Its choices are indexes into the source's frames, and alignmentCsv() must
 * get the same sources and time line to resolve them.
 */
#include "compose/ComposeTimeline.h"

#include "acquisition/SessionRecords.h"

#include <QDir>

#include <algorithm>

QVector<QDateTime> cadenceTimeline(const QDateTime &start, const QDateTime &end, int cadenceSeconds)
{
    QVector<QDateTime> instants;
    if (!start.isValid())
        return instants;
    const QDateTime first = start.toUTC();
    instants.append(first);
    if (!end.isValid() || cadenceSeconds <= 0)
        return instants;
    const qint64 span = first.secsTo(end.toUTC());
    // The end counts only when a step lands on it: 60 s at a cadence of 24 gives offsets 0, 24 and
    // 48. An end before the start leaves just the first instant.
    for (qint64 offset = cadenceSeconds; offset <= span; offset += cadenceSeconds)
        instants.append(first.addSecs(offset));
    return instants;
}

// Frames with equal times are not merged; each gives an output frame of its own.
QVector<QDateTime> leadTimeline(const ComposeSource &lead)
{
    QVector<QDateTime> instants;
    for (const ComposeFrame &frame : lead.frames) {
        if (frame.utc.isValid())
            instants.append(frame.utc.toUTC());
    }
    std::sort(instants.begin(), instants.end());
    return instants;
}

void sortFrames(ComposeSource *source)
{
    // A frame without a time cannot be placed on a time line.
    source->frames.erase(std::remove_if(source->frames.begin(), source->frames.end(),
                             [](const ComposeFrame &frame) { return !frame.utc.isValid(); }),
        source->frames.end());
    // A stable sort keeps frames of the same second and millisecond in the order they came.
    std::stable_sort(source->frames.begin(), source->frames.end(),
        [](const ComposeFrame &a, const ComposeFrame &b) { return a.utc < b.utc; });
}

QVector<PanelChoice> alignSource(
    const QVector<QDateTime> &timeline, const ComposeSource &source, MissingFrameStyle missing)
{
    QVector<PanelChoice> choices;
    choices.reserve(timeline.size());
    const QVector<ComposeFrame> &frames = source.frames;
    for (const QDateTime &instant : timeline) {
        PanelChoice choice;
        // The first frame after the instant; the one before it is the other candidate.
        const auto after = std::upper_bound(frames.cbegin(), frames.cend(), instant,
            [](const QDateTime &t, const ComposeFrame &frame) { return t < frame.utc; });
        // Frames at exactly the instant lie before this position, so an exact match is found as
        // the previous one, at distance 0.
        const int next = int(after - frames.cbegin());
        const int previous = next - 1;
        int nearest = -1;
        qint64 best = 0;
        if (previous >= 0) {
            nearest = previous;
            best = frames.at(previous).utc.secsTo(instant);
        }
        if (next < frames.size()) {
            const qint64 ahead = instant.secsTo(frames.at(next).utc);
            // The strict comparison gives a tie to the earlier frame. With frames at 0 s and 40 s,
            // instant 20 takes the first with a delta of -20, and instant 25 takes the second with
            // +15.
            if (nearest < 0 || ahead < best) {
                nearest = next;
                best = ahead;
            }
        }
        if (nearest >= 0 && best <= source.toleranceSeconds) {
            choice.frame = nearest;
            choice.shown = nearest;
            choice.deltaSeconds = instant.secsTo(frames.at(nearest).utc);
        } else if (missing == MissingFrameStyle::Dim) {
            // Only shown is set, so the panel still counts as missing. The last earlier frame is
            // used even if the next one is nearer; before the first frame previous is -1 and the
            // panel stays dark.
            choice.shown = previous;
        }
        choices.append(choice);
    }
    return choices;
}

QString missingFrameText(int toleranceSeconds)
{
    return QStringLiteral("no frame within %1 s").arg(toleranceSeconds);
}

QString alignmentCsvHeader()
{
    // The column order must match the order in which alignmentCsv() appends its fields.
    return QStringLiteral("OutputFrame,OutputUTC,Panel,SourceId,Source,Shown,RequestIndex,ActualUTC,DeltaSeconds,File");
}

QString alignmentCsv(const QVector<QDateTime> &timeline, const QVector<ComposeSource> &sources,
    const QVector<QVector<PanelChoice>> &choices, const QString &sessionFolder)
{
    const QDir session(sessionFolder);
    QString text = alignmentCsvHeader() + QLatin1Char('\n');
    for (int i = 0; i < timeline.size(); ++i) {
        for (int p = 0; p < sources.size(); ++p) {
            const ComposeSource &source = sources.at(p);
            // value() gives a default choice when a list is too short, instead of reading past its
            // end.
            const PanelChoice choice = choices.value(p).value(i);
            const ComposeFrame *frame = choice.shown >= 0 ? &source.frames.at(choice.shown) : nullptr;
            const QString shown = !choice.isMissing() ? QStringLiteral("frame")
                : frame                               ? QStringLiteral("dimmed")
                                                      : QStringLiteral("dark");
            QStringList fields { QString::number(i), csvQuote(utcText(timeline.at(i))), QString::number(p),
                QString::number(source.sourceId), csvQuote(source.nickname), shown };
            fields << (frame ? QString::number(frame->requestIndex) : QString());
            fields << csvQuote(frame ? utcText(frame->utc) : QString());
            // A dimmed panel keeps the time and file of the frame it shows, but its delta stays
            // empty because no frame matched.
            fields << (choice.isMissing() ? QString() : QString::number(choice.deltaSeconds));
            fields << csvQuote(frame ? QDir::fromNativeSeparators(session.relativeFilePath(frame->file)) : QString());
            text += fields.join(QLatin1Char(',')) + QLatin1Char('\n');
        }
    }
    return text;
}
