/*
 * Opens a pseudo-terminal pair, switches off output processing and gathers in memory what a child
 * writes to it. After a successful open() a notifier calls drain() from the event loop whenever
 * the master has data; output() drains once more, so both ways append to the same buffer.
 */
#include "cli/PseudoTerminal.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

PseudoTerminal::PseudoTerminal() = default;

PseudoTerminal::~PseudoTerminal()
{
    // The notifier watches m_master and has to go before that descriptor is closed.
    delete m_notifier;
    if (m_slave >= 0)
        ::close(m_slave);
    if (m_master >= 0)
        ::close(m_master);
}

bool PseudoTerminal::open(int columns, QString *error)
{
    struct winsize size = {};
    size.ws_row = 24;
    size.ws_col = static_cast<unsigned short>(columns);
    char name[256] = {};
    if (::openpty(&m_master, &m_slave, name, nullptr, &size) != 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    // A terminal turns "\n" into "\r\n"; the test wants the bytes the program wrote.
    struct termios mode = {};
    if (::tcgetattr(m_slave, &mode) == 0) {
        mode.c_oflag &= ~tcflag_t(OPOST);
        ::tcsetattr(m_slave, TCSANOW, &mode);
    }
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    m_slavePath = QString::fromLocal8Bit(name);
    m_notifier = new QSocketNotifier(m_master, QSocketNotifier::Read);
    // The notifier is also the context object, so the connection ends with it.
    QObject::connect(m_notifier, &QSocketNotifier::activated, m_notifier, [this] { drain(); });
    return true;
}

void PseudoTerminal::drain()
{
    char buffer[4096];
    for (;;) {
        // O_NONBLOCK, set in open(), is what ends this loop: with nothing waiting, read() fails
        // instead of blocking the test.
        const ssize_t count = ::read(m_master, buffer, sizeof buffer);
        if (count <= 0)
            return; // EAGAIN: all read; EIO: no writer left
        m_output.append(buffer, int(count));
    }
}

QByteArray PseudoTerminal::output()
{
    // Before open() the descriptor is -1 and the result is empty.
    if (m_master >= 0)
        drain();
    return m_output;
}
