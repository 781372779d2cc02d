#pragma once

#include "compose/ComposeOptions.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QVector>

// The time line of a combined video and the frame each datasource shows at each of its instants.

// One accepted frame of a datasource, as its manifest row gives it.
struct ComposeFrame {
    QDateTime utc; // the frame's actual time
    int requestIndex = -1; // RequestIndex of its manifest row
    QString file; // absolute path of the original PNG
    QJsonObject metadata; // scale members of the row
};

// One datasource of a combined video: its accepted frames in time order.
struct ComposeSource {
    int sourceId = -1;
    QString nickname;
    int toleranceSeconds = 0;
    QVector<ComposeFrame> frames;
};

// What one panel (or layer) shows at one output instant.
struct PanelChoice {
    int frame = -1; // the frame within the tolerance, -1 when there is none
    int shown = -1; // the frame drawn: frame, or the last earlier one dimmed; -1 for a dark panel
    qint64 deltaSeconds = 0; // frame time minus output time, for a frame within the tolerance

    bool isMissing() const { return frame < 0; }
};

// One instant per cadence step from start up to and including end (at least the start).
QVector<QDateTime> cadenceTimeline(const QDateTime &start, const QDateTime &end, int cadenceSeconds);
// The frame times of a leading datasource.
QVector<QDateTime> leadTimeline(const ComposeSource &lead);

// Sorts a datasource's frames by time (a manifest lists them in request order).
void sortFrames(ComposeSource *source);

// The frame nearest in time to each instant when it lies within the tolerance (the earlier of two
// equally near); otherwise missing, showing the last frame not after the instant when dimmed, or none.
QVector<PanelChoice> alignSource(
    const QVector<QDateTime> &timeline, const ComposeSource &source, MissingFrameStyle missing);

// The mark of a missing panel: "no frame within 60 s".
QString missingFrameText(int toleranceSeconds);

// The header of the alignment CSV beside a combined video, without line end.
QString alignmentCsvHeader();
// One line per output frame and panel: OutputFrame,OutputUTC,Panel,SourceId,Source,Shown,RequestIndex,
// ActualUTC,DeltaSeconds,File; Shown is "frame", "dimmed" or "dark"; the file relative to sessionFolder.
QString alignmentCsv(const QVector<QDateTime> &timeline, const QVector<ComposeSource> &sources,
    const QVector<QVector<PanelChoice>> &choices, const QString &sessionFolder);
