#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantMap>

#include <memory>

// The outcome of one zel-cli run.
struct CliRun {
    bool finished = false;
    int exitCode = -1;
    QProcess::ExitStatus exitStatus = QProcess::CrashExit;
    QString out;
    QString err;
    QStringList outLines() const;
    QStringList errLines() const;
};

// zel-cli as a user runs it: the built executable in a portable folder of its
// own beside the test program, with its own sys/zel.ini and out/.
class CliPortable {
public:
    CliPortable();
    ~CliPortable();

    bool isValid() const { return m_valid; }
    QString path(const QString &relative = QString()) const;

    // sys/zel.ini with the real curl and ffmpeg, the API base and any further keys.
    void writeIni(const QString &apiBase, const QVariantMap &values = {}) const;

    // Starts zel-cli without a display or platform; program replaces zel-cli in front of
    // the arguments when given (a wrapper such as setsid, then zel-cli's path as first argument).
    void start(QProcess *process, const QStringList &arguments, const QString &program = QString()) const;
    // Waits by spinning the event loop (a fake server may live on it); kills the process on time-out.
    static CliRun finish(QProcess *process, int timeoutMs);
    CliRun run(const QStringList &arguments, int timeoutMs = 120000) const;

    QString executable() const { return path(QStringLiteral("zel-cli")); }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    bool m_valid = false;
};
