#include "RoiVideoProbe.h"

#include "TestEnvironment.h"
#include "VideoProbe.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QProcess>

namespace RoiVideoProbe {

Info probe(const QString &videoFile)
{
    Info info;
    QProcess ffprobe;
    ffprobe.start(TestEnvironment::ffprobe(),
        { QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"), QStringLiteral("v:0"),
            QStringLiteral("-count_frames"), QStringLiteral("-show_entries"),
            QStringLiteral("stream=codec_name,pix_fmt,width,height,nb_read_frames"), QStringLiteral("-of"),
            QStringLiteral("default=noprint_wrappers=1"), videoFile });
    if (!ffprobe.waitForFinished(60000) || ffprobe.exitCode() != 0)
        return info;
    int width = -1, height = -1;
    const QStringList lines = QString::fromUtf8(ffprobe.readAllStandardOutput()).split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        const QString key = line.section(QLatin1Char('='), 0, 0).trimmed();
        const QString value = line.section(QLatin1Char('='), 1).trimmed();
        if (key == QLatin1String("width"))
            width = value.toInt();
        else if (key == QLatin1String("height"))
            height = value.toInt();
        else if (key == QLatin1String("nb_read_frames"))
            info.frames = value.toInt();
        else if (key == QLatin1String("codec_name"))
            info.codec = value;
        else if (key == QLatin1String("pix_fmt"))
            info.pixelFormat = value;
    }
    if (width > 0 && height > 0)
        info.size = QSize(width, height);
    return info;
}

QImage frameAt(const QString &videoFile, int index)
{
    return VideoProbe::frameAt(videoFile, index);
}

QMap<QString, QByteArray> checksums(const QString &folder)
{
    QMap<QString, QByteArray> sums;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            sums.insert(QDir(folder).relativeFilePath(path),
                QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256));
    }
    return sums;
}

} // namespace RoiVideoProbe
