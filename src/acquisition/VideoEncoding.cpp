/*
 * Settles how a numbered PNG sequence becomes one video: the frame sizes are read from disk,
 * counted, and reduced to a single size that the ffmpeg argument builder works with.
 * planSequenceEncoding runs this chain and writes the outcome into the caller's
 * VideoEncodingOptions. It has to run before ffmpegVideoArguments gets the same options, because
 * the scaling filter and the thread limits depend on frameSize and mixedSizes. No state is kept
 * between calls.
 */
#include "acquisition/VideoEncoding.h"

#include "acquisition/VideoFormat.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>

#include <algorithm>
#include <map>
#include <vector>

QString videoFramesPattern()
{
    return QStringLiteral("video_frames/frame_%06d.png");
}

QStringList ffmpegArguments(int fps, int crf, const QString &outputFile)
{
    // Only crf is set, so the format stays MP4 and frameSize stays invalid: the arguments carry no
    // scaling filter and no thread limits.
    VideoEncodingOptions options;
    options.crf = crf;
    return ffmpegVideoArguments(videoFramesPattern(), fps, options, outputFile);
}

namespace {

QString sizeText(const QSize &size)
{
    return QStringLiteral("%1 x %2").arg(size.width()).arg(size.height());
}

// Sizes in a fixed order, so that equally common ones are listed and chosen the same way every time.
struct SizeOrder {
    // Larger area first, then the wider: 1024 x 512 comes before 512 x 1024. Only identical sizes
    // compare as equal, so the map never merges two different ones.
    bool operator()(const QSize &a, const QSize &b) const
    {
        const qint64 areaA = qint64(a.width()) * a.height();
        const qint64 areaB = qint64(b.width()) * b.height();
        if (areaA != areaB)
            return areaA > areaB;
        return a.width() != b.width() ? a.width() > b.width() : a.height() > b.height();
    }
};

} // namespace

FrameSizePlan planFrameSizes(const QVector<QSize> &sizes, VideoFormat format)
{
    FrameSizePlan plan;
    if (sizes.isEmpty()) {
        plan.refusal = QStringLiteral("there is no frame");
        return plan;
    }
    std::map<QSize, int, SizeOrder> counts;
    for (int i = 0; i < sizes.size(); ++i) {
        // isValid() lets a side of 0 pass, so isEmpty() is needed too. One such frame refuses the
        // whole video.
        if (!sizes.at(i).isValid() || sizes.at(i).isEmpty()) {
            plan.refusal = QStringLiteral("frame %1 has no readable size").arg(i);
            return plan;
        }
        ++counts[sizes.at(i)];
    }
    // The most common size wins: a service that answered a few frames at another width should not
    // set the size of all the others. Among equals the larger keeps the most detail.
    auto best = counts.begin();
    for (auto it = counts.begin(); it != counts.end(); ++it) {
        // The strict comparison keeps the earlier entry on a tie: 5 at 1024 x 1024 and 5 at 512 x
        // 512 gives 1024 x 1024.
        if (it->second > best->second)
            best = it;
    }
    plan.ok = true;
    plan.size = best->first;
    plan.mixed = counts.size() > 1;
    if (plan.mixed) {
        std::vector<std::pair<QSize, int>> listed(counts.begin(), counts.end());
        std::stable_sort(listed.begin(), listed.end(),
            [](const std::pair<QSize, int> &a, const std::pair<QSize, int> &b) { return a.second > b.second; });
        QStringList parts;
        for (const auto &entry : listed)
            parts << QStringLiteral("%1 at %2").arg(entry.second).arg(sizeText(entry.first));
        const QString sizesText
            = QStringLiteral("frames of %1 sizes (%2)").arg(counts.size()).arg(parts.join(QStringLiteral(", ")));
        if (format == VideoFormat::Gif) {
            plan.ok = false;
            plan.refusal = sizesText + QStringLiteral(", which an animated GIF cannot take without losing frames");
            return plan;
        }
        plan.note = sizesText
            + QStringLiteral("; every frame is brought to %1 (scaled to fit, black borders)").arg(sizeText(plan.size));
    }
    return plan;
}

QVector<QSize> sequenceFrameSizes(const QString &folder, const QString &pattern)
{
    QVector<QSize> sizes;
    const QDir dir(folder);
    // The pattern must contain "%06d", since only a changing name can end this loop.
    for (int number = 0;; ++number) {
        // The pattern is ffmpeg's "%06d" form; its number is put in the same way.
        QString name = pattern;
        name.replace(QStringLiteral("%06d"), QStringLiteral("%1").arg(number, 6, 10, QLatin1Char('0')));
        const QString path = dir.absoluteFilePath(name);
        if (!QFileInfo(path).isFile())
            break;
        QImageReader reader(path, "png");
        // Invalid sizes are appended too, which keeps the index equal to the frame number named in
        // a refusal.
        sizes.append(reader.size());
    }
    return sizes;
}

bool planSequenceEncoding(
    const QString &folder, const QString &pattern, VideoEncodingOptions *options, QString *note, QString *refusal)
{
    const FrameSizePlan plan = planFrameSizes(sequenceFrameSizes(folder, pattern), options->format);
    if (note)
        *note = plan.note;
    if (!plan.ok) {
        if (refusal)
            *refusal = plan.refusal;
        return false;
    }
    // Reached only with an accepted plan; after a refusal *options is unchanged.
    options->frameSize = plan.size;
    options->mixedSizes = plan.mixed;
    return true;
}
