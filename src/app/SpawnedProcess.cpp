#include "app/SpawnedProcess.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QPointer>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

// What the cloned child needs; it shares our memory, so error is how a failed exec reports back.
struct ChildSetup {
    const char *path = nullptr;
    char *const *argv = nullptr;
    char *const *envp = nullptr;
    int in = -1;
    int out = -1;
    int err = -1;
    pid_t parent = 0;
    sigset_t mask;
    int error = 0;
};

// Runs in the clone before exec, on its own stack in our memory while the starting thread waits:
// only calls that touch no shared state of the parent, as after vfork.
int childMain(void *argument)
{
    auto *setup = static_cast<ChildSetup *>(argument);
    // Handlers are ours and would run in the half-made child: back to the defaults, SIGPIPE included.
    for (int sig = 1; sig < NSIG; ++sig) {
        if (sig == SIGKILL || sig == SIGSTOP)
            continue;
        struct sigaction action;
        if (::sigaction(sig, nullptr, &action) != 0)
            continue;
        if (action.sa_handler == SIG_DFL || (action.sa_handler == SIG_IGN && sig != SIGPIPE))
            continue;
        std::memset(&action, 0, sizeof action);
        action.sa_handler = SIG_DFL;
        ::sigaction(sig, &action, nullptr);
    }
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The parent may have died before the request reached the kernel: then nobody is left to wait for.
    if (::getppid() != setup->parent)
        ::_exit(127);
    // The sources sit above 2 (see aboveStandard): dup2 onto itself would keep close-on-exec.
    ::dup2(setup->in, STDIN_FILENO);
    ::dup2(setup->out, STDOUT_FILENO);
    ::dup2(setup->err, STDERR_FILENO);
    ::pthread_sigmask(SIG_SETMASK, &setup->mask, nullptr);
    ::execve(setup->path, setup->argv, setup->envp);
    setup->error = errno ? errno : ENOEXEC;
    ::_exit(127);
}

// A close-on-exec copy at 3 or above, so that the child's dup2 onto 0-2 never meets its own source.
int aboveStandard(int fd)
{
    if (fd > STDERR_FILENO)
        return fd;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    ::close(fd);
    return moved;
}

