/*
 * Picks a line's severity from its case-sensitive prefix; other text becomes tool output.
 */
#include "acquisition/ClientLogLine.h"

LogLine clientLogLine(const QString &text)
{
    if (text.startsWith(QLatin1String("WARNING")))
        return LogLine::warning(text);
    if (text.startsWith(QLatin1String("ERROR")))
        return LogLine::error(text);
    return LogLine::tool(text);
}
