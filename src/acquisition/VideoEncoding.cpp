#include "VideoEncoding.h"

QString videoFramesPattern()
{
    return QStringLiteral("video_frames/frame_%06d.png");
}

QStringList ffmpegArguments(int fps, int crf, const QString &outputFile)
{
    return { QStringLiteral("-y"), QStringLiteral("-framerate"), QString::number(fps), QStringLiteral("-start_number"),
        QStringLiteral("0"), QStringLiteral("-i"), videoFramesPattern(), QStringLiteral("-c:v"),
        QStringLiteral("libx264"), QStringLiteral("-crf"), QString::number(crf), QStringLiteral("-pix_fmt"),
        QStringLiteral("yuv420p"), outputFile };
}
