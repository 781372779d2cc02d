// Times the combined grid (four datasources at 2 x 2, 1024 px panels: decoding the four originals,
// drawing the panels with their overlays and the common time, saving the frame) beside the floor of the
// same run: the timestamped copy of one 1024 px frame (decode, overlays, save) that every accepted frame
// gets. The grid is timed on one thread and on the renderer's worker threads; the peak resident memory
// is read after the first threaded pass and after the last, which have drawn the frames once and `runs` times. Run a
// Release build: zel_bench_compose [--runs N] [--frames N]

#include "acquisition/SessionRecords.h"
#include "acquisition/TimestampedFrame.h"
#include "compose/ComposeFramePass.h"
#include "compose/ComposeSession.h"

#include <QCommandLineParser>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QThreadPool>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr int kSize = 1024;
constexpr int kSources = 4;

// Brightness comes from the distance of each pixel's centre to (cx, cy), hence the 0.5. The result
// depends on the arguments alone, so a given seed gives the same pixels in every run of the
// program, and another seed changes only the noise.
QImage texturedSun(int size, double cx, double cy, double radius, int seed)
{
    QImage image(size, size, QImage::Format_RGB32);
    for (int y = 0; y < size; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < size; ++x) {
            const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
            // Unsigned arithmetic wraps modulo 2^32, which the hash relies on; the remainder by 9
            // gives noise from 0 to 8.
            const quint32 h = quint32(x * 374761393u + y * 668265263u + seed * 2246822519u);
            const int noise = int((h ^ (h >> 13)) % 9);
            int v = 8 + noise;
            // The test also keeps the square root's argument from going negative. Brightness falls
            // from about 220 at the centre to 70 at the rim, before noise.
            if (d <= radius)
                v = int(70 + 150 * std::sqrt(1.0 - d * d / (radius * radius))) + noise;
            // Near the disk's centre red would reach 219 + 8 + 30 = 257, and qRgb keeps only the
            // low eight bits, so without the cap it would wrap to 1.
            line[x] = qRgb(std::min(v + 30, 255), std::min(v, 255), v / 3);
        }
    }
    return image;
}

// Takes its own copy to sort, so the caller's order stays. An even count gives the upper of the
// two middle values: of four, the third smallest. An empty vector makes at() throw; main always
// takes at least one run.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

// Linux gives ru_maxrss in KiB. It is a high-water mark that never falls, so a reading also covers
// whatever ran earlier in the process, the floor and the one-thread pass included.
double peakResidentMb()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

