// zel_bench_spawn: what one program start costs in a process the size of a running session (a large
// resident heap, several threads): ChildProcess (QProcess, fork) against SpawnedProcess (a clone that
// shares our memory), each beside the floor of a bare posix_spawn + waitpid timed in the same rounds.
// Usage: zel_bench_spawn [--heap-mb N] [--threads N] [--starts N] [--rounds N] [PROGRAM [ARGS...]]
#include "app/ChildProcess.h"
#include "app/SpawnedProcess.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

// Builds a process with a touched heap and blocked threads, then times repeated runs of one
// program by three routes and prints medians, extremes and ratios. main parses the options,
// resolves the program, sets up that load and calls the three timing functions once per round,
// each returning mean milliseconds per run. The load has to exist before the first timing and last
// until the final one, since it is the condition being measured. The idle threads share a mutex, a
// condition variable and a stop flag with main, which must set the flag and join them before those
// locals go away.
extern char **environ;

namespace {

// Takes its own copy, so sorting leaves the caller's round order alone. An even count averages the
// middle two: 1, 2, 3, 4 gives 2.5. An empty list gives 0.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0.0 : (n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0);
}

// Milliseconds per start and end of the program, over starts runs.
double timeQProcess(const QString &program, const QStringList &arguments, int starts)
{
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < starts; ++i) {
        ChildProcess process;
        process.start(program, arguments, QIODevice::ReadWrite);
        // A failed run is only reported: the loop goes on and its time, up to the ten second wait,
        // stays in the mean.
        if (!process.waitForFinished(10000) || process.exitCode() != 0)
            std::fprintf(stderr, "QProcess run %d failed\n", i);
        process.readAllStandardOutput();
    }
    // Nanoseconds to milliseconds, then per run: 80,000,000 ns over 40 starts is 2 ms. starts must
    // not be zero, which main ensures by clamping it to at least 1.
    return clock.nsecsElapsed() / 1e6 / starts;
}

// Keeps the same wait, exit check and output read as timeQProcess, so that the two figures stay
// comparable.
double timeSpawned(const QString &program, const QStringList &arguments, int starts)
{
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < starts; ++i) {
        SpawnedProcess process;
        process.start(program, arguments);
        if (!process.waitForFinished(10000) || process.exitCode() != 0)
            std::fprintf(stderr, "SpawnedProcess run %d failed\n", i);
        process.readAllStandardOutput();
    }
    return clock.nsecsElapsed() / 1e6 / starts;
}

double timeFloor(const QString &program, const QStringList &arguments, int starts)
{
    const QByteArray path = QFile::encodeName(program);
    std::vector<QByteArray> encoded { path };
    for (const QString &argument : arguments)
        encoded.push_back(argument.toLocal8Bit());
    std::vector<char *> argv;
    // argv holds pointers into encoded, so encoded must stay unchanged until the last spawn.
    for (QByteArray &argument : encoded)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output is discarded, which keeps it out of the printed report.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < starts; ++i) {
        pid_t child = 0;
        int status = 0;
        // The order matters: waitpid runs only after a successful spawn, and status is read only
        // once the child has been reaped.
        if (posix_spawn(&child, path.constData(), &actions, nullptr, argv.data(), environ) != 0
            || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            std::fprintf(stderr, "posix_spawn run %d failed\n", i);
    }
    const double perStart = clock.nsecsElapsed() / 1e6 / starts;
    posix_spawn_file_actions_destroy(&actions);
    return perStart;
}

void printRow(const char *name, const std::vector<double> &values)
{
    // Both iterators are dereferenced below, so values must not be empty; main runs at least one
    // round.
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    std::printf("  %-28s median %.3f  (min %.3f, max %.3f)\n", name, median(values), *low, *high);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int heapMb = 400;
    int threads = 4;
    int starts = 40;
    int rounds = 7;
    QStringList command;
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        const QString &arg = args.at(i);
        // An option without a value after it is not matched here and falls through to become the
        // program name.
        if (arg == QLatin1String("--heap-mb") && i + 1 < args.size())
            heapMb = args.at(++i).toInt();
        else if (arg == QLatin1String("--threads") && i + 1 < args.size())
            threads = args.at(++i).toInt();
        else if (arg == QLatin1String("--starts") && i + 1 < args.size())
            starts = std::max(1, args.at(++i).toInt());
        else if (arg == QLatin1String("--rounds") && i + 1 < args.size())
            rounds = std::max(1, args.at(++i).toInt());
        else
            command << args.mid(i);
        // The first unrecognised argument takes the rest of the line with it, so later options go
        // to the program.
        if (!command.isEmpty())
            break;
    }
    if (command.isEmpty())
        command << QStringLiteral("true");
    QString program = command.takeFirst();
    // Only a bare name is searched for; one with a slash is used as given.
    if (!program.contains(QLatin1Char('/')))
        program = QStandardPaths::findExecutable(program);
    if (program.isEmpty()) {
        std::fprintf(stderr, "program not found\n");
        return 2;
    }

    // A session's resident heap: touched pages, each one a page-table entry a fork must copy.
    std::vector<char> heap(size_t(std::max(0, heapMb)) * 1024 * 1024);
    // One write per 4096 bytes reaches every page of that size: 400 MB makes 102,400 writes.
    for (size_t i = 0; i < heap.size(); i += 4096)
        heap[i] = char(i);
    // A session's threads: idle ones, as the pool threads are between frames.
    std::mutex mutex;
    std::condition_variable wake;
    bool stop = false;
    std::vector<std::thread> idle;
    for (int i = 0; i < threads; ++i)
        idle.emplace_back([&] {
            std::unique_lock<std::mutex> lock(mutex);
            // The predicate keeps a spurious wakeup from ending the thread early.
            wake.wait(lock, [&] { return stop; });
        });

    std::printf("program start and end, ms each: %s %s; heap %d MB resident, %d idle threads, %d starts x %d "
                "rounds (interleaved)\n",
        qPrintable(program), qPrintable(command.join(QLatin1Char(' '))), heapMb, threads, starts, rounds);
    std::vector<double> floorMs, forkMs, spawnMs, forkRatio, spawnRatio, gain;
    timeSpawned(program, command, 2); // warm the program's pages
    for (int round = 0; round < rounds; ++round) {
        const double floor = timeFloor(program, command, starts);
        const double fork = timeQProcess(program, command, starts);
        const double spawned = timeSpawned(program, command, starts);
        floorMs.push_back(floor);
        forkMs.push_back(fork);
        spawnMs.push_back(spawned);
        // Ratios pair times from the same round, so a slowdown lasting the whole round largely
        // cancels out. The median printed later is of these ratios, not a ratio of the medians.
        forkRatio.push_back(fork / floor);
        spawnRatio.push_back(spawned / floor);
        gain.push_back(fork / spawned);
    }
    printRow("floor (posix_spawn)", floorMs);
    printRow("ChildProcess (QProcess)", forkMs);
    printRow("SpawnedProcess", spawnMs);
    std::printf("ratios per round:\n");
    printRow("ChildProcess / floor", forkRatio);
    printRow("SpawnedProcess / floor", spawnRatio);
    printRow("ChildProcess / SpawnedProcess", gain);

    {
        // Setting the flag under the lock closes the gap between a thread's check and its sleep,
        // where the notification would be lost and join would hang.
        std::lock_guard<std::mutex> lock(mutex);
        stop = true;
    }
    wake.notify_all();
    for (std::thread &thread : idle)
        thread.join();
    // Read back, so the heap is not optimised away.
    volatile char sink = heap.empty() ? 0 : heap[heap.size() / 2];
    (void)sink;
    return 0;
}
