#pragma once

#include "compose/ComposeLayout.h"
#include "compose/ComposeOptions.h"
#include "compose/ComposeTimeline.h"
#include "compose/DiskRegistration.h"

#include <QDateTime>
#include <QJsonObject>
#include <QSize>
#include <QString>
#include <QVector>

// Everything one combined video is made from, decided before the first frame is drawn.
struct ComposeJob {
    QString sessionDirectory; // absolute
    QString sessionName; // the folder's name, the start of the output names
    QJsonObject record; // session.json as read
    ComposeOptions options;
    QVector<ComposeSource> sources; // panels in order, or the overlay's layers base first
    QVector<double> opacities; // overlay: one per source, the base's 1
    QVector<bool> coronagraphs; // overlay: placed by centre and plate scale
    int downloadedWidth = 0; // the session's "imageWidth"
    QVector<QDateTime> timeline;
    QVector<QVector<PanelChoice>> choices; // per source, one per instant of the time line
    GridGeometry grid; // grid only
    QSize overlaySize; // overlay only: the base's picture size, even
    LayerPlacement basePlacement; // overlay only: where the base's first frame has the Sun
    double baseKmPerPixel = 0.0; // overlay only
    QString overlayLabel; // "AIA 171 + HMI Mag 40 %"
    QString videoFile; // absolute
    QString csvFile; // absolute
};
