/*
 * Builds the HTML and tool-tip text that describe one catalog datasource. datasourceDetailsHtml
 * assembles the page from the leaf's JSON, a label table and a cadence paragraph chosen from the
 * probe result. cadenceToolTipLine turns the same kind of result into one plain line, which
 * toolTipWithCadenceLine puts into an existing tool tip. Both texts read a uniqueFrames of -1 as
 * the dense-source fast path, and durations in seconds go through formatDuration.
 */
#include "catalog/DatasourceDetails.h"

#include <QJsonArray>
#include <QJsonValue>

namespace {

QString utcFormText(const QDateTime &value)
{
    return value.toTimeSpec(Qt::UTC).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString uiLabelTable(const QJsonArray &labels)
{
    // Without labels the page gets no table markup at all, since the caller inserts this result as
    // it is.
    if (labels.isEmpty())
        return QString();
    QString table = QStringLiteral("<table cellspacing='2' cellpadding='2'>");
    for (const QJsonValue &value : labels) {
        const QJsonObject element = value.toObject();
        table += QStringLiteral("<tr><td><b>%1</b></td><td>%2</td></tr>")
                     .arg(element.value(QStringLiteral("label")).toString().toHtmlEscaped(),
                         element.value(QStringLiteral("name")).toString().toHtmlEscaped());
    }
    table += QStringLiteral("</table>");
    return table;
}

QString cadenceParagraph(
    const SourceTiming &timing, const QDateTime &startUtc, const QDateTime &endUtc, int cadenceSeconds)
{
    // Tested first because a default SourceTiming has uniqueFrames 0, which the last return would
    // report as a probe that brought nothing instead of one that has not run yet.
    if (!timing.analyzed) {
        return QStringLiteral("<p><b>Cadence strategy:</b> not prepared yet.<br>At acquisition start dense AIA sources "
                              "use the requested cadence directly; slower/unknown sources receive only a short "
                              "cadence probe.</p><p>Requested interval: <i>%1 -> %2 UTC</i>.</p>")
            .arg(utcFormText(startUtc).toHtmlEscaped(), utcFormText(endUtc).toHtmlEscaped());
    }
    if (timing.uniqueFrames == -1) {
        return QStringLiteral("<p><b>Cadence strategy:</b> <b>dense-source fast path</b><br>Zel samples directly every "
                              "%1 and skips the full JPX archive scan.</p><p>Actual frame time is still validated "
                              "through getClosestImage, timing tolerance and duplicate-ID checks.</p>")
            .arg(formatDuration(timing.medianSeconds));
    }
    // Has to come before the general branch, which also accepts one or more frames: a median below
    // 1 means there is no interval to report, and formatDuration would print it as "n/a".
    if (timing.uniqueFrames >= 1 && timing.medianSeconds < 1) {
        return QStringLiteral("<p><b>Frames:</b> %1 unique frame in the selected interval.</p>")
            .arg(timing.uniqueFrames);
    }
    if (timing.uniqueFrames >= 1) {
        QString paragraph = QStringLiteral("<p><b>Cadence estimated by quick probe:</b> about <b>%1</b><br>%2 probe "
                                           "frames; observed range %3 - %4.</p>")
                                .arg(formatDuration(timing.medianSeconds), QString::number(timing.uniqueFrames),
                                    formatDuration(timing.minSeconds), formatDuration(timing.maxSeconds));
        // The hint appears only when the archive is more than one and a half times slower than
        // requested, in integer arithmetic: for a cadence of 60 the limit is 90, so a median of 90
        // adds nothing and 91 adds the hint.
        if (timing.medianSeconds > (3 * cadenceSeconds) / 2) {
            paragraph += QStringLiteral("<p><b>Zel optimization:</b> requested sampling is %1, but the archive is "
                                        "slower here. Redundant intermediate requests are omitted automatically.</p>")
                             .arg(formatDuration(cadenceSeconds));
        }
        return paragraph;
    }
    return QStringLiteral("<p><b>Cadence strategy:</b> quick probe unavailable; Zel uses the requested cadence with "
                          "normal validation.</p>");
}

} // namespace

QString formatDuration(int seconds)
{
    // The order of the tests picks the unit. Whole hours are tried before whole minutes, so 3600
    // gives "1 h" and not "60 min", while 5400 gives "90 min" and 3720 gives "62 min". The last
    // return is reached only above an hour with seconds left over, and it drops them: 3725 gives
    // "1 h 2 min".
    if (seconds <= 0)
        return QStringLiteral("n/a");
    if (seconds < 60)
        return QStringLiteral("%1 s").arg(seconds);
    if (seconds % 3600 == 0)
        return QStringLiteral("%1 h").arg(seconds / 3600);
    if (seconds % 60 == 0)
        return QStringLiteral("%1 min").arg(seconds / 60);
    if (seconds < 3600)
        return QStringLiteral("%1 min %2 s").arg(seconds / 60).arg(seconds % 60);
    return QStringLiteral("%1 h %2 min").arg(seconds / 3600).arg((seconds % 3600) / 60);
}

QString catalogHelpHtml()
{
    return QStringLiteral("<h3>Helioviewer catalog</h3><p>Select a final datasource (a checkable leaf) to see its "
                          "details.</p><p>The tree follows the hierarchy supplied by Helioviewer: observatory, "
                          "instrument and measurement/filter.</p>");
}

QString datasourceDetailsHtml(int sourceId, const QString &nickname, const QString &path, const QJsonObject &leaf,
    const SourceTiming &timing, const QDateTime &startUtc, const QDateTime &endUtc, int cadenceSeconds)
{
    const QString table = uiLabelTable(leaf.value(QStringLiteral("uiLabels")).toArray());
    const QString paragraph = cadenceParagraph(timing, startUtc, endUtc, cadenceSeconds);
    // All values go into one arg call, which fills the markers in a single pass, so a "%1" inside
    // a nickname or path is not taken for a marker. Text from the catalog is escaped here; the
    // table and the paragraph are already HTML and must not be escaped again.
    return QStringLiteral("<h2>%1</h2><p><b>Catalog path:</b> %2<br><b>sourceId:</b> %3</p>%4<hr><p><b>Archive "
                          "availability</b><br>%5 UTC<br>to<br>%6 UTC</p>%7<hr><p><small>The requested cadence is a "
                          "sampling target. Dense AIA sources start immediately without a full-range JPX scan. For "
                          "slower or unknown sources Zel performs only a short probe to estimate whether redundant "
                          "requests can be reduced.</small></p>")
        .arg(nickname.toHtmlEscaped(), path.toHtmlEscaped(), QString::number(sourceId), table,
            leaf.value(QStringLiteral("start")).toString().toHtmlEscaped(),
            leaf.value(QStringLiteral("end")).toString().toHtmlEscaped(), paragraph);
}

QString cadenceToolTipLine(int uniqueFrames, int medianSeconds, int minSeconds, int maxSeconds)
{
    if (uniqueFrames == -1) {
        return QStringLiteral("Cadence: dense-source fast path; direct sampling every %1 (full JPX scan skipped).")
            .arg(formatDuration(medianSeconds));
    }
    // Must follow the test for -1, which is also below 1 but stands for the fast path.
    if (uniqueFrames < 1)
        return QStringLiteral("Cadence: quick probe unavailable or no frames returned.");
    if (medianSeconds > 0) {
        return QStringLiteral("Cadence: %1 unique frames, effective median %2 (min %3, max %4).")
            .arg(QString::number(uniqueFrames), formatDuration(medianSeconds), formatDuration(minSeconds),
                formatDuration(maxSeconds));
    }
    return QStringLiteral("Cadence: %1 unique frame in the selected interval.").arg(uniqueFrames);
}

QString toolTipWithCadenceLine(const QString &toolTip, const QString &line)
{
    // Searching with the leading newline finds only a line that starts with "Cadence:", not the
    // word within a path. Because the lines from cadenceToolTipLine start the same way, a second
    // update replaces the first instead of adding another line. A tool tip without such a line is
    // kept whole and extended.
    const int cut = toolTip.indexOf(QStringLiteral("\nCadence:"));
    return (cut < 0 ? toolTip : toolTip.left(cut)) + QLatin1Char('\n') + line;
}
