// Times what the acquisition does locally with every accepted frame: PNG decode,
// blank-region check, overlays and the save of the timestamped copy, on synthetic
// solar frames; the whole per-frame work goes through the engine's own functions.
// Run a Release build: zel_bench [--keep DIR] [--runs N]

#include "acquisition/BlankRegionDetector.h"
#include "acquisition/TimestampedFrame.h"
#include "annotation/FrameAnnotator.h"
#include "annotation/SolarScale.h"

#include <QCommandLineParser>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// Deterministic hash noise in [0, 1).
inline double hashNoise(quint32 x, quint32 y, quint32 seed)
{
    quint32 h = x * 374761393u + y * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    h ^= h >> 16;
    return (h & 0xffffff) / double(0x1000000);
}

// Smooth value noise: bilinear between hash values on a grid of the given cell size.
double valueNoise(double x, double y, double cell, quint32 seed)
{
    const double gx = x / cell, gy = y / cell;
    const quint32 ix = quint32(gx), iy = quint32(gy);
    const double fx = gx - ix, fy = gy - iy;
    const double sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
    const double a = hashNoise(ix, iy, seed), b = hashNoise(ix + 1, iy, seed);
    const double c = hashNoise(ix, iy + 1, seed), d = hashNoise(ix + 1, iy + 1, seed);
    return (a + (b - a) * sx) * (1 - sy) + (c + (d - c) * sx) * sy;
}

// A gold-toned disk with limb darkening, granular texture, a faint corona and a
// little pixel noise, so the PNG compresses about as hard as a real rendering.
QImage syntheticSun(int size)
{
    QImage image(size, size, QImage::Format_RGB32);
    const double c = size * 0.5;
    const double radius = size * 0.39;
    for (int y = 0; y < size; ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < size; ++x) {
            const double u = x * 1024.0 / size, v = y * 1024.0 / size; // same structure at every size
            const double r = std::hypot(x - c, y - c) / radius;
            const double texture
                = 0.55 * valueNoise(u, v, 24, 1) + 0.3 * valueNoise(u, v, 7, 2) + 0.15 * valueNoise(u, v, 2.5, 3);
            double level;
            if (r <= 1.0)
                level = (0.35 + 0.65 * std::sqrt(1 - r * r)) * (0.55 + 0.6 * texture);
            else
                level = 0.45 * std::exp(-(r - 1) * 9) * (0.6 + 0.5 * texture);
            level += (hashNoise(x, y, 9) - 0.5) * 0.03;
            level = std::clamp(level, 0.0, 1.0);
            const int red = int(255 * std::pow(level, 0.8));
            const int green = int(255 * std::pow(level, 1.25));
            const int blue = int(255 * std::pow(level, 2.6));
            line[x] = qRgb(red, green, blue);
        }
    }
    return image;
}

QJsonObject syntheticMetadata()
{
    // An AIA-like 4096 x 4096 source with the disk centred, matching syntheticSun.
    return QJsonObject { { QStringLiteral("id"), 1 }, { QStringLiteral("width"), 4096 },
        { QStringLiteral("height"), 4096 }, { QStringLiteral("rsun"), 4096 * 0.39 },
        { QStringLiteral("refPixelX"), 2048 }, { QStringLiteral("refPixelY"), 2048 } };
}

