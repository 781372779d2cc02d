/*
 * Maps a log line's severity to a category, and the category to a colour and weight. The error and
 * warning tests both go through classifyLogLine, so what is counted matches what is coloured, and
 * the line's text is never read.
 */
#include "app/LogClassifier.h"

LogCategory classifyLogLine(const LogLine &line)
{
    // Without a default label, compilers can warn when a new severity is not handled; Info falls
    // out to Plain.
    switch (line.severity) {
    case LogSeverity::Tool:
        return LogCategory::ToolOutput;
    case LogSeverity::Success:
        return LogCategory::Success;
    case LogSeverity::Warning:
        return LogCategory::Warning;
    case LogSeverity::Error:
        return LogCategory::Error;
    case LogSeverity::Info:
        break;
    }
    return LogCategory::Plain;
}

bool isErrorLogLine(const LogLine &line)
{
    return classifyLogLine(line) == LogCategory::Error;
}

bool isWarningLogLine(const LogLine &line)
{
    return classifyLogLine(line) == LogCategory::Warning;
}

QColor logCategoryColor(LogCategory category)
{
    switch (category) {
    case LogCategory::ToolOutput:
        return QColor(105, 175, 235, 255);
    case LogCategory::Success:
        return QColor(90, 220, 115, 255);
    case LogCategory::Warning:
        return QColor(255, 190, 70, 255);
    case LogCategory::Error:
        return QColor(255, 90, 90, 255);
    case LogCategory::Plain:
        break;
    }
    return QColor();
}

QColor logTimeStampColor()
{
    return QColor(135, 140, 150, 255);
}

bool logCategoryIsBold(LogCategory category)
{
    return category == LogCategory::Warning || category == LogCategory::Error;
}
