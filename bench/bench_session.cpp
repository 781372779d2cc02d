// Times whole sessions of `zel-cli acquire` against the loopback fake Helioviewer server
// with a chosen round-trip latency, width and number of requests in flight, and in the same
// run the floor: the same HTTP requests made by curl alone, one after the other, plus one
// ffmpeg encode of the downloaded frames with the arguments zel gives frames of that size. Prints
// both and their ratio.
// With --stall it also runs one session in this process's event loop and reports the
// longest gap between the ticks of a 10 ms timer (how long a window would freeze).
// With --parallel N the floor makes its requests N at a time. --suite runs the zero-latency works
// instead (1024 px for an hour at 60 s and 4096 px for 20 minutes, each one at a time and with 4 in
// flight) in interleaved rounds, and --no-video sessions without a video; every run also reports
// zel-cli's peak resident memory and the peak of zel-cli with its curl and ffmpeg together. With
// --compare every round also times zel-cli making its videos after the last frame
// (video/encodeDuringDownloads=false), as before the encoders were fed during the downloads.
// Not a test: it asserts nothing. Run a Release build:
//   zel_bench_session [--latency MS] [--width PX] [--parallel N] [--frames N] [--runs N] [--no-video]
//                     [--no-floor] [--stall] [--compare]
//   zel_bench_session --suite [--runs N] [--compare]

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
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <memory>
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

// The datasources a session may take, in order: AIA bands under their catalog ids.
const QVector<QPair<int, QString>> benchSources
    = { { 10, QStringLiteral("AIA 171") }, { 11, QStringLiteral("AIA 193") }, { 12, QStringLiteral("AIA 211") },
          { 13, QStringLiteral("AIA 304") }, { 14, QStringLiteral("AIA 335") }, { 8, QStringLiteral("AIA 94") } };

