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

QString frameSizeFilter(const QSize &size)
{
    return QStringLiteral("scale=%1:%2:force_original_aspect_ratio=decrease:flags=lanczos,"
                          "pad=%1:%2:(ow-iw)/2:(oh-ih)/2,setsar=1")
        .arg(size.width())
        .arg(size.height());
}

namespace {

// Above these pixel counts the frames are big enough for their copies to matter.
constexpr qint64 kLargeFramePixels = 2200000; // a little over 1448 x 1448 (about 2 MP)
constexpr qint64 kHugeFramePixels = 4500000; // a little over 2048 x 2048

qint64 pixelsOf(const QSize &size)
{
    return size.isValid() ? qint64(size.width()) * size.height() : 0;
}

} // namespace

QStringList decoderThreadArguments(const QSize &frameSize)
{
    const qint64 pixels = pixelsOf(frameSize);
    if (pixels <= kLargeFramePixels)
        return {};
    // PNG decoding threads each hold a frame; two keep the encoder fed at 4096 px.
    return { QStringLiteral("-threads"), pixels <= kHugeFramePixels ? QStringLiteral("4") : QStringLiteral("2") };
}

QStringList x264MemoryArguments(const QSize &frameSize)
{
    const qint64 pixels = pixelsOf(frameSize);
    if (pixels <= kLargeFramePixels)
        return {};
    // Measured at 4096 x 4096 (60 frames): the defaults peaked at 7.5 GB resident with 15 cores,
    // frame threads 4 and lookahead 10 still at 2.1 GB; sliced threads with lookahead 5 at 1.4 GB.
    const QString lookahead = pixels <= kHugeFramePixels ? QStringLiteral("10") : QStringLiteral("5");
    return { QStringLiteral("-threads"), QStringLiteral("8"), QStringLiteral("-x264-params"),
        QStringLiteral("sliced-threads=1:rc-lookahead=") + lookahead };
}

qint64 encoderMemoryBytes(const QSize &frameSize)
{
    const qint64 pixels = std::max<qint64>(pixelsOf(frameSize), 1);
    constexpr qint64 base = qint64(40) << 20; // the program, its codecs and buffers
    // Frame threads and the long lookahead hold many frames; sliced threads and a short one hold few.
    if (pixels <= kLargeFramePixels)
        return base + pixels * 480;
    return base + pixels * (pixels <= kHugeFramePixels ? 115 : 75);
}

QStringList encoderArguments(const VideoEncodingOptions &options)
{
    switch (options.format) {
    case VideoFormat::WebM: {
        // "-b:v 0" with "-crf" is libvpx's constant-quality mode; row threading only changes the speed.
        QStringList arguments;
        if (options.mixedSizes && options.frameSize.isValid())
            arguments << QStringLiteral("-vf") << frameSizeFilter(options.frameSize);
        return arguments << QStringList { QStringLiteral("-c:v"), QStringLiteral("libvpx-vp9"), QStringLiteral("-crf"),
            QString::number(vp9CrfFor(options.crf)), QStringLiteral("-b:v"), QStringLiteral("0"),
            QStringLiteral("-row-mt"), QStringLiteral("1"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p") };
    }
    case VideoFormat::Gif: {
        // Scaled down only when wider than the limit (the overlays shrink with the frame, so the
        // limit's floor keeps them readable); one palette from all frames of this video.
        const QString prefix = options.mixedSizes && options.frameSize.isValid()
            ? frameSizeFilter(options.frameSize) + QLatin1Char(',')
            : QString();
        const QString filter = prefix
            + QStringLiteral("scale='min(iw,%1)':-1:flags=lanczos,split[frames][copy];"
                             "[copy]palettegen=stats_mode=full[palette];"
                             "[frames][palette]paletteuse=dither=sierra2_4a")
                  .arg(clampGifMaxWidth(options.gifMaxWidth));
        return { QStringLiteral("-vf"), filter, QStringLiteral("-loop"), QStringLiteral("0") };
    }
    case VideoFormat::Mp4:
        break;
    }
    const QString filter = options.mixedSizes && options.frameSize.isValid()
        ? frameSizeFilter(options.frameSize) + QLatin1Char(',') + evenSizeFilter()
        : evenSizeFilter();
    return QStringList { QStringLiteral("-vf"), filter, QStringLiteral("-c:v"), QStringLiteral("libx264"),
        QStringLiteral("-crf"), QString::number(options.crf), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p") }
    + x264MemoryArguments(options.frameSize);
}

QStringList ffmpegVideoArguments(
    const QString &inputPattern, int fps, const VideoEncodingOptions &options, const QString &outputFile)
{
    // No banner and no configuration dump: the log gets ffmpeg's errors and its statistics line only.
    QStringList arguments { QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
        QStringLiteral("-stats"), QStringLiteral("-y"), QStringLiteral("-framerate"), QString::number(fps),
        QStringLiteral("-start_number"), QStringLiteral("0") };
    arguments << decoderThreadArguments(options.frameSize);
    arguments << QStringLiteral("-i") << inputPattern << encoderArguments(options) << outputFile;
    return arguments;
}

QStringList ffmpegPipeArguments(int fps, const VideoEncodingOptions &options, const QString &outputFile)
{
    QStringList arguments { QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
        QStringLiteral("-stats"), QStringLiteral("-y"), QStringLiteral("-f"), QStringLiteral("image2pipe"),
        QStringLiteral("-framerate"), QString::number(fps), QStringLiteral("-c:v"), QStringLiteral("png") };
    arguments << decoderThreadArguments(options.frameSize);
    arguments << QStringLiteral("-i") << QStringLiteral("-") << encoderArguments(options) << QStringLiteral("-f")
              << videoFormatKey(options.format) << outputFile;
    return arguments;
}
