#pragma once

#include <QProcess>

// A QProcess whose program dies with Zel: on Linux the child asks the kernel for SIGKILL when its
// parent goes, so a killed zel or zel-cli leaves no curl or ffmpeg running (and writing) behind.
// The signal follows the thread that started the program: start it from a thread that lives as
// long as the process is wanted (the GUI thread, for an asynchronous process).
class ChildProcess : public QProcess {
    Q_OBJECT

public:
    explicit ChildProcess(QObject *parent = nullptr);

protected:
    void setupChildProcess() override;

private:
    qint64 parentPid = 0; // who must be alive when the child starts
};
