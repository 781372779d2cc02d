#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>

// Cadence values the acquisition preflight reported for one datasource.
struct SourceTiming {
    bool analyzed = false;
    int uniqueFrames = 0;
    int medianSeconds = 0;
    int minSeconds = 0;
    int maxSeconds = 0;
};

// Short duration text: "n/a", "45 s", "1 h", "90 min", "59 min 59 s", "1 h 2 min".
QString formatDuration(int seconds);

// The page shown when no leaf is current.
QString catalogHelpHtml();

// The details page of one leaf; the interval and cadence are the form's current values.
QString datasourceDetailsHtml(int sourceId, const QString &nickname, const QString &path, const QJsonObject &leaf,
    const SourceTiming &timing, const QDateTime &startUtc, const QDateTime &endUtc, int cadenceSeconds);

// The tool-tip line that describes a reported cadence.
QString cadenceToolTipLine(int uniqueFrames, int medianSeconds, int minSeconds, int maxSeconds);
// Replaces everything from the first "\nCadence:" on with the given line.
QString toolTipWithCadenceLine(const QString &toolTip, const QString &line);
