// Times the ROI tool's rendering of one datasource: ROI frames per second for 1, 2 and 4 ROIs
// on 1024 and 4096 pixel originals, and the whole per-source render (RoiVideoRenderer, with
// ffmpeg replaced by a program that does nothing) against its floor: decoding every original
// once and saving every ROI cut as PNG. Run a Release build: zel_bench_roi [--runs N] [--keep DIR]

#include "annotation/FrameAnnotator.h"
#include "app/RuntimeSettings.h"
#include "roi/RoiGeometry.h"
#include "roi/RoiVideoRenderer.h"

#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonObject>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

// A limb-darkened disk with speckle, so the PNGs cost about what real renderings cost.
QImage speckledDisk(int size)
{
    QImage image(size, size, QImage::Format_RGB32);
    quint32 state = 0x9e3779b9u;
    const double centre = (size - 1) / 2.0, radius = size * 0.4;
    for (int y = 0; y < size; ++y) {
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < size; ++x) {
            state = state * 1664525u + 1013904223u;
            const double speckle = ((state >> 8) & 0xff) / 255.0;
            const double dx = (x - centre) / radius, dy = (y - centre) / radius;
            const double d2 = dx * dx + dy * dy;
            const double level = d2 < 1.0 ? (0.4 + 0.6 * std::sqrt(1.0 - d2)) * (0.94 + 0.06 * speckle)
                                          : (0.05 + 0.02 * speckle) / (d2 + 0.2);
            const int v = std::clamp(int(level * 255), 0, 255);
            row[x] = qRgb(v, v * 3 / 4, v / 3);
        }
    }
    return image;
}

// Up to four regions a quarter of the frame wide and high, in different places.
QVector<RoiDefinition> regions(int count)
{
    const QVector<QPointF> corners = { { 0.1, 0.1 }, { 0.55, 0.2 }, { 0.3, 0.6 }, { 0.6, 0.55 } };
    QVector<RoiDefinition> rois;
    for (int i = 0; i < count; ++i) {
        RoiDefinition roi;
        roi.name = QStringLiteral("ROI %1").arg(i + 1);
        roi.rect = QRectF(corners.at(i), QSizeF(0.25, 0.25));
        rois.append(roi);
    }
    return rois;
}

// The floor: each original decoded once, each ROI cut saved as PNG, nothing else.
void decodeAndSave(const SessionSource &source, const QVector<RoiDefinition> &rois, const QString &folder)
{
    int n = 0;
    for (const SessionFrame &frame : source.frames) {
        const QImage image(frame.file);
        for (const RoiDefinition &roi : rois)
            image.copy(Roi::pixelRect(roi.rect, image.size()))
                .save(QDir(folder).filePath(QStringLiteral("%1.png").arg(n++)), "PNG");
    }
}

double elapsedMs(const std::function<void()> &work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return timer.nsecsElapsed() / 1e6;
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
        QStringLiteral("keep"), QStringLiteral("Work in <dir> and keep it."), QStringLiteral("dir"));
    const QCommandLineOption runsOption(QStringLiteral("runs"), QStringLiteral("Rounds per figure (default 3)."),
        QStringLiteral("n"), QStringLiteral("3"));
    parser.addOption(keepOption);
    parser.addOption(runsOption);
    parser.process(app);
    const int runs = std::max(1, parser.value(runsOption).toInt());

    QTemporaryDir temporary;
    const QString root = parser.isSet(keepOption) ? parser.value(keepOption) : temporary.path();
    QDir().mkpath(root);
    QTextStream out(stdout);

    // The renderer reads the ffmpeg path from the settings beside this program; encoding is not measured.
    ensureRuntimeLayout();
    {
        QSettings settings(settingsFilePath(), QSettings::IniFormat);
        settings.setValue(QStringLiteral("paths/ffmpeg"), QStringLiteral("/bin/true"));
    }

    out << "zel_bench_roi: best of " << runs << " rounds\n";
    out << "frame  ROIs  frames  render ms  ROI frames/s  floor ms  render / floor (target <= 1.15)\n";
    for (const int size : { 1024, 4096 }) {
        const int frameCount = size > 1024 ? 4 : 16;
        const QString folder = QDir(root).filePath(QStringLiteral("AIA_%1").arg(size));
        QDir().mkpath(folder);
        const QString first = QDir(folder).filePath(QStringLiteral("frame_000000.png"));
        speckledDisk(size).save(first, "PNG");

        SessionSource source;
        source.sourceId = 10;
        source.nickname = QStringLiteral("AIA 171");
        source.archiveName = QStringLiteral("AIA_%1").arg(size);
        source.folder = folder;
        for (int i = 0; i < frameCount; ++i) {
            SessionFrame frame;
            frame.file = QDir(folder).filePath(QStringLiteral("frame_%1.png").arg(i, 6, 10, QLatin1Char('0')));
            if (i > 0)
                QFile::copy(first, frame.file);
            frame.actualUtc = QDateTime(QDate(2024, 5, 1), QTime(12, 0, 0), Qt::UTC).addSecs(36 * i);
            frame.metadata = QJsonObject { { QStringLiteral("rsun"), 1600.0 }, { QStringLiteral("width"), 4096.0 } };
            source.frames.append(frame);
        }
        const QString floorFolder = QDir(root).filePath(QStringLiteral("floor_%1").arg(size));
        QDir().mkpath(floorFolder);

        for (const int roiCount : { 1, 2, 4 }) {
            RoiRenderJob job;
            job.sources = { source };
            job.sourceIndexes = { 0 };
            job.rois = regions(roiCount);
            for (int i = 0; i < roiCount; ++i)
                job.roiIndexes.append(i);

            // Alternating rounds, so drifting load affects both figures alike.
            double render = 1e300, floor = 1e300;
            for (int round = 0; round < runs; ++round) {
                render = std::min(render, elapsedMs([&] {
                    RoiVideoRenderer renderer;
                    renderer.setJob(job);
                    // The benchmark waits for the run as a caller's event loop would.
                    QEventLoop loop;
                    RoiVideoRenderer::Outcome outcome = RoiVideoRenderer::Outcome::Failed;
                    QObject::connect(
                        &renderer, &RoiVideoRenderer::finished, &loop, [&](RoiVideoRenderer::Outcome result) {
                            outcome = result;
                            loop.quit();
                        });
                    renderer.start();
                    loop.exec();
                    if (outcome != RoiVideoRenderer::Outcome::Completed)
                        out << "render failed: " << renderer.errorText() << "\n";
                }));
                floor = std::min(floor, elapsedMs([&] { decodeAndSave(source, job.rois, floorFolder); }));
            }
            const int roiFrames = frameCount * roiCount;
            out << QStringLiteral("%1  %2  %3  %4  %5  %6  %7\n")
                       .arg(size, 5)
                       .arg(roiCount, 4)
                       .arg(frameCount, 6)
                       .arg(render, 9, 'f', 1)
                       .arg(roiFrames * 1000.0 / render, 12, 'f', 1)
                       .arg(floor, 8, 'f', 1)
                       .arg(render / floor, 8, 'f', 3);
            out.flush();
        }
    }
    return 0;
}
