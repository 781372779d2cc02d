#include "roi/RoiVideoRenderer.h"

#include "acquisition/FinishedVideo.h"
#include "acquisition/RenderedImageCheck.h"
#include "annotation/DifferenceSequence.h"
#include "annotation/FrameAnnotator.h"
#include "annotation/SolarScale.h"
#include "app/RuntimeSettings.h"
#include "app/SafeWrite.h"
#include "roi/RoiGeometry.h"
#include "roi/RoiRendering.h"
#include "roi/RoiScaleLookup.h"
#include "roi/RoiTrack.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>

#include <algorithm>
#include <limits>

namespace {

constexpr int kFfmpegStartMs = 5000;
constexpr int kFfmpegErrorTail = 4000;

QString native(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

QString utcText(const QDateTime &instant)
{
    return instant.isValid() ? instant.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'")) : QString();
}

// Removes a datasource's temporary frames however its processing ends.
class TemporaryFolder {
public:
    explicit TemporaryFolder(const QString &path)
        : m_path(path)
    {
    }
    ~TemporaryFolder() { remove(m_path); }
    TemporaryFolder(const TemporaryFolder &) = delete;
    TemporaryFolder &operator=(const TemporaryFolder &) = delete;

    static void remove(const QString &path)
    {
        // A link in its place is removed as a link: its target is not ours to empty.
        if (QFileInfo(path).isSymLink())
            QFile::remove(path);
        else
            QDir(path).removeRecursively();
    }

private:
    QString m_path;
};

} // namespace

RoiVideoRenderer::RoiVideoRenderer(QObject *parent)
    : QObject(parent)
    , m_scaleLookup(new RoiScaleLookup(this))
{
    connect(m_scaleLookup, &RoiScaleLookup::lookupStarted, this, &RoiVideoRenderer::scaleLookupStarted);
    connect(m_scaleLookup, &RoiScaleLookup::logMessage, this, &RoiVideoRenderer::logMessage);
}

RoiVideoRenderer::~RoiVideoRenderer() = default;

void RoiVideoRenderer::setJob(const RoiRenderJob &job)
{
    m_job = job;
    // Only sources with frames and existing ROIs take part; everything counted below relies on it.
    QVector<int> sources;
    for (int index : qAsConst(m_job.sourceIndexes)) {
        if (index >= 0 && index < m_job.sources.size() && !m_job.sources.at(index).frames.isEmpty())
            sources.append(index);
    }
    m_job.sourceIndexes = sources;
    QVector<int> rois;
    for (int index : qAsConst(m_job.roiIndexes)) {
        if (index >= 0 && index < m_job.rois.size())
            rois.append(index);
    }
    m_job.roiIndexes = rois;
    m_zoomFrames = m_job.options.zoomIntro ? Roi::introFrameCount(m_job.options.zoomSeconds, m_job.options.fps) : 0;
}

int RoiVideoRenderer::zoomFrames() const
{
    return m_zoomFrames;
}

int RoiVideoRenderer::totalSteps() const
{
    QVector<int> frames;
    QVector<int> differenceFrames;
    for (int index : m_job.sourceIndexes) {
        frames.append(m_job.sources.at(index).frames.size());
        const int outputs = differenceOutputs(m_job.sources.at(index));
        if (outputs > 0)
            differenceFrames.append(outputs);
    }
    // The difference pass counts like a second run without intro over its own frames.
    const qint64 total = qint64(Roi::progressTotal(frames, m_zoomFrames, m_job.roiIndexes.size()))
        + Roi::progressTotal(differenceFrames, 0, m_job.roiIndexes.size());
    return int(std::min<qint64>(total, std::numeric_limits<int>::max()));
}

void RoiVideoRenderer::cancel()
{
    m_cancelRequested = true;
    // An encoding can take minutes, or hang: it ends now rather than at its own pace.
    if (m_ffmpeg && m_ffmpeg->state() != QProcess::NotRunning)
        m_ffmpeg->kill();
}

RoiVideoRenderer::Outcome RoiVideoRenderer::run()
{
    m_errorText.clear();
    m_created.clear();
    m_progress = 0;
    if (m_job.roiIndexes.isEmpty()) {
        m_errorText = QStringLiteral("Create and check at least one ROI.");
        return Outcome::Failed;
    }
    if (m_job.sourceIndexes.isEmpty()) {
        m_errorText = QStringLiteral("No original PNG frames are available for the selected datasource(s).");
        return Outcome::Failed;
    }
    for (int index : qAsConst(m_job.sourceIndexes)) {
        switch (renderSource(m_job.sources[index])) {
        case Step::Continue:
            break;
        case Step::Canceled:
            return Outcome::Canceled;
        case Step::Failed:
            return Outcome::Failed;
        }
    }
    return Outcome::Completed;
}

RoiVideoRenderer::Step RoiVideoRenderer::fail(const QString &text)
{
    m_errorText = text;
    return Step::Failed;
}

void RoiVideoRenderer::advance(const QString &label)
{
    ++m_progress;
    emit progressChanged(m_progress);
    emit progressLabelChanged(label);
    QCoreApplication::processEvents();
}

QString RoiVideoRenderer::roiFolder(const QString &temporary, int roiIndex) const
{
    return QDir(temporary).absoluteFilePath(Roi::roiFrameFolderName(roiIndex, roi(roiIndex).name));
}

bool RoiVideoRenderer::finishFrame(
    QImage &image, const QDateTime &instant, const QString &nickname, double km, const QString &path) const
{
    const RoiRenderOptions &options = m_job.options;
    drawOverlays(image, instant, nickname, options.drawTimestamp, options.drawLabel, options.drawScale, km);
    // ffmpeg drops the alpha channel for yuv420p anyway, keeping the colour as this conversion does;
    // an RGB PNG is a quarter less to compress than an RGBA one.
    image.convertTo(QImage::Format_RGB32);
    return savePngAtomically(image, path);
}

RoiVideoRenderer::Step RoiVideoRenderer::renderSource(SessionSource &source)
{
    QJsonObject scaleMetadata;
    if (m_job.options.drawScale)
        scaleMetadata = m_scaleLookup->scaleMetadataFor(source, m_job.sessionDirectory);

    // Whatever an interrupted earlier run left behind goes first.
    const QString temporary = QDir(source.folder).absoluteFilePath(Roi::temporaryFramesFolderName());
    TemporaryFolder::remove(temporary);
    if (!QDir().mkpath(temporary))
        return fail(QStringLiteral("Cannot create temporary directory:\n%1").arg(native(temporary)));
    const TemporaryFolder cleanup(temporary);
    // A folder that cannot be made shows up as the first frame that cannot be saved.
    for (int roiIndex : qAsConst(m_job.roiIndexes))
        QDir().mkpath(roiFolder(temporary, roiIndex));

    if (m_zoomFrames > 0) {
        const Step intro = renderIntro(source, temporary, scaleMetadata);
        if (intro != Step::Continue)
            return intro;
    }
    const Step frames = renderFrames(source, temporary, scaleMetadata, nullptr);
    if (frames != Step::Continue)
        return frames;
    const Step encoded = encodeVideos(source, temporary, DifferenceMode::None);
    if (encoded != Step::Continue || m_job.options.difference == DifferenceMode::None)
        return encoded;
    return renderDifference(source, temporary, scaleMetadata);
}

RoiVideoRenderer::Step RoiVideoRenderer::renderDifference(
    const SessionSource &source, const QString &temporary, const QJsonObject &scaleMetadata)
{
    const RoiRenderOptions &options = m_job.options;
    if (differenceOutputs(source) < 1) {
        emit logMessage(QStringLiteral("No %1 frames for %2: %3 frame(s), step %4; ROI %1 video(s) skipped.")
                            .arg(differenceTitle(options.difference), source.nickname)
                            .arg(source.frames.size())
                            .arg(options.differenceStep));
        return Step::Continue;
    }
    // The second pass starts from empty ROI frame folders and has no zoom intro.
    TemporaryFolder::remove(temporary);
    if (!QDir().mkpath(temporary))
        return fail(QStringLiteral("Cannot create temporary directory:\n%1").arg(native(temporary)));
    for (int roiIndex : qAsConst(m_job.roiIndexes))
        QDir().mkpath(roiFolder(temporary, roiIndex));
    QVector<DifferenceFrameSource> originals;
    for (const SessionFrame &frame : source.frames)
        originals.append({ frame.file, frame.metadata });
    DifferenceSequence sequence(options.difference, options.differenceStep, originals);
    const Step frames = renderFrames(source, temporary, scaleMetadata, &sequence);
    if (frames != Step::Continue)
        return frames;
    return encodeVideos(source, temporary, options.difference);
}

int RoiVideoRenderer::differenceOutputs(const SessionSource &source) const
{
    return DifferenceSequence::outputCount(
        m_job.options.difference, m_job.options.differenceStep, source.frames.size());
}

RoiVideoRenderer::Step RoiVideoRenderer::renderIntro(
    const SessionSource &source, const QString &temporary, const QJsonObject &scaleMetadata)
{
    const SessionFrame &first = source.frames.constFirst();
    const QImage frame = loadRendering(first.file, 0, first.metadata);
    if (frame.isNull())
        return fail(QStringLiteral("Cannot decode first frame for zoom intro:\n%1").arg(native(first.file)));
    const bool drawScale = m_job.options.drawScale;
    const QJsonObject &metadata = hasScaleMetadata(first.metadata) ? first.metadata : scaleMetadata;
    const double kmFull = drawScale ? kmPerPixel(metadata, frame.width()) : 0.0;

    for (int roiIndex : qAsConst(m_job.roiIndexes)) {
        if (m_cancelRequested)
            return Step::Canceled;
        const RoiDefinition &region = roi(roiIndex);
        // The zoom ends exactly where the first ROI frame is cut, tracked or not.
        const QRect crop = RoiTrack(region, source, scaleMetadata).cropFor(first, frame.size());
        const QSize outputSize = crop.size();
        const QRectF start = Roi::introStartRect(frame.size(), outputSize);
        const QRectF end(crop);
        const QString folder = roiFolder(temporary, roiIndex);
        for (int i = 0; i < m_zoomFrames; ++i) {
            if (m_cancelRequested)
                return Step::Canceled;
            const QRectF view = Roi::introViewRect(start, end, i, m_zoomFrames);
            QImage image = Roi::rotateFrame(Roi::renderRegion(frame, view, outputSize), region.rotation)
                               .convertToFormat(QImage::Format_ARGB32);
            // Each intro frame's bar matches its own zoom.
            const double km = drawScale && kmFull > 0.0 ? kmFull * view.width() / outputSize.width() : 0.0;
            const QString path = QDir(folder).absoluteFilePath(Roi::roiFrameFileName(i));
            if (!finishFrame(image, first.actualUtc, source.nickname, km, path))
                return fail(QStringLiteral("Cannot save temporary zoom frame:\n%1").arg(native(path)));
            advance(
                QStringLiteral("%1 - %2\nzoom %3 / %4").arg(source.nickname, region.name).arg(i + 1).arg(m_zoomFrames));
        }
    }
    return m_cancelRequested ? Step::Canceled : Step::Continue;
}

RoiVideoRenderer::Step RoiVideoRenderer::renderFrames(const SessionSource &source, const QString &temporary,
    const QJsonObject &scaleMetadata, DifferenceSequence *difference)
{
    const bool drawScale = m_job.options.drawScale;
    const int frameCount = source.frames.size();
    QVector<QString> folders;
    QVector<RoiTrack> tracks;
    for (int roiIndex : qAsConst(m_job.roiIndexes)) {
        folders.append(roiFolder(temporary, roiIndex));
        tracks.append(startTrack(source, roi(roiIndex), scaleMetadata));
    }
    QVector<bool> limbReported(tracks.size(), false);

    // A difference video starts at the first original that has one and has no intro before it.
    const int first = difference ? difference->sourceIndex(0) : 0;
    const int offset = difference ? 0 : m_zoomFrames;

    // Frame-major: every original is decoded once and cut for all ROIs.
    for (int f = first; f < frameCount; ++f) {
        if (m_cancelRequested)
            return Step::Canceled;
        const SessionFrame &original = source.frames.at(f);
        QImage frame;
        if (difference) {
            QString error;
            frame = difference->frame(f - first, &error);
            if (frame.isNull())
                return fail(QStringLiteral("Cannot make difference frame:\n%1").arg(error));
        } else {
            // A frame is checked from its header first: a stored file is no more trusted than a download.
            QString problem;
            frame = loadRendering(original.file, 0, original.metadata, &problem);
            if (frame.isNull())
                return fail(QStringLiteral("Cannot decode frame:\n%1").arg(native(original.file))
                    + (problem.isEmpty() ? QString() : QLatin1Char('\n') + problem));
        }
        // A difference frame moved onto the first frame's disk has that frame's scale.
        const SessionFrame &scaleFrame
            = difference && difference->wasAligned(f - first) ? source.frames.constFirst() : original;
        const QJsonObject &metadata = hasScaleMetadata(scaleFrame.metadata) ? scaleFrame.metadata : scaleMetadata;
        // A cut keeps the frame's pixel size, so the full frame's scale holds for it.
        const double km = drawScale ? kmPerPixel(metadata, frame.width()) : 0.0;

        for (int r = 0; r < m_job.roiIndexes.size(); ++r) {
            if (m_cancelRequested)
                return Step::Canceled;
            const RoiDefinition &region = roi(m_job.roiIndexes.at(r));
            bool atLimb = false;
            const QRect crop = tracks[r].cropFor(original, frame.size(), &atLimb);
            if (atLimb && !limbReported.at(r)) {
                limbReported[r] = true;
                emit logMessage(QStringLiteral("WARNING ROI %1 / %2: the tracked centre reached the solar limb at "
                                               "%3; the crop stays at the limb from here on.")
                                    .arg(source.nickname, region.name, utcText(original.actualUtc)));
            }
            const QImage cut = frame.copy(crop).convertToFormat(QImage::Format_ARGB32);
            QImage image = Roi::rotateFrame(cut, region.rotation).convertToFormat(QImage::Format_ARGB32);
            const QString path = QDir(folders.at(r)).absoluteFilePath(Roi::roiFrameFileName(f - first + offset));
            if (!finishFrame(image, original.actualUtc, source.nickname, km, path))
                return fail(QStringLiteral("Cannot save temporary ROI frame:\n%1").arg(native(path)));
            advance(
                QStringLiteral("%1 - %2\nframe %3 / %4").arg(source.nickname, region.name).arg(f + 1).arg(frameCount));
        }
    }
    return Step::Continue;
}

RoiTrack RoiVideoRenderer::startTrack(
    const SessionSource &source, const RoiDefinition &region, const QJsonObject &scaleMetadata)
{
    RoiTrack track(region, source, scaleMetadata);
    if (track.isActive()) {
        emit logMessage(QStringLiteral("ROI %1 / %2 follows solar rotation from %3.")
                            .arg(source.nickname, region.name, utcText(track.referenceUtc())));
    } else if (region.followRotation) {
        emit logMessage(QStringLiteral("WARNING ROI %1 / %2 cannot follow solar rotation: %3; the crop stays fixed.")
                            .arg(source.nickname, region.name, track.inactiveReason()));
    }
    return track;
}

RoiVideoRenderer::Step RoiVideoRenderer::encodeVideos(
    const SessionSource &source, const QString &temporary, DifferenceMode difference)
{
    const RoiRenderOptions &options = m_job.options;
    for (int roiIndex : qAsConst(m_job.roiIndexes)) {
        if (m_cancelRequested)
            return Step::Canceled;
        const RoiDefinition &region = roi(roiIndex);
        const QString output = QDir(source.folder)
                                   .absoluteFilePath(Roi::roiVideoFileName(source.archiveName, roiIndex, region.name,
                                       options.format, differenceFileSuffix(difference)));
        emit progressLabelChanged(QStringLiteral("Encoding %1 - %2...").arg(source.nickname, region.name));
        QCoreApplication::processEvents();

        // A link under the output name would have ffmpeg overwrite its target, wherever that is;
        // the name belongs to this video, so the link goes and a file of the session takes its place.
        if (QFileInfo(output).isSymLink())
            QFile::remove(output);
        emit encodingStarted(output);
        QString error;
        VideoEncodingOptions encoding;
        encoding.format = options.format;
        encoding.crf = options.crf;
        encoding.gifMaxWidth = options.gifMaxWidth;
        if (!runRoiFfmpeg(roiFolder(temporary, roiIndex), output, options.fps, encoding, &error)) {
            if (m_cancelRequested)
                return Step::Canceled; // the cancel killed the encoder; what it began is gone
            return fail(QStringLiteral("FFmpeg failed for %1 / %2:\n\n%3").arg(source.nickname, region.name, error));
        }
        m_created.append(output);
        emit logMessage(
            QStringLiteral("ROI video completed: %1%2")
                .arg(native(output), Roi::roiCompletionSuffix(m_zoomFrames, options.zoomSeconds, region.rotation)));
        emit videoCompleted(output);
        ++m_progress;
        emit progressChanged(m_progress);
    }
    return Step::Continue;
}

void RoiVideoRenderer::removeUnfinishedVideo(const QString &outputFile)
{
    // ffmpeg -y has already cut an older video of that name, so what is left is no video at all.
    if (QFile::exists(outputFile) && QFile::remove(outputFile))
        emit logMessage(QStringLiteral("WARNING unfinished ROI video removed: %1").arg(native(outputFile)));
}

bool RoiVideoRenderer::runRoiFfmpeg(
    const QString &frameFolder, const QString &outputFile, int fps, int crf, QString *errorText)
{
    VideoEncodingOptions encoding;
    encoding.crf = crf;
    return runRoiFfmpeg(frameFolder, outputFile, fps, encoding, errorText);
}

bool RoiVideoRenderer::runRoiFfmpeg(const QString &frameFolder, const QString &outputFile, int fps,
    const VideoEncodingOptions &encoding, QString *errorText)
{
    auto failWith = [errorText](const QString &text) {
        if (errorText)
            *errorText = text;
        return false;
    };
    const QString program = ffmpegPath();
    if (!QFileInfo(program).isFile())
        return failWith(QStringLiteral("ffmpeg not found: %1").arg(native(program)));

    QProcess process;
    process.setWorkingDirectory(frameFolder);
    process.setProcessChannelMode(QProcess::MergedChannels);
    emit logMessage(QStringLiteral("ROI ffmpeg: %1").arg(native(outputFile)));

    QEventLoop loop;
    bool finished = false;
    int exitCode = -1;
    QProcess::ExitStatus exitStatus = QProcess::CrashExit;
    connect(&process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), &loop,
        [&](int code, QProcess::ExitStatus status) {
            finished = true;
            exitCode = code;
            exitStatus = status;
            loop.quit();
        });
    bool failedToStart = false;
    connect(&process, &QProcess::errorOccurred, &loop, [&](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            failedToStart = true;
            loop.quit();
        }
    });

    process.start(program, Roi::roiFfmpegArguments(fps, encoding, outputFile), QIODevice::ReadWrite);
    if (!process.waitForStarted(kFfmpegStartMs))
        return failWith(process.errorString());
    m_ffmpeg = &process;
    // A quick ffmpeg may already have ended inside waitForStarted; a cancel may have come before.
    if (m_cancelRequested)
        process.kill();
    if (!finished && !failedToStart)
        loop.exec();
    m_ffmpeg = nullptr;

    const QString output = QString::fromLocal8Bit(process.readAll()).trimmed();
    if (finished && exitStatus == QProcess::NormalExit && exitCode == 0) {
        // ffmpeg may exit 0 although its trailer never reached the disk.
        QString unfinished;
        if (isFinishedVideoFile(outputFile, encoding.format, &unfinished))
            return true;
        removeUnfinishedVideo(outputFile);
        return failWith(
            QStringLiteral("ffmpeg exited 0 but %1 is not a finished video (%2).").arg(native(outputFile), unfinished));
    }
    // What a failed or killed encoder began is no video.
    if (finished)
        removeUnfinishedVideo(outputFile);
    return failWith(output.isEmpty() ? process.errorString() : output.right(kFfmpegErrorTail));
}
