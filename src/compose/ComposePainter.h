#pragma once

#include "compose/ComposeLayout.h"

#include <QDateTime>
#include <QImage>
#include <QString>
#include <QTransform>
#include <QVector>

// Drawing of combined frames from decoded originals; pure, safe on any thread.

// What one grid panel shows.
struct PanelPicture {
    QImage image; // the decoded original; null for a dark panel
    QString label; // datasource nickname
    QDateTime frameUtc; // the shown frame's own time
    double kmPerPixel = 0.0; // of the original at its own width; 0: no scale bar
    bool missing = false; // no frame within the tolerance: dimmed or dark, with the mark
    QString missingText; // "no frame within 60 s"
};

struct OverlaySettings {
    bool drawTimestamp = true;
    bool drawLabel = true;
    bool drawScale = true;
};

// Brightness a dimmed panel keeps (of 1).
constexpr double kDimmedBrightness = 0.35;

// The grid: the common UTC time centred in the strip above the panels, each panel with its original
// fitted (aspect kept, centred on black), its own frame time, label and scale bar as the settings say.
QImage gridFrame(const GridGeometry &geometry, const QVector<PanelPicture> &panels, const QDateTime &outputUtc,
    const OverlaySettings &settings);

// One layer of an overlay.
struct LayerPicture {
    QImage image; // null: nothing to draw
    QTransform transform; // layer picture -> base picture
    double opacity = 1.0;
    bool missing = false;
    QString missingText; // "HMI Mag: no frame within 60 s"
};

// The overlay: the base (layers[0], drawn as it is) and the others over it through their transforms
// at their opacities, on a canvas of the base's size made even; a missing layer is drawn at half its
// opacity (a missing base dimmed) and listed in the top-left corner. The label, the output time and
// the base's scale bar follow the settings.
QImage overlayFrame(const QSize &baseSize, const QVector<LayerPicture> &layers, const QString &label,
    const QDateTime &outputUtc, double baseKmPerPixel, const OverlaySettings &settings);

// Marks a missing panel: the text in a framed box in the middle of area.
void drawMissingMark(QImage &image, const QRect &area, const QString &text);
