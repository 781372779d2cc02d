#include "acquisition/VideoFormat.h"

#include <QJsonObject>

#include <algorithm>
#include <cmath>

QList<VideoFormat> videoFormats()
{
    return { VideoFormat::Mp4, VideoFormat::WebM, VideoFormat::Gif };
}

QString videoFormatTitle(VideoFormat format)
{
    switch (format) {
    case VideoFormat::WebM:
        return QStringLiteral("WebM (VP9)");
    case VideoFormat::Gif:
        return QStringLiteral("Animated GIF");
    case VideoFormat::Mp4:
        break;
    }
    return QStringLiteral("MP4 (H.264)");
}

QString videoFormatKey(VideoFormat format)
{
    switch (format) {
    case VideoFormat::WebM:
        return QStringLiteral("webm");
    case VideoFormat::Gif:
        return QStringLiteral("gif");
    case VideoFormat::Mp4:
        break;
    }
    return QStringLiteral("mp4");
}

bool parseVideoFormat(const QString &text, VideoFormat *format)
{
    const QString key = text.trimmed().toLower();
    for (VideoFormat candidate : videoFormats()) {
        if (key == videoFormatKey(candidate)) {
            if (format)
                *format = candidate;
            return true;
        }
    }
    return false;
}

QString videoFileExtension(VideoFormat format)
{
    return QLatin1Char('.') + videoFormatKey(format);
}

QStringList videoFileNamePatterns()
{
    QStringList patterns;
    for (VideoFormat format : videoFormats()) {
        const QString pattern = QLatin1Char('*') + videoFileExtension(format);
        patterns << pattern << pattern.toUpper();
    }
    return patterns;
}

VideoFormat recordedVideoFormat(const QJsonObject &sessionRecord)
{
    VideoFormat format = VideoFormat::Mp4;
    if (!parseVideoFormat(sessionRecord.value(QStringLiteral("videoFormat")).toString(), &format))
        return VideoFormat::Mp4;
    return format;
}

int recordedGifMaxWidth(const QJsonObject &sessionRecord)
{
    return clampGifMaxWidth(sessionRecord.value(QStringLiteral("gifMaxWidth")).toInt(kDefaultGifMaxWidth));
}

int vp9CrfFor(int h264Crf)
{
    const int crf = std::clamp(h264Crf, 0, 51);
    return int(std::lround(crf * 63.0 / 51.0));
}

int clampGifMaxWidth(int width)
{
    return std::clamp(width, kMinGifMaxWidth, kMaxGifMaxWidth);
}

QString evenSizeFilter()
{
    // libx264 in yuv420p refuses odd sides; one black row or column keeps every pixel 1:1.
    return QStringLiteral("pad=ceil(iw/2)*2:ceil(ih/2)*2");
}

QStringList encoderArguments(const VideoEncodingOptions &options)
{
    switch (options.format) {
    case VideoFormat::WebM:
        // "-b:v 0" with "-crf" is libvpx's constant-quality mode; row threading only changes the speed.
        return { QStringLiteral("-c:v"), QStringLiteral("libvpx-vp9"), QStringLiteral("-crf"),
            QString::number(vp9CrfFor(options.crf)), QStringLiteral("-b:v"), QStringLiteral("0"),
            QStringLiteral("-row-mt"), QStringLiteral("1"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p") };
    case VideoFormat::Gif: {
        // Scaled down only when wider than the limit (the overlays shrink with the frame, so the
        // limit's floor keeps them readable); one palette from all frames of this video.
        const QString filter = QStringLiteral("scale='min(iw,%1)':-1:flags=lanczos,split[frames][copy];"
                                              "[copy]palettegen=stats_mode=full[palette];"
                                              "[frames][palette]paletteuse=dither=sierra2_4a")
                                   .arg(clampGifMaxWidth(options.gifMaxWidth));
        return { QStringLiteral("-vf"), filter, QStringLiteral("-loop"), QStringLiteral("0") };
    }
    case VideoFormat::Mp4:
        break;
    }
    return { QStringLiteral("-vf"), evenSizeFilter(), QStringLiteral("-c:v"), QStringLiteral("libx264"),
        QStringLiteral("-crf"), QString::number(options.crf), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p") };
}

QStringList ffmpegVideoArguments(
    const QString &inputPattern, int fps, const VideoEncodingOptions &options, const QString &outputFile)
{
    // No banner and no configuration dump: the log gets ffmpeg's errors and its statistics line only.
    QStringList arguments { QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
        QStringLiteral("-stats"), QStringLiteral("-y"), QStringLiteral("-framerate"), QString::number(fps),
        QStringLiteral("-start_number"), QStringLiteral("0"), QStringLiteral("-i"), inputPattern };
    arguments << encoderArguments(options) << outputFile;
    return arguments;
}
