#pragma once

#include <QProcess>

// A QProcess whose program belongs to Zel alone. On Linux the child asks the kernel for SIGKILL when
// its parent goes, so a killed zel or zel-cli leaves no curl or ffmpeg running (and writing) behind;
// and it runs in a process group of its own, so a terminal's Ctrl-C reaches Zel only, which stops
// its programs itself instead of finding them crashed. The kill follows the thread that started the
// program: start it from a thread that lives as long as the process is wanted (the GUI thread).
class ChildProcess : public QProcess {
    Q_OBJECT

public:
    explicit ChildProcess(QObject *parent = nullptr);

protected:
    void setupChildProcess() override;

private:
    qint64 parentPid = 0; // who must be alive when the child starts
};
