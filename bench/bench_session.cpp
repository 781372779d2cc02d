// Times whole sessions of `zel-cli acquire` against the loopback fake Helioviewer server
// with a chosen round-trip latency, width and number of requests in flight, and in the same
// run the floor: the same HTTP requests made by curl alone, one after the other, plus one
// ffmpeg encode of the downloaded frames with zel's arguments. Prints both and their ratio.
// With --stall it also runs one session in this process's event loop and reports the
// longest gap between the ticks of a 10 ms timer (how long a window would freeze).
// Not a test: it asserts nothing. Run a Release build:
//   zel_bench_session [--latency MS] [--width PX] [--parallel N] [--frames N] [--runs N] [--stall]

#include "acquisition/AcquisitionController.h"
#include "acquisition/SessionRecords.h"
#include "acquisition/VideoEncoding.h"
#include "app/RuntimeSettings.h"
#include "support/FakeHelioviewerServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <unistd.h>
#include <vector>

namespace {

// Measures zel-cli against a replay of its own traffic. A session runs as a separate process while
// the fake server logs its requests; the same requests then go out again through curl, followed by
// one ffmpeg run, and the two times are divided. The log must therefore be emptied before a
// session and read before the replay starts. The server answers from its own thread while this one
// blocks on child processes, so it is reached through ServerThread::run. An optional last step
// runs the engine inside this process and watches its event loop with a short timer.
const QDateTime sessionStart(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC);
// Shared by the fake source, the zel-cli arguments and the in-process session, so that all three
// describe the same series of frames.
const int cadenceSeconds = 60;

// The fake server lives on its own thread, so that this one may block on curl and zel-cli.
class ServerThread {
public:
    ServerThread(int frames, int latencyMs)
    {
        // The context has to belong to the new thread before run() is used, because run() executes
        // its work in the thread the context lives in.
        context.moveToThread(&thread);
        thread.start();
        // Creating the server inside run() ties it to the server thread's event loop. The call
        // blocks, so the server is listening and has its source by the time the constructor
        // returns.
        run([&] {
            server = new FakeHelioviewerServer;
            server->listen();
            server->addSourceWithCadence(10, QStringLiteral("AIA 171"), sessionStart, cadenceSeconds, frames);
            server->setLatency(latencyMs);
        });
    }
    ~ServerThread()
    {
        // The server is deleted on the thread that created it, and before quit(): once that event
        // loop has ended, a blocking call into it would never return. The wait keeps the QThread
        // from being destroyed while it still runs.
        run([&] { delete server; });
        thread.quit();
        thread.wait();
    }
    // Blocks until the work has finished on the server thread, so lambdas may capture the caller's
    // locals by reference. Calling it from the server thread itself would deadlock.
    template <typename F> void run(F work) { QMetaObject::invokeMethod(&context, work, Qt::BlockingQueuedConnection); }
    QString baseUrl()
    {
        QString url;
        run([&] { url = server->baseUrl(); });
        return url;
    }
    // The server renders a PNG on its first download and keeps it: done here, before any clock runs.
    void warmUp(int width)
    {
        qlonglong id = 0;
        // One image is enough here only as far as the first frame goes; its id is fetched on the
        // server thread and used for a plain download at the session's width.
        run([&] { id = server->frames(10).constFirst().imageId; });
        QProcess curl;
        curl.start(QStringLiteral(ZEL_PORTABLE_DIR "/bin/curl"),
            { QStringLiteral("-s"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                baseUrl() + QStringLiteral("/downloadImage/?id=%1&width=%2").arg(id).arg(width) });
        curl.waitForFinished(120000);
        // Drops the warm-up download from the log, so that it does not count as session traffic.
        takeRequests();
    }
    QVector<FakeRequest> takeRequests()
    {
        QVector<FakeRequest> requests;
        // Reading and clearing happen in one piece of work on the server thread, so no request
        // handled there can slip in between and be lost.
        run([&] {
            requests = server->requests();
            server->clearRequests();
        });
        return requests;
    }

private:
    QThread thread;
    QObject context;
    // Owned by this class, but created, used and deleted on the server thread.
    FakeHelioviewerServer *server = nullptr;
};

// Holds one entry per completed run, at the same index in all three lists. Ratios are kept per run
// because their median can differ from the ratio of the medians: zel 100, 200, 300 over floor 100,
// 50, 200 gives ratios 1, 4, 1.5 with median 1.5, while the medians give 200 / 100 = 2.
struct Figures {
    std::vector<double> zel, floor, ratio;
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

QString spread(const std::vector<double> &values, int precision)
{
    // Needs at least one value, since both iterators are dereferenced; main ensures this by doing
    // one run or more and leaving at the first failure.
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    return QStringLiteral("median %1, min %2, max %3")
        .arg(median(values), 0, 'f', precision)
        .arg(*low, 0, 'f', precision)
        .arg(*high, 0, 'f', precision);
}

void writeIni(const QString &file, const QString &apiBase, int parallel)
{
    QSettings ini(file, QSettings::IniFormat);
    ini.setValue(QStringLiteral("paths/curl"), QStringLiteral(ZEL_PORTABLE_DIR "/bin/curl"));
    ini.setValue(QStringLiteral("paths/ffmpeg"), QStringLiteral(ZEL_PORTABLE_DIR "/bin/ffmpeg"));
    ini.setValue(QStringLiteral("network/apiBase"), apiBase);
    ini.setValue(QStringLiteral("network/parallelRequests"), parallel);
    // Puts the values on disk now, because another process may be the one to read them.
    ini.sync();
}

QStringList acquireArguments(int frames, int width, int parallel)
{
    // The end is the instant of the last frame, so N frames span N - 1 intervals: 20 frames give
    // 19 * 60 = 1140 s, from 00:00 to 00:19. The 64-bit factor keeps a large frame count from
    // overflowing.
    QStringList arguments { QStringLiteral("acquire"), QStringLiteral("--start"), utcText(sessionStart),
        QStringLiteral("--end"), utcText(sessionStart.addSecs(qint64(frames - 1) * cadenceSeconds)),
        QStringLiteral("--source"), QStringLiteral("10"), QStringLiteral("--cadence"), QString::number(cadenceSeconds),
        QStringLiteral("--width"), QString::number(width) };
    // A value of 1 needs no option, as the ini file written by main carries the number too.
    if (parallel > 1)
        arguments << QStringLiteral("--parallel") << QString::number(parallel);
    return arguments;
}

// One zel-cli session in a portable folder of its own; milliseconds, or -1 when it failed.
double timeZel(const QString &portable, const QStringList &arguments, QTextStream &out)
{
    QProcess zel;
    zel.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer timer;
    // Started before the process, so program start-up is part of the figure, just as the floor
    // includes starting curl for each request.
    timer.start();
    zel.start(QDir(portable).filePath(QStringLiteral("zel-cli")), arguments);
    // A program that cannot be started also ends up here, as does one that runs longer than 30
    // minutes.
    if (!zel.waitForFinished(30 * 60 * 1000) || zel.exitCode() != 0) {
        out << "zel-cli failed (exit " << zel.exitCode() << "):\n" << zel.readAll() << "\n";
        return -1;
    }
    return timer.nsecsElapsed() / 1e6;
}

// The same requests by curl alone, one after the other, then one ffmpeg run over the images.
double timeFloor(const QString &baseUrl, const QVector<FakeRequest> &requests, const QString &folder, QTextStream &out)
{
    QDir().mkpath(QDir(folder).filePath(QStringLiteral("video_frames")));
    QElapsedTimer timer;
    timer.start();
    int frame = 0;
    for (const FakeRequest &request : requests) {
        const bool image = request.endpoint == QLatin1String("downloadImage");
        // The counter advances for images alone, because the other branch never evaluates it.
        // Answers of the order JSON, image, JSON, image become frame_000000.png and
        // frame_000001.png without a hole in the numbering, while the JSON answers overwrite one
        // another.
        const QString target = image
            ? QDir(folder).filePath(QStringLiteral("video_frames/frame_%1.png").arg(frame++, 6, 10, QLatin1Char('0')))
            : QDir(folder).filePath(QStringLiteral("answer.json"));
        QProcess curl;
        curl.start(QStringLiteral(ZEL_PORTABLE_DIR "/bin/curl"),
            { QStringLiteral("-s"), QStringLiteral("-o"), target, baseUrl + QString::fromLatin1(request.target) });
        if (!curl.waitForFinished(120000) || curl.exitCode() != 0) {
            out << "floor curl failed for " << request.target << "\n";
            return -1;
        }
    }
    QProcess ffmpeg;
    // Only the output path is handed to ffmpegArguments, so the folder holding video_frames has to
    // be the working directory for the input to be found.
    ffmpeg.setWorkingDirectory(folder);
    ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
    ffmpeg.start(QStringLiteral(ZEL_PORTABLE_DIR "/bin/ffmpeg"),
        ffmpegArguments(25, 18, QDir(folder).filePath(QStringLiteral("floor.mp4"))));
    if (!ffmpeg.waitForFinished(30 * 60 * 1000) || ffmpeg.exitCode() != 0) {
        out << "floor ffmpeg failed:\n" << ffmpeg.readAll() << "\n";
        return -1;
    }
    return timer.nsecsElapsed() / 1e6;
}

// One session of the engine in this event loop, with a 10 ms timer beside it.
void measureStall(ServerThread &server, int frames, int width, int parallel, QTextStream &out)
{
    const QString appDir = QCoreApplication::applicationDirPath();
    QDir(appDir).mkpath(QStringLiteral("sys"));
    QDir(QDir(appDir).filePath(QStringLiteral("out"))).removeRecursively();
    // Written before the engine is constructed, so the engine meets the fake server's address and
    // the chosen parallelism whenever it reads the settings.
    writeIni(settingsFilePath(), server.baseUrl(), parallel);

    AcquisitionSettings settings;
    settings.startUtc = sessionStart;
    settings.endUtc = sessionStart.addSecs(qint64(frames - 1) * cadenceSeconds);
    settings.cadenceSeconds = cadenceSeconds;
    settings.imageWidth = width;
    SelectedSource source;
    source.sourceId = 10;
    source.nickname = QStringLiteral("AIA 171");
    source.path = QStringLiteral("SDO/AIA/171");
    settings.sources = { source };

    AcquisitionController engine(nullptr);
    QEventLoop loop;
    QObject::connect(&engine, &AcquisitionController::finished, &loop, &QEventLoop::quit);
    QElapsedTimer session;
    QTimer ticker;
    ticker.setInterval(10);
    ticker.setTimerType(Qt::PreciseTimer);
    QElapsedTimer sinceTick;
    qint64 largestGap = 0;
    int ticks = 0;
    QString state, gapState;
    qint64 gapAt = 0;
    QObject::connect(&engine, &AcquisitionController::stateChanged, [&state](const QString &text) { state = text; });
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        // Restarting returns the time since the previous tick. A free event loop gives about 10
        // ms; a handler that holds the loop for 80 ms delays the next tick and shows up as a gap
        // of roughly that length.
        const qint64 gap = sinceTick.restart();
        if (gap > largestGap) {
            largestGap = gap;
            // This is the latest state reported when the late tick arrives, so a stall that
            // changed the state itself is listed under the new one.
            gapState = state;
            gapAt = session.elapsed();
        }
        ++ticks;
    });
    // The same timer with nothing else in this process: what the machine's load alone costs.
    {
        QEventLoop idle;
        QTimer::singleShot(3000, &idle, &QEventLoop::quit);
        largestGap = 0;
        sinceTick.start();
        ticker.start();
        idle.exec();
        ticker.stop();
        out << QStringLiteral("idle event loop, 3 s: largest gap between 10 ms ticks %1 ms\n").arg(largestGap);
        // Without this reset an idle gap of, say, 15 ms would hide every session gap up to that
        // length, since only a larger one is recorded.
        largestGap = 0;
        ticks = 0;
    }
    QString error;
    session.start();
    if (!engine.start(settings, &error)) {
        out << "engine refused: " << error << "\n";
        return;
    }
    // The tick clock starts after start() has returned, so time spent inside that call counts
    // towards the session but not as a gap.
    sinceTick.start();
    ticker.start();
    loop.exec();
    ticker.stop();
    out << QStringLiteral("in-process session: %1 ms, %2 timer ticks, largest gap between 10 ms ticks %3 ms "
                          "(target <= 50), ending %4 ms into the session, state \"%5\"\n")
               .arg(session.elapsed())
               .arg(ticks)
               .arg(largestGap)
               .arg(gapAt)
               .arg(gapState);
    QDir(QDir(appDir).filePath(QStringLiteral("out"))).removeRecursively();
}

} // namespace

