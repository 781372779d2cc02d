#pragma once

#include "app/LogLine.h"

#include <QString>
#include <QVector>

// One table of log lines for the window's log and for zel-cli: both count and colour a line by the severity it
// was made with, so words like "failed" or "ERROR" in an information line change nothing.
struct LogLineCase {
    const char *name;
    LogLine line;
    bool error; // counted in "ERR n"; makes a completed zel-cli session exit 3
    bool warning; // counted in "WARN n"
};

inline QVector<LogLineCase> logLineCases()
{
    const auto s = [](const char *text) { return QString::fromUtf8(text); };
    return {
        { "clean resume",
            LogLine::info(s("Resuming session: 2 of 5 lookup(s) kept, 3 to do (0 failed lookup(s) "
                            "redone); 0 leftover file(s) removed.")),
            false, false },
        { "user's stop", LogLine::info(s("Stop requested by user.")), false, false },
        { "request ended by the stop", LogLine::info(s("ERROR AIA 171 [getClosestImage]: canceled by the user")), false,
            false },
        { "session canceled", LogLine::info(s("Session canceled.")), false, false },
        { "fast path skips the scan",
            LogLine::info(s("Fast path: 1 dense AIA datasource(s) will use the requested "
                            "60 s cadence directly; full JPX archive scan skipped.")),
            false, false },
        { "warning mentioning an error", LogLine::warning(s("WARNING preflight EIT 195: error 500")), false, true },
        { "gap naming error statuses",
            LogLine::warning(s("GAP AIA 171: 2024-01-01T01:00:00Z -> 2024-01-01T02:00:00Z, 3600 s (1 h) without an "
                               "accepted frame (3 LOOKUP_ERROR, 2 DOWNLOAD_ERROR)")),
            false, true },
        { "request error", LogLine::error(s("ERROR AIA 171 [downloadImage]: curl failed")), true, false },
        { "ffmpeg error", LogLine::error(s("FFMPEG ERROR for AIA 171 (exit code 1). Frames are preserved.")), true,
            false },
        { "error without the word", LogLine::error(s("cannot write manifest.csv")), true, false },
        { "frame made", LogLine::success(s("OK AIA 171  2024-01-01T00:00:00Z  delta 0 s  -> frame.png")), false,
            false },
        { "session completed", LogLine::success(s("Session completed.")), false, false },
        { "curl command", LogLine::tool(s("curl: http://127.0.0.1/getClosestImage/")), false, false },
        { "ffmpeg output", LogLine::tool(s("frame=  10 fps=0.0 q=-1.0 Lsize=  12kB")), false, false },
    };
}
