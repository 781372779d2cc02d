/*
 * Carries SIGINT and SIGTERM from the signal handler to the event loop through a pipe: the handler
 * writes the signal number, the socket notifier wakes the loop, and onReadable() emits the Qt
 * signal in normal context. The pipe and the arrived flag belong to the process, so only one
 * instance may exist at a time.
 */
#include "cli/SignalNotifier.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

int signalPipe[2] = { -1, -1 };
volatile std::sig_atomic_t arrived = 0;

void onSignal(int signalNumber)
{
    // The flag is not cleared again, so a SIGTERM after a SIGINT also comes here.
    if (arrived) {
        // The user insists: leave at once with the signal's own status.
        std::signal(signalNumber, SIG_DFL);
        std::raise(signalNumber);
        return;
    }
    arrived = 1;
    // write() may change errno under the code that the signal interrupted.
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
    errno = savedErrno;
}

bool installHandler(int signalNumber)
{
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // Restartable system calls that the signal interrupts resume instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    return sigaction(signalNumber, &action, nullptr) == 0;
}

void restoreDefault(int signalNumber)
{
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signalNumber, &action, nullptr);
}

} // namespace

SignalNotifier::SignalNotifier(QObject *parent)
    : QObject(parent)
{
    // Close-on-exec keeps the pipe out of curl and ffmpeg; non-blocking keeps the handler from ever waiting.
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        signalPipe[0] = signalPipe[1] = -1;
        return;
    }
    notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &SignalNotifier::onReadable);
    installHandler(SIGINT);
    installHandler(SIGTERM);
}

SignalNotifier::~SignalNotifier()
{
    if (!notifier)
        return;
    // The handlers go first, so that no signal writes to a closed pipe.
    restoreDefault(SIGINT);
    restoreDefault(SIGTERM);
    delete notifier;
    ::close(signalPipe[0]);
    ::close(signalPipe[1]);
    signalPipe[0] = signalPipe[1] = -1;
}

bool SignalNotifier::isInstalled() const
{
    return notifier != nullptr;
}

bool SignalNotifier::signalArrived()
{
    return arrived != 0;
}

void SignalNotifier::onReadable()
{
    unsigned char byte = 0;
    // Reads until the non-blocking pipe is empty.
    while (::read(signalPipe[0], &byte, 1) == 1)
        emit signalReceived(byte);
}
