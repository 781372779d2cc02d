#include "app/ChildProcess.h"

#include <QCoreApplication>

#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>
#endif

ChildProcess::ChildProcess(QObject *parent)
    : QProcess(parent)
    , parentPid(QCoreApplication::applicationPid())
{
}

// Runs in the child between fork and exec: only async-signal-safe calls here.
void ChildProcess::setupChildProcess()
{
#ifdef Q_OS_LINUX
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The parent may have died before the request reached the kernel: then nobody is left to wait for.
    if (::getppid() != pid_t(parentPid))
        ::_exit(127);
#endif
}
