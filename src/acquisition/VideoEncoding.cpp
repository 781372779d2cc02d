#include "acquisition/VideoEncoding.h"

#include "acquisition/VideoFormat.h"

QString videoFramesPattern()
{
    return QStringLiteral("video_frames/frame_%06d.png");
}

QStringList ffmpegArguments(int fps, int crf, const QString &outputFile)
{
    VideoEncodingOptions options;
    options.crf = crf;
    return ffmpegVideoArguments(videoFramesPattern(), fps, options, outputFile);
}
