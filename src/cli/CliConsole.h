#pragma once

#include "app/LogLine.h"

#include <QString>
#include <QTime>

class QIODevice;

// How much of the log zel-cli shows: Quiet only the errors and the summary (no progress), Normal all
// but the tools' own lines (curl's, ffmpeg's), Verbose everything.
enum class CliVerbosity {
    Quiet,
    Normal,
    Verbose,
};

// zel-cli's two streams: log lines with a local time stamp on standard output,
// progress on standard error (one line rewritten in place on a terminal, one
// line per change otherwise).
class CliConsole {
public:
    CliConsole(QIODevice *out, QIODevice *err, bool errIsTerminal, int terminalColumns);

    void setVerbosity(CliVerbosity verbosity);
    // "[HH:mm:ss] text" on standard output, when the verbosity shows lines of its severity.
    void logLine(const LogLine &line);
    // A line of the closing summary: shown whatever the verbosity.
    void summaryLine(const QString &text);
    void printLine(const QString &text); // text as is on standard output
    void errorLine(const QString &text); // text as is on standard error
    void logToErr(const LogLine &line); // "[HH:mm:ss] text" on standard error

    // Log lines of Error severity written so far, on either stream.
    int errorLogLines() const { return errorLines; }

    void setState(const QString &state);
    void setProgress(int value, int maximum);
    // State and progress together, shown once.
    void setStatus(const QString &state, int value, int maximum);
    // The pace and time left, after the progress figures; empty for none.
    void setPace(const QString &pace);
    // Ends the in-place progress line so that what follows starts on a fresh line.
    void finishProgress();

private:
    void write(QIODevice *device, const QString &text);
    void writeLogLine(QIODevice *device, const LogLine &line);
    bool shows(const LogLine &line) const;
    void clearProgressLine();
    void showProgress();

    QIODevice *out;
    QIODevice *err;
    bool terminal;
    int columns;
    CliVerbosity verbosity = CliVerbosity::Normal;
    QString state;
    QString pace;
    int value = 0;
    int maximum = 0;
    bool progressKnown = false;
    bool progressShown = false; // the terminal's last line holds the progress text
    QString lastProgressText;
    int errorLines = 0;
};

// "[HH:mm:ss] text", the time stamp of the window's log panel.
QString timestampedLine(const QString &text, const QTime &localTime);
// The text stamped line by line, each ending in "\n"; "\r\n" and "\r" count as line ends.
QString timestampedLines(const QString &text, const QTime &localTime);
// "state  value / maximum  (percent%)"; a maximum below 1 counts as 1, as the window's bar does.
// A pace follows after "  |  ".
QString progressText(const QString &state, int value, int maximum, const QString &pace = QString());
