#pragma once

#include <QMetaType>
#include <QString>

// How much a log line matters, decided by the code that writes the line, never guessed from its words.
enum class LogSeverity {
    Tool, // a line of curl's or ffmpeg's own output: shown with --verbose or in the window's tool colour
    Info,
    Success, // a frame or a video made, a session completed
    Warning,
    Error,
};

struct LogLine {
    LogSeverity severity = LogSeverity::Info;
    QString text;

    static LogLine tool(const QString &text) { return { LogSeverity::Tool, text }; }
    static LogLine info(const QString &text) { return { LogSeverity::Info, text }; }
    static LogLine success(const QString &text) { return { LogSeverity::Success, text }; }
    static LogLine warning(const QString &text) { return { LogSeverity::Warning, text }; }
    static LogLine error(const QString &text) { return { LogSeverity::Error, text }; }
};
Q_DECLARE_METATYPE(LogLine)
