#include "ui/LogCategory.h"

LogCategory classifyLogLine(const QString &line)
{
    const QString u = line.trimmed().toUpper();
    const auto starts = [&u](const char *prefix) { return u.startsWith(QLatin1String(prefix)); };
    const auto has = [&u](const char *part) { return u.contains(QLatin1String(part)); };

    // A gap line names the statuses of the lookups inside it, errors among them, yet a gap
    // is a warning about the session, not an error of its own.
    if (starts("GAP "))
        return LogCategory::Warning;
    if (starts("ERROR") || starts("FFMPEG ERROR") || has(" DOWNLOAD_ERROR") || has(" LOOKUP_ERROR"))
        return LogCategory::Error;
    // The AIA fast path skips the archive scan on purpose: information, though it says "skipped".
    const bool fastPath = starts("FAST PATH:");
    if (starts("WARNING") || starts("REJECT") || starts("DUPLICATE") || starts("SUSPICIOUS")
        || (has(" SKIPPED") && !fastPath) || has("UNAVAILABLE"))
        return LogCategory::Warning;
    if (has("ERROR") || has("FAILED") || has("FAILURE") || has("CORRUPT") || has("INVALID DATA"))
        return LogCategory::Error;
    if (starts("OK ") || starts("VIDEO COMPLETED") || starts("ROI VIDEO COMPLETED")
        || u == QLatin1String("SESSION COMPLETED.") || has("CATALOG UPDATED") || has(" DEFINITIONS SAVED"))
        return LogCategory::Success;
    if (starts("CURL:") || starts("FFMPEG:") || starts("ROI FFMPEG:"))
        return LogCategory::ToolOutput;
    return LogCategory::Plain;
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
