#pragma once

#include "compose/ComposeOptions.h"

#include <QRect>
#include <QSize>
#include <QVector>

// Where the panels of a grid frame go.
struct GridGeometry {
    QSize canvas; // even on both sides
    QSize panel; // every panel has this size
    int separator = 0; // pixels between panels
    int header = 0; // height of the strip above the panels that holds the common time
    QVector<QRect> panels; // row by row, one per cell
};

constexpr int kGridSeparatorPixels = 2;
constexpr int kMaxGridCanvasSide = 4096; // H.264 level limits and players' memory

// The panel size for frames of these sizes: the largest width among them up to the downloaded width
// (no upscaling beyond it), and the tallest of the frames at that width, so each fits with its aspect
// kept; the whole canvas is kept within kMaxGridCanvasSide by shrinking the panels.
GridGeometry gridGeometry(const GridLayout &layout, const QVector<QSize> &frameSizes, int downloadedWidth);

// The size a frame takes inside a panel: fitted with its aspect kept, centred.
QRect fittedRect(const QSize &frame, const QRect &panel);

// Whole even sides, rounding up: what libx264 with yuv420p needs.
QSize evenSize(const QSize &size);