// Best of runs calls of work, in milliseconds: other processes on a shared machine only ever add time.
double bestMs(int runs, const std::function<void()> &work)
{
    std::vector<double> times;
    QElapsedTimer timer;
    for (int i = 0; i < runs; ++i) {
        timer.start();
        work();
        times.push_back(timer.nsecsElapsed() / 1e6);
    }
    return *std::min_element(times.begin(), times.end());
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption keepOption(
        QStringLiteral("keep"), QStringLiteral("Keep the frames in <dir>."), QStringLiteral("dir"));
    const QCommandLineOption runsOption(QStringLiteral("runs"),
        QStringLiteral("Runs per figure at 1024 px (default 5; half at 4096 px)."), QStringLiteral("n"),
        QStringLiteral("5"));
    parser.addOption(keepOption);
    parser.addOption(runsOption);
    parser.process(app);
    const int smallRuns = std::max(1, parser.value(runsOption).toInt());

    QTemporaryDir temporary;
    const QString root = parser.isSet(keepOption) ? parser.value(keepOption) : temporary.path();
    QDir().mkpath(root);
    QTextStream out(stdout);
    const QJsonObject meta = syntheticMetadata();
    const QDateTime actual(QDate(2024, 5, 1), QTime(12, 0, 7), Qt::UTC);

    out << "zel_bench: best of N runs, milliseconds\n";
    for (const int size : { 1024, 4096 }) {
        // A 4096 px save takes seconds; fewer runs keep the whole benchmark near a minute.
        const int runs = size > 1024 ? std::max(1, (smallRuns + 1) / 2) : smallRuns;
        const QString source = QDir(root).filePath(QStringLiteral("frame_%1.png").arg(size));
        if (!syntheticSun(size).save(source, "PNG")) {
            out << "cannot write " << source << "\n";
            return 1;
        }
        const QImage decoded(source);
        const QString plainSave = QDir(root).filePath(QStringLiteral("plain_%1.png").arg(size));
        const QString target = QDir(root).filePath(QStringLiteral("video_frames/frame_%1.png").arg(size));
        QString blank;

        const double detect = bestMs(runs * 20, [&] { blank = detectBlankRegion(decoded, meta); });
        // drawOverlays alone: the copies it draws on are made before the clock starts.
        const QImage canvas = timestampedCanvas(decoded);
        std::vector<QImage> copies(runs * 5);
        for (QImage &copy : copies)
            copy = canvas.copy();
        size_t next = 0;
        const double draw = bestMs(int(copies.size()), [&] {
            QImage &copy = copies[next++];
            drawOverlays(copy, actual, QStringLiteral("AIA 171"), true, true, true, kmPerPixel(meta, copy.width()));
        });
        const QImage formerCopy = decoded.convertToFormat(QImage::Format_ARGB32);

        // The slow figures are taken in rounds, so drifting load affects the baseline and the whole alike.
        double decode = 1e300, save = 1e300, formerSave = 1e300, copySave = 1e300, whole = 1e300;
        for (int round = 0; round < runs; ++round) {
            decode = std::min(decode, bestMs(1, [&] { QImage image(source); }));
            save = std::min(save, bestMs(1, [&] { decoded.save(plainSave, "PNG", -1); }));
            formerSave = std::min(formerSave, bestMs(1, [&] { formerCopy.save(plainSave, "PNG", -1); }));
            copySave = std::min(copySave, bestMs(1, [&] { canvas.save(plainSave, "PNG", TIMESTAMPED_PNG_QUALITY); }));
            whole = std::min(whole, bestMs(1, [&] {
                const QImage image(source);
                blank = detectBlankRegion(image, meta);
                annotateFrame(image, target, actual, QStringLiteral("AIA 171"), meta, true, true);
            }));
        }

        out << "\n"
            << size << " x " << size << " frame (" << QFileInfo(source).size() / 1024 << " KiB PNG, " << runs
            << " runs)\n";
        const auto line = [&out](const QString &label, double value, const QString &note = QString()) {
            out << QStringLiteral("  %1 %2").arg(label, -36).arg(value, 9, 'f', 3);
            if (!note.isEmpty())
                out << "  " << note;
            out << "\n";
        };
        line(QStringLiteral("PNG decode"), decode);
        line(QStringLiteral("detectBlankRegion"), detect,
            blank.isEmpty() ? QString() : QStringLiteral("(") + blank + QLatin1Char(')'));
        line(QStringLiteral("drawOverlays"), draw);
        line(QStringLiteral("PNG save, default level"), save, QStringLiteral("(the decoded frame as it came)"));
        line(QStringLiteral("former copy save: ARGB32, default"), formerSave);
        line(QStringLiteral("copy save: RGB32, zlib level 1"), copySave,
            QStringLiteral("(%1 KiB)").arg(QFileInfo(plainSave).size() / 1024));
        line(QStringLiteral("whole per-frame work"), whole, QStringLiteral("(decode, blank check, annotateFrame)"));
        out << QStringLiteral("  blank check / decode                 %1 %  (target < 3 %)\n")
                   .arg(100 * detect / decode, 6, 'f', 2);
        out << QStringLiteral("  whole / (decode + copy save)         %1\n")
                   .arg(whole / (decode + copySave), 6, 'f', 3);
        out << QStringLiteral("  former copy save / copy save         %1\n").arg(formerSave / copySave, 6, 'f', 3);
        out.flush();
    }
    return 0;
}
