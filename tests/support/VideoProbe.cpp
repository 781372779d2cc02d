/*
 * Runs ffprobe or ffmpeg as a child process and turns its result into values a test can compare.
 * probe() reads key=value lines into Facts, while frameAt() lets ffmpeg write a PNG into a
 * temporary folder and loads it. Each waits up to 60 seconds and falls back to a default result on
 * a timeout or a non-zero exit code.
 */
#include "support/VideoProbe.h"

#include "support/TestEnvironment.h"

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

namespace VideoProbe {

Facts probe(const QString &videoFile)
{
    Facts facts;
    QProcess ffprobe;
    // nb_read_frames needs -count_frames, which makes ffprobe go through the whole stream instead
    // of trusting the header.
    ffprobe.start(TestEnvironment::ffprobe(),
        { QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"), QStringLiteral("v:0"),
            QStringLiteral("-count_frames"), QStringLiteral("-show_entries"),
            QStringLiteral("stream=codec_name,pix_fmt,r_frame_rate,width,height,nb_read_frames:format=format_name"),
            QStringLiteral("-of"), QStringLiteral("default=noprint_wrappers=1"), videoFile });
    if (!ffprobe.waitForFinished(60000) || ffprobe.exitCode() != 0)
        return facts;
    int width = -1;
    int height = -1;
    const QStringList lines = QString::fromUtf8(ffprobe.readAllStandardOutput()).split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        const QString key = line.section(QLatin1Char('='), 0, 0).trimmed();
        // Takes all that follows the first equals sign, so a value holding another one stays
        // whole.
        const QString value = line.section(QLatin1Char('='), 1).trimmed();
        if (key == QLatin1String("codec_name"))
            facts.codec = value;
        else if (key == QLatin1String("pix_fmt"))
            facts.pixelFormat = value;
        else if (key == QLatin1String("r_frame_rate"))
            facts.frameRate = value;
        else if (key == QLatin1String("format_name"))
            facts.formatName = value;
        else if (key == QLatin1String("width"))
            width = value.toInt();
        else if (key == QLatin1String("height"))
            height = value.toInt();
        else if (key == QLatin1String("nb_read_frames"))
            facts.frames = value.toInt();
    }
    // The size stays invalid unless both sides were read as positive numbers.
    if (width > 0 && height > 0)
        facts.size = QSize(width, height);
    return facts;
}

QImage frameAt(const QString &videoFile, int index)
{
    QTemporaryDir dir;
    const QString png = dir.filePath(QStringLiteral("frame.png"));
    QProcess ffmpeg;
    // A bare comma would end the filter, hence the escape: index 3 gives select=eq(n\,3).
    ffmpeg.start(TestEnvironment::portableFfmpeg(),
        { QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), videoFile, QStringLiteral("-vf"),
            QStringLiteral("select=eq(n\\,%1)").arg(index), QStringLiteral("-vsync"), QStringLiteral("0"),
            QStringLiteral("-frames:v"), QStringLiteral("1"), png });
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0)
        return QImage();
    // The image is loaded before dir is destroyed and takes the file with it.
    return QImage(png);
}

} // namespace VideoProbe
