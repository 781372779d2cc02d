#pragma once

#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>

class QJsonObject;

// The container and codec of the videos Zel writes.
enum class VideoFormat {
    Mp4, // H.264 in MP4, the default
    WebM, // VP9 in WebM, constant quality
    Gif, // animated GIF with a palette of its own
};

// How to encode one video: the format, the quality on the H.264 CRF scale and the GIF width limit.
struct VideoEncodingOptions {
    VideoFormat format = VideoFormat::Mp4;
    int crf = 18; // 0..51 (H.264 scale; WebM maps it onto VP9's 0..63)
    int gifMaxWidth = 800; // wider frames are scaled down to this width for GIF
    // The size of the frames, when known: it bounds the decoder's and the encoder's memory, and with
    // mixedSizes every frame is brought to it. Invalid: the frames are taken as they come.
    QSize frameSize;
    // The frames differ in size; they are scaled to fit frameSize, black borders (MP4 and WebM: ffmpeg
    // rebuilds its filters at each change of size, which would restart a GIF's palette).
    bool mixedSizes = false;
};

constexpr int kDefaultGifMaxWidth = 800;
constexpr int kMinGifMaxWidth = 480; // below this the overlay texts would turn unreadable
constexpr int kMaxGifMaxWidth = 4096;

// Every format, the default first.
QList<VideoFormat> videoFormats();
// "MP4 (H.264)", "WebM (VP9)", "Animated GIF": the entries of the format choices.
QString videoFormatTitle(VideoFormat format);
// "mp4", "webm", "gif": the word used in session.json, settings and on the command line.
QString videoFormatKey(VideoFormat format);
// The word (any case, surrounding blanks ignored) to a format; false for anything else.
bool parseVideoFormat(const QString &text, VideoFormat *format);
// ".mp4", ".webm", ".gif".
QString videoFileExtension(VideoFormat format);
// Name patterns of every video Zel may have written, lower and upper case, for finders and file dialogs.
QStringList videoFileNamePatterns();

// The choice a session record ("videoFormat", "gifMaxWidth") holds; MP4 and the default width for
// records written before there was a choice or holding an unknown word.
VideoFormat recordedVideoFormat(const QJsonObject &sessionRecord);
int recordedGifMaxWidth(const QJsonObject &sessionRecord);

// VP9's constant-quality value for an H.264 CRF: the 0..51 range stretched onto 0..63.
int vp9CrfFor(int h264Crf);
// The width limit kept within its range.
int clampGifMaxWidth(int width);

// The filter that pads a frame of odd width or height to even sides (right and bottom edge).
QString evenSizeFilter();

// The filter that brings a frame of any size to exactly size: scaled to fit, centred, black borders.
QString frameSizeFilter(const QSize &size);

// Decoder threads for frames of this size: each holds a decoded frame, 64 MB at 4096 px.
// Empty (ffmpeg's choice) for small frames.
QStringList decoderThreadArguments(const QSize &frameSize);
// libx264's threading and lookahead for frames of this size: frame threads and a long lookahead
// each hold whole frames, which at 4096 px took resident memory to several GB. Sliced threads
// keep one frame in flight. Empty (libx264's defaults) for small or unknown sizes.
QStringList x264MemoryArguments(const QSize &frameSize);

// What one encoder of frames of this size is expected to hold resident at most (measured over 61 frames
// with libx264's defaults: about 170 MB at 512 px and 550 MB at 1024 px; 1.2 GB at 4096 px with the
// arguments above).
qint64 encoderMemoryBytes(const QSize &frameSize);

// The encoder part of an ffmpeg command line, between the input and the output file.
QStringList encoderArguments(const VideoEncodingOptions &options);
// A whole ffmpeg command line: the numbered PNGs matching inputPattern (relative to ffmpeg's
// working directory, numbered from 0) at fps frames per second into outputFile, overwritten; ffmpeg prints
// only its errors and its statistics line.
QStringList ffmpegVideoArguments(
    const QString &inputPattern, int fps, const VideoEncodingOptions &options, const QString &outputFile);
// The same encoding of PNG frames arriving one after the other on standard input; the container is
// named, since outputFile may carry any name.
QStringList ffmpegPipeArguments(int fps, const VideoEncodingOptions &options, const QString &outputFile);