void closeFd(int &fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

SpawnedProcess::SpawnedProcess(QObject *parent)
    : QObject(parent)
{
}

SpawnedProcess::~SpawnedProcess()
{
    // Nobody waits for a report any more, but the child must not outlive its owner, nor stay a zombie.
    if (pid > 0) {
        ::kill(pid_t(pid), SIGKILL);
        int status = 0;
        while (::waitpid(pid_t(pid), &status, 0) < 0 && errno == EINTR) { }
    }
    releaseChild();
}

void SpawnedProcess::setTimeout(int msecs)
{
    if (!timeoutTimer) {
        timeoutTimer = new QTimer(this);
        timeoutTimer->setSingleShot(true);
        connect(timeoutTimer, &QTimer::timeout, this, [this] {
            if (pid <= 0)
                return;
            wasTimedOut = true;
            kill();
        });
    }
    timeoutTimer->setInterval(std::max(0, msecs));
}

void SpawnedProcess::setOutputLimit(qint64 bytes)
{
    outputLimit = std::max<qint64>(0, bytes);
}

void SpawnedProcess::start(const QString &program, const QStringList &arguments)
{
    const auto failLater = [this](const QString &message) {
        lastError = message;
        QTimer::singleShot(0, this, [this] {
            if (pid <= 0)
                emit errorOccurred(QProcess::FailedToStart);
        });
    };
    if (pid > 0) {
        failLater(QStringLiteral("a program is already running"));
        return;
    }
    outBuffer.clear();
    errBuffer.clear();
    outputSeen = 0;
    limitExceeded = false;
    wasTimedOut = false;
    lastExitCode = 0;
    lastExitStatus = QProcess::NormalExit;
    lastError.clear();

    const QString path = program.contains(QLatin1Char('/')) ? program : QStandardPaths::findExecutable(program);
    if (path.isEmpty()) {
        failLater(QStringLiteral("%1: %2").arg(program, systemError(ENOENT)));
        return;
    }
    const QByteArray encodedPath = QFile::encodeName(path);
    std::vector<QByteArray> encoded;
    encoded.reserve(size_t(arguments.size()) + 1);
    encoded.push_back(QFile::encodeName(program));
    for (const QString &argument : arguments)
        encoded.push_back(argument.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &argument : encoded)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    int outPipe[2] = { -1, -1 };
    int errPipe[2] = { -1, -1 };
    int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (in < 0 || ::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) {
        const int error = errno;
        closeFd(in);
        for (int &fd : outPipe)
            closeFd(fd);
        for (int &fd : errPipe)
            closeFd(fd);
        failLater(systemError(error));
        return;
    }
    ChildSetup setup;
    setup.path = encodedPath.constData();
    setup.argv = argv.data();
    setup.envp = environ;
    setup.in = in = aboveStandard(in);
    setup.out = outPipe[1] = aboveStandard(outPipe[1]);
    setup.err = errPipe[1] = aboveStandard(errPipe[1]);
    setup.parent = ::getpid();

    // The child borrows our memory until it execs; all signals stay blocked meanwhile, so none of our
    // handlers runs on its stack before it has put the defaults back.
    constexpr size_t stackSize = 64 * 1024;
    const std::unique_ptr<char[]> stack(new char[stackSize]);
    char *stackTop = stack.get() + stackSize;
    stackTop -= reinterpret_cast<quintptr>(stackTop) % 64;
    sigset_t all;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &setup.mask);
    const pid_t child = ::clone(childMain, stackTop, CLONE_VM | CLONE_VFORK | SIGCHLD, &setup);
    const int cloneError = errno;
    ::pthread_sigmask(SIG_SETMASK, &setup.mask, nullptr);
    closeFd(in);
    closeFd(outPipe[1]);
    closeFd(errPipe[1]);

    if (child < 0 || setup.error != 0) {
        if (child > 0) {
            int status = 0;
            while (::waitpid(child, &status, 0) < 0 && errno == EINTR) { }
        }
        closeFd(outPipe[0]);
        closeFd(errPipe[0]);
        failLater(QStringLiteral("%1: %2").arg(program, systemError(child < 0 ? cloneError : setup.error)));
        return;
    }

    pid = child;
    outFd = outPipe[0];
    errFd = errPipe[0];
    ::fcntl(outFd, F_SETFL, ::fcntl(outFd, F_GETFL) | O_NONBLOCK);
    ::fcntl(errFd, F_SETFL, ::fcntl(errFd, F_GETFL) | O_NONBLOCK);
    outNotifier = new QSocketNotifier(outFd, QSocketNotifier::Read, this);
    connect(outNotifier, &QSocketNotifier::activated, this, &SpawnedProcess::readStandardOutput);
    errNotifier = new QSocketNotifier(errFd, QSocketNotifier::Read, this);
    connect(errNotifier, &QSocketNotifier::activated, this, &SpawnedProcess::readStandardError);
#ifdef SYS_pidfd_open
    pidFd = int(::syscall(SYS_pidfd_open, child, 0));
#endif
    if (pidFd >= 0) {
        exitNotifier = new QSocketNotifier(pidFd, QSocketNotifier::Read, this);
        connect(exitNotifier, &QSocketNotifier::activated, this, &SpawnedProcess::checkExit);
    } else {
        // Without a descriptor for the child its end is looked for; short, as the child's end is waited for.
        exitPoll = new QTimer(this);
        exitPoll->setInterval(5);
        connect(exitPoll, &QTimer::timeout, this, &SpawnedProcess::checkExit);
        exitPoll->start();
    }
    if (timeoutTimer && timeoutTimer->interval() > 0)
        timeoutTimer->start();
}

void SpawnedProcess::kill()
{
    if (pid > 0)
        ::kill(pid_t(pid), SIGKILL);
}

