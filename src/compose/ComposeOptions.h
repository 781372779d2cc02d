#pragma once

#include "acquisition/VideoFormat.h"

#include <QString>
#include <QVector>

// What a combined video of several datasources is and how it is made.

enum class ComposeKind {
    Grid, // the datasources side by side, one panel each
    Overlay, // the datasources registered onto the first and blended over it
};

// What a panel (or layer) shows when its datasource has no frame within its tolerance.
enum class MissingFrameStyle {
    Dim, // the last earlier frame, dimmed, with a "no frame within N s" mark
    Dark, // a dark panel with the mark
};

struct GridLayout {
    int rows = 0;
    int columns = 0;
    bool isValid() const { return rows > 0 && columns > 0; }
    int cells() const { return rows * columns; }
};

// One datasource of an overlay; the first layer is the base and its opacity is 1.
struct OverlayLayer {
    int sourceId = -1;
    double opacity = 1.0; // 0..1
};

struct ComposeOptions {
    ComposeKind kind = ComposeKind::Grid;
    GridLayout layout; // grid: invalid means chosen from the number of datasources
    QVector<int> gridSources; // grid: sourceIds in panel order; empty means every datasource with frames
    QVector<OverlayLayer> layers; // overlay: base first
    int leadSourceId = -1; // -1: the session's cadence over its interval gives the time line
    MissingFrameStyle missing = MissingFrameStyle::Dim;
    int fps = 25;
    int crf = 18;
    VideoFormat format = VideoFormat::Mp4;
    int gifMaxWidth = kDefaultGifMaxWidth;
    bool drawTimestamp = true; // each panel's own frame time
    bool drawLabel = true;
    bool drawScale = true;
};

constexpr int kMaxGridPanels = 6;
constexpr int kMaxOverlayLayers = 3;

// "grid", "overlay": the words of session.json and the command line.
QString composeKindKey(ComposeKind kind);
bool parseComposeKind(const QString &text, ComposeKind *kind);
// "dim", "dark".
QString missingFrameStyleKey(MissingFrameStyle style);
bool parseMissingFrameStyle(const QString &text, MissingFrameStyle *style);

// "RxC" (also "R x C"), 1 to 6 panels; false with the reason otherwise.
bool parseGridLayout(const QString &text, GridLayout *layout, QString *error);
QString gridLayoutText(const GridLayout &layout); // "2x3"
// 1 x 2, 1 x 3, 2 x 2 or 2 x 3 by the number of panels (1 x 1 for one).
GridLayout automaticGridLayout(int panels);

// "SID[,SID...]:OPACITY[,...]": two or three sourceIds, the first the base; one opacity for every
// layer over it, or one each. An opacity is a fraction (0.4) or a percentage (40%).
bool parseOverlaySpec(const QString &text, QVector<OverlayLayer> *layers, QString *error);
// The layers back as the command line takes them: "10,11:0.4".
QString overlaySpecText(const QVector<OverlayLayer> &layers);
// "40 %": how labels and the log give an opacity.
QString opacityText(double opacity);
