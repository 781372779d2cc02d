#pragma once

#include "acquisition/VideoFormat.h"

#include <QByteArray>
#include <QString>

// Whether a file that ffmpeg reported as written is a finished video. ffmpeg can exit 0 after
// its trailer failed (a full disk), leaving an MP4 without the index no player can do without,
// so a video counts only when its own structure is whole.

// MP4: a chain of top-level boxes that ends exactly at the end of the data, begins with "ftyp"
// and holds the "moov" index. WebM: the EBML header followed by a Segment whose size
// was written and fits in the data. GIF: its signature and closing trailer.
// False with the reason (e.g. "it has no moov index") otherwise.
bool isFinishedVideoData(const QByteArray &data, VideoFormat format, QString *reason = nullptr);

// The same check on a file; a missing or empty file is never a finished video.
bool isFinishedVideoFile(const QString &path, VideoFormat format, QString *reason = nullptr);