bool SpawnedProcess::waitForFinished(int msecs)
{
    if (pid <= 0)
        return false;
    const QDeadlineTimer deadline(msecs);
    const qint64 waited = pid;
    while (pid == waited) {
        pollfd fds[3];
        nfds_t count = 0;
        for (int fd : { outFd, errFd, pidFd }) {
            if (fd >= 0)
                fds[count++] = { fd, POLLIN, 0 };
        }
        const qint64 remaining = deadline.remainingTime();
        int wait = remaining < 0 ? -1 : int(remaining);
        if (pidFd < 0)
            wait = wait < 0 ? 5 : std::min(wait, 5);
        if (::poll(fds, count, wait) < 0 && errno != EINTR)
            return false;
        const QPointer<SpawnedProcess> self(this);
        readStandardOutput();
        if (!self)
            return true;
        readStandardError();
        if (!self || pid != waited)
            return true;
        if (reap(false))
            return true;
        if (deadline.hasExpired())
            return pid != waited;
    }
    return true;
}

QByteArray SpawnedProcess::readAllStandardOutput()
{
    QByteArray out;
    out.swap(outBuffer);
    return out;
}

QByteArray SpawnedProcess::readAllStandardError()
{
    QByteArray err;
    err.swap(errBuffer);
    return err;
}

bool SpawnedProcess::readPipe(int &fd, QSocketNotifier *&notifier, QByteArray &buffer, bool isStdout)
{
    bool grew = false;
    char chunk[64 * 1024];
    while (fd >= 0) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            if (got == 0 || errno != EAGAIN)
                closePipe(fd, notifier);
            break;
        }
        if (!isStdout) {
            buffer.append(chunk, int(got));
            grew = true;
            continue;
        }
        outputSeen += got;
        if (limitExceeded)
            continue;
        if (outputLimit > 0 && outputSeen > outputLimit) {
            // Kept no further: the caller learns of it from outputLimitExceeded and the killed child.
            limitExceeded = true;
            kill();
            continue;
        }
        buffer.append(chunk, int(got));
        grew = true;
    }
    return grew;
}

void SpawnedProcess::readStandardOutput()
{
    if (readPipe(outFd, outNotifier, outBuffer, true))
        emit readyReadStandardOutput();
}

void SpawnedProcess::readStandardError()
{
    if (readPipe(errFd, errNotifier, errBuffer, false))
        emit readyReadStandardError();
}

void SpawnedProcess::closePipe(int &fd, QSocketNotifier *&notifier)
{
    if (notifier) {
        // May be the notifier whose signal runs now: it goes once control is back in the event loop.
        notifier->setEnabled(false);
        notifier->deleteLater();
        notifier = nullptr;
    }
    closeFd(fd);
}

void SpawnedProcess::checkExit()
{
    reap(false);
}

bool SpawnedProcess::reap(bool block)
{
    if (pid <= 0)
        return false;
    int status = 0;
    pid_t done = 0;
    do {
        done = ::waitpid(pid_t(pid), &status, block ? 0 : WNOHANG);
    } while (done < 0 && errno == EINTR);
    if (done == 0)
        return false;
    // Reaped by someone else (ECHILD): its status is lost, so it counts as killed.
    finish(done < 0 ? SIGKILL : status);
    return true;
}

void SpawnedProcess::finish(int status)
{
    // The child has gone: whatever it wrote is in the pipes now.
    const bool outGrew = readPipe(outFd, outNotifier, outBuffer, true);
    readPipe(errFd, errNotifier, errBuffer, false);
    pid = 0;
    releaseChild();
    const bool crashed = !WIFEXITED(status);
    lastExitCode = crashed ? WTERMSIG(status) : WEXITSTATUS(status);
    lastExitStatus = crashed ? QProcess::CrashExit : QProcess::NormalExit;
    const QPointer<SpawnedProcess> self(this);
    if (outGrew)
        emit readyReadStandardOutput();
    if (!self)
        return;
    if (crashed) {
        lastError = QStringLiteral("Process crashed");
        emit errorOccurred(QProcess::Crashed);
        if (!self)
            return;
    }
    emit finished(lastExitCode, lastExitStatus);
}

void SpawnedProcess::releaseChild()
{
    closePipe(outFd, outNotifier);
    closePipe(errFd, errNotifier);
    if (exitNotifier) {
        exitNotifier->setEnabled(false);
        exitNotifier->deleteLater();
        exitNotifier = nullptr;
    }
    closeFd(pidFd);
    if (exitPoll) {
        exitPoll->stop();
        exitPoll->deleteLater();
        exitPoll = nullptr;
    }
    if (timeoutTimer)
        timeoutTimer->stop();
}
