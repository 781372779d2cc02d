/*
 * Formats a session's progress as text lines: one for each datasource, then a summary. It only
 * reads the progress object and leaves printing to the caller.
 */
#include "cli/ProgressSummary.h"

#include "acquisition/SessionProgress.h"

QStringList progressSummaryLines(const SessionProgress &progress)
{
    QStringList lines;
    for (const SessionProgress::Row &row : progress.rows()) {
        const QString state = SessionProgress::stateName(row.state);
        // A negative count means that no lookups were planned for this row; a planned count of 0
        // still gets the full line with "0 / 0".
        if (row.planned < 0) {
            lines << QStringLiteral("Datasource %1: %2, no lookups planned").arg(row.nickname, state);
            continue;
        }
        QString line = QStringLiteral("Datasource %1: %2, %3 / %4 lookups, %5 accepted, %6 skipped, %7 failed")
                           .arg(row.nickname, state)
                           .arg(row.finished)
                           .arg(row.planned)
                           .arg(row.accepted)
                           .arg(row.skipped)
                           .arg(row.failed);
        if (row.videos > 0)
            line += QStringLiteral(", %1 / %2 video(s) made").arg(row.videosMade).arg(row.videos);
        lines << line;
    }
    // Without a plan the totals would mean nothing, so the summary only says whether the session
    // was stopped or ended.
    if (!progress.planKnown()) {
        lines << QStringLiteral("Summary: %1 before the plan was made.")
                     .arg(progress.wasCanceled() ? QStringLiteral("stopped") : QStringLiteral("ended"));
        return lines;
    }
    // Skipped frames are added up from the rows, whereas the other totals come from the progress
    // object itself.
    int skipped = 0;
    for (const SessionProgress::Row &row : progress.rows())
        skipped += row.skipped;
    QString total = QStringLiteral("Summary: %1 / %2 lookups, %3 accepted, %4 skipped, %5 failed")
                        .arg(progress.finishedLookups())
                        .arg(progress.plannedLookups())
                        .arg(progress.acceptedFrames())
                        .arg(skipped)
                        .arg(progress.failedLookups());
    // The time part covers this run's lookups only and is left out when there were none, as the
    // totals may then stem from earlier work.
    if (progress.lookupsThisRun() > 0) {
        // Adding 500 before the integer division rounds to the nearest second: 1499 ms gives 1 and
        // 1500 ms gives 2.
        total += QStringLiteral("; %1 looked up in %2")
                     .arg(progress.lookupsThisRun())
                     .arg(SessionProgress::durationText((progress.lookupMilliseconds() + 500) / 1000));
        const double rate = progress.framesPerMinute();
        // A rate of zero is left out instead of being shown as "0.0 frames/min".
        if (rate > 0.0)
            total += QStringLiteral(" (%1 frames/min)").arg(rate, 0, 'f', 1);
    }
    lines << total + QLatin1Char('.');
    return lines;
}