// A session folder as an acquisition leaves it: four datasources of `frames` frames a minute apart.
bool writeSession(const QString &folder, int frames)
{
    const QDateTime start(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC);
    QJsonArray sources;
    QString manifest = manifestHeader() + QLatin1Char('\n');
    // Runs on across the datasources: with 24 frames each, the second one starts at request 24 and
    // image id 25, so no number repeats in the manifest.
    int request = 0;
    for (int s = 0; s < kSources; ++s) {
        const QString archive = QStringLiteral("AIA_%1_20240501_120000").arg(171 + s);
        QDir(folder).mkpath(archive);
        sources.append(QJsonObject { { "sourceId", 10 + s }, { "nickname", QStringLiteral("AIA %1").arg(171 + s) },
            { "archiveName", archive }, { "maxTimeErrorSeconds", 30 } });
        for (int i = 0; i < frames; ++i) {
            // Each datasource's disk sits 2 px further right than the one before. This must agree
            // with refPixelX in the metadata below, which moves 8 px per datasource at 4096 px: 8
            // * 1024 / 4096 = 2.
            const double cx = kSize / 2.0 + 2.0 * s;
            const double radius = kSize * 0.39;
            const QString file = archive + QStringLiteral("/frame_%1.png").arg(i, 6, 10, QLatin1Char('0'));
            if (!texturedSun(kSize, cx, kSize / 2.0, radius, s * 1000 + i).save(QDir(folder).filePath(file)))
                return false;
            ManifestRow row;
            row.sourceId = 10 + s;
            row.nickname = QStringLiteral("AIA %1").arg(171 + s);
            row.requestIndex = request++;
            row.requestedUtc = start.addSecs(60 * i);
            row.actualUtc = row.requestedUtc;
            row.toleranceSeconds = 30;
            row.imageId = row.requestIndex + 1;
            row.file = file;
            row.status = ManifestStatus::Ok;
            // Given at the scale of a 4096 px original, not of the saved file: rsun 1600 becomes
            // 400 px at 1024, close to the drawn radius of 399.4.
            row.metadata = QJsonObject { { "width", 4096 }, { "height", 4096 }, { "rsun", 1600.0 },
                { "refPixelX", 2048.5 + 8.0 * s }, { "refPixelY", 2048.5 }, { "scale", 0.6 } };
            manifest += manifestRowText(row) + QLatin1Char('\n');
        }
    }
    // The end is the time of the last frame, not one cadence after it: 24 frames end 23 minutes
    // after the start.
    const QJsonObject record { { "startUtc", utcText(start) }, { "endUtc", utcText(start.addSecs(60 * (frames - 1))) },
        { "cadenceSeconds", 60 }, { "imageWidth", kSize }, { "maxTimeErrorSeconds", 30 }, { "sources", sources } };
    QFile json(QDir(folder).filePath("session.json"));
    QFile csv(QDir(folder).filePath("manifest.csv"));
    return json.open(QIODevice::WriteOnly) && json.write(QJsonDocument(record).toJson()) > 0
        && csv.open(QIODevice::WriteOnly) && csv.write(manifest.toUtf8()) > 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({ "runs", "Repetitions (default 3).", "N", "3" });
    parser.addOption({ "frames", "Frames per datasource (default 24).", "N", "24" });
    parser.process(app);
    // toInt gives 0 for text that is not a number, so such a value ends up at the minimum here and
    // in the next line.
    const int runs = std::max(1, parser.value("runs").toInt());
    const int frames = std::max(3, parser.value("frames").toInt());
    // Removes the session and all rendered frames when main returns.
    QTemporaryDir dir;
    const QString session = dir.filePath(QStringLiteral("20240501_120000__20240501_123000"));
    if (!QDir().mkpath(session) || !writeSession(session, frames)) {
        std::printf("cannot write the session\n");
        return 1;
    }
    ComposeOptions options;
    options.layout = { 2, 2 };
    ComposeJob job;
    QString error;
    if (!prepareComposeJob(session, options, &job, &error)) {
        std::printf("cannot prepare: %s\n", qPrintable(error));
        return 1;
    }
    const ComposeFramePass pass(job);
    const int threads = std::clamp(QThread::idealThreadCount(), 1, 4);
    const QString out = dir.filePath(QStringLiteral("frames"));
    QDir().mkpath(out);
    const QDateTime instant = QDateTime::currentDateTimeUtc();
    std::printf("grid %dx%d of %d px panels, canvas %dx%d, %d output frames, %d worker threads\n", 2, 2, kSize,
        job.grid.canvas.width(), job.grid.canvas.height(), pass.frameCount(), threads);

    std::vector<double> floors, singles, threaded;
    double memoryFirst = 0.0;
    double memoryLast = 0.0;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < frames; ++i) {
            // Only the first datasource is copied, and it must hold at least `frames` frames in
            // the prepared job.
            const ComposeFrame &frame = job.sources.at(0).frames.at(i);
            // Decoding belongs to the floor, so the image is loaded while the clock runs.
            const QImage image(frame.file);
            annotateFrame(image, QDir(out).filePath(QStringLiteral("copy_%1.png").arg(i)), instant,
                QStringLiteral("AIA 171"), frame.metadata, true, true);
        }
        floors.push_back(timer.nsecsElapsed() / 1e6 / frames);

        timer.restart();
        for (int i = 0; i < pass.frameCount(); ++i)
            pass.renderFrame(i, out);
        // Divided by the number of output frames, not of originals: 24 output frames in 2400 ms
        // give 100 ms each.
        singles.push_back(timer.nsecsElapsed() / 1e6 / pass.frameCount());

        // As the renderer draws them: every frame on its own, on the pool's threads.
        QThreadPool pool;
        pool.setMaxThreadCount(threads);
        std::atomic<int> done { 0 };
        timer.restart();
        for (int i = 0; i < pass.frameCount(); ++i) {
            // i is captured by value because the loop moves on before the task runs. The rest is
            // captured by reference and must outlive the tasks, and several threads call
            // renderFrame on the same pass at once, each with its own frame index.
            pool.start([&pass, &out, &done, i] {
                pass.renderFrame(i, out);
                ++done;
            });
        }
        // start() only queues the work, so the clock may be read only after this wait.
        pool.waitForDone();
        // This is elapsed time shared out over the frames, not the time one frame takes on its
        // thread.
        threaded.push_back(timer.nsecsElapsed() / 1e6 / pass.frameCount());
        (run == 0 ? memoryFirst : memoryLast) = peakResidentMb();
    }
    const double floor = median(floors);
    const double single = median(singles);
    const double parallel = median(threaded);
    auto spread = [](const std::vector<double> &v) {
        return QStringLiteral("%1..%2")
            .arg(*std::min_element(v.begin(), v.end()), 0, 'f', 1)
            .arg(*std::max_element(v.begin(), v.end()), 0, 'f', 1);
    };
    std::printf("timestamped copy floor : %7.1f ms per frame (%s)\n", floor, qPrintable(spread(floors)));
    // One output frame decodes four originals, so a ratio of 4 means that the grid costs as much
    // as four timestamped copies.
    std::printf("grid, one thread       : %7.1f ms per output frame (%s), ratio %.2f\n", single,
        qPrintable(spread(singles)), single / floor);
    std::printf("grid, %d threads        : %7.1f ms per output frame (%s), ratio %.2f\n", threads, parallel,
        qPrintable(spread(threaded)), parallel / floor);
    // With a single run memoryLast is never set, so the first reading is printed twice.
    std::printf("peak resident memory   : %.0f MB after the first threaded pass over %d frames, %.0f MB after %d\n",
        memoryFirst, pass.frameCount(), runs > 1 ? memoryLast : memoryFirst, runs * pass.frameCount());
    return 0;
}
