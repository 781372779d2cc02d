#pragma once

#include <QColor>
#include <QString>

// What a log line reports, decided by its wording alone.
enum class LogCategory : int {
    Plain = 0,
    ToolOutput = 1,
    Success = 2,
    Warning = 3,
    Error = 4,
};

// First matching rule wins: specific error markers, warning words, generic error words, success and
// tool-output markers, then plain.
LogCategory classifyLogLine(const QString &line);

// Colour of a line's text; Plain lines take the widget's own text colour instead.
QColor logCategoryColor(LogCategory category);
QColor logTimeStampColor();
bool logCategoryIsBold(LogCategory category);
