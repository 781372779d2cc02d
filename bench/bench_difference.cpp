// Times one difference-video frame (decode of the originals, registration, subtraction, overlays
// and PNG save) beside the floor of the same run: the timestamped copy every accepted frame gets
// (decode, overlays, save). Frames are synthetic disks with texture; "shifted" moves each disk by
// 3 px so that every frame is registered. Run a Release build: zel_bench_difference [--runs N]

#include "acquisition/TimestampedFrame.h"
#include "annotation/DifferenceSequence.h"
#include "annotation/FrameAnnotator.h"

#include <QCommandLineParser>
#include <QDateTime>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QJsonObject>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// Writes a series of synthetic disks to a temporary folder for two sizes, once aligned and once
// drifting, then times two passes over the same files. Drawing and metadata get the same centre
// and radius, so the metadata tells where the disk really is in the pixels. The two passes take
// turns within a run, and the table prints the median, ratio and extremes of their per-frame
// times.
constexpr int kFrames = 8;

QImage texturedSun(int size, double cx, double cy, double radius, int seed)
{
    QImage image(size, size, QImage::Format_RGB32);
    for (int y = 0; y < size; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < size; ++x) {
            const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
            // The unsigned factors make the products wrap in a defined way, and the remainder
            // keeps the noise in 0..8. The seed is the frame number, so two aligned frames still
            // differ in texture.
            const quint32 h = quint32(x * 374761393u + y * 668265263u + seed * 2246822519u);
            const int noise = int((h ^ (h >> 13)) % 9);
            int v = 8 + noise;
            if (d <= radius)
                v = int(70 + 150 * std::sqrt(1.0 - d * d / (radius * radius))) + noise;
            // At the disk centre v is at most 220 + 8 = 228, so red could reach 258 and needs the
            // cap at 255.
            line[x] = qRgb(std::min(v + 30, 255), std::min(v, 255), v / 3);
        }
    }
    return image;
}

QJsonObject metadataFor(int size, double cx, double cy, double radius)
{
    // The drawing puts the first pixel's centre at 0.5 and counts down from the top; the reference
    // pixel puts it at 1 and counts up from the bottom. Size 1024 with cy 512 gives refPixelY
    // 512.5.
    return QJsonObject { { "width", size }, { "height", size }, { "rsun", radius }, { "refPixelX", cx + 0.5 },
        { "refPixelY", size - cy + 0.5 } };
}

double median(std::vector<double> values)
{
    // Sorts its own copy, so the caller's list keeps its order. An even count yields the upper
    // middle value: of four, index 2.
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({ "runs", "Repetitions (default 3).", "N", "3" });
    parser.process(app);
    // Text that is no number converts to 0; the lower bound then still gives the medians one
    // value.
    const int runs = std::max(1, parser.value("runs").toInt());
    QTemporaryDir dir;
    const QDateTime instant = QDateTime::currentDateTimeUtc();

    std::printf("%-6s %-8s %12s %12s %7s   (ms per frame, median of %d runs; spread min..max)\n", "size", "frames",
        "copy floor", "difference", "ratio", runs);
    for (int size : { 1024, 2048 }) {
        for (bool shifted : { false, true }) {
            QVector<DifferenceFrameSource> frames;
            for (int i = 0; i < kFrames; ++i) {
                // The last of the eight disks sits 21 px off centre; at 1024 px its right edge is
                // near 512 + 21 + 399 = 932, still inside the frame.
                const double cx = size / 2.0 + (shifted ? 3.0 * i : 0.0);
                const double radius = size * 0.39;
                const QString file = dir.filePath(QStringLiteral("f_%1_%2_%3.png").arg(size).arg(shifted).arg(i));
                texturedSun(size, cx, size / 2.0, radius, i).save(file);
                frames.append({ file, metadataFor(size, cx, size / 2.0, radius), instant.addSecs(600 * i) });
            }
            std::vector<double> floors;
            std::vector<double> differences;
            for (int run = 0; run < runs; ++run) {
                QElapsedTimer timer;
                timer.start();
                for (int i = 0; i < kFrames; ++i) {
                    const QImage image(frames.at(i).file);
                    annotateFrame(image, dir.filePath(QStringLiteral("copy_%1.png").arg(i)), instant,
                        QStringLiteral("AIA 171"), frames.at(i).metadata, true, true);
                }
                floors.push_back(timer.nsecsElapsed() / 1e6 / kFrames);

                // Built before the clock restarts, so the constructor's time is not in the figure.
                DifferenceSequence sequence(DifferenceMode::Running, 1, frames);
                timer.restart();
                for (int o = 0; o < sequence.outputCount(); ++o) {
                    QImage image = sequence.frame(o);
                    drawOverlays(image, instant, QStringLiteral("AIA 171"), true, true, true, 0.0);
                    image.save(dir.filePath(QStringLiteral("diff_%1.png").arg(o)), "PNG", TIMESTAMPED_PNG_QUALITY);
                }
                differences.push_back(timer.nsecsElapsed() / 1e6 / sequence.outputCount());
            }
            const double floor = median(floors);
            const double difference = median(differences);
            std::printf("%-6d %-8s %12.1f %12.1f %7.2f   floor %.1f..%.1f, difference %.1f..%.1f\n", size,
                shifted ? "shifted" : "aligned", floor, difference, difference / floor,
                *std::min_element(floors.begin(), floors.end()), *std::max_element(floors.begin(), floors.end()),
                *std::min_element(differences.begin(), differences.end()),
                *std::max_element(differences.begin(), differences.end()));
        }
    }
    return 0;
}