// The fake server lives on its own thread, so that this one may block on curl and zel-cli.
class ServerThread {
public:
    ServerThread(int frames, int latencyMs)
    {
        context.moveToThread(&thread);
        thread.start();
        run([&] {
            server = new FakeHelioviewerServer;
            server->listen();
            for (const auto &source : benchSources)
                server->addSourceWithCadence(source.first, source.second, sessionStart, cadenceSeconds, frames);
            server->setLatency(latencyMs);
        });
    }
    ~ServerThread()
    {
        run([&] { delete server; });
        thread.quit();
        thread.wait();
    }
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
        run([&] { id = server->frames(10).constFirst().imageId; });
        QProcess curl;
        curl.start(QStringLiteral(ZEL_PORTABLE_DIR "/bin/curl"),
            { QStringLiteral("-s"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                baseUrl() + QStringLiteral("/downloadImage/?id=%1&width=%2").arg(id).arg(width) });
        curl.waitForFinished(120000);
        takeRequests();
    }
    QVector<FakeRequest> takeRequests()
    {
        QVector<FakeRequest> requests;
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

struct Figures {
    std::vector<double> zel, floor, ratio, peakMb, treeMb, after, afterRatio;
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

void writeIni(const QString &file, const QString &apiBase, int parallel, bool duringDownloads = true)
{
    QSettings ini(file, QSettings::IniFormat);
    ini.setValue(QStringLiteral("paths/curl"), QStringLiteral(ZEL_PORTABLE_DIR "/bin/curl"));
    ini.setValue(QStringLiteral("paths/ffmpeg"), QStringLiteral(ZEL_PORTABLE_DIR "/bin/ffmpeg"));
    ini.setValue(QStringLiteral("network/apiBase"), apiBase);
    ini.setValue(QStringLiteral("network/parallelRequests"), parallel);
    ini.setValue(QStringLiteral("video/encodeDuringDownloads"), duringDownloads);
    ini.sync();
}

// One configuration of a session: its frames, width, requests in flight and whether it makes a video.
struct Work {
    int frames = 20;
    int width = 1024;
    int parallel = 1;
    bool video = true;
    int sources = 1; // datasources, each with its own video
    QString name() const
    {
        return QStringLiteral("%1 frames at %2 px, %3 in flight%4%5")
            .arg(frames)
            .arg(width)
            .arg(parallel)
            .arg(sources > 1 ? QStringLiteral(", %1 datasources").arg(sources) : QString())
            .arg(video ? QString() : QStringLiteral(", no video"));
    }
};

QString sourceList(int count)
{
    QStringList ids;
    for (int i = 0; i < count && i < benchSources.size(); ++i)
        ids << QString::number(benchSources.at(i).first);
    return ids.join(QLatin1Char(','));
}

QStringList acquireArguments(const Work &work)
{
    QStringList arguments { QStringLiteral("acquire"), QStringLiteral("--start"), utcText(sessionStart),
        QStringLiteral("--end"), utcText(sessionStart.addSecs(qint64(work.frames - 1) * cadenceSeconds)),
        QStringLiteral("--source"), sourceList(work.sources), QStringLiteral("--cadence"),
        QString::number(cadenceSeconds), QStringLiteral("--width"), QString::number(work.width) };
    if (work.parallel > 1)
        arguments << QStringLiteral("--parallel") << QString::number(work.parallel);
    if (!work.video)
        arguments << QStringLiteral("--no-video");
    // A long memory run needs the confirmation a user gives.
    arguments << QStringLiteral("--yes");
    return arguments;
}

// The peak resident size of a running process so far (VmHWM), in kB; 0 when it cannot be read.
qint64 peakResidentKb(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

// The resident size now (VmRSS) of pid and every process below it, in kB: zel-cli with its curl and ffmpeg.
qint64 treeResidentKb(qint64 pid)
{
    const auto program = [](qint64 id) { return QFileInfo(QStringLiteral("/proc/%1/exe").arg(id)).symLinkTarget(); };
    const QString zelProgram = program(pid);
    QHash<qint64, QVector<qint64>> children;
    QHash<qint64, qint64> resident;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool number = false;
        const qint64 id = entry.toLongLong(&number);
        if (!number)
            continue;
        // A curl started with CLONE_VM shares zel-cli's memory until its exec: counted once, as zel-cli.
        // The program is read before the size, so a child caught before its exec is never counted.
        const bool sharesZelMemory = id != pid && program(id) == zelProgram;
        QFile status(QStringLiteral("/proc/%1/status").arg(id));
        if (!status.open(QIODevice::ReadOnly))
            continue;
        qint64 parent = -1;
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("PPid:"))
                parent = line.mid(5).trimmed().toLongLong();
            else if (line.startsWith("VmRSS:") && !sharesZelMemory)
                resident.insert(id, line.mid(6).trimmed().split(' ').value(0).toLongLong());
        }
        children[parent].append(id);
    }
    qint64 total = 0;
    QVector<qint64> todo { pid };
    while (!todo.isEmpty()) {
        const qint64 id = todo.takeLast();
        total += resident.value(id);
        todo += children.value(id);
    }
    return total;
}

// One zel-cli session in a portable folder of its own; milliseconds, or -1 when it failed. The peak
// resident memory of zel-cli itself (not of its curl and ffmpeg) goes to peakKb, the largest sum of
// zel-cli's and its tools' resident sizes seen in the polls to treeKb.
double timeZel(const QString &portable, const QStringList &arguments, QTextStream &out, qint64 *peakKb, qint64 *treeKb)
{
    QProcess zel;
    zel.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer timer;
    timer.start();
    zel.start(QDir(portable).filePath(QStringLiteral("zel-cli")), arguments);
    *peakKb = 0;
    *treeKb = 0;
    // Polled while it runs; the high-water mark only grows, so the last look before the end holds it.
    while (!zel.waitForFinished(50) && zel.state() == QProcess::Running && timer.elapsed() < 4 * 3600 * 1000) {
        *peakKb = std::max(*peakKb, peakResidentKb(zel.processId()));
        *treeKb = std::max(*treeKb, treeResidentKb(zel.processId()));
    }
    if (zel.state() != QProcess::NotRunning || zel.exitCode() != 0) {
        out << "zel-cli failed (exit " << zel.exitCode() << "):\n" << zel.readAll() << "\n";
        return -1;
    }
    return timer.nsecsElapsed() / 1e6;
}

// The same requests by curl alone, one after the other (or parallel at a time, in their order), then
// one ffmpeg run over the images.
double timeFloor(const QString &baseUrl, const QVector<FakeRequest> &requests, const QString &folder, int parallel,
    bool video, QTextStream &out)
{
    QDir().mkpath(QDir(folder).filePath(QStringLiteral("video_frames")));
    QElapsedTimer timer;
    timer.start();
    int frame = 0;
    int answer = 0;
    std::vector<std::unique_ptr<QProcess>> running;
    const auto reap = [&](size_t keep) {
        while (running.size() > keep) {
            std::unique_ptr<QProcess> curl = std::move(running.front());
            running.erase(running.begin());
            if (!curl->waitForFinished(120000) || curl->exitCode() != 0)
                return false;
        }
        return true;
    };
    for (const FakeRequest &request : requests) {
        const bool image = request.endpoint == QLatin1String("downloadImage");
        const QString target = image
            ? QDir(folder).filePath(QStringLiteral("video_frames/frame_%1.png").arg(frame++, 6, 10, QLatin1Char('0')))
            : QDir(folder).filePath(QStringLiteral("answer_%1.json").arg(answer++ % 8));
        if (!reap(size_t(std::max(0, parallel - 1)))) {
            out << "floor curl failed before " << request.target << "\n";
            return -1;
        }
        auto curl = std::make_unique<QProcess>();
        curl->start(QStringLiteral(ZEL_PORTABLE_DIR "/bin/curl"),
            { QStringLiteral("-s"), QStringLiteral("-o"), target, baseUrl + QString::fromLatin1(request.target) });
        running.push_back(std::move(curl));
    }
    if (!reap(0)) {
        out << "floor curl failed\n";
        return -1;
    }
    if (!video)
        return timer.nsecsElapsed() / 1e6;
    QProcess ffmpeg;
    ffmpeg.setWorkingDirectory(folder);
    ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
    // The encoder arguments zel gives frames of this size: at 4096 px libx264's defaults would take
    // several GB where zel keeps to its memory bound, and encode faster for it.
    VideoEncodingOptions options;
    options.crf = 18;
    planSequenceEncoding(folder, videoFramesPattern(), &options);
    ffmpeg.start(QStringLiteral(ZEL_PORTABLE_DIR "/bin/ffmpeg"),
        ffmpegVideoArguments(videoFramesPattern(), 25, options, QDir(folder).filePath(QStringLiteral("floor.mp4"))));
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

// One session of the work and its floor, timed back to back; false when either failed.
bool runOnce(ServerThread &server, const QString &portable, const Work &work, bool floorToo, bool compare,
    Figures *figures, QTextStream &out)
{
    const QString ini = QDir(portable).filePath(QStringLiteral("sys/zel.ini"));
    double after = -1;
    if (compare && work.video) {
        writeIni(ini, server.baseUrl(), work.parallel, false);
        qint64 unusedPeak = 0;
        qint64 unusedTree = 0;
        after = timeZel(portable, acquireArguments(work), out, &unusedPeak, &unusedTree);
        QDir(QDir(portable).filePath(QStringLiteral("out"))).removeRecursively();
        if (after < 0)
            return false;
    }
    writeIni(ini, server.baseUrl(), work.parallel);
    server.takeRequests();
    qint64 peakKb = 0;
    qint64 treeKb = 0;
    const double zel = timeZel(portable, acquireArguments(work), out, &peakKb, &treeKb);
    if (zel < 0)
        return false;
    const QVector<FakeRequest> requests = server.takeRequests();
    QTemporaryDir floorFolder;
    // Without the floor (a memory run) the ratio stands against zel itself and says nothing.
    const double floor
        = floorToo ? timeFloor(server.baseUrl(), requests, floorFolder.path(), work.parallel, work.video, out) : zel;
    if (floor < 0)
        return false;
    figures->zel.push_back(zel);
    figures->floor.push_back(floor);
    figures->ratio.push_back(zel / floor);
    figures->peakMb.push_back(double(peakKb) / 1024.0);
    figures->treeMb.push_back(double(treeKb) / 1024.0);
    if (after >= 0) {
        figures->after.push_back(after);
        figures->afterRatio.push_back(after / floor);
    }
    out << QStringLiteral("  %1: zel %2 ms, floor %3 ms (%4 requests by curl%5), ratio %6, zel-cli peak %7 MB, "
                          "with its tools %8 MB%9\n")
               .arg(work.name())
               .arg(zel, 0, 'f', 0)
               .arg(floor, 0, 'f', 0)
               .arg(requests.size())
               .arg(work.video ? QStringLiteral(" + one ffmpeg") : QString())
               .arg(zel / floor, 0, 'f', 3)
               .arg(double(peakKb) / 1024.0, 0, 'f', 1)
               .arg(double(treeKb) / 1024.0, 0, 'f', 1)
               .arg(after >= 0 ? QStringLiteral("; videos after the last frame %1 ms, ratio %2")
                                     .arg(after, 0, 'f', 0)
                                     .arg(after / floor, 0, 'f', 3)
                               : QString());
    out.flush();
    QDir(QDir(portable).filePath(QStringLiteral("out"))).removeRecursively();
    return true;
}

void printFigures(const Work &work, const Figures &figures, QTextStream &out)
{
    out << work.name() << ":\n";
    out << "  zel   ms: " << spread(figures.zel, 0) << "\n";
    out << "  floor ms: " << spread(figures.floor, 0) << "\n";
    out << "  ratio   : " << spread(figures.ratio, 3) << "\n";
    out << "  zel-cli peak MB: " << spread(figures.peakMb, 1) << "\n";
    out << "  zel-cli with curl and ffmpeg, peak MB: " << spread(figures.treeMb, 1) << "\n";
    if (!figures.after.empty()) {
        out << "  videos after the last frame, ms: " << spread(figures.after, 0) << "\n";
        out << "  videos after the last frame, ratio: " << spread(figures.afterRatio, 3) << "\n";
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption latencyOption(QStringLiteral("latency"),
        QStringLiteral("Round trip added to every answer, ms (150)."), QStringLiteral("ms"), QStringLiteral("150"));
    const QCommandLineOption widthOption(QStringLiteral("width"), QStringLiteral("Rendering width (1024)."),
        QStringLiteral("px"), QStringLiteral("1024"));
    const QCommandLineOption parallelOption(QStringLiteral("parallel"),
        QStringLiteral("Requests in flight, of zel and of the floor (1)."), QStringLiteral("n"), QStringLiteral("1"));
    const QCommandLineOption framesOption(QStringLiteral("frames"), QStringLiteral("Frames per session (20)."),
        QStringLiteral("n"), QStringLiteral("20"));
    const QCommandLineOption runsOption(QStringLiteral("runs"),
        QStringLiteral("Sessions and floors, taken in turn (3)."), QStringLiteral("n"), QStringLiteral("3"));
    const QCommandLineOption noVideoOption(QStringLiteral("no-video"), QStringLiteral("Sessions without a video."));
    const QCommandLineOption noFloorOption(
        QStringLiteral("no-floor"), QStringLiteral("Only the sessions (for zel-cli's peak memory of a long one)."));
    const QCommandLineOption suiteOption(QStringLiteral("suite"),
        QStringLiteral("The zero-latency works: 1024 px for an hour at 60 s and 4096 px for 20 minutes, one at a "
                       "time and 4 in flight, in interleaved rounds."));
    const QCommandLineOption sourcesOption(QStringLiteral("sources"),
        QStringLiteral("Datasources of the session, 1 to 6 (1); more than one times zel-cli alone, for its memory "
                       "with several encoders: the floor makes one video."),
        QStringLiteral("n"), QStringLiteral("1"));
    const QCommandLineOption compareOption(QStringLiteral("compare"),
        QStringLiteral("Also time zel-cli making its videos after the last frame, in every round."));
    const QCommandLineOption stallOption(
        QStringLiteral("stall"), QStringLiteral("Also time the event loop's longest stall in one in-process session."));
    parser.addOptions({ latencyOption, widthOption, parallelOption, framesOption, runsOption, noVideoOption,
        noFloorOption, suiteOption, stallOption, compareOption, sourcesOption });
    parser.process(app);
    const bool suite = parser.isSet(suiteOption);
    const int latency = suite ? 0 : std::max(0, parser.value(latencyOption).toInt());
    const int runs = std::max(1, parser.value(runsOption).toInt());
    QVector<Work> works;
    if (suite) {
        works = { { 61, 1024, 1, true }, { 61, 1024, 4, true }, { 21, 4096, 1, true }, { 21, 4096, 4, true } };
    } else {
        Work work;
        work.frames = std::max(2, parser.value(framesOption).toInt());
        work.width = std::clamp(parser.value(widthOption).toInt(), 128, 8192);
        work.parallel = std::clamp(parser.value(parallelOption).toInt(), 1, 6);
        work.video = !parser.isSet(noVideoOption);
        work.sources = std::clamp(parser.value(sourcesOption).toInt(), 1, int(benchSources.size()));
        works = { work };
    }
    int frames = 0;
    for (const Work &work : works)
        frames = std::max(frames, work.frames);

    QTextStream out(stdout);
    ServerThread server(frames, latency);
    for (const Work &work : works)
        server.warmUp(work.width);

    // zel-cli finds sys/ beside its real file, so it gets a hard-linked copy in a folder of its own.
    QTemporaryDir portable(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("session-XXXXXX")));
    const QString cli = QDir(portable.path()).filePath(QStringLiteral("zel-cli"));
    if (::link(ZEL_CLI_EXECUTABLE, QFile::encodeName(cli).constData()) != 0
        && !QFile::copy(QStringLiteral(ZEL_CLI_EXECUTABLE), cli)) {
        out << "cannot place zel-cli in " << portable.path() << "\n";
        return 1;
    }
    QDir(portable.path()).mkpath(QStringLiteral("sys"));

    out << QStringLiteral("zel_bench_session: AIA 171, latency %1 ms, %2 round(s); %3 cores\n")
               .arg(latency)
               .arg(runs)
               .arg(QThread::idealThreadCount());
    for (const Work &work : works)
        out << "zel-cli " << acquireArguments(work).join(QLatin1Char(' ')) << "\n";
    out.flush();

    // Round by round each work once, so that a change of the machine's load meets every work alike.
    QVector<Figures> figures(works.size());
    for (int run = 0; run < runs; ++run) {
        out << "round " << run + 1 << ":\n";
        for (int i = 0; i < works.size(); ++i) {
            // The floor makes one video: beside several datasources it would not be the same work.
            const bool floorToo = !parser.isSet(noFloorOption) && works.at(i).sources == 1;
            if (!runOnce(server, portable.path(), works.at(i), floorToo, parser.isSet(compareOption), &figures[i], out))
                return 1;
        }
    }
    for (int i = 0; i < works.size(); ++i)
        printFigures(works.at(i), figures.at(i), out);
    out.flush();

    if (parser.isSet(stallOption) && !suite)
        measureStall(server, works.first().frames, works.first().width, works.first().parallel, out);
    return 0;
}
