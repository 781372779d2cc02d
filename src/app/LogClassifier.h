#pragma once

#include "app/LogLine.h"

#include <QColor>

// How a log line is shown and counted, in the window and by zel-cli alike. It follows the severity the line
// was made with, so a line that mentions "failed" or "error" in passing is not counted as one.
enum class LogCategory : int {
    Plain = 0,
    ToolOutput = 1,
    Success = 2,
    Warning = 3,
    Error = 4,
};

LogCategory classifyLogLine(const LogLine &line);

// What the window's "ERR n" counts and what makes a completed zel-cli session exit 3.
bool isErrorLogLine(const LogLine &line);
// What the window's "WARN n" counts.
bool isWarningLogLine(const LogLine &line);

// Colour of a line's text; Plain lines take the widget's own text colour instead (an invalid colour here).
QColor logCategoryColor(LogCategory category);
QColor logTimeStampColor();
bool logCategoryIsBold(LogCategory category);
