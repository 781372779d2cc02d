#pragma once

#include <algorithm>

// The range and the default of one whole-number setting.
struct IntLimits {
    int minimum;
    int maximum;
    int defaultValue;

    constexpr bool contains(int value) const { return value >= minimum && value <= maximum; }
    constexpr int clamp(int value) const { return std::clamp(value, minimum, maximum); }
};

// The range and the default of one setting with decimals.
struct RealLimits {
    double minimum;
    double maximum;
    double defaultValue;
    double step;
    int decimals;

    constexpr bool contains(double value) const { return value >= minimum && value <= maximum; }
    constexpr double clamp(double value) const { return std::clamp(value, minimum, maximum); }
};

// What a session and a ROI rendering accept, in one place: the window's spin boxes, zel-cli's argument checks
// and the engine's own checks read the same numbers, so no front end takes a value another refuses.
namespace ValueLimits {

constexpr IntLimits cadenceSeconds { 1, 86400, 60 };
constexpr IntLimits toleranceSeconds { 0, 86400, 30 };
constexpr IntLimits imageWidth { 128, 8192, 1024 };
constexpr int imageWidthStep = 128;
constexpr IntLimits videoFps { 1, 120, 25 };
constexpr IntLimits videoCrf { 0, 51, 18 };
// Below 480 px the overlay texts of a GIF turn unreadable.
constexpr IntLimits gifMaxWidth { 480, 4096, 800 };
constexpr int gifMaxWidthStep = 40;
constexpr IntLimits differenceStep { 1, 100, 1 };
// Helioviewer is shared by everyone: one request at a time unless the user asks for more.
constexpr IntLimits parallelRequests { 1, 6, 1 };
// The ROI tool's zoom intro from the full disk to the region.
constexpr RealLimits zoomSeconds { 0.5, 15.0, 2.5, 0.5, 2 };
// A region's pixel editors: frames of up to 32768 px a side.
constexpr int roiPixelMaximum = 32768;
// A region narrower or lower than this is a slip of the hand, not a crop anyone can watch.
constexpr int roiPixelMinimum = 4;

} // namespace ValueLimits