int main(int argc, char **argv)
{
    // Has to be set before the application object is constructed, which is when Qt picks its
    // platform plugin. A value the user has set stays.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption latencyOption(QStringLiteral("latency"),
        QStringLiteral("Round trip added to every answer, ms (150)."), QStringLiteral("ms"), QStringLiteral("150"));
    const QCommandLineOption widthOption(QStringLiteral("width"), QStringLiteral("Rendering width (1024)."),
        QStringLiteral("px"), QStringLiteral("1024"));
    const QCommandLineOption parallelOption(QStringLiteral("parallel"), QStringLiteral("zel's requests in flight (1)."),
        QStringLiteral("n"), QStringLiteral("1"));
    const QCommandLineOption framesOption(QStringLiteral("frames"), QStringLiteral("Frames per session (20)."),
        QStringLiteral("n"), QStringLiteral("20"));
    const QCommandLineOption runsOption(QStringLiteral("runs"),
        QStringLiteral("Sessions and floors, taken in turn (3)."), QStringLiteral("n"), QStringLiteral("3"));
    const QCommandLineOption stallOption(
        QStringLiteral("stall"), QStringLiteral("Also time the event loop's longest stall in one in-process session."));
    parser.addOptions({ latencyOption, widthOption, parallelOption, framesOption, runsOption, stallOption });
    parser.process(app);
    // Text that is no number converts to 0 and is then raised to the lower bound: width becomes
    // 128, parallel 1. Two frames is the minimum, so that the session spans at least one interval.
    const int latency = std::max(0, parser.value(latencyOption).toInt());
    const int width = std::clamp(parser.value(widthOption).toInt(), 128, 8192);
    const int parallel = std::clamp(parser.value(parallelOption).toInt(), 1, 6);
    const int frames = std::max(2, parser.value(framesOption).toInt());
    const int runs = std::max(1, parser.value(runsOption).toInt());

    QTextStream out(stdout);
    ServerThread server(frames, latency);
    server.warmUp(width);

    // zel-cli finds sys/ beside its real file, so it gets a hard-linked copy in a folder of its own.
    QTemporaryDir portable(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("session-XXXXXX")));
    const QString cli = QDir(portable.path()).filePath(QStringLiteral("zel-cli"));
    // A hard link is refused across file systems, and then a real copy takes its place. A symbolic
    // link would not do, as it leads back to the original's folder.
    if (::link(ZEL_CLI_EXECUTABLE, QFile::encodeName(cli).constData()) != 0
        && !QFile::copy(QStringLiteral(ZEL_CLI_EXECUTABLE), cli)) {
        out << "cannot place zel-cli in " << portable.path() << "\n";
        return 1;
    }
    QDir(portable.path()).mkpath(QStringLiteral("sys"));
    writeIni(QDir(portable.path()).filePath(QStringLiteral("sys/zel.ini")), server.baseUrl(), parallel);
    const QStringList arguments = acquireArguments(frames, width, parallel);

    out << QStringLiteral("zel_bench_session: %1 frames of AIA 171 at %2 px, latency %3 ms, parallel %4, %5 run(s); "
                          "%6 cores\n")
               .arg(frames)
               .arg(width)
               .arg(latency)
               .arg(parallel)
               .arg(runs)
               .arg(QThread::idealThreadCount());
    out << "zel-cli " << arguments.join(QLatin1Char(' ')) << "\n";
    out.flush();

    Figures figures;
    for (int run = 0; run < runs; ++run) {
        // Clears what the previous round's replay left in the log; otherwise those requests would
        // be replayed again as part of this session.
        server.takeRequests();
        const double zel = timeZel(portable.path(), arguments, out);
        if (zel < 0)
            return 1;
        const QVector<FakeRequest> requests = server.takeRequests();
        // A fresh folder per run, so ffmpeg cannot pick up images from an earlier replay; it is
        // removed when the iteration ends.
        QTemporaryDir floorFolder;
        const double floor = timeFloor(server.baseUrl(), requests, floorFolder.path(), out);
        if (floor < 0)
            return 1;
        figures.zel.push_back(zel);
        figures.floor.push_back(floor);
        figures.ratio.push_back(zel / floor);
        out << QStringLiteral("run %1: zel %2 ms, floor %3 ms (%4 requests by curl + one ffmpeg), ratio %5\n")
                   .arg(run + 1)
                   .arg(zel, 0, 'f', 0)
                   .arg(floor, 0, 'f', 0)
                   .arg(requests.size())
                   .arg(zel / floor, 0, 'f', 3);
        out.flush();
        // Removes the session's output, so that the next run does not start with it in place.
        QDir(QDir(portable.path()).filePath(QStringLiteral("out"))).removeRecursively();
    }
    out << "zel   ms: " << spread(figures.zel, 0) << "\n";
    out << "floor ms: " << spread(figures.floor, 0) << "\n";
    out << "ratio   : " << spread(figures.ratio, 3) << "\n";
    out.flush();

    if (parser.isSet(stallOption))
        measureStall(server, frames, width, parallel, out);
    return 0;
}
