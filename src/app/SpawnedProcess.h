#pragma once

#include <QByteArray>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

class QSocketNotifier;
class QTimer;

// A child program started without copying Zel: a fork of a process with hundreds of megabytes and
// several threads costs milliseconds of page-table work each time, so the child is cloned sharing
// our memory (as posix_spawn does) and execs at once. It keeps what ChildProcess promises: the
// kernel kills it when the starting thread's process goes, and it leads a process group of its own.
// Standard output and error arrive on separate pipes, standard input is /dev/null. The signals and
// calls are named as QProcess's, so a caller of one reads like a caller of the other.
class SpawnedProcess : public QObject {
    Q_OBJECT

public:
    explicit SpawnedProcess(QObject *parent = nullptr);
    ~SpawnedProcess() override;

    // Starts program (a path, or a name looked up on PATH); a failure is reported by errorOccurred
    // (FailedToStart) once control is back in the event loop, as QProcess does.
    void start(const QString &program, const QStringList &arguments);
    QProcess::ProcessState state() const { return pid > 0 ? QProcess::Running : QProcess::NotRunning; }
    qint64 processId() const { return pid; }

    // SIGKILL; the end is reported as a crash, like any other death by signal.
    void kill();
    // Waits for the end (reading the pipes meanwhile) and reports it before returning true.
    bool waitForFinished(int msecs = 30000);

    // Kills a child that runs longer than msecs (0: no limit, the default); timedOut() tells afterwards.
    void setTimeout(int msecs);
    bool timedOut() const { return wasTimedOut; }
    // Kills a child whose standard output passes bytes (0: no bound); no more of it is kept.
    void setOutputLimit(qint64 bytes);
    bool outputLimitExceeded() const { return limitExceeded; }

    QByteArray readAllStandardOutput();
    QByteArray readAllStandardError();

    int exitCode() const { return lastExitCode; }
    QProcess::ExitStatus exitStatus() const { return lastExitStatus; }
    QString errorString() const { return lastError; }

signals:
    void readyReadStandardOutput();
    void readyReadStandardError();
    // Crashed comes before finished for a child that died by a signal, FailedToStart alone.
    void errorOccurred(QProcess::ProcessError error);
    void finished(int exitCode, QProcess::ExitStatus exitStatus);

private:
    bool readPipe(int &fd, QSocketNotifier *&notifier, QByteArray &buffer, bool isStdout);
    void readStandardOutput();
    void readStandardError();
    void closePipe(int &fd, QSocketNotifier *&notifier);
    void checkExit();
    bool reap(bool block);
    void finish(int status);
    void releaseChild();

    qint64 pid = 0;
    int pidFd = -1;
    int outFd = -1;
    int errFd = -1;
    QSocketNotifier *outNotifier = nullptr;
    QSocketNotifier *errNotifier = nullptr;
    QSocketNotifier *exitNotifier = nullptr;
    QTimer *exitPoll = nullptr; // stands in for the exit notifier on kernels without pidfd
    QTimer *timeoutTimer = nullptr;
    QByteArray outBuffer;
    QByteArray errBuffer;
    qint64 outputLimit = 0;
    qint64 outputSeen = 0;
    bool limitExceeded = false;
    bool wasTimedOut = false;
    int lastExitCode = 0;
    QProcess::ExitStatus lastExitStatus = QProcess::NormalExit;
    QString lastError;
};
